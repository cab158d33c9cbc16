#pragma once
// The permanent status-bar widget of a running list: the overall progress and an estimate of
// the time left. Hidden while no list runs.
#include <QWidget>

class QLabel;
class QProgressBar;

namespace app {

class RunStatusWidget : public QWidget {
  Q_OBJECT
 public:
  explicit RunStatusWidget(QWidget* parent = nullptr);
  // fraction 0…1; secondsLeft < 0 when no estimate exists yet.
  void ShowProgress(double fraction, qint64 secondsLeft);
  void Finish();
  QString TimeLeftText() const;
  int Percent() const;

  static QString FormatTimeLeft(qint64 seconds);

 private:
  QProgressBar* bar_;
  QLabel* label_;
};

}  // namespace app
