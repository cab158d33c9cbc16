/*
 * Gives a video player a drawing surface: an RGB32 QImage the size of the widget that the player's
 * output calls fill, and that paintEvent copies to the screen. Each access to the image takes
 * lock_, because the output calls and the GUI thread both use it. ShowPicture and Present ask for
 * a repaint through a queued call that runs on the widget's thread, and at most one such call is
 * waiting at a time. A resize makes a new black image and emits surfaceResized, and lastTarget_
 * records where the last picture went so the black border is refilled only when that place
 * changes.
 */
#include "ui/picture_area.h"

#include <QMetaObject>
#include <QPainter>
#include <algorithm>
#include <cstring>

namespace ui {
namespace {

// The colour is packed as 0xRRGGBB; 0x336699 becomes red 0x33, green 0x66, blue 0x99, and any
// higher byte is ignored.
QColor ToColor(player::TOutputColor color) {
  return QColor((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF);
}

}  // namespace

PictureArea::PictureArea(QSize size, QWidget* parent)
    : QWidget(parent), designed_(size), image_(size, QImage::Format_RGB32) {
  image_.fill(Qt::black);
  setMinimumSize(size);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  resize(size);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

int PictureArea::heightForWidth(int width) const {
  // Keeps the designed aspect but never goes below the designed height; designed 320 × 240 gives
  // 480 for width 640, while width 200 gives 150 and so 240.
  return std::max(designed_.height(), width * designed_.height() / designed_.width());
}

void PictureArea::resizeEvent(QResizeEvent*) {
  {
    std::lock_guard guard(lock_);
    // A resize to the current size keeps what is drawn.
    if (image_.size() == size()) return;
    image_ = QImage(size(), QImage::Format_RGB32);
    image_.fill(Qt::black);
    lastTarget_ = QRect();
  }
  // Emitted after the lock is released, so a slot that reads the surface can take the lock itself.
  emit surfaceResized(size());
}

PictureArea::~PictureArea() = default;

// The requested size is ignored; the player is told the widget's current size and draws to that.
player::TOutputSize PictureArea::OpenSurface(int, int) {
  std::lock_guard guard(lock_);
  image_.fill(Qt::black);
  lastTarget_ = QRect();
  return {image_.width(), image_.height()};
}

player::TOutputSize PictureArea::SurfaceSize() const {
  std::lock_guard guard(lock_);
  return {image_.width(), image_.height()};
}

void PictureArea::ShowPicture(const player::TOutputPicture& picture,
                              const player::TOutputRect& destination) {
  {
    std::lock_guard guard(lock_);
    // The destination is clipped to the image, so a rectangle partly outside it only writes the
    // part inside.
    const QRect target =
        QRect(destination.X, destination.Y, destination.Width, destination.Height) & image_.rect();
    // The area around the picture turns black only when the picture's place changes; the
    // picture itself is copied row by row (it already has the destination's size).
    if (target != lastTarget_) {
      image_.fill(Qt::black);
      lastTarget_ = target;
    }
    // Copies no more than the picture has and no more than fits, 4 bytes per RGB32 pixel; source
    // rows are Stride bytes apart.
    const int width = std::min(target.width(), picture.Width);
    const int height = std::min(target.height(), picture.Height);
    for (int y = 0; y < height; ++y)
      std::memcpy(image_.scanLine(target.y() + y) + 4 * target.x(),
                  picture.Bits + static_cast<size_t>(y) * picture.Stride, 4 * size_t(width));
  }
  ++pictures_;
  RequestRepaint();
}

void PictureArea::FillRect(const player::TOutputRect& rect, player::TOutputColor color) {
  std::lock_guard guard(lock_);
  // Resetting lastTarget_ makes the next ShowPicture blank the whole image before copying.
  lastTarget_ = QRect();
  QPainter painter(&image_);
  painter.fillRect(QRect(rect.X, rect.Y, rect.Width, rect.Height), ToColor(color));
}

void PictureArea::DrawLines(const player::TOutputLine* lines, int count,
                            player::TOutputColor color) {
  std::lock_guard guard(lock_);
  QPainter painter(&image_);
  painter.setPen(ToColor(color));
  for (int i = 0; i < count; ++i)
    painter.drawLine(lines[i].X0, lines[i].Y0, lines[i].X1, lines[i].Y1);
}

// The rectangle is ignored and the whole widget repaints.
void PictureArea::Present(const player::TOutputRect&) { RequestRepaint(); }

void PictureArea::Clear() {
  {
    std::lock_guard guard(lock_);
    image_.fill(Qt::black);
    lastTarget_ = QRect();
  }
  update();
}

// A deep copy, so the caller's image does not share the buffer the player keeps writing.
QImage PictureArea::Image() const {
  std::lock_guard guard(lock_);
  return image_.copy();
}

// One queued repaint at a time: a player faster than the GUI thread drops repaints, not pictures.
void PictureArea::RequestRepaint() {
  if (repaintQueued_.exchange(true)) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        repaintQueued_ = false;
        update();
      },
      Qt::QueuedConnection);
}

void PictureArea::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  std::lock_guard guard(lock_);
  // The lock is held while drawing so no half-written picture reaches the screen; the image is
  // drawn unscaled at the corner and covers the widget, as WA_OpaquePaintEvent needs.
  painter.drawImage(0, 0, image_);
}

}  // namespace ui
