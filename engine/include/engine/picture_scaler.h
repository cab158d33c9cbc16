#pragma once
// Brings decoded pictures to the encoder's size and pixel format with the scaling library alone.
// An output whose pictures need nothing else (no turn, crop, deinterlacer or filter chain) uses
// it in place of a filter graph: the pictures are the ones the graph's scale filter makes, and
// the filter library with its many dependencies is not loaded for such a conversion.
#include <string>

struct AVBufferPool;
struct AVFrame;
struct SwsContext;

class TPictureScaler {
 public:
  TPictureScaler() = default;
  ~TPictureScaler();
  TPictureScaler(const TPictureScaler&) = delete;
  TPictureScaler& operator=(const TPictureScaler&) = delete;

  // Whether the scaler converts such pictures as the scale filter does. Not when the result
  // depends on the pictures' colour tags: pictures marked full range in a limited-range layout,
  // conversions from or to RGB, palettes, Bayer or XYZ pictures (the filter takes the tagged matrix
  // and range), and grey pictures out.
  static bool Handles(int srcFormat, int srcRange, int format);

  // Prepares the conversion; false with the reason in error when the library refuses it.
  // flags are the scaler's (SWS_*), threads the slices it converts at once (0: one per core).
  bool Open(int srcWidth, int srcHeight, int srcFormat, int width, int height, int format,
            unsigned flags, int threads, std::string& error);
  // The converted picture of in, with in's times and properties, in a buffer of the scaler's
  // own (reused once the encoder lets it go). Returns 0 or a library error code.
  int Convert(const AVFrame* in, AVFrame* out);

  int Width() const { return Width_; }
  int Height() const { return Height_; }
  int Format() const { return Format_; }

 private:
  void Close();

  SwsContext* Sws_ = nullptr;
  AVBufferPool* Pool_ = nullptr;
  int Width_ = 0, Height_ = 0, Format_ = -1;
  bool FullRangeLayout_ = false;  // yuvj…
};
