/*
 * A compact progress bar and time-left label that stay hidden until the first ShowProgress and
 * hide again at Finish. The bar counts in thousandths, Percent reads whole percent back from it,
 * and the label text comes from FormatTimeLeft.
 */
#include "app/run/run_status_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <cmath>

namespace app {

RunStatusWidget::RunStatusWidget(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("runStatus"));
  setAccessibleName(QStringLiteral("总进度"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  bar_ = new QProgressBar(this);
  bar_->setObjectName(QStringLiteral("overallProgress"));
  bar_->setAccessibleName(QStringLiteral("总进度"));
  // Thousandths give the bar a finer step than whole percent. A fraction of 0.4567 becomes 457,
  // which the bar shows as 45% and Percent returns as 45.
  bar_->setRange(0, 1000);
  bar_->setFormat(QStringLiteral("总进度 %p%"));
  bar_->setFixedWidth(160);
  label_ = new QLabel(this);
  label_->setObjectName(QStringLiteral("timeLeft"));
  label_->setAccessibleName(QStringLiteral("剩余时间"));
  layout->addWidget(bar_);
  layout->addWidget(label_);
  hide();
}

QString RunStatusWidget::FormatTimeLeft(qint64 seconds) {
  if (seconds < 0) return QStringLiteral("剩余时间：正在估算");
  // 3725 seconds gives 1, 2 and 5, shown as "1:02:05". Hours are neither padded nor wrapped at a
  // day.
  const qint64 h = seconds / 3600, m = seconds % 3600 / 60, s = seconds % 60;
  return QStringLiteral("剩余时间：%1:%2:%3")
      .arg(h)
      .arg(m, 2, 10, QLatin1Char('0'))
      .arg(s, 2, 10, QLatin1Char('0'));
}

void RunStatusWidget::ShowProgress(double fraction, qint64 secondsLeft) {
  // Fractions outside 0…1 are clamped first, so 1.2 shows a full bar.
  bar_->setValue(static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * 1000)));
  label_->setText(FormatTimeLeft(secondsLeft));
  show();
}

void RunStatusWidget::Finish() {
  bar_->setValue(0);
  label_->clear();
  hide();
}

QString RunStatusWidget::TimeLeftText() const { return label_->text(); }

int RunStatusWidget::Percent() const { return bar_->value() / 10; }

}  // namespace app
