#pragma once
// The process-wide loader of the media libraries: finds each library file, opens it, binds its
// entry points into the ff:: slots. Libraries stay loaded until the process ends.
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

enum class TLibraryKind {
  LibAVCodec,
  LibAVDevice,
  LibAVFilter,
  LibAVFormat,
  LibAVUtil,
  LibSwScale,
  LibSwResample,
  LibMSVCRT,  // the C library
  LibSDL,
};
constexpr int LibraryKindCount = 9;

// A set of kinds, as a bit mask.
class TLibrarySet {
 public:
  constexpr TLibrarySet() = default;
  constexpr TLibrarySet(std::initializer_list<TLibraryKind> kinds) {
    for (TLibraryKind kind : kinds) bits_ |= Bit(kind);
  }
  constexpr bool Contains(TLibraryKind kind) const { return (bits_ & Bit(kind)) != 0; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr TLibrarySet operator+(TLibraryKind kind) const {
    TLibrarySet result = *this;
    result.bits_ |= Bit(kind);
    return result;
  }

 private:
  static constexpr unsigned Bit(TLibraryKind kind) { return 1u << static_cast<unsigned>(kind); }
  unsigned bits_ = 0;
};

// What a conversion loads at start. The filter library (with its dependencies, about a third of
// a conversion's memory) comes only with the first filter graph a job builds: pictures that just
// change size or layout are converted by the scaling library alone.
inline constexpr TLibrarySet ConversionLibraries{
    TLibraryKind::LibAVCodec, TLibraryKind::LibAVFormat,   TLibraryKind::LibAVUtil,
    TLibraryKind::LibSwScale, TLibraryKind::LibSwResample, TLibraryKind::LibMSVCRT};
inline constexpr TLibrarySet PlayerLibraries =
    ConversionLibraries + TLibraryKind::LibAVFilter + TLibraryKind::LibSDL;

// One row of a library's binding table: a symbol and the slot that receives it.
struct TEntryBinding {
  const char* Name;
  void** Slot;
  bool IsData;
};

struct TLibraryItem {
  TLibraryKind Kind;
  const char* BaseName;   // "avcodec"
  int Version;            // major version, -1 for none
  const char* FileName;   // fixed file name overriding the lib<base>.so.<version> rule, or null
  const TEntryBinding* Entries;
  int EntryCount;
  void (*Register)();     // called once after binding, or null
  std::initializer_list<TLibraryKind> Needs;  // members it links against
  bool MediaFamily;       // must come from the library folder when that folder exists
};

struct TLibraryStatus {
  TLibraryKind Kind;
  void* Handle = nullptr;
  bool Bound = false;
  std::vector<void*> Support;  // folder copies of its dependencies, opened before it
};

class TFFmpegLoader {
 public:
  static TFFmpegLoader& Instance();

  void SetLibraryPath(const std::string& path);
  const std::string& LibraryPath() const { return LibraryPath_; }
  std::string GetLastErrMsg() const;
  std::string GetLibraryFileName(TLibraryKind kind) const;

  bool LoadLib(TLibraryKind kind);
  bool LoadLibs(TLibrarySet set);
  bool IsLoaded(TLibraryKind kind) const;
  bool AreLoaded(TLibrarySet set) const;
  void UnloadLib(TLibraryKind kind);
  void UnloadLibs(TLibrarySet set);
  // The module handle of a loaded library (tests and version reports).
  void* Handle(TLibraryKind kind) const;

  // Binds a table of entries from an open module; throws std::runtime_error with the
  // "Load function"/"Load variable" texts on the first missing symbol.
  static void BindEntries(const std::string& fileName, void* handle, const TEntryBinding* entries,
                          int count);
  static void UnbindEntries(const TEntryBinding* entries, int count);

  bool HookLogCallback = true;

 private:
  TFFmpegLoader();
  bool OpenModule(const TLibraryItem& item, TLibraryStatus& status);

  // Libraries are also loaded on demand from job threads (the filter library).
  mutable std::recursive_mutex Lock_;
  TLibraryStatus Status_[LibraryKindCount];
  std::string LibraryPath_;
  std::string LastErrMsg_;
};

const TLibraryItem& LibraryItem(TLibraryKind kind);
const char* LibraryKindName(TLibraryKind kind);  // "LibAVCodec" …

// Held by every thread around stream-info probing and codec opening and closing.
std::recursive_mutex& CodecLock();
