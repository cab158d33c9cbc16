#include "media/log_router.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "media/ff.h"
#include "platform/main_thread.h"

namespace {

std::mutex instanceLock;
std::atomic<TFFLogger*> instance{nullptr};
std::atomic<int> libraryThreshold{32};

// Pending partial lines per thread.
std::mutex pendingLock;
std::unordered_map<unsigned, std::string>& PendingLines() {
  static auto* lines = new std::unordered_map<unsigned, std::string>();
  return *lines;
}

struct LevelName {
  const char* Name;
  int Level;
};
const LevelName LevelNames[] = {{"quiet", -8},   {"panic", 0}, {"fatal", 8},    {"error", 16},
                                {"warning", 24}, {"info", 32}, {"verbose", 40}, {"debug", 48}};

}  // namespace

int LogLevelToLibrary(TLogLevel level) { return (static_cast<int>(level) - 1) * 8; }

TLogLevel LibraryToLogLevel(int level) {
  int ordinal = level / 8 + 1;  // C++ division truncates toward zero
  if (ordinal < 0) ordinal = 0;
  if (ordinal > 7) ordinal = 7;
  return static_cast<TLogLevel>(ordinal);
}

TFFLogger::TFFLogger() {
  std::lock_guard guard(instanceLock);
  // An instance made on the spot (no owner, no handlers) gives way to the owned one. It is kept,
  // not freed: a library thread may still be logging through it.
  TFFLogger* current = instance.load();
  if (current && current->Owned_)
    throw std::logic_error("Allow creating only one instance of TFFLogger.");
  static auto* retired = new std::vector<TFFLogger*>();
  if (current) retired->push_back(current);
  LogLevel_ = LibraryToLogLevel(libraryThreshold.load());
  instance = this;
}

TFFLogger::~TFFLogger() {
  std::lock_guard guard(instanceLock);
  if (instance.load() == this) instance = nullptr;
}

TFFLogger& TFFLogger::Get() {
  if (TFFLogger* current = instance.load()) return *current;
  // Made on the spot, without an owner: it lives until the process ends.
  std::lock_guard guard(instanceLock);
  if (TFFLogger* current = instance.load()) return *current;
  auto* logger = new TFFLogger(Implicit{});
  instance = logger;
  return *logger;
}

TFFLogger* TFFLogger::Current() { return instance.load(); }

void TFFLogger::SetLogLevel(TLogLevel level) {
  if (LogLevel_.exchange(level) != level) ApplyLevel();
}

TFFLogger::TFFLogger(Implicit) : Owned_(false) {
  LogLevel_ = LibraryToLogLevel(libraryThreshold.load());
}

void TFFLogger::ApplyLevel() {
  libraryThreshold = LogLevelToLibrary(LogLevel_.load());
  if (ff::av_log_set_level) ff::av_log_set_level(libraryThreshold.load());
}

void TFFLogger::SetLogLevelText(const std::string& text) {
  for (const LevelName& entry : LevelNames) {
    if (strcasecmp(text.c_str(), entry.Name) == 0) {
      SetLogLevel(LibraryToLogLevel(entry.Level));
      return;
    }
  }
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno == ERANGE)
    throw std::invalid_argument("'" + text + "' is not a valid integer value");
  SetLogLevel(LibraryToLogLevel(static_cast<int>(value)));
}

bool TFFLogger::WillDeliver(TLogLevel level) const {
  if (!OnLog) return false;
  const TLogLevel current = LogLevel_.load();
  return current >= level || (level == llVerbose && current != llQuiet);
}

namespace {
thread_local unsigned ThreadAlias = 0;
}  // namespace

unsigned TFFLogger::LogThreadId() {
  return ThreadAlias ? ThreadAlias : platform::CurrentThreadId();
}

void TFFLogger::SetThreadAlias(unsigned threadId) { ThreadAlias = threadId; }

void TFFLogger::Log(void* sender, TLogLevel level, const std::string& msg) {
  (void)sender;
  if (WillDeliver(level)) Deliver(LogThreadId(), level, msg);
}

void TFFLogger::LogFmt(void* sender, TLogLevel level, const char* format, ...) {
  (void)sender;
  if (!WillDeliver(level)) return;
  char buffer[2048];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  Deliver(LogThreadId(), level, buffer);
}

void TFFLogger::DeliverLibraryLine(unsigned threadId, int libraryLevel, const std::string& line) {
  if (OnLog) Deliver(threadId, LibraryToLogLevel(libraryLevel), line);
}

// Hands one line to OnLog. Off the main thread with TriggerEventInMainThread the line is queued
// for the main thread, in order, and the caller goes on: a library thread that logs while the main
// thread waits for it (a decoder's own threads under a job run inline, a probe) must not wait for
// the main thread in turn. Direct calls from other threads are serialised here. The main thread
// never takes the delivery lock.
void TFFLogger::Deliver(unsigned threadId, TLogLevel level, const std::string& msg) {
  TLogEvent handler = OnLog;
  if (!handler) return;
  if (platform::IsMainThread()) {
    handler(this, threadId, level, msg);
  } else if (TriggerEventInMainThread) {
    platform::PostToMainThread([handler, sender = static_cast<void*>(this), threadId, level, msg] {
      handler(sender, threadId, level, msg);
    });
  } else {
    std::lock_guard guard(DeliveryLock_);
    handler(this, threadId, level, msg);
  }
}

void TFFLogger::InstallLibraryCallback() {
  if (!ff::av_log_set_callback) return;
  ff::av_log_set_callback(&TFFLogger::LibraryCallback);
  ff::av_log_set_level(libraryThreshold.load());
}

void TFFLogger::LibraryUnloaded() {
  if (ff::av_log_set_callback) ff::av_log_set_callback(ff::av_log_default_callback);
}

int TFFLogger::LibraryThreshold() { return libraryThreshold.load(); }

// Called by the libraries from C code, which an exception must never cross: a line that cannot
// be handled (no memory left, a handler that throws) is dropped.
void TFFLogger::LibraryCallback(void* context, int level, const char* format, va_list args) {
  if (level > libraryThreshold.load()) return;
  try {
    RouteLibraryLine(context, level, format, args);
  } catch (...) {
  }
}

void TFFLogger::RouteLibraryLine(void* context, int level, const char* format, va_list args) {
  char prefix[256] = "";
  if (context) {
    AVClass* avClass = *static_cast<AVClass**>(context);
    const char* itemName = avClass && avClass->item_name ? avClass->item_name(context) : "";
    snprintf(prefix, sizeof prefix, "[%s @ %08lX]", itemName ? itemName : "",
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(context)));
  }
  char message[2048];
  vsnprintf(message, sizeof message, format, args);

  const unsigned threadId = platform::CurrentThreadId();
  std::vector<std::string> lines;
  {
    std::lock_guard guard(pendingLock);
    std::string& text = PendingLines()[threadId];
    if (text.empty())
      text = std::string(prefix) + message;
    else
      text += message;
    size_t pos;
    while ((pos = text.find('\n')) != std::string::npos) {
      lines.push_back(text.substr(0, pos));
      text.erase(0, pos + 1);
    }
  }
  if (lines.empty()) return;
  TFFLogger& logger = Get();
  // Partial lines gather per thread; whole ones go out under the id the thread logs with.
  for (const std::string& line : lines) logger.DeliverLibraryLine(LogThreadId(), level, line);
}

void LogText(TLogLevel level, const std::string& msg, void* sender) {
  TFFLogger::Get().Log(sender, level, msg);
}
