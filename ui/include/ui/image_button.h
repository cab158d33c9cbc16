#pragma once
// A flat button drawn as a picture: a normal picture, a highlighted one while the mouse is over
// it, and optionally a second variant pair (the mute button's sounding/muted pictures). The
// pictures are our own glyphs painted at the screen's pixel ratio, so they stay crisp.
#include <QAbstractButton>

namespace ui {

enum class Glyph { Play, Pause, Stop, Sound, Muted, Camera, Settings };

class ImageButton : public QAbstractButton {
  Q_OBJECT
 public:
  // toolTip is also the accessible name; alternate is the glyph of the second variant.
  ImageButton(Glyph glyph, const QString& toolTip, QWidget* parent = nullptr);
  void SetAlternate(Glyph glyph) { alternate_ = glyph; }
  // Shows the second variant (true) or the first.
  void SetVariant(bool second);
  bool Variant() const { return variant_; }
  bool Highlighted() const { return hovered_; }
  // Back to the normal picture (after a click or a menu choice).
  void ShowNormal();

  QSize sizeHint() const override { return {28, 28}; }

  // The picture of a glyph at a size and pixel ratio, normal or highlighted.
  static QPixmap Picture(Glyph glyph, int size, qreal ratio, bool highlighted);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  Glyph glyph_;
  Glyph alternate_;
  bool variant_ = false;
  bool hovered_ = false;
};

}  // namespace ui
