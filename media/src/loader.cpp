/*
 * Loads the media and support shared libraries on demand and binds each library's listed entry
 * points into the ff:: function pointers. Each table row describes one library kind: its file name
 * parts, entry list, optional register step, the kinds it needs, and whether it belongs to the
 * media family. TFFmpegLoader is a process-wide singleton that keeps one status per kind (handle,
 * support handles, bound flag) under Lock_. LoadLib opens the file, binds every entry and runs the
 * register step, and rolls the kind back on any failure; UnloadLib undoes these steps in reverse.
 * LoadLibs and UnloadLibs apply them to a set of kinds, and the last failure's text stays for
 * GetLastErrMsg.
 */
#include "media/loader.h"

#include <cassert>
#include <stdexcept>

#include "media/ff.h"
#include "media/log_router.h"
#include "platform/dynlib.h"
#include "platform/files.h"

namespace {

// Each entry name becomes one row: its text, the address of the ff:: pointer of that name for
// BindEntries to fill, and false for the data flag.
#define VOD_BINDING_ROW(name) {#name, reinterpret_cast<void**>(&ff::name), false},
const TEntryBinding AVCodecEntries[] = {VOD_AVCODEC_ENTRIES(VOD_BINDING_ROW)};
const TEntryBinding AVDeviceEntries[] = {VOD_AVDEVICE_ENTRIES(VOD_BINDING_ROW)};
const TEntryBinding AVFilterEntries[] = {VOD_AVFILTER_ENTRIES(VOD_BINDING_ROW)};
const TEntryBinding AVFormatEntries[] = {VOD_AVFORMAT_ENTRIES(VOD_BINDING_ROW)};
const TEntryBinding AVUtilEntries[] = {VOD_AVUTIL_ENTRIES(VOD_BINDING_ROW)};
const TEntryBinding SwScaleEntries[] = {VOD_SWSCALE_ENTRIES(VOD_BINDING_ROW)};
const TEntryBinding SwResampleEntries[] = {VOD_SWRESAMPLE_ENTRIES(VOD_BINDING_ROW)};
const TEntryBinding LibCEntries[] = {VOD_LIBC_ENTRIES(VOD_BINDING_ROW)};
const TEntryBinding SDLEntries[] = {VOD_SDL_ENTRIES(VOD_BINDING_ROW)};
#undef VOD_BINDING_ROW

// Gives an entry table's length as the int count that BindEntries and UnbindEntries loop over.
template <size_t N>
constexpr int Count(const TEntryBinding (&)[N]) {
  return static_cast<int>(N);
}

// Calls through the bound pointer, so it can run only after BindEntries has filled avdevice's
// entries; LoadLib keeps that order.
void RegisterDevices() { ff::avdevice_register_all(); }

using K = TLibraryKind;
// Indexed by the kind's number, so row i must describe kind i. Each row gives kind, base name,
// major version, fixed file name or null, entries, their count, register step, needed kinds and
// media-family flag.
const TLibraryItem LibraryTable[LibraryKindCount] = {
    {K::LibAVCodec, "avcodec", LIBAVCODEC_VERSION_MAJOR, nullptr, AVCodecEntries,
     Count(AVCodecEntries), nullptr, {K::LibAVUtil, K::LibSwResample}, true},
    {K::LibAVDevice, "avdevice", LIBAVDEVICE_VERSION_MAJOR, nullptr, AVDeviceEntries,
     Count(AVDeviceEntries), RegisterDevices,
     {K::LibAVUtil, K::LibSwResample, K::LibSwScale, K::LibAVCodec, K::LibAVFormat,
      K::LibAVFilter},
     true},
    {K::LibAVFilter, "avfilter", LIBAVFILTER_VERSION_MAJOR, nullptr, AVFilterEntries,
     Count(AVFilterEntries), nullptr,
     {K::LibAVUtil, K::LibSwResample, K::LibSwScale, K::LibAVCodec, K::LibAVFormat}, true},
    {K::LibAVFormat, "avformat", LIBAVFORMAT_VERSION_MAJOR, nullptr, AVFormatEntries,
     Count(AVFormatEntries), nullptr, {K::LibAVUtil, K::LibSwResample, K::LibAVCodec}, true},
    {K::LibAVUtil, "avutil", LIBAVUTIL_VERSION_MAJOR, nullptr, AVUtilEntries,
     Count(AVUtilEntries), nullptr, {}, true},
    {K::LibSwScale, "swscale", LIBSWSCALE_VERSION_MAJOR, nullptr, SwScaleEntries,
     Count(SwScaleEntries), nullptr, {K::LibAVUtil}, true},
    {K::LibSwResample, "swresample", LIBSWRESAMPLE_VERSION_MAJOR, nullptr, SwResampleEntries,
     Count(SwResampleEntries), nullptr, {K::LibAVUtil}, true},
    {K::LibMSVCRT, "c", 6, nullptr, LibCEntries, Count(LibCEntries), nullptr, {}, false},
    {K::LibSDL, "SDL2", -1, "libSDL2-2.0.so.0", SDLEntries, Count(SDLEntries), nullptr, {},
     false},
};

// Kept in the enum's order for the same indexing as LibraryTable.
const char* const KindNames[LibraryKindCount] = {
    "LibAVCodec", "LibAVDevice",   "LibAVFilter", "LibAVFormat", "LibAVUtil",
    "LibSwScale", "LibSwResample", "LibMSVCRT",   "LibSDL"};

}  // namespace

const TLibraryItem& LibraryItem(TLibraryKind kind) {
  return LibraryTable[static_cast<int>(kind)];
}

const char* LibraryKindName(TLibraryKind kind) { return KindNames[static_cast<int>(kind)]; }

// One process-wide recursive mutex, made on the first call; the function-local static makes that
// first construction thread-safe.
std::recursive_mutex& CodecLock() {
  static std::recursive_mutex lock;
  return lock;
}

// Sets Status_[i].Kind to kind i, so each status knows its own kind.
TFFmpegLoader::TFFmpegLoader() {
  for (int i = 0; i < LibraryKindCount; ++i) Status_[i].Kind = static_cast<TLibraryKind>(i);
}

TFFmpegLoader& TFFmpegLoader::Instance() {
  static TFFmpegLoader loader;
  return loader;
}

// Only libraries opened afterwards use the new folder; loaded ones keep their handles.
void TFFmpegLoader::SetLibraryPath(const std::string& path) {
  std::lock_guard guard(Lock_);
  LibraryPath_ = path;
}

// Returns a copy taken under the lock; a later success does not clear the text.
std::string TFFmpegLoader::GetLastErrMsg() const {
  std::lock_guard guard(Lock_);
  return LastErrMsg_;
}

// A fixed file name wins. Otherwise the name is lib<base>.so plus the major version when that is
// not negative, e.g. base c with version 6 gives libc.so.6.
std::string TFFmpegLoader::GetLibraryFileName(TLibraryKind kind) const {
  const TLibraryItem& item = LibraryItem(kind);
  if (item.FileName) return item.FileName;
  std::string name = std::string("lib") + item.BaseName + ".so";
  if (item.Version >= 0) name += "." + std::to_string(item.Version);
  return name;
}

// Opens the library file: from the library folder when it exists there (its dependencies from
// the same folder first, so the folder's set is used as a whole), otherwise by the default search.
// A folder that exists but lacks a media library is an error: mixing two builds is unsafe.
bool TFFmpegLoader::OpenModule(const TLibraryItem& item, TLibraryStatus& status) {
  // The caller holds Lock_, since LastErrMsg_ and the status are written here without taking it.
  const std::string name = GetLibraryFileName(item.Kind);
  const std::string dir =
      LibraryPath_.empty() ? std::string() : platform::IncludeTrailingBackslashW(LibraryPath_);
  std::string error;
  void* handle = nullptr;
  // Needed libraries found in the folder are opened first, so the main one resolves against them.
  // One that fails to open is ignored, and the main open reports its own error.
  if (!dir.empty() && platform::WideFileExists(dir + name)) {
    for (TLibraryKind need : item.Needs) {
      const std::string needName = GetLibraryFileName(need);
      if (!platform::WideFileExists(dir + needName)) continue;
      std::string ignored;
      if (void* support = platform::OpenLibrary(dir + needName, ignored))
        status.Support.push_back(support);
    }
    handle = platform::OpenLibrary(dir + name, error);
  } else if (!dir.empty() && item.MediaFamily && platform::WideDirectoryExists(LibraryPath_)) {
    // No open is tried, so the default search cannot pick up a media library of another build.
    error = dir + name + ": No such file or directory";
  } else {
    handle = platform::OpenLibrary(name, error);
  }
  if (!handle) {
    // Support handles are released on failure, leaving the status as it was before the call.
    for (void* support : status.Support) platform::CloseLibrary(support);
    status.Support.clear();
    LastErrMsg_ = "Load library " + dir + name + " error: " + error;
    return false;
  }
  status.Handle = handle;
  return true;
}

bool TFFmpegLoader::LoadLib(TLibraryKind kind) {
  std::lock_guard guard(Lock_);
  const TLibraryItem& item = LibraryItem(kind);
  TLibraryStatus& status = Status_[static_cast<int>(kind)];
  // A handle that is already open is reused, and only the binding is retried.
  if (!status.Handle && !OpenModule(item, status)) return false;
  if (!status.Bound) {
    try {
      // BindEntries throws with the missing entry's name. A throwing register step is caught the
      // same way, and Bound stays false.
      BindEntries(GetLibraryFileName(kind), status.Handle, item.Entries, item.EntryCount);
      if (item.Register) item.Register();
      status.Bound = true;
    } catch (const std::exception& e) {
      LastErrMsg_ = e.what();
    }
  }
  if (!status.Bound) {
    // Closes the handle and the support handles opened for it, so a failed kind is left fully
    // unloaded.
    UnloadLib(kind);
    return false;
  }
  // Runs on each successful call, also when avutil was already loaded, and installs the log
  // callback again only when HookLogCallback is set.
  if (kind == TLibraryKind::LibAVUtil && HookLogCallback) TFFLogger::InstallLibraryCallback();
  return true;
}

// A set that cannot be loaded whole is unloaded again, but only what this call loaded: the
// libraries loaded before it may be in use (the preview's set failing must not pull the
// conversion libraries from under running jobs).
bool TFFmpegLoader::LoadLibs(TLibrarySet set) {
  // LoadLib and IsLoaded take Lock_ again on the same thread, so the lock must allow re-entry.
  std::lock_guard guard(Lock_);
  assert(!set.Empty());
  // Snapshot taken before any load. E.g. for set {avcodec, avformat} with neither loaded, avcodec
  // loading and avformat failing unloads both; had avcodec been loaded before, it stays.
  bool loadedBefore[LibraryKindCount];
  for (int i = 0; i < LibraryKindCount; ++i)
    loadedBefore[i] = IsLoaded(static_cast<TLibraryKind>(i));
  // Kinds load in enum order, not in order of need.
  for (int i = 0; i < LibraryKindCount; ++i) {
    const auto kind = static_cast<TLibraryKind>(i);
    if (set.Contains(kind) && !LoadLib(kind)) {
      for (int j = 0; j < LibraryKindCount; ++j)
        if (set.Contains(static_cast<TLibraryKind>(j)) && !loadedBefore[j])
          UnloadLib(static_cast<TLibraryKind>(j));
      return false;
    }
  }
  return true;
}

bool TFFmpegLoader::IsLoaded(TLibraryKind kind) const {
  std::lock_guard guard(Lock_);
  const TLibraryStatus& status = Status_[static_cast<int>(kind)];
  // Needs both a handle and a completed binding.
  return status.Handle && status.Bound;
}

bool TFFmpegLoader::AreLoaded(TLibrarySet set) const {
  std::lock_guard guard(Lock_);
  assert(!set.Empty());
  for (int i = 0; i < LibraryKindCount; ++i) {
    const auto kind = static_cast<TLibraryKind>(i);
    if (set.Contains(kind) && !IsLoaded(kind)) return false;
  }
  return true;
}

void TFFmpegLoader::UnloadLib(TLibraryKind kind) {
  std::lock_guard guard(Lock_);
  const TLibraryItem& item = LibraryItem(kind);
  TLibraryStatus& status = Status_[static_cast<int>(kind)];
  // The default log callback is restored while av_log_set_callback is still bound. Then the ff::
  // pointers are nulled before the library is closed.
  if (status.Bound) {
    if (kind == TLibraryKind::LibAVUtil) TFFLogger::LibraryUnloaded();
    UnbindEntries(item.Entries, item.EntryCount);
    status.Bound = false;
  }
  if (status.Handle) {
    platform::CloseLibrary(status.Handle);
    status.Handle = nullptr;
  }
  // Support handles close after the main library they were opened for.
  for (void* support : status.Support) platform::CloseLibrary(support);
  status.Support.clear();
}

void TFFmpegLoader::UnloadLibs(TLibrarySet set) {
  std::lock_guard guard(Lock_);
  assert(!set.Empty());
  for (int i = 0; i < LibraryKindCount; ++i) {
    const auto kind = static_cast<TLibraryKind>(i);
    if (set.Contains(kind)) UnloadLib(kind);
  }
}

void* TFFmpegLoader::Handle(TLibraryKind kind) const {
  std::lock_guard guard(Lock_);
  return Status_[static_cast<int>(kind)].Handle;
}

void TFFmpegLoader::BindEntries(const std::string& fileName, void* handle,
                                const TEntryBinding* entries, int count) {
  // Fills the slots in table order. At the first entry not found, every slot of the table is
  // nulled, including those already filled, and a runtime_error names the entry and the file.
  for (int i = 0; i < count; ++i) {
    std::string error;
    void* address = platform::FindSymbol(handle, entries[i].Name, error);
    if (!address) {
      UnbindEntries(entries, count);
      throw std::runtime_error(std::string(entries[i].IsData ? "Load variable " : "Load function ") +
                               entries[i].Name + "@" + fileName + " error: " + error);
    }
    *entries[i].Slot = address;
  }
}

void TFFmpegLoader::UnbindEntries(const TEntryBinding* entries, int count) {
  // Nulls each slot, so a call site can test an ff:: pointer against null once the library is
  // unloaded.
  for (int i = 0; i < count; ++i) *entries[i].Slot = nullptr;
}
