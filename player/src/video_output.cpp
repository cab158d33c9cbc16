#include "player/video_output.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace player {

TMemoryVideoOutput::TMemoryVideoOutput(TOutputSize fixedSize) : FixedSize_(fixedSize) {}

TOutputSize TMemoryVideoOutput::OpenSurface(int width, int height) {
  std::lock_guard guard(Lock_);
  TOutputSize size = FixedSize_.Width > 0 && FixedSize_.Height > 0
                         ? FixedSize_
                         : TOutputSize{std::max(width, 0), std::max(height, 0)};
  if (!(size == State_.Size)) {
    State_.Size = size;
    State_.Pixels.assign(static_cast<size_t>(size.Width) * size.Height, 0xFF000000u);
    ++State_.Opens;
  }
  return size;
}

void TMemoryVideoOutput::Put(int x, int y, TOutputColor color) {
  if (x < 0 || y < 0 || x >= State_.Size.Width || y >= State_.Size.Height) return;
  State_.Pixels[static_cast<size_t>(y) * State_.Size.Width + x] = 0xFF000000u | color;
}

void TMemoryVideoOutput::ShowPicture(const TOutputPicture& picture,
                                     const TOutputRect& destination) {
  std::lock_guard guard(Lock_);
  std::fill(State_.Pixels.begin(), State_.Pixels.end(), 0xFF000000u);
  // The part of the destination that lies inside both the picture and the surface.
  int x0 = std::max(destination.X, 0);
  int x1 = std::min(
      {destination.X + destination.Width, destination.X + picture.Width, State_.Size.Width});
  int y0 = std::max(destination.Y, 0);
  int y1 = std::min(
      {destination.Y + destination.Height, destination.Y + picture.Height, State_.Size.Height});
  for (int y = y0; y < y1 && x0 < x1; ++y) {
    const auto* source = reinterpret_cast<const uint32_t*>(
        picture.Bits + static_cast<size_t>(y - destination.Y) * picture.Stride);
    uint32_t* target = State_.Pixels.data() + static_cast<size_t>(y) * State_.Size.Width;
    for (int x = x0; x < x1; ++x) target[x] = source[x - destination.X] | 0xFF000000u;
  }
  State_.LastDestination = destination;
  ++State_.Pictures;
  ++State_.Presents;
}

void TMemoryVideoOutput::FillRect(const TOutputRect& rect, TOutputColor color) {
  std::lock_guard guard(Lock_);
  for (int y = rect.Y; y < rect.Y + rect.Height; ++y)
    for (int x = rect.X; x < rect.X + rect.Width; ++x) Put(x, y, color);
}

void TMemoryVideoOutput::DrawLines(const TOutputLine* lines, int count, TOutputColor color) {
  std::lock_guard guard(Lock_);
  for (int i = 0; i < count; ++i) {
    const TOutputLine& line = lines[i];
    int steps = std::max(std::abs(line.X1 - line.X0), std::abs(line.Y1 - line.Y0));
    for (int s = 0; s <= steps; ++s) {
      int x = steps == 0 ? line.X0 : line.X0 + (line.X1 - line.X0) * s / steps;
      int y = steps == 0 ? line.Y0 : line.Y0 + (line.Y1 - line.Y0) * s / steps;
      Put(x, y, color);
    }
  }
  ++State_.LineDrawings;
}

void TMemoryVideoOutput::Present(const TOutputRect&) {
  std::lock_guard guard(Lock_);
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
  return State_.Pixels[static_cast<size_t>(y) * State_.Size.Width + x] & 0xFFFFFFu;
}

}  // namespace player
