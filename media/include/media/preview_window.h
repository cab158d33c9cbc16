#pragma once
// The live preview of a job's pictures. TPreviewer is driven from the job's worker thread; the
// window itself lives on the main thread and is made by a factory the GUI registers. Without a
// factory every preview window counts as closed.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TBitmap;

// A window showing one job's pictures; created, painted and destroyed on the main thread only.
class TPreviewWindow {
 public:
  virtual ~TPreviewWindow() = default;
  // Draws the bitmap at the top-left corner and sets the title. The bitmap is valid only during
  // the call; a window that repaints later keeps its own copy.
  virtual void Paint(const TBitmap& bitmap, const std::string& title) = 0;
};

// Makes a window whose client area is width × height: independent, on top of others, a small
// title bar with only a close button, centred on the screen, dragged by pressing anywhere in it.
// onClosed must be called (on the main thread) when the user closes it. May return null.
using TPreviewWindowFactory = std::function<std::unique_ptr<TPreviewWindow>(
    int width, int height, std::function<void()> onClosed)>;

// Registers the factory (the GUI does, at start-up); an empty function removes it.
void SetPreviewWindowFactory(TPreviewWindowFactory factory);

// The window title for a time in microseconds: "hh:mm:ss.mmm", "N/A" for AV_NOPTS_VALUE.
std::string PreviewTitle(int64_t pts);

class TPreviewer {
 public:
  TPreviewer() = default;
  // Destroys the window on the main thread (waiting for it).
  ~TPreviewer();
  TPreviewer(const TPreviewer&) = delete;
  TPreviewer& operator=(const TPreviewer&) = delete;

  // Shows a picture (called on the worker thread; waits while the main thread paints it).
  // Returns false once the window is closed, or when no window can be made.
  bool ShowFrame(const TBitmap& bitmap, int64_t frameNumber, int64_t pts);
  bool Closed() const { return Closed_.load(); }
  int64_t FrameNumber() const { return FrameNumber_; }
  int64_t PTS() const { return PTS_; }

 private:
  void Paint();

  std::unique_ptr<TPreviewWindow> Window_;
  std::atomic<bool> Closed_{false};
  const TBitmap* Bitmap_ = nullptr;
  int64_t FrameNumber_ = -1;
  int64_t PTS_ = INT64_MIN;
};
