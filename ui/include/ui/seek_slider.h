#pragma once
// A horizontal slider that draws its tick marks itself, in the window's text colour, below the
// groove. A style sheet that styles a slider's groove or handle makes Qt draw no ticks at all, so
// under a skin the ticks would vanish; this slider shows them the same way in every look.
#include <QSlider>

namespace ui {

class SeekSlider : public QSlider {
  Q_OBJECT
 public:
  explicit SeekSlider(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace ui
