/*
 * Converts pictures between a source pixel format and a packed RGB bitmap through the scaling
 * library. TBitmap owns a row-padded buffer with slack behind the last row. TRGBPicture keeps one
 * bitmap and two cached scaler contexts, one per direction. ToBitmap sizes the bitmap to the
 * picture and fills it, while FromBitmap writes the bitmap, which must already match the picture's
 * size, into another format. Failures return false and leave a reason in LastErrMsg_.
 */
#include "media/rgb_picture.h"

#include <climits>
#include <cstring>
#include <new>

#include "media/ff.h"

namespace {
// Slack behind the last row: vectorised scaler output may run a few bytes past a row's pixels.
constexpr size_t TailSlack = 64;
}  // namespace

TBitmap::TBitmap(const TBitmap& other) { *this = other; }

TBitmap& TBitmap::operator=(const TBitmap& other) {
  if (this == &other) return *this;
  // A size that SetSize refuses leaves this bitmap empty.
  if (!SetSize(other.Width_, other.Height_)) Clear();
  if (other.SizeInBytes() > 0) std::memcpy(Data_.get(), other.Data_.get(), other.SizeInBytes());
  return *this;
}

bool TBitmap::SetSize(int width, int height) {
  // Bounds width so that 3*width+3 still fits in int.
  if (width < 0 || height < 0 || width > (INT_MAX - 3) / 3) return false;
  const int rowSize = RowSizeFor(width);
  // rowSize*height plus TailSlack must fit in size_t.
  if (height > 0 && static_cast<size_t>(rowSize) > (SIZE_MAX - TailSlack) / height) return false;
  const size_t needed = static_cast<size_t>(rowSize) * height;
  // The buffer only grows, and a new one keeps none of the old pixels; a zero size allocates
  // nothing.
  if (needed > 0 && needed + TailSlack > Capacity_) {
    uint8_t* buffer = new (std::nothrow) uint8_t[needed + TailSlack];
    if (!buffer) return false;
    Data_.reset(buffer);
    Capacity_ = needed + TailSlack;
  }
  Width_ = width;
  Height_ = height;
  RowSize_ = rowSize;
  return true;
}

void TBitmap::Clear() {
  Data_.reset();
  Capacity_ = 0;
  Width_ = Height_ = RowSize_ = 0;
}

TRGBPicture::~TRGBPicture() { ResetRGBPicture(); }

void TRGBPicture::ResetRGBPicture() {
  Bitmap_.Clear();
  if (ToRGBContext_ && ff::sws_freeContext) ff::sws_freeContext(ToRGBContext_);
  if (FromRGBContext_ && ff::sws_freeContext) ff::sws_freeContext(FromRGBContext_);
  ToRGBContext_ = FromRGBContext_ = nullptr;
}

bool TRGBPicture::Fail(const char* text) {
  LastErrMsg_ = text;
  return false;
}

bool TRGBPicture::CheckPicture(const void* plane0, AVPixelFormat pixFmt, int height, int width) {
  // All four scaler entries must be bound before any use, and av_image_check_size rejects sizes
  // the library cannot address.
  if (!ff::sws_getCachedContext || !ff::sws_scale || !ff::av_image_check_size ||
      !ff::av_pix_fmt_desc_get)
    return Fail("The scaling library is not loaded");
  if (width <= 0 || height <= 0 || ff::av_image_check_size(width, height, 0, nullptr) < 0) {
    LastErrMsg_ = "Invalid picture size " + std::to_string(width) + "x" + std::to_string(height);
    return false;
  }
  if (!ff::av_pix_fmt_desc_get(pixFmt)) {
    LastErrMsg_ = "Invalid pixel format " + std::to_string(static_cast<int>(pixFmt));
    return false;
  }
  if (!plane0) return Fail("The picture has no data");
  return true;
}

bool TRGBPicture::ToBitmap(const uint8_t* const data[4], const int linesize[4],
                           AVPixelFormat srcPixFmt, int height, int width) {
  if (!data || !linesize) return Fail("The picture has no data");
  if (!CheckPicture(data[0], srcPixFmt, height, width)) return false;
  if (!Bitmap_.SetSize(width, height)) return Fail("Cannot allocate the bitmap");

  const int rowSize = Bitmap_.BytesPerLine();
  // The same format, even sides and a source stride equal to the bitmap's row size allow a single
  // copy of the whole buffer.
  if (srcPixFmt == DestPixFmt && width % 2 == 0 && height % 2 == 0 && linesize[0] == rowSize) {
    std::memcpy(Bitmap_.Bits(), data[0], Bitmap_.SizeInBytes());
    return true;
  }
  // sws_getCachedContext reuses the context when the parameters are unchanged, and otherwise frees
  // it and makes a new one.
  ToRGBContext_ = ff::sws_getCachedContext(ToRGBContext_, width, height, srcPixFmt, width, height,
                                           DestPixFmt, ScaleFlags, nullptr, nullptr, nullptr);
  if (!ToRGBContext_) return Fail("Cannot initialize the toRGB conversion context");
  uint8_t* const dst[4] = {Bitmap_.Bits(), nullptr, nullptr, nullptr};
  const int dstStride[4] = {rowSize, 0, 0, 0};
  // sws_scale returns the number of output rows, so zero or less means nothing was written.
  if (ff::sws_scale(ToRGBContext_, data, linesize, 0, height, dst, dstStride) <= 0)
    return Fail("Cannot convert the picture to RGB");
  return true;
}

bool TRGBPicture::FromBitmap(uint8_t* const data[4], const int linesize[4],
                             AVPixelFormat dstPixFmt, int height, int width) {
  if (!data || !linesize) return Fail("The picture has no data");
  if (!CheckPicture(data[0], dstPixFmt, height, width)) return false;
  if (Bitmap_.Width() != width || Bitmap_.Height() != height)
    return Fail("The bitmap does not match the picture's size");

  // Copies row by row because the strides may differ, taking width*3 bytes per row: the pixels
  // without the bitmap's padding.
  if (dstPixFmt == DestPixFmt && linesize[0] >= width * 3) {
    for (int y = 0; y < height; ++y)
      std::memcpy(data[0] + static_cast<ptrdiff_t>(linesize[0]) * y, Bitmap_.ScanLine(y),
                  static_cast<size_t>(width) * 3);
    return true;
  }
  FromRGBContext_ = ff::sws_getCachedContext(FromRGBContext_, width, height, DestPixFmt, width,
                                             height, dstPixFmt, ScaleFlags, nullptr, nullptr,
                                             nullptr);
  if (!FromRGBContext_) return Fail("Cannot initialize the fromRGB conversion context");
  const uint8_t* const src[4] = {Bitmap_.Bits(), nullptr, nullptr, nullptr};
  const int srcStride[4] = {Bitmap_.BytesPerLine(), 0, 0, 0};
  if (ff::sws_scale(FromRGBContext_, src, srcStride, 0, height, data, linesize) <= 0)
    return Fail("Cannot convert the picture from RGB");
  return true;
}
