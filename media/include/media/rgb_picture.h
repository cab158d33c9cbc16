#pragma once
// Decoded pictures as 24-bit bitmaps in BGR byte order: the preview window, the preview and
// custom-hook events and the player's snapshots all look at pictures through a TRGBPicture.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

extern "C" {
#include <libavutil/pixfmt.h>
}

struct SwsContext;

// A 24-bit BGR bitmap, rows top-first, each row padded to a multiple of 4 bytes. The buffer
// grows with the size and never shrinks. A Qt window can wrap it without copying:
// QImage(Bits(), Width(), Height(), BytesPerLine(), QImage::Format_BGR888).
class TBitmap {
 public:
  TBitmap() = default;
  TBitmap(const TBitmap& other);
  TBitmap& operator=(const TBitmap& other);
  TBitmap(TBitmap&&) noexcept = default;
  TBitmap& operator=(TBitmap&&) noexcept = default;

  static int RowSizeFor(int width) { return (width * 3 + 3) & ~3; }

  // Sets the size (contents undefined afterwards). Width or height 0 gives an empty bitmap.
  // Returns false, keeping the old size, for negative or oversized dimensions.
  bool SetSize(int width, int height);
  // Frees the buffer.
  void Clear();

  int Width() const { return Width_; }
  int Height() const { return Height_; }
  int BytesPerLine() const { return RowSize_; }
  bool Empty() const { return Width_ == 0 || Height_ == 0; }
  size_t SizeInBytes() const { return static_cast<size_t>(RowSize_) * Height_; }
  uint8_t* Bits() { return Data_.get(); }
  const uint8_t* Bits() const { return Data_.get(); }
  uint8_t* ScanLine(int y) { return Data_.get() + static_cast<size_t>(RowSize_) * y; }
  const uint8_t* ScanLine(int y) const { return Data_.get() + static_cast<size_t>(RowSize_) * y; }

 private:
  int Width_ = 0;
  int Height_ = 0;
  int RowSize_ = 0;
  size_t Capacity_ = 0;
  std::unique_ptr<uint8_t[]> Data_;
};

// Turns pictures of any pixel format into Bitmap and back. One per user (engine preview path,
// custom hook, player); not shared between threads. Needs the swscale and avutil bindings.
class TRGBPicture {
 public:
  static constexpr AVPixelFormat DestPixFmt = AV_PIX_FMT_BGR24;
  static constexpr int BitmapFormat = 24;  // bits per pixel
  static constexpr int ScaleFlags = 4;     // bicubic

  TRGBPicture() = default;
  ~TRGBPicture();
  TRGBPicture(const TRGBPicture&) = delete;
  TRGBPicture& operator=(const TRGBPicture&) = delete;

  // Fills Bitmap with the picture (planes and line sizes as in AVFrame). BGR24 pictures of even
  // size whose line size equals the bitmap's row size are copied; others go through a cached
  // bicubic scaler. False (reason in LastErrMsg) when the picture is unusable or no conversion
  // context can be made.
  bool ToBitmap(const uint8_t* const data[4], const int linesize[4], AVPixelFormat srcPixFmt,
                int height, int width);
  // Writes Bitmap back into a picture of the given format and size (the custom hook's way back).
  bool FromBitmap(uint8_t* const data[4], const int linesize[4], AVPixelFormat dstPixFmt,
                  int height, int width);
  // Frees the bitmap and both scaler contexts.
  void ResetRGBPicture();

  TBitmap& Bitmap() { return Bitmap_; }
  const TBitmap& Bitmap() const { return Bitmap_; }
  const std::string& LastErrMsg() const { return LastErrMsg_; }
  // The cached scalers; null until a conversion needed them.
  SwsContext* ToRGBContext() const { return ToRGBContext_; }
  SwsContext* FromRGBContext() const { return FromRGBContext_; }

 private:
  bool Fail(const char* text);
  bool CheckPicture(const void* plane0, AVPixelFormat pixFmt, int height, int width);

  TBitmap Bitmap_;
  SwsContext* ToRGBContext_ = nullptr;
  SwsContext* FromRGBContext_ = nullptr;
  std::string LastErrMsg_;
};
