/*
 * Shows decoded pictures in a preview window made by a factory set at run time. ShowFrame records
 * the bitmap, frame number and timestamp and has Paint run on the main thread. Paint creates the
 * window at the first picture's size and paints each picture with a timestamp title. Closed_ ends
 * the preview when the user closes the window, no window can be made, or showing fails.
 */
#include "media/preview_window.h"

#include <climits>
#include <cstdio>
#include <exception>
#include <mutex>

#include "media/log_router.h"
#include "media/rgb_picture.h"
#include "platform/main_thread.h"

namespace {

std::mutex factoryLock;
TPreviewWindowFactory& Factory() {
  static TPreviewWindowFactory factory;
  return factory;
}

constexpr int64_t MicrosecondsPerHour = 3600000000LL;

}  // namespace

void SetPreviewWindowFactory(TPreviewWindowFactory factory) {
  std::lock_guard guard(factoryLock);
  Factory() = std::move(factory);
}

std::string PreviewTitle(int64_t pts) {
  // Unknown, or too far out for the hours to fit the title.
  if (pts == INT64_MIN || pts / MicrosecondsPerHour > INT_MAX ||
      pts / MicrosecondsPerHour < -INT_MAX)
    return "N/A";
  const int64_t magnitude = pts < 0 ? -pts : pts;
  const int milliseconds = static_cast<int>(magnitude / 1000 % 1000);
  const int seconds = static_cast<int>(magnitude / 1000000 % 60);
  const int minutes = static_cast<int>(magnitude / 60000000 % 60);
  const int hours = static_cast<int>(magnitude / MicrosecondsPerHour);
  char text[64];
  snprintf(text, sizeof text, "%.2d:%.2d:%.2d.%.3d", hours, minutes, seconds, milliseconds);
  return pts < 0 ? std::string("-") + text : std::string(text);
}

TPreviewer::~TPreviewer() {
  if (!Window_) return;
  try {
    // The window is destroyed on the main thread; an error is logged rather than thrown out of the
    // destructor.
    platform::CallInMainThread([this] { Window_.reset(); });
  } catch (const std::exception& error) {
    LogText(llError, std::string("Cannot close the preview window: ") + error.what(), this);
  }
}

bool TPreviewer::ShowFrame(const TBitmap& bitmap, int64_t frameNumber, int64_t pts) {
  if (!Closed_.load()) {
    Bitmap_ = &bitmap;
    FrameNumber_ = frameNumber;
    PTS_ = pts;
    try {
      platform::CallInMainThread([this] { Paint(); });
    } catch (const std::exception& error) {
      LogText(llError, std::string("Cannot show the preview window: ") + error.what(), this);
      Closed_ = true;
    }
    Bitmap_ = nullptr;
  }
  return !Closed_.load();
}

// Main thread: makes the window with the first picture, then paints each picture into it.
void TPreviewer::Paint() {
  if (Closed_.load() || !Bitmap_) return;
  if (!Window_) {
    TPreviewWindowFactory factory;
    {
      std::lock_guard guard(factoryLock);
      // The factory is copied under the lock and called outside it.
      factory = Factory();
    }
    if (factory)
      Window_ = factory(Bitmap_->Width(), Bitmap_->Height(), [this] { Closed_ = true; });
    if (!Window_) {
      Closed_ = true;
      return;
    }
  }
  Window_->Paint(*Bitmap_, PreviewTitle(PTS_));
}
