// Start-up of the program: from starting the process (fork and exec of this program, so the
// loading of its libraries counts) to the main window shown (exposed and painted once, all seven
// windows built), and the memory the idle program holds a second later. Each run starts as the
// program does (the display check, Qt with its Chinese texts, the settings file, the windows);
// the first run writes the settings, the later ones read them, as a second start would.
// Prints each figure against its goal: 400 ms and 80 MiB. A run that failed (no display, a
// window never shown, Qt's texts missing) prints INVALID and the bench exits with 1.
// Usage: startup_bench [RUNS]   (each run is a fresh process; the best and the median are shown)
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/session/settings.h"
#include "app/shell/display_check.h"
#include "app/shell/main_window.h"
#include "app/shell/program.h"
#include "platform/main_thread.h"
#include "ui/dialog_service.h"
#include "ui/main_thread_bridge.h"

namespace {

double ResidentMiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// One start in this process, the steps of the program's main() in its order; writes
// "milliseconds MiB" to fd, or "failed: why".
int OneStart(int fd, std::chrono::steady_clock::time_point entered, const QString& settings) {
  const auto fail = [fd](const std::string& why) {
    const std::string line = "failed: " + why + "\n";
    (void)!write(fd, line.data(), line.size());
    return 1;
  };
  if (const std::string reason = app::NoDisplayReason(); !reason.empty()) return fail(reason);
  int argc = 1;
  char name[] = "startup_bench";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  platform::SetMainThread();
  ui::InstallMainThreadBridge();
  app::UseInterfaceFont();
  if (!app::UseChineseQtTexts()) return fail("Qt's translations are not installed");
  // The program's settings file lives beside it or in the user's configuration; the bench's
  // is its own, kept from run to run.
  app::SetSettingsFile(settings);
  double ms = 0, mib = 0;
  {
    ui::WidgetDialogService dialogs;
    app::Program program(dialogs);
    program.Main().show();
    if (!QTest::qWaitForWindowExposed(&program.Main(), 5000))
      return fail("the main window was not shown within 5 s");
    QApplication::processEvents();
    ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - entered)
             .count();
    QTest::qWait(1000);
    mib = ResidentMiB();
    program.Main().close();
  }
  ui::RemoveMainThreadBridge();
  const std::string line = std::to_string(ms) + " " + std::to_string(mib) + "\n";
  return write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--child") {
    const std::chrono::steady_clock::time_point started{
        std::chrono::steady_clock::duration(std::stoll(argv[2]))};
    return OneStart(std::atoi(argv[3]), started, QString::fromLocal8Bit(argv[4]));
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QTemporaryDir settings;
  const std::string settingsFile = (settings.path() + "/system.ini").toStdString();
  std::vector<double> times, memory;
  for (int i = 0; i < runs; ++i) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return 1;
    const std::string started =
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    const std::string fd = std::to_string(pipefd[1]);
    const pid_t child = fork();
    if (child == 0) {
      close(pipefd[0]);
      execl("/proc/self/exe", argv[0], "--child", started.c_str(), fd.c_str(), settingsFile.c_str(),
            nullptr);
      _exit(127);
    }
    close(pipefd[1]);
    char buffer[128] = {};
    const ssize_t got = read(pipefd[0], buffer, sizeof buffer - 1);
    close(pipefd[0]);
    int status = 0;
    waitpid(child, &status, 0);
    double ms = 0, mib = 0;
    if (got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(buffer, "%lf %lf", &ms, &mib) != 2) {
      std::printf("INVALID: run %d %s\n", i + 1, got > 0 ? buffer : "ended without a word\n");
      return 1;
    }
    times.push_back(ms);
    memory.push_back(mib);
  }
  std::sort(times.begin(), times.end());
  std::sort(memory.begin(), memory.end());
  const double medianMs = times[times.size() / 2];
  const double medianMiB = memory[memory.size() / 2];
  std::printf(
      "start to main window shown: best %.1f ms, median %.1f ms (goal 400 ms, ratio %.2f)\n",
      times.front(), medianMs, medianMs / 400.0);
  std::printf("idle memory after 1 s:      median %.1f MiB (goal 80 MiB, ratio %.2f)\n", medianMiB,
              medianMiB / 80.0);
  return 0;
}
