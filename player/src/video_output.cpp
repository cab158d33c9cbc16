/*
 * Keeps a video output surface in memory so that what would be shown can be read back. Two buffers
 * work together: State_.Pixels holds what the surface shows, and Drawing_ is a working copy that
 * FillRect and DrawLines paint on. OpenSurface and ShowPicture rewrite State_.Pixels and mark
 * Drawing_ stale. The next drawing call copies the pixels into Drawing_ first, and Present copies
 * Drawing_ back only while it is not stale. The public calls take Lock_, and State_ counts opens,
 * pictures, presents and line drawings.
 */
#include "player/video_output.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace player {

TMemoryVideoOutput::TMemoryVideoOutput(TOutputSize fixedSize) : FixedSize_(fixedSize) {}

TOutputSize TMemoryVideoOutput::OpenSurface(int width, int height) {
  std::lock_guard guard(Lock_);
  // A fixed size is used only when both of its sides are positive. Otherwise the requested size is
  // used, with negative sides clamped to 0, so a 0x0 surface holds no pixels at all.
  TOutputSize size = FixedSize_.Width > 0 && FixedSize_.Height > 0
                         ? FixedSize_
                         : TOutputSize{std::max(width, 0), std::max(height, 0)};
  // At an unchanged size the pixels and counters are kept, so reopening at the current size does
  // not clear the picture.
  if (!(size == State_.Size)) {
    State_.Size = size;
    State_.Pixels.assign(static_cast<size_t>(size.Width) * size.Height, 0xFF000000u);
    DrawingStale_ = true;
    ++State_.Opens;
  }
  return size;
}

// Runs under the caller's lock. It copies only once after each open or picture, so several drawing
// calls before a present build on one another.
void TMemoryVideoOutput::PrepareDrawing() {
  if (!DrawingStale_) return;
  Drawing_ = State_.Pixels;
  DrawingStale_ = false;
}

void TMemoryVideoOutput::Put(int x, int y, TOutputColor color) {
  // Writes outside the surface are dropped, which clips every rectangle and line. The alpha byte
  // is forced opaque.
  if (x < 0 || y < 0 || x >= State_.Size.Width || y >= State_.Size.Height) return;
  Drawing_[static_cast<size_t>(y) * State_.Size.Width + x] = 0xFF000000u | color;
}

void TMemoryVideoOutput::ShowPicture(const TOutputPicture& picture,
                                     const TOutputRect& destination) {
  std::lock_guard guard(Lock_);
  const int width = State_.Size.Width, height = State_.Size.Height;
  const int destX = destination.X, destY = destination.Y;
  // The part of the destination that lies inside both the picture and the surface.
  int x0 = std::max(destX, 0);
  // For example, take a 100x50 surface, a destination at (-10,5) sized 80x40 and an 80x40 picture.
  // This gives x0=0, x1=70, y0=5 and y1=45, and each source row starts 10 pixels in. The picture
  // is copied 1:1 and never scaled.
  int x1 = std::min({destX + destination.Width, destX + picture.Width, width});
  int y0 = std::max(destY, 0);
  int y1 = std::min({destY + destination.Height, destY + picture.Height, height});
  uint32_t* pixels = State_.Pixels.data();
  const uint32_t black = 0xFF000000u;
  // When nothing overlaps, such as a destination lying fully left of the surface, the whole
  // surface turns black.
  if (x0 >= x1 || y0 >= y1) {
    std::fill(State_.Pixels.begin(), State_.Pixels.end(), black);
  } else {
    // Black around the picture, the picture's rows copied with an opaque alpha.
    std::fill(pixels, pixels + static_cast<size_t>(y0) * width, black);
    std::fill(pixels + static_cast<size_t>(y1) * width,
              pixels + static_cast<size_t>(height) * width, black);
    const int count = x1 - x0;
    for (int y = y0; y < y1; ++y) {
      uint32_t* row = pixels + static_cast<size_t>(y) * width;
      std::fill(row, row + x0, black);
      std::fill(row + x1, row + width, black);
      const uint8_t* source = picture.Bits + static_cast<size_t>(y - destY) * picture.Stride +
                              static_cast<size_t>(x0 - destX) * 4;
      uint32_t* target = row + x0;
      int x = 0;
      // memcpy reads and writes two 4-byte pixels with no alignment demand, and the OR sets the
      // alpha byte of each.
      for (; x + 2 <= count; x += 2) {  // two pixels a step
        uint64_t pair;
        std::memcpy(&pair, source + static_cast<size_t>(x) * 4, 8);
        pair |= 0xFF000000FF000000ull;
        std::memcpy(target + x, &pair, 8);
      }
      // An odd width leaves one last pixel to copy.
      if (x < count) {
        uint32_t last;
        std::memcpy(&last, source + static_cast<size_t>(x) * 4, 4);
        target[x] = last | black;
      }
    }
  }
  State_.LastDestination = destination;
  // Marked stale so the next drawing starts from this picture and not from earlier overlays.
  DrawingStale_ = true;
  ++State_.Pictures;
  ++State_.Presents;
}

void TMemoryVideoOutput::FillRect(const TOutputRect& rect, TOutputColor color) {
  std::lock_guard guard(Lock_);
  PrepareDrawing();
  for (int y = rect.Y; y < rect.Y + rect.Height; ++y)
    for (int x = rect.X; x < rect.X + rect.Width; ++x) Put(x, y, color);
}

void TMemoryVideoOutput::DrawLines(const TOutputLine* lines, int count, TOutputColor color) {
  std::lock_guard guard(Lock_);
  PrepareDrawing();
  for (int i = 0; i < count; ++i) {
    const TOutputLine& line = lines[i];
    // The longer side sets the number of steps, and integer division truncates. For a line from
    // (0,0) to (4,2), steps is 4, giving the points (0,0), (1,0), (2,1), (3,1) and (4,2). A
    // zero-length line puts one point.
    int steps = std::max(std::abs(line.X1 - line.X0), std::abs(line.Y1 - line.Y0));
    for (int s = 0; s <= steps; ++s) {
      int x = steps == 0 ? line.X0 : line.X0 + (line.X1 - line.X0) * s / steps;
      int y = steps == 0 ? line.Y0 : line.Y0 + (line.Y1 - line.Y0) * s / steps;
      Put(x, y, color);
    }
  }
  // Counted once per call, however many lines there are.
  ++State_.LineDrawings;
}

void TMemoryVideoOutput::Present(const TOutputRect&) {
  std::lock_guard guard(Lock_);
  // A stale drawing means nothing was drawn since the last open or picture, so the pixels are
  // already current.
  if (!DrawingStale_) State_.Pixels = Drawing_;
  ++State_.Presents;
}

TMemoryVideoOutput::TState TMemoryVideoOutput::Snapshot() const {
  std::lock_guard guard(Lock_);
  return State_;
}

int TMemoryVideoOutput::Pictures() const {
  std::lock_guard guard(Lock_);
  return State_.Pictures;
}

int TMemoryVideoOutput::Presents() const {
  std::lock_guard guard(Lock_);
  return State_.Presents;
}

TOutputColor TMemoryVideoOutput::PixelAt(int x, int y) const {
  std::lock_guard guard(Lock_);
  if (x < 0 || y < 0 || x >= State_.Size.Width || y >= State_.Size.Height) return 0;
  // Alpha is stripped, and reads outside the surface give 0.
  return State_.Pixels[static_cast<size_t>(y) * State_.Size.Width + x] & 0xFFFFFFu;
}

}  // namespace player
