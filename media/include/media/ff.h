#pragma once
// Typed entry-point slots of the media libraries, C library and SDL: ff::avcodec_open2(...) etc.
// Slots are null until the loader binds their library.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavdevice/avdevice.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
#include <libavutil/time.h>
#include <libavutil/cpu.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
#include <SDL2/SDL.h>
}
#include <cstdio>
#include <string>

#include "media/entry_list.h"

namespace ff {
// The argument is the declared name itself: parentheses around it would not compile.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define VOD_DECLARE_SLOT(name) inline decltype(&::name) name = nullptr;
VOD_AVCODEC_ENTRIES(VOD_DECLARE_SLOT)
VOD_AVDEVICE_ENTRIES(VOD_DECLARE_SLOT)
VOD_AVFILTER_ENTRIES(VOD_DECLARE_SLOT)
VOD_AVFORMAT_ENTRIES(VOD_DECLARE_SLOT)
VOD_AVUTIL_ENTRIES(VOD_DECLARE_SLOT)
VOD_SWSCALE_ENTRIES(VOD_DECLARE_SLOT)
VOD_SWRESAMPLE_ENTRIES(VOD_DECLARE_SLOT)
VOD_LIBC_ENTRIES(VOD_DECLARE_SLOT)
VOD_SDL_ENTRIES(VOD_DECLARE_SLOT)
#undef VOD_DECLARE_SLOT

// Header-only helpers of the libraries (inline, no symbol to bind).
using ::av_cmp_q;
using ::av_inv_q;
using ::av_make_q;
using ::av_q2d;

// av_err2str replacement (the macro uses a compound literal, not valid C++).
std::string ErrorText(int code);
}  // namespace ff
