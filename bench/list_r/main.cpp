// The conversion list under load, printed against its goals:
//  1. ten files converting at once with a progress report every 100 ms: a timer due every 10 ms
//     is served with p99 lateness <= 30 ms, and painting the list costs <= 5 % of one core;
//  2. 500 rows added through the several-files add (a small clip, probed each time) in <= 60 s.
// A figure counts only when its work happened: every row finished and its output opens with the
// source's length; 500 rows were added and the first of them converted. Otherwise the bench
// prints INVALID and exits with 1.
// Usage: list_r [MEDIA_DIR] (default: build/media). Runs offscreen.
#include <stdlib.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/list/task_list_controller.h"
#include "app/run/run_controller.h"
#include "common/output_check.h"
#include "common/verdict.h"
#include "component/zivavuzov.h"
#include "formats/sheet_model.h"
#include "platform/main_thread.h"
#include "ui/dialog_service.h"
#include "ui/main_thread_bridge.h"
#include "ui/task_list_model.h"

namespace {

// Answers every question at once: the bench never waits for a person.
class SilentDialogs : public ui::DialogService {
 public:
  QStringList Files;
  QString ChooseFile(QWidget*, const QString&, const QString&) override { return {}; }
  QStringList ChooseFiles(QWidget*, const QString&, const QString&) override { return Files; }
  QString ChooseFolder(QWidget*, const QString&, const QString&) override { return {}; }
  QString ChooseSaveFile(QWidget*, const QString&, const QString&) override { return {}; }
  void Inform(QWidget*, const QString&, const QString& text, ui::MessageIcon) override {
    std::printf("  message: %s\n", qPrintable(text.left(200)));
  }
  bool Confirm(QWidget*, const QString&, const QString&) override { return true; }
  bool Countdown(QWidget*, const QString&, const QString&, int) override { return false; }
  int ShowModal(QDialog*) override { return 0; }
};

// A list view that adds up the time spent painting it.
class TimedView : public QTableView {
 public:
  qint64 PaintNs = 0;
  int Paints = 0;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QElapsedTimer timer;
    timer.start();
    QTableView::paintEvent(event);
    PaintNs += timer.nsecsElapsed();
    ++Paints;
  }
};

struct Bench {
  TZIvavuZOV Component;
  formats::PendingTask Pending;
  SilentDialogs Dialogs;
  QString Out;
  TimedView View;
  app::TaskListController List{Component, Pending, Dialogs, nullptr};
  app::RunController Run{Component, List, Dialogs, nullptr};

  explicit Bench(const QString& out) : Out(out) {
    List.AttachView(&View);
    List.OutputFolder = [this] { return Out; };
    List.ChooseFormat = [this](formats::AddKind kind, std::optional<int64_t> duration) {
      formats::OptionSheet sheet;
      sheet.PrepareForAdd(kind == formats::AddKind::SingleFile);
      Pending.FormatType = 510;
      sheet.Fill(Pending, Out.toStdString(), duration);
      return !sheet.Confirm(Pending).has_value();
    };
    Run.SimultaneousFiles = [] { return 10; };
    View.resize(900, 400);
    View.show();
  }
};

bool CopyAs(const QString& from, const QString& to) { return QFile::copy(from, to); }

bench::TVerdict Verdict;

void Responsiveness(const QString& media, const QString& dir) {
  Verdict.Part();
  std::printf("1. ten files at once, progress every 100 ms\n");
  Bench bench(dir + "/out1");
  QDir().mkpath(bench.Out);
  QStringList files;
  for (int i = 0; i < 10; ++i) {
    files << QStringLiteral("%1/clip%2.mp4").arg(dir).arg(i);
    if (!Verdict.Require(CopyAs(media + "/long60.mp4", files.last()),
                         "cannot copy " + (media + "/long60.mp4").toStdString()))
      return;
  }
  bench.Dialogs.Files = files;
  bench.List.AddSeveralFiles();
  bench.Component.SetProgressInterval(100);
  std::printf("  rows: %d\n", bench.List.RowCount());
  if (!Verdict.Require(bench.List.RowCount() == 10, "not all ten files were added")) return;

  std::vector<double> lateness;
  QElapsedTimer clock;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  qint64 due = 0;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    lateness.push_back(std::max<qint64>(0, now - due) / 1e6);
    due = now + 10'000'000;
  });
  bench.View.PaintNs = 0;
  bench.View.Paints = 0;
  clock.start();
  due = 10'000'000;
  tick.start(10);
  bench.Run.StartOrResume();
  while (bench.Run.CurrentState() != app::RunController::State::Idle)
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  tick.stop();
  const double wall = clock.nsecsElapsed() / 1e9;
  std::sort(lateness.begin(), lateness.end());
  const double p99 = lateness.empty() ? 0 : lateness[lateness.size() * 99 / 100];
  int finished = 0;
  for (int i = 0; i < bench.List.RowCount(); ++i)
    finished += bench.List.Model().At(i).State == ui::RowState::Finished;
  std::printf("  run: %.1f s, %d of %d rows finished, %zu timer ticks, %d paints\n", wall, finished,
              bench.List.RowCount(), lateness.size(), bench.View.Paints);
  Verdict.Require(finished == bench.List.RowCount(), "not every row finished");
  // Rows that fail fast leave the timer little to wait for: each output must hold the minute.
  const QFileInfoList outputs = QDir(bench.Out).entryInfoList(QDir::Files);
  Verdict.Require(outputs.size() == files.size(),
                  "the run wrote " + std::to_string(outputs.size()) + " outputs for " +
                      std::to_string(files.size()) + " files");
  for (const QFileInfo& output : outputs) {
    const bench::TOutputFigures figures =
        bench::ReadOutput(output.absoluteFilePath().toStdString());
    Verdict.Require(bench::OutputHolds(figures, 60),
                    output.fileName().toStdString() + " is not a 60 s file: " + figures.Text());
  }
  Verdict.Ratio("timer lateness p99", p99, 30, "ms");
  Verdict.Ratio("painting the list, share of one core", bench.View.PaintNs / 1e9 / wall * 100, 5,
                "%");
}

void FiveHundredRows(const QString& media, const QString& dir) {
  Verdict.Part();
  std::printf("2. 500 rows through the several-files add\n");
  Bench bench(dir + "/out2");
  QDir().mkpath(bench.Out);
  QDir().mkpath(dir + "/many");
  QStringList files;
  for (int i = 0; i < 500; ++i) {
    files << QStringLiteral("%1/many/clip%2.avi").arg(dir).arg(i, 3, 10, QLatin1Char('0'));
    if (!Verdict.Require(CopyAs(media + "/mpeg4_mp3.avi", files.last()),
                         "cannot copy " + (media + "/mpeg4_mp3.avi").toStdString()))
      return;
  }
  bench.Dialogs.Files = files;
  QElapsedTimer clock;
  clock.start();
  bench.List.AddSeveralFiles();
  const double seconds = clock.nsecsElapsed() / 1e9;
  std::printf("  rows: %d, tasks: %d\n", bench.List.RowCount(), bench.Component.TaskCount());
  Verdict.Require(bench.List.RowCount() == 500 && bench.Component.TaskCount() == 500,
                  "not all 500 files were added as rows and tasks");
  Verdict.Ratio("500 rows added (probe, task, output each)", seconds, 60, "s");

  // Starting them: each file is opened as the run reaches it, so the window is back and the
  // first row converts at once rather than after all 500 were opened again.
  clock.restart();
  bench.Run.StartOrResume();
  const double back = clock.nsecsElapsed() / 1e6;
  // (The row itself says so at its first progress report.)
  const auto converting = [&] {
    return bench.Component.TaskCount() > 0 && bench.Component.Tasks().Items(0).Running();
  };
  while (!converting() && bench.Run.CurrentState() != app::RunController::State::Idle)
    QApplication::processEvents(QEventLoop::AllEvents, 1);
  const double first = clock.nsecsElapsed() / 1e6;
  Verdict.Require(converting(), "the run ended before its first file converted");
  Verdict.Ratio("start of 500 rows: the window is back after", back, 100, "ms");
  Verdict.Ratio("start of 500 rows: the first file converts after", first, 200, "ms");
  bench.Run.Stop();
  while (bench.Run.CurrentState() != app::RunController::State::Idle)
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  bench.List.ClearList();
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  platform::SetMainThread();
  platform::SetMainThreadWakeHook([] {
    QMetaObject::invokeMethod(
        qApp, [] { platform::ProcessPendingCalls(); }, Qt::QueuedConnection);
  });
  const QString media = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/media");
  if (!Verdict.Require(
          QFile::exists(media + "/long60.mp4"),
          "no clips in " + media.toStdString() + " (run build/bin/mkfixture build/media)"))
    return Verdict.ExitCode();
  QTemporaryDir dir;
  Responsiveness(media, dir.path());
  FiveHundredRows(media, dir.path());
  ui::RemoveMainThreadBridge();
  return Verdict.ExitCode();
}
