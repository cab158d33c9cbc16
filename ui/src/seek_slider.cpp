/*
 * Draws a horizontal slider whose groove and handle come from the style, while the ticks are drawn
 * by the widget itself. A tick goes at each interval from the minimum, centred under where the
 * handle would stand at that value, above the groove, below it or both.
 */
#include "ui/seek_slider.h"

#include <QPainter>
#include <QStyleOptionSlider>
#include <QStylePainter>

namespace ui {

SeekSlider::SeekSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

void SeekSlider::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionSlider option;
  initStyleOption(&option);
  // The style draws the groove and the handle; the ticks are ours.
  option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
  painter.drawComplexControl(QStyle::CC_Slider, option);

  // With no tick interval set, the ticks fall one page step apart.
  const int interval = tickInterval() > 0 ? tickInterval() : pageStep();
  if (tickPosition() == NoTicks || interval <= 0 || maximum() <= minimum()) return;
  const QRect handle =
      style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
  // The handle's centre travels from half a handle in from each end; with width 200 and a 10-pixel
  // handle, span is 190.
  const int span = width() - handle.width();
  const int half = handle.width() / 2;
  const int length = 3;
  painter.setPen(palette().color(QPalette::WindowText));
  // Adding half the handle width centres each tick on the handle; in the example, value 50 of 0 to
  // 100 lands at 5 + 95 = 100.
  const auto tick = [&](int value, int top) {
    const int x = half + QStyle::sliderPositionFromValue(minimum(), maximum(), value, span,
                                                         option.upsideDown);
    painter.drawLine(x, top, x, top + length - 1);
  };
  // A maximum that is off the grid gets no tick of its own; 0 to 100 in steps of 30 marks 0, 30,
  // 60 and 90.
  for (int value = minimum(); value <= maximum(); value += interval) {
    if (tickPosition() & TicksAbove) tick(value, 0);
    if (tickPosition() & TicksBelow) tick(value, height() - length);
  }
}

}  // namespace ui
