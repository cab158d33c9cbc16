#pragma once
// The log router: every diagnostic line of the program and of the media libraries passes through
// the one TFFLogger, which filters by level, assembles the libraries' fragments into whole lines
// per thread and hands each line to OnLog (on the main thread by default).
#include <atomic>
#include <cstdarg>
#include <functional>
#include <mutex>
#include <string>

enum TLogLevel { llQuiet, llPanic, llFatal, llError, llWarning, llInfo, llVerbose, llDebug };

using TLogEvent = std::function<void(void* Sender, unsigned AThreadID, TLogLevel ALogLevel,
                                     const std::string& ALogMsg)>;

// Level conversions between TLogLevel and the libraries' numbers (-8, 0, 8 … 48).
int LogLevelToLibrary(TLogLevel level);
TLogLevel LibraryToLogLevel(int level);

class TFFLogger {
 public:
  // Throws std::logic_error when another instance exists.
  TFFLogger();
  ~TFFLogger();
  TFFLogger(const TFFLogger&) = delete;
  TFFLogger& operator=(const TFFLogger&) = delete;

  // The process-wide instance; created on the spot (without handlers) when there is none.
  static TFFLogger& Get();
  static TFFLogger* Current();

  TLogLevel GetLogLevel() const { return LogLevel_.load(); }
  void SetLogLevel(TLogLevel level);
  // "quiet" … "debug" in any case, or a decimal library level; throws std::invalid_argument.
  void SetLogLevelText(const std::string& text);

  bool TriggerEventInMainThread = true;
  TLogEvent OnLog;

  void Log(void* sender, TLogLevel level, const std::string& msg);
  void LogFmt(void* sender, TLogLevel level, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  void DeliverLibraryLine(unsigned threadId, int libraryLevel, const std::string& line);

  // Installs the callback into the loaded avutil and applies the level. Called by the loader.
  static void InstallLibraryCallback();
  static void LibraryUnloaded();
  static void LibraryCallback(void* context, int level, const char* format, va_list args);
  // Library messages above this library level are dropped on entry.
  static int LibraryThreshold();
  // The thread id lines of the calling thread are delivered with: its own, or the one a helper
  // thread took over from the thread whose work it does (SetThreadAlias; 0 ends it).
  static unsigned LogThreadId();
  static void SetThreadAlias(unsigned threadId);

 private:
  static void RouteLibraryLine(void* context, int level, const char* format, va_list args);
  struct Implicit {};
  explicit TFFLogger(Implicit);
  bool WillDeliver(TLogLevel level) const;
  void Deliver(unsigned threadId, TLogLevel level, const std::string& msg);
  void ApplyLevel();

  std::atomic<TLogLevel> LogLevel_{llInfo};
  std::mutex DeliveryLock_;
  bool Owned_ = true;
};

// Shorthands for the program's own messages through the process-wide logger.
void LogText(TLogLevel level, const std::string& msg, void* sender = nullptr);
