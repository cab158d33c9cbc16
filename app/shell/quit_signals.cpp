/*
 * Delivers SIGTERM and SIGINT to the main thread through a self-pipe. The handler writes the
 * signal number as one byte into a non-blocking pipe, and a socket notifier on the read end wakes
 * the event loop. Read then drains the pipe and emits quitRequested once per byte.
 */
#include "app/shell/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

namespace app {
namespace {

// The pipe from the handler to the main thread: [0] read, [1] write.
int Pipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT};

void OnSignal(int number) {
  // Restored afterwards so the interrupted code never sees an errno changed by write.
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(number);
  // A full pipe already holds a request to close.
  [[maybe_unused]] const ssize_t written = ::write(Pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
  // Without the pipe no handler is installed, and both signals keep their default action.
  if (::pipe2(Pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = new QSocketNotifier(Pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { Read(); });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int number : kSignals) ::sigaction(number, &action, nullptr);
}

QuitSignals::~QuitSignals() {
  for (const int number : kSignals) ::signal(number, SIG_DFL);
  delete notifier_;
  for (int& end : Pipe) {
    if (end >= 0) ::close(end);
    end = -1;
  }
}

void QuitSignals::Read() {
  unsigned char bytes[16];
  ssize_t n;
  while ((n = ::read(Pipe[0], bytes, sizeof bytes)) > 0)
    for (ssize_t i = 0; i < n; ++i) emit quitRequested(bytes[i]);
}

}  // namespace app
