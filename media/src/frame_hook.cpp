/*
 * Loads frame-hook modules with dlopen, caching each handle by path for the whole process, and
 * keeps each job's ordered list of their entry points. AddFrameHook loads a module, looks up its
 * entry points, runs Configure and appends the entry. ProcessFrameHooks then calls each Process in
 * list order, and ReleaseFrameHooks, also run by the list's destructor, calls each Release and
 * empties the list. The module cache is shared between threads under one mutex; the lists
 * themselves are not locked.
 */
#include "media/frame_hook.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <new>
#include <string>

#include "media/ff.h"
#include "media/log_router.h"

namespace {

// Process-wide: module path → handle. Modules are never unloaded.
std::mutex cacheLock;
std::map<std::string, void*>& ModuleCache() {
  static std::map<std::string, void*> cache;
  return cache;
}

// Error messages go through the media library's log so they reach the log router with the
// library's lines; before the libraries are loaded they go to the router directly.
void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogError(const char* format, ...) {
  // vsnprintf cuts longer messages to 2047 characters.
  char text[2048];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (ff::av_log) {
    ff::av_log(nullptr, AV_LOG_ERROR, "%s", text);
    return;
  }
  std::string line = text;
  // The router takes lines without the trailing newline that the av_log formats carry.
  if (!line.empty() && line.back() == '\n') line.pop_back();
  LogText(llError, line);
}

// Returns the cached handle or loads the module. Local binding keeps one module's
// Process/Release from answering for another's.
void* LoadModule(const std::string& path) {
  std::lock_guard guard(cacheLock);
  auto& cache = ModuleCache();
  if (auto found = cache.find(path); found != cache.end()) return found->second;
  if (path.empty()) {
    LogError("Cannot load a frame hook module without a name\n");
    return nullptr;
  }
  // Clears any earlier error, so that the dlerror after a failed dlopen reports this call.
  dlerror();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* error = dlerror();
    LogError("%s\n", error ? error : ("Cannot load " + path).c_str());
    return nullptr;
  }
  cache.emplace(path, handle);
  return handle;
}

template <typename T>
T* Lookup(void* handle, const char* name) {
  return reinterpret_cast<T*>(dlsym(handle, name));
}

}  // namespace

TFrameHookList::~TFrameHookList() { ReleaseFrameHooks(*this); }

int AddFrameHook(TFrameHookList& list, int argc, char** argv) {
  // Returns -2 without logging anything.
  if (argc <= 0 || !argv || !argv[0]) return -2;
  const char* path = argv[0];
  try {
    void* handle = LoadModule(path);
    if (!handle) return -1;

    TFrameHookEntry entry;
    entry.Configure = Lookup<TFrameHookConfigure>(handle, "Configure");
    entry.Process = Lookup<TFrameHookProcess>(handle, "Process");
    entry.Release = Lookup<TFrameHookRelease>(handle, "Release");
    if (!entry.Process) {
      LogError("Failed to find Process entrypoint in %s\n", path);
      return -2;
    }
    // A module without Configure may take no arguments beyond its path.
    if (!entry.Configure && argc > 1) {
      LogError("Failed to find Configure entrypoint in %s\n", path);
      return -2;
    }
    list.Entries.reserve(list.Entries.size() + 1);  // so that appending cannot fail after Configure
    // When Configure fails, the entry is dropped without calling Release, and the module stays in
    // the cache.
    if (entry.Configure && entry.Configure(&entry.Context, argc, argv) != 0) {
      LogError("Failed to Configure %s\n", path);
      return -22;
    }
    list.Entries.push_back(entry);
    return 0;
  } catch (const std::bad_alloc&) {
    // This catches allocation failures in the path string, the cache insert or the reserve.
    return -12;
  }
}

void ProcessFrameHooks(TFrameHookList& list, TFrameHookPicture& picture, AVPixelFormat pixFmt,
                       int width, int height, int64_t pts) {
  for (TFrameHookEntry& entry : list.Entries)
    entry.Process(entry.Context, &picture, pixFmt, width, height, pts);
}

void ReleaseFrameHooks(TFrameHookList& list) {
  // Release runs in the same order as Process, first added first, with each module's own context.
  for (TFrameHookEntry& entry : list.Entries)
    if (entry.Release) entry.Release(entry.Context);
  list.Entries.clear();
}

void* FrameHookModuleHandle(const char* path) {
  // A null path would be an invalid std::string key, so it is answered before the lock is taken.
  if (!path) return nullptr;
  std::lock_guard guard(cacheLock);
  auto& cache = ModuleCache();
  const auto found = cache.find(path);
  return found == cache.end() ? nullptr : found->second;
}
