#include "engine/picture_scaler.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "engine/run_internal.h"
#include "media/ff.h"

namespace {
// Rows start on 64-byte boundaries and the buffer runs a little past the last one, as the
// library's own picture buffers do: vector code reads whole blocks.
constexpr int RowAlign = 64;
constexpr int TailPadding = 64;
}  // namespace

bool TPictureScaler::Handles(int srcFormat, int srcRange, int format) {
  const AVPixFmtDescriptor* from = ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(srcFormat));
  const AVPixFmtDescriptor* to = ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
  if (!from || !to) return false;
  constexpr uint64_t ColourBound = AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL |
                                   AV_PIX_FMT_FLAG_BAYER | AV_PIX_FMT_FLAG_HWACCEL |
                                   AV_PIX_FMT_FLAG_BITSTREAM;
  if ((from->flags | to->flags) & ColourBound) return false;
  // Digital-cinema XYZ pictures are turned into RGB on the way.
  if (std::strncmp(from->name, "xyz", 3) == 0 || std::strncmp(to->name, "xyz", 3) == 0)
    return false;
  if (to->nb_components < 3) return false;  // grey pictures out: the filter tags them full range
  return srcRange != AVCOL_RANGE_JPEG;
}

TPictureScaler::~TPictureScaler() { Close(); }

void TPictureScaler::Close() {
  if (Sws_) ff::sws_freeContext(Sws_);
  Sws_ = nullptr;
  // Buffers still held (by a queued picture) stay valid; the pool goes with the last of them.
  if (Pool_) ff::av_buffer_pool_uninit(&Pool_);
  Width_ = Height_ = 0;
  Format_ = -1;
}

bool TPictureScaler::Open(int srcWidth, int srcHeight, int srcFormat, int width, int height,
                          int format, unsigned flags, int threads, std::string& error) {
  Close();
  const int bytes =
      ff::av_image_get_buffer_size(static_cast<AVPixelFormat>(format), width, height, RowAlign);
  if (bytes < 0) {
    error = ff::ErrorText(bytes);
    return false;
  }
  Sws_ = ff::sws_alloc_context();
  if (!Sws_) {
    error = "Not enough memory";
    return false;
  }
  const struct {
    const char* Name;
    int64_t Value;
  } settings[] = {{"srcw", srcWidth},   {"srch", srcHeight}, {"src_format", srcFormat},
                  {"dstw", width},      {"dsth", height},    {"dst_format", format},
                  {"sws_flags", flags}, {"threads", threads}};
  for (const auto& setting : settings) {
    const int rc = ff::av_opt_set_int(Sws_, setting.Name, setting.Value, 0);
    if (rc < 0) {
      error = std::string("scaler option ") + setting.Name + ": " + ff::ErrorText(rc);
      Close();
      return false;
    }
  }
  int rc = ff::sws_init_context(Sws_, nullptr, nullptr);
  if (rc < 0) {
    error = ::Format("cannot scale %dx%d %s to %dx%d %s: %s", srcWidth, srcHeight,
                     ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(srcFormat)), width, height,
                     ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(format)),
                     ff::ErrorText(rc).c_str());
    Close();
    return false;
  }
  Pool_ = ff::av_buffer_pool_init(bytes + TailPadding, nullptr);
  if (!Pool_) {
    error = "Not enough memory";
    Close();
    return false;
  }
  Width_ = width;
  Height_ = height;
  Format_ = format;
  const char* name = ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
  FullRangeLayout_ = name && std::strncmp(name, "yuvj", 4) == 0;
  return true;
}

int TPictureScaler::Convert(const AVFrame* in, AVFrame* out) {
  ff::av_frame_unref(out);
  AVBufferRef* buffer = ff::av_buffer_pool_get(Pool_);
  if (!buffer) return AVERROR(ENOMEM);
  out->buf[0] = buffer;
  out->width = Width_;
  out->height = Height_;
  out->format = Format_;
  int rc = ff::av_image_fill_arrays(out->data, out->linesize, buffer->data,
                                    static_cast<AVPixelFormat>(Format_), Width_, Height_, RowAlign);
  if (rc >= 0) rc = ff::av_frame_copy_props(out, in);
  // The range the conversion writes: full in the full-range layouts, limited in the others.
  out->color_range = FullRangeLayout_ ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  // The picture keeps its shape: its pixels change shape as its size changes.
  if (rc >= 0 && in->sample_aspect_ratio.num > 0 && in->sample_aspect_ratio.den > 0)
    ff::av_reduce(&out->sample_aspect_ratio.num, &out->sample_aspect_ratio.den,
                  static_cast<int64_t>(in->sample_aspect_ratio.num) * Height_ * in->width,
                  static_cast<int64_t>(in->sample_aspect_ratio.den) * Width_ * in->height, INT_MAX);
  if (rc >= 0) rc = ff::sws_scale_frame(Sws_, out, in);
  if (rc < 0) ff::av_frame_unref(out);
  return rc < 0 ? rc : 0;
}
