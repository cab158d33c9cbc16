// A sample frame-hook module. Arguments: one tag byte (1..255). Each Process call appends its tag
// to a marker at the start of the first plane: byte 0 counts the tags, bytes 1.. hold them, so
// the order of several entries shows in the picture. HookCounts reports the calls made so far.
#define VOD_FRAME_HOOK_MODULE
#include <cstdlib>

#include "media/frame_hook.h"

namespace {
struct Context {
  uint8_t Tag;
};
int configures = 0, processes = 0, releases = 0;
int64_t lastPts = 0;
}  // namespace

extern "C" {

int Configure(void** ctx, int argc, char** argv) {
  if (argc != 2) return -1;
  char* end = nullptr;
  const long tag = std::strtol(argv[1], &end, 10);
  if (*end != '\0' || tag < 1 || tag > 255) return -1;
  *ctx = new Context{static_cast<uint8_t>(tag)};
  ++configures;
  return 0;
}

void Process(void* ctx, TFrameHookPicture* picture, enum AVPixelFormat, int width, int,
             int64_t pts) {
  ++processes;
  lastPts = pts;
  uint8_t* marker = picture->data[0];
  if (marker[0] + 1 < width) marker[1 + marker[0]++] = static_cast<Context*>(ctx)->Tag;
}

void Release(void* ctx) {
  ++releases;
  delete static_cast<Context*>(ctx);
}

VOD_FRAME_HOOK_EXPORT void HookCounts(int* configureCalls, int* processCalls, int* releaseCalls,
                                      int64_t* pts) {
  *configureCalls = configures;
  *processCalls = processes;
  *releaseCalls = releases;
  *pts = lastPts;
}
}
