#pragma once
// Where the preview player draws. The player never touches a window: it hands finished pictures
// and waveform drawings to a TVideoOutput, which a host implements (the preview pane's picture
// area, or TMemoryVideoOutput below for tests and benchmarks).
//
// Threading: every call comes from a player thread, never from the GUI thread, and the player
// holds none of its own locks that the GUI thread could wait for while calling. An implementation
// must not block waiting for the GUI thread: it copies what it is given under its own lock and
// asks for a repaint asynchronously (a queued call or an update request). Everything handed to it
// is valid only during the call. A host keeps the last picture and repaints it itself on expose;
// when its area is resized or must be drawn afresh it tells the player (TCustomPlayer::Resize,
// TCustomPlayer::Expose), which re-opens the surface or redraws the current picture.
#include <cstdint>
#include <mutex>
#include <vector>

namespace player {

struct TOutputSize {
  int Width = 0;
  int Height = 0;
  bool operator==(const TOutputSize&) const = default;
};

// A rectangle inside the surface, in surface pixels.
struct TOutputRect {
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;
  bool operator==(const TOutputRect&) const = default;
};

// Colours as 0xRRGGBB.
using TOutputColor = uint32_t;
inline constexpr TOutputColor ColorBlack = 0x000000;
inline constexpr TOutputColor ColorWhite = 0xFFFFFF;

// A picture ready for display, already scaled by the player to the size of its destination.
// Pixels are 32-bit words 0xFFRRGGBB in native byte order (a Qt host wraps them as
// QImage(Bits, Width, Height, Stride, QImage::Format_RGB32)). Rows are Stride bytes apart.
struct TOutputPicture {
  const uint8_t* Bits = nullptr;
  int Width = 0;
  int Height = 0;
  int Stride = 0;
};

// A straight line from (X0, Y0) to (X1, Y1), both ends included. The waveform uses vertical
// and horizontal lines only.
struct TOutputLine {
  int X0 = 0;
  int Y0 = 0;
  int X1 = 0;
  int Y1 = 0;
};

class TVideoOutput {
 public:
  virtual ~TVideoOutput() = default;

  // Opens (or re-opens) the drawing surface at the size the player would like and returns the
  // size actually obtained (a fixed-size host area returns its own size). Drawing calls use
  // coordinates inside the returned size. A size of 0 × 0 means no surface could be made.
  virtual TOutputSize OpenSurface(int width, int height) = 0;
  // The size the host's area has now (0 × 0: no size of its own, the player chooses).
  virtual TOutputSize SurfaceSize() const = 0;

  // Shows the picture in the destination rectangle (picture size == destination size) and
  // presents it. The area outside the rectangle is black.
  virtual void ShowPicture(const TOutputPicture& picture, const TOutputRect& destination) = 0;

  // Fills a rectangle, draws lines (not yet visible), and presents a changed rectangle: the
  // waveform display is FillRect (black), DrawLines (white) and Present.
  virtual void FillRect(const TOutputRect& rect, TOutputColor color) = 0;
  virtual void DrawLines(const TOutputLine* lines, int count, TOutputColor color) = 0;
  virtual void Present(const TOutputRect& rect) = 0;
};

// The software output: draws into a picture in memory. Any thread may read it through Snapshot
// and the counters. Like a screen, it shows what was presented: pictures at once, fills and lines
// once Present is called (a reader never sees a waveform half drawn).
class TMemoryVideoOutput : public TVideoOutput {
 public:
  // A host of a fixed size returns that size from OpenSurface; 0 × 0 takes whatever is asked.
  explicit TMemoryVideoOutput(TOutputSize fixedSize = {});

  TOutputSize OpenSurface(int width, int height) override;
  TOutputSize SurfaceSize() const override { return FixedSize_; }
  void ShowPicture(const TOutputPicture& picture, const TOutputRect& destination) override;
  void FillRect(const TOutputRect& rect, TOutputColor color) override;
  void DrawLines(const TOutputLine* lines, int count, TOutputColor color) override;
  void Present(const TOutputRect& rect) override;

  struct TState {
    TOutputSize Size;              // surface size, 0 × 0 before the first OpenSurface
    std::vector<uint32_t> Pixels;  // shown, Size.Width × Size.Height words 0xFFRRGGBB, top first
    TOutputRect LastDestination;   // of the last ShowPicture
    int Opens = 0;                 // OpenSurface calls that changed the size
    int Pictures = 0;              // ShowPicture calls
    int Presents = 0;              // Present calls
    int LineDrawings = 0;          // DrawLines calls
  };
  // A copy of the current state.
  TState Snapshot() const;
  int Pictures() const;
  int Presents() const;
  // The pixel at (x, y) as 0xRRGGBB; 0 outside the surface.
  TOutputColor PixelAt(int x, int y) const;

 private:
  void Put(int x, int y, TOutputColor color);
  // Fills and lines go here until Present shows them; a picture shown since makes it stale (it
  // starts again from what is shown).
  void PrepareDrawing();

  mutable std::mutex Lock_;
  TOutputSize FixedSize_;
  TState State_;
  std::vector<uint32_t> Drawing_;
  bool DrawingStale_ = true;
};

}  // namespace player
