/*
 * Paints the tool icons as vector drawings on a transparent square pixmap. ToolIcon picks a
 * painter by kind, and every painter lays out its shapes as fractions of the given rectangle, so
 * one drawing serves any size. Painters build on one another: Disc gives the shaded circle used by
 * ToolIcon, Badge, Camera, Palette, Question and Broom, while Badge and Broom draw over Film. Each
 * painter sets the pen and brush it needs before drawing, because the previous one leaves its own
 * behind.
 */
#include "app/look/tool_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>

namespace app {
namespace {

void Disc(QPainter& p, const QRectF& r, QColor top, QColor bottom) {
  // Shading runs from top to bottom. The outline is the bottom colour darkened and 1/28 of the
  // width thick, which is about 1.07 px for the 30 px inset disc of a 32 px icon.
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  p.setPen(QPen(bottom.darker(140), r.width() / 28.0));
  p.setBrush(g);
  p.drawEllipse(r);
}

void Play(QPainter& p, const QRectF& r, QColor c) {
  QPainterPath path;
  // A right-pointing triangle from 36% to 76% across and 26% to 74% down, with its tip level with
  // the centre.
  path.moveTo(r.left() + r.width() * 0.36, r.top() + r.height() * 0.26);
  path.lineTo(r.left() + r.width() * 0.76, r.center().y());
  path.lineTo(r.left() + r.width() * 0.36, r.top() + r.height() * 0.74);
  path.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawPath(path);
}

void Bars(QPainter& p, const QRectF& r, QColor c) {
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  // Each bar is 13% wide and 44% tall, starting 28% down. Left edges at 33% and 54% leave an 8%
  // gap, so on 32 px the bars are about 4.2 px wide with 2.6 px between them.
  const double w = r.width() * 0.13, h = r.height() * 0.44, y = r.top() + r.height() * 0.28;
  p.drawRect(QRectF(r.left() + r.width() * 0.33, y, w, h));
  p.drawRect(QRectF(r.left() + r.width() * 0.54, y, w, h));
}

void Square(QPainter& p, const QRectF& r, QColor c) {
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  // A 32% margin plus a 36% side leaves the same 32% on the far side, so the square is centred.
  p.drawRect(QRectF(r.left() + r.width() * 0.32, r.top() + r.height() * 0.32, r.width() * 0.36,
                    r.height() * 0.36));
}

void Gear(QPainter& p, const QRectF& r, QColor c, QColor hole) {
  const QPointF m = r.center();
  const double outer = r.width() * 0.46, inner = r.width() * 0.33;
  QPainterPath path;
  // Sixteen steps of 22.5 degrees alternate between the outer and inner radius. Each step draws a
  // segment at one radius, and the lines between steps become the tooth sides, giving eight
  // flat-topped teeth. The radii follow the width only, so the gear is round only in a square
  // rectangle, which ToolIcon always passes.
  for (int i = 0; i < 16; ++i) {
    const double a0 = i * M_PI / 8, a1 = (i + 1) * M_PI / 8;
    const double rad = (i % 2 == 0) ? outer : inner;
    if (i == 0) path.moveTo(m + QPointF(qCos(a0) * rad, qSin(a0) * rad));
    path.lineTo(m + QPointF(qCos(a0) * rad, qSin(a0) * rad));
    path.lineTo(m + QPointF(qCos(a1) * rad, qSin(a1) * rad));
  }
  path.closeSubpath();
  p.setPen(QPen(c.darker(150), r.width() / 32.0));
  p.setBrush(c);
  p.drawPath(path);
  // The hole keeps the gear's darker outline pen.
  p.setBrush(hole);
  p.drawEllipse(m, r.width() * 0.13, r.width() * 0.13);
}

void Film(QPainter& p, const QRectF& r) {
  const QRectF body(r.left() + r.width() * 0.08, r.top() + r.height() * 0.2, r.width() * 0.7,
                    r.height() * 0.6);
  p.setPen(QPen(QColor(40, 40, 40), r.width() / 32.0));
  p.setBrush(QColor(70, 90, 120));
  p.drawRoundedRect(body, r.width() * 0.05, r.width() * 0.05);
  p.setBrush(QColor(230, 240, 255));
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 4; ++i) {
    // Holes start at 8%, 32%, 56% and 80% of the body's width and are 12% wide, so the last one
    // ends at 92%. One row sits near the top edge and one near the bottom.
    const double x = body.left() + body.width() * (0.08 + i * 0.24);
    p.drawRect(
        QRectF(x, body.top() + body.height() * 0.07, body.width() * 0.12, body.height() * 0.13));
    p.drawRect(
        QRectF(x, body.bottom() - body.height() * 0.2, body.width() * 0.12, body.height() * 0.13));
  }
}

void Badge(QPainter& p, const QRectF& r, QColor c, bool plus) {
  // The lower-right quarter, reaching from the centre out to 98% of the size.
  const QRectF b(r.left() + r.width() * 0.5, r.top() + r.height() * 0.5, r.width() * 0.48,
                 r.height() * 0.48);
  Disc(p, b, c.lighter(130), c);
  p.setPen(QPen(Qt::white, r.width() * 0.08, Qt::SolidLine, Qt::RoundCap));
  const QPointF m = b.center();
  // The bars reach 26% of the badge width to each side of its centre, making a minus, or a plus
  // when plus is set.
  const double h = b.width() * 0.26;
  p.drawLine(m - QPointF(h, 0), m + QPointF(h, 0));
  if (plus) p.drawLine(m - QPointF(0, h), m + QPointF(0, h));
}

void Speaker(QPainter& p, const QRectF& r, QColor c, bool muted) {
  QPainterPath path;
  path.moveTo(r.left() + r.width() * 0.14, r.top() + r.height() * 0.38);
  path.lineTo(r.left() + r.width() * 0.3, r.top() + r.height() * 0.38);
  path.lineTo(r.left() + r.width() * 0.5, r.top() + r.height() * 0.2);
  path.lineTo(r.left() + r.width() * 0.5, r.top() + r.height() * 0.8);
  path.lineTo(r.left() + r.width() * 0.3, r.top() + r.height() * 0.62);
  path.lineTo(r.left() + r.width() * 0.14, r.top() + r.height() * 0.62);
  path.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawPath(path);
  // When muted, a red X crosses out the sound; otherwise two arcs stand for the sound waves.
  if (muted) {
    p.setPen(QPen(QColor(210, 40, 40), r.width() * 0.08, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(r.left() + r.width() * 0.6, r.top() + r.height() * 0.36),
               QPointF(r.left() + r.width() * 0.86, r.top() + r.height() * 0.64));
    p.drawLine(QPointF(r.left() + r.width() * 0.86, r.top() + r.height() * 0.36),
               QPointF(r.left() + r.width() * 0.6, r.top() + r.height() * 0.64));
  } else {
    p.setPen(QPen(c, r.width() * 0.06, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Qt angles are in sixteenths of a degree, so a start of -50 and a span of 100 give an arc
    // from 50 degrees below to 50 degrees above the right-hand side.
    p.drawArc(QRectF(r.left() + r.width() * 0.38, r.top() + r.height() * 0.3, r.width() * 0.3,
                     r.height() * 0.4),
              -50 * 16, 100 * 16);
    p.drawArc(QRectF(r.left() + r.width() * 0.36, r.top() + r.height() * 0.18, r.width() * 0.5,
                     r.height() * 0.64),
              -50 * 16, 100 * 16);
  }
}

void Camera(QPainter& p, const QRectF& r) {
  const QRectF body(r.left() + r.width() * 0.1, r.top() + r.height() * 0.3, r.width() * 0.8,
                    r.height() * 0.52);
  p.setPen(QPen(QColor(30, 30, 30), r.width() / 32.0));
  p.setBrush(QColor(90, 96, 110));
  // The top hump is drawn before the body, so the body covers its lower edge.
  p.drawRect(QRectF(r.left() + r.width() * 0.34, r.top() + r.height() * 0.2, r.width() * 0.28,
                    r.height() * 0.14));
  p.drawRoundedRect(body, r.width() * 0.08, r.width() * 0.08);
  Disc(p,
       QRectF(r.center().x() - r.width() * 0.17, body.center().y() - r.width() * 0.17,
              r.width() * 0.34, r.width() * 0.34),
       QColor(140, 200, 255), QColor(20, 60, 120));
}

void Palette(QPainter& p, const QRectF& r) {
  Disc(p, r.adjusted(r.width() * 0.06, r.height() * 0.12, -r.width() * 0.06, -r.height() * 0.12),
       QColor(250, 226, 180), QColor(200, 150, 90));
  const QColor dots[] = {QColor(220, 40, 40), QColor(40, 160, 60), QColor(40, 90, 220),
                         QColor(240, 200, 30)};
  const QPointF m = r.center();
  for (int i = 0; i < 4; ++i) {
    // The angles are 1.1π, 1.4π, 1.7π and 2π. With y growing downwards, their negative sines place
    // the dots along the upper half from left to right, and the last dot sits level with the
    // centre on the right.
    const double a = M_PI * (1.1 + i * 0.3);
    p.setBrush(dots[i]);
    p.setPen(Qt::NoPen);
    p.drawEllipse(m + QPointF(qCos(a) * r.width() * 0.26, qSin(a) * r.height() * 0.18),
                  r.width() * 0.08, r.width() * 0.08);
  }
}

void Question(QPainter& p, const QRectF& r) {
  Disc(p, r.adjusted(r.width() * 0.08, r.height() * 0.08, -r.width() * 0.08, -r.height() * 0.08),
       QColor(110, 170, 255), QColor(20, 80, 180));
  QFont f;
  // The glyph is 60% of the height and is drawn centred over the disc.
  f.setPixelSize(int(r.height() * 0.6));
  f.setBold(true);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(r, Qt::AlignCenter, QStringLiteral("?"));
}

void Broom(QPainter& p, const QRectF& r) {
  Film(p, r);
  // The same lower-right badge as in Badge, but with two diagonals forming a white X instead of a
  // sign.
  const QRectF b(r.left() + r.width() * 0.5, r.top() + r.height() * 0.5, r.width() * 0.48,
                 r.height() * 0.48);
  Disc(p, b, QColor(255, 170, 90), QColor(200, 90, 20));
  p.setPen(QPen(Qt::white, r.width() * 0.07, Qt::SolidLine, Qt::RoundCap));
  const QPointF m = b.center();
  const double h = b.width() * 0.2;
  p.drawLine(m - QPointF(h, h), m + QPointF(h, h));
  p.drawLine(m - QPointF(h, -h), m + QPointF(h, -h));
}

void Program(QPainter& p, const QRectF& r) {
  QLinearGradient g(r.topLeft(), r.bottomRight());
  g.setColorAt(0, QColor(40, 170, 140));
  g.setColorAt(1, QColor(20, 70, 140));
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawRoundedRect(
      r.adjusted(r.width() * 0.04, r.height() * 0.04, -r.width() * 0.04, -r.height() * 0.04),
      r.width() * 0.2, r.width() * 0.2);
  // A shuttle (梭) crossing a film frame.
  Play(p, r, QColor(255, 255, 255, 230));
  // A frame inset 18% across and 20% down, outlined in translucent white over the triangle.
  p.setPen(QPen(QColor(255, 255, 255, 160), r.width() * 0.04));
  p.setBrush(Qt::NoBrush);
  p.drawRect(r.adjusted(r.width() * 0.18, r.height() * 0.2, -r.width() * 0.18, -r.height() * 0.2));
}

}  // namespace

QIcon ToolIcon(const QString& kind, int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(0, 0, size, size);
  // Discs drawn in the 1 px inset keep their outline inside the pixmap.
  const QRectF inset = r.adjusted(1, 1, -1, -1);
  // Kinds that share a branch give the same picture, except sound and mute, which differ only in
  // the muted flag. Any other kind leaves the pixmap transparent.
  if (kind == "add") {
    Film(p, r);
    Badge(p, r, QColor(40, 160, 60), true);
  } else if (kind == "remove") {
    Film(p, r);
    Badge(p, r, QColor(200, 50, 50), false);
  } else if (kind == "clear") {
    Broom(p, r);
  } else if (kind == "start" || kind == "play") {
    Disc(p, inset, QColor(120, 220, 120), QColor(20, 130, 40));
    Play(p, r, Qt::white);
  } else if (kind == "pause") {
    Disc(p, inset, QColor(255, 220, 120), QColor(210, 140, 10));
    Bars(p, r, Qt::white);
  } else if (kind == "stop") {
    Disc(p, inset, QColor(255, 140, 130), QColor(190, 30, 30));
    Square(p, r, Qt::white);
  } else if (kind == "settings" || kind == "snapshotSettings") {
    Gear(p, r, QColor(150, 160, 175), QColor(240, 240, 240));
  } else if (kind == "skin") {
    Palette(p, r);
  } else if (kind == "help") {
    Question(p, r);
  } else if (kind == "sound" || kind == "mute") {
    Disc(p, inset, QColor(200, 220, 240), QColor(90, 120, 160));
    Speaker(p, r, QColor(30, 40, 60), kind == "mute");
  } else if (kind == "snapshot") {
    Camera(p, r);
  } else if (kind == "program") {
    Program(p, r);
  }
  // Painting is ended so the drawing is complete before the pixmap is handed to QIcon.
  p.end();
  return QIcon(pixmap);
}

}  // namespace app
