// A sample frame-hook module with Process only: inverts the first plane's pixel bytes.
#define VOD_FRAME_HOOK_MODULE
#include "media/frame_hook.h"

extern "C" void Process(void*, TFrameHookPicture* picture, enum AVPixelFormat pix_fmt, int width,
                        int height, int64_t) {
  const bool packed24 = pix_fmt == AV_PIX_FMT_BGR24 || pix_fmt == AV_PIX_FMT_RGB24;
  const int rowBytes = packed24 ? width * 3 : width;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = picture->data[0] + y * picture->linesize[0];
    for (int x = 0; x < rowBytes; ++x) row[x] = static_cast<uint8_t>(~row[x]);
  }
}
