/*
 * Draws flat square icon buttons without image files: DrawGlyph paints one of several symbols in a
 * given colour and Picture puts it on a rounded gradient face in a pixmap sized for the screen's
 * pixel ratio. ImageButton repaints that pixmap on every paint, lighting the face while the mouse
 * hovers over it, it has focus or it is pressed, and fading it when disabled. The hover flag is
 * set and cleared by the enter and leave events, and is also cleared after each click. SetVariant
 * switches between glyph_ and alternate_, so one button can show two states such as play and
 * pause.
 */
#include "ui/image_button.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace ui {
namespace {

// Every coordinate is a fraction of r, so each symbol scales with the button; a 20-pixel box puts
// the play triangle's tip at x + 16.
void DrawGlyph(QPainter& p, Glyph glyph, const QRectF& r, const QColor& ink) {
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  // Each shape is filled with no outline unless a case sets its own pen.
  const qreal w = r.width(), h = r.height(), x = r.x(), y = r.y();
  switch (glyph) {
    case Glyph::Play: {
      QPainterPath path;
      path.moveTo(x + 0.30 * w, y + 0.20 * h);
      path.lineTo(x + 0.80 * w, y + 0.50 * h);
      path.lineTo(x + 0.30 * w, y + 0.80 * h);
      path.closeSubpath();
      p.drawPath(path);
      break;
    }
    case Glyph::Pause:
      p.drawRoundedRect(QRectF(x + 0.26 * w, y + 0.22 * h, 0.17 * w, 0.56 * h), 1.5, 1.5);
      p.drawRoundedRect(QRectF(x + 0.57 * w, y + 0.22 * h, 0.17 * w, 0.56 * h), 1.5, 1.5);
      break;
    case Glyph::Stop:
      p.drawRoundedRect(QRectF(x + 0.25 * w, y + 0.25 * h, 0.5 * w, 0.5 * h), 2, 2);
      break;
    case Glyph::Sound:
    case Glyph::Muted: {
      QPainterPath speaker;
      speaker.moveTo(x + 0.15 * w, y + 0.38 * h);
      speaker.lineTo(x + 0.32 * w, y + 0.38 * h);
      speaker.lineTo(x + 0.52 * w, y + 0.20 * h);
      speaker.lineTo(x + 0.52 * w, y + 0.80 * h);
      speaker.lineTo(x + 0.32 * w, y + 0.62 * h);
      speaker.lineTo(x + 0.15 * w, y + 0.62 * h);
      speaker.closeSubpath();
      p.drawPath(speaker);
      QPen pen(ink, qMax<qreal>(1.5, w * 0.07), Qt::SolidLine, Qt::RoundCap);
      p.setPen(pen);
      p.setBrush(Qt::NoBrush);
      if (glyph == Glyph::Sound) {
        // Qt arc angles are in sixteenths of a degree: a start of -50 and a span of 100 degrees
        // give the right-hand side of the ellipse, so the two sound waves open away from the
        // speaker.
        p.drawArc(QRectF(x + 0.42 * w, y + 0.32 * h, 0.22 * w, 0.36 * h), -50 * 16, 100 * 16);
        p.drawArc(QRectF(x + 0.42 * w, y + 0.20 * h, 0.38 * w, 0.60 * h), -50 * 16, 100 * 16);
      } else {
        p.drawLine(QPointF(x + 0.62 * w, y + 0.36 * h), QPointF(x + 0.86 * w, y + 0.64 * h));
        p.drawLine(QPointF(x + 0.86 * w, y + 0.36 * h), QPointF(x + 0.62 * w, y + 0.64 * h));
      }
      break;
    }
    case Glyph::Camera: {
      p.drawRoundedRect(QRectF(x + 0.12 * w, y + 0.32 * h, 0.76 * w, 0.48 * h), 3, 3);
      p.drawRect(QRectF(x + 0.36 * w, y + 0.22 * h, 0.26 * w, 0.12 * h));
      // The black ring is drawn first and the smaller ink disc on top, which leaves a ring around
      // the lens.
      p.setBrush(Qt::black);
      p.drawEllipse(QPointF(x + 0.5 * w, y + 0.56 * h), 0.15 * w, 0.15 * h);
      p.setBrush(ink);
      p.drawEllipse(QPointF(x + 0.5 * w, y + 0.56 * h), 0.08 * w, 0.08 * h);
      break;
    }
    case Glyph::Settings: {
      const QPointF c(x + 0.5 * w, y + 0.5 * h);
      // Eight teeth, each 45 degrees apart, are drawn about the centre by rotating the painter;
      // save and restore keep each rotation from adding to the next.
      for (int i = 0; i < 8; ++i) {
        p.save();
        p.translate(c);
        p.rotate(45.0 * i);
        p.drawRect(QRectF(-0.07 * w, -0.40 * h, 0.14 * w, 0.16 * h));
        p.restore();
      }
      // The body covers the inner ends of the teeth, and the black disc then cuts the hole.
      p.drawEllipse(c, 0.27 * w, 0.27 * h);
      p.setBrush(Qt::black);
      p.drawEllipse(c, 0.11 * w, 0.11 * h);
      break;
    }
  }
}

}  // namespace

ImageButton::ImageButton(Glyph glyph, const QString& toolTip, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph), alternate_(glyph) {
  setToolTip(toolTip);
  setAccessibleName(toolTip);
  setCursor(Qt::PointingHandCursor);
  // Tab focus only, so a mouse click does not take focus and leave the button lit afterwards.
  setFocusPolicy(Qt::TabFocus);
  setFixedSize(sizeHint());
  // Clearing the hover flag after a click means the face stays unlit until the mouse enters again.
  connect(this, &QAbstractButton::clicked, this, &ImageButton::ShowNormal);
}

// Only chooses which glyph is drawn; the size and tooltip stay as they are.
void ImageButton::SetVariant(bool second) {
  variant_ = second;
  update();
}

void ImageButton::ShowNormal() {
  hovered_ = false;
  update();
}

QPixmap ImageButton::Picture(Glyph glyph, int size, qreal ratio, bool highlighted) {
  // The pixmap has ceil(size × ratio) device pixels; size 24 at ratio 1.5 gives 36 × 36.
  QPixmap pixmap(qCeil(size * ratio), qCeil(size * ratio));
  // With the ratio set, the drawing below uses logical units, so the face fits the button at any
  // screen scale.
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(0, 0, size, size);
  QLinearGradient face(r.topLeft(), r.bottomLeft());
  face.setColorAt(0, highlighted ? QColor(0x6f, 0xb7, 0xff) : QColor(0x5a, 0x5f, 0x66));
  face.setColorAt(1, highlighted ? QColor(0x1e, 0x6f, 0xd9) : QColor(0x2c, 0x2f, 0x33));
  p.setPen(QPen(highlighted ? QColor(0xc8, 0xe4, 0xff) : QColor(0x18, 0x1a, 0x1d), 1));
  p.setBrush(face);
  // A half-pixel inset puts the 1-pixel outline on pixel centres; the corner radius is a fifth of
  // the size.
  p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), size * 0.2, size * 0.2);
  // The symbol gets a 12 percent margin on each side; size 24 leaves a box of about 18.2 pixels.
  DrawGlyph(p, glyph, r.adjusted(size * 0.12, size * 0.12, -size * 0.12, -size * 0.12),
            highlighted ? Qt::white : QColor(0xe6, 0xe8, 0xeb));
  return pixmap;
}

void ImageButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Focus lights the face like hover, so keyboard users can see which button Tab reached.
  const bool lit = hovered_ || hasFocus() || isDown();
  const QPixmap picture =
      Picture(variant_ ? alternate_ : glyph_, qMin(width(), height()), devicePixelRatioF(), lit);
  // A disabled button is drawn at 40 percent opacity with the same unlit face.
  if (!isEnabled()) p.setOpacity(0.4);
  p.drawPixmap(0, 0, picture);
}

void ImageButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void ImageButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

}  // namespace ui
