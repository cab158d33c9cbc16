#pragma once
// SIGTERM and SIGINT (a logout, "systemctl stop", Ctrl-C in the terminal that started the program)
// end the program the way the window's close box does. The signal handler only writes the signal's
// number into a pipe; the main thread reads it through a socket notifier and says so.
#include <QObject>

class QSocketNotifier;

namespace app {

class QuitSignals : public QObject {
  Q_OBJECT
 public:
  // Takes SIGTERM and SIGINT for the program; one object at a time.
  explicit QuitSignals(QObject* parent = nullptr);
  // Gives the signals back their default handling.
  ~QuitSignals() override;

 signals:
  // On the main thread, once per signal received.
  void quitRequested(int signal);

 private:
  void Read();

  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace app
