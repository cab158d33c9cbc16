#pragma once
// The preview picture area: a black panel of a fixed size that the player draws into. Player
// threads call the TVideoOutput operations; they copy into an image under a lock and ask for a
// repaint on the GUI thread, never waiting for it. The widget repaints its image on expose.
#include <QImage>
#include <QWidget>
#include <atomic>
#include <mutex>

#include "player/video_output.h"

namespace ui {

class PictureArea : public QWidget, public player::TVideoOutput {
  Q_OBJECT
 public:
  explicit PictureArea(QSize size, QWidget* parent = nullptr);
  ~PictureArea() override;

  player::TOutputSize OpenSurface(int width, int height) override;
  player::TOutputSize SurfaceSize() const override;
  void ShowPicture(const player::TOutputPicture& picture,
                   const player::TOutputRect& destination) override;
  void FillRect(const player::TOutputRect& rect, player::TOutputColor color) override;
  void DrawLines(const player::TOutputLine* lines, int count, player::TOutputColor color) override;
  void Present(const player::TOutputRect& rect) override;

  // Back to black (a closed preview).
  void Clear();
  // The area keeps the shape of its designed size and grows with the room it is given.
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override { return designed_; }

 signals:
  // The surface has a new size (the player is told to draw at it).
  void surfaceResized(QSize size);

 public:
  // A copy of what the area shows.
  QImage Image() const;
  // Pictures received from the player since construction.
  int PictureCount() const { return pictures_.load(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void RequestRepaint();

  const QSize designed_;
  mutable std::mutex lock_;
  QImage image_;
  QRect lastTarget_;  // where the last picture went (the rest of the area is black)
  std::atomic<int> pictures_{0};
  std::atomic<bool> repaintQueued_{false};
};

}  // namespace ui
