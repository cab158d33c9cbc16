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
  // A copy of what the area shows.
  QImage Image() const;
  // Pictures received from the player since construction.
  int PictureCount() const { return pictures_.load(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void RequestRepaint();

  mutable std::mutex lock_;
  QImage image_;
  QRect lastTarget_;  // where the last picture went (the rest of the area is black)
  std::atomic<int> pictures_{0};
  std::atomic<bool> repaintQueued_{false};
};

}  // namespace ui
