#pragma once
/* Frame-hook modules: shared libraries, named by the "vhook" option, that see every decoded
 * picture of a job and may change it in place.
 *
 * A module exports, with C linkage:
 *   int  Configure(void** ctx, int argc, char** argv);   optional; 0 = accepted
 *   void Process(void* ctx, TFrameHookPicture* picture, enum AVPixelFormat pix_fmt,
 *                int width, int height, int64_t pts);     required; pts in microseconds
 *   void Release(void* ctx);                              optional
 * argv[0] is the module's path, the rest are its own arguments. Configure may store a private
 * context in *ctx (null before the call); Process and Release receive it. A module without
 * Configure accepts no arguments and gets a null context. Define VOD_FRAME_HOOK_MODULE before
 * including this header in a module to have its definitions checked against these prototypes.
 * The module's own dependencies are found through its rpath; the host leaves the current
 * directory and PATH alone. */
#ifdef __cplusplus
#include <cstdint>
extern "C" {
#else
#include <stdint.h>
#endif
#include <libavutil/pixfmt.h>

/* The planes of one picture, laid out like the media library's picture description. */
typedef struct TFrameHookPicture {
  uint8_t* data[4];
  int linesize[4];
} TFrameHookPicture;

typedef int TFrameHookConfigure(void** ctx, int argc, char** argv);
typedef void TFrameHookProcess(void* ctx, TFrameHookPicture* picture, enum AVPixelFormat pix_fmt,
                               int width, int height, int64_t pts);
typedef void TFrameHookRelease(void* ctx);

#ifdef VOD_FRAME_HOOK_MODULE
#define VOD_FRAME_HOOK_EXPORT __attribute__((visibility("default")))
VOD_FRAME_HOOK_EXPORT TFrameHookConfigure Configure;
VOD_FRAME_HOOK_EXPORT TFrameHookProcess Process;
VOD_FRAME_HOOK_EXPORT TFrameHookRelease Release;
#endif

#ifdef __cplusplus
}  // extern "C"

#include <vector>

// One loaded module's entry points with the private context its Configure made.
struct TFrameHookEntry {
  TFrameHookConfigure* Configure = nullptr;
  TFrameHookProcess* Process = nullptr;
  TFrameHookRelease* Release = nullptr;
  void* Context = nullptr;
};

// A job's ordered list of hook entries; released when destroyed.
struct TFrameHookList {
  std::vector<TFrameHookEntry> Entries;

  TFrameHookList() = default;
  ~TFrameHookList();
  TFrameHookList(const TFrameHookList&) = delete;
  TFrameHookList& operator=(const TFrameHookList&) = delete;
  bool Empty() const { return Entries.empty(); }
};

// Loads argv[0] (once per process; modules stay loaded until exit), configures it with the
// arguments and appends an entry. Returns 0, or -1 module cannot be loaded, -2 no arguments or a
// required entry point missing, -12 no memory, -22 Configure failed; failures are logged at
// error level through the media library's log.
int AddFrameHook(TFrameHookList& list, int argc, char** argv);
// Runs every entry's Process in list order on the picture.
void ProcessFrameHooks(TFrameHookList& list, TFrameHookPicture& picture, AVPixelFormat pixFmt,
                       int width, int height, int64_t pts);
// Calls every entry's Release (when the module has one) and empties the list.
void ReleaseFrameHooks(TFrameHookList& list);
// The handle of an already loaded module, or null (tests and diagnostics).
void* FrameHookModuleHandle(const char* path);
#endif
