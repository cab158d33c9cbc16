// preview_bench [clip folder]: the preview pane of the main window against its goals, printed
// as ratios (measured / goal, ≤ 1 meets it). Runs offscreen with the real picture area.
//   select  bench720p.mp4 (1280x720 H.264): a row selection shows its first picture ≤ 200 ms
//   cpu     the same file played in the 313x190 pane: process CPU ≤ 1.3 × decoding it alone;
//           beside it the paced reference (a bare loop decoding at playing pace and scaling each
//           picture)
// A figure counts only when its work happened: every selection showed its picture, the played
// file reached its end with every picture painted. Otherwise the bench prints INVALID and exits
// with 1. Clips: mkfixture --bench <folder>. The sound goes to the dummy driver.
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSlider>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/preview/preview_pane.h"
#include "app/session/session.h"
#include "common/decode_alone.h"
#include "common/verdict.h"
#include "platform/main_thread.h"
#include "ui/dialog_service.h"
#include "ui/image_button.h"
#include "ui/picture_area.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  QApplication application(argc, argv);
  platform::SetMainThread();
  platform::SetMainThreadWakeHook([] {
    QMetaObject::invokeMethod(
        qApp, [] { platform::ProcessPendingCalls(); }, Qt::QueuedConnection);
  });
  const std::string folder = argc > 1 ? argv[1] : "build/media";
  const QString file = QString::fromStdString(folder + "/bench720p.mp4");

  QWidget host;
  app::PreviewControls c;
  c.Picture = new ui::PictureArea(QSize(313, 190), &host);
  c.SeekBar = new QSlider(Qt::Horizontal, &host);
  c.SeekBar->setFixedWidth(313);
  c.List = new QTableView(&host);
  ui::WidgetDialogService dialogs;
  app::Session session;  // no snapshots here: its settings are never read
  app::PreviewPane pane(c, session, dialogs);
  pane.RowSelected = [] { return true; };
  host.show();
  bench::TVerdict verdict;

  // Selection → first picture, ten times (alternating with another clip so each is a new open).
  std::vector<double> delays, closes;
  const QString other = QString::fromStdString(folder + "/h264_aac.mp4");
  for (int i = 0; i < 10; ++i) {
    pane.PreviewFile(other);
    if (!verdict.Require(
            QTest::qWaitFor([&] { return pane.Player().CurrentState() == player::psPause; }, 3000),
            "select: " + other.toStdString() + " was not shown paused within 3 s (" +
                pane.Player().LastErrMsg() + ")"))
      return verdict.ExitCode();
    const int before = c.Picture->PictureCount();
    QElapsedTimer timer;
    timer.start();
    // Selecting another row closes the previous row's file, then opens this one: both count.
    pane.Player().Stop(true);
    closes.push_back(timer.nsecsElapsed() / 1e6);
    pane.PreviewFile(file);
    if (!verdict.Require(QTest::qWaitFor([&] { return c.Picture->PictureCount() > before; }, 3000),
                         "select: no picture of " + file.toStdString() + " within 3 s (" +
                             pane.Player().LastErrMsg() + ")"))
      return verdict.ExitCode();
    delays.push_back(timer.nsecsElapsed() / 1e6);
  }
  std::sort(delays.begin(), delays.end());
  verdict.Ratio("selection to first picture (median)", delays[delays.size() / 2], 200, "ms");
  verdict.Ratio("selection to first picture (worst)", delays.back(), 200, "ms");
  std::sort(closes.begin(), closes.end());
  std::printf("of which closing the previous file: median %.1f ms, worst %.1f ms\n",
              closes[closes.size() / 2], closes.back());

  verdict.Part();
  const bench::TDecoded alone = bench::DecodeAlone(file.toStdString());
  pane.ClearPreview();
  const int paintedBefore = c.Picture->PictureCount();
  const double start = bench::CpuSeconds();
  pane.PreviewFile(file);
  pane.PlayClicked();
  const bool reachedEnd =
      QTest::qWaitFor([&] { return pane.Player().CurrentState() == player::psEnd; }, 30000);
  const double played = bench::CpuSeconds() - start;
  const int painted = c.Picture->PictureCount() - paintedBefore;
  pane.Shutdown();
  std::printf("cpu: decoding alone %.2f s, previewing %.2f s, %d of %d pictures painted\n",
              alone.Cpu, played, painted, alone.Pictures);
  verdict.Require(alone.Pictures > 0, "cpu: " + file.toStdString() + " decodes to no picture");
  verdict.Require(reachedEnd, "cpu: the preview did not reach the end of the file in 30 s");
  // A picture not painted is work not done: the ratio would flatter the preview.
  verdict.Require(painted >= alone.Pictures, "cpu: " + std::to_string(alone.Pictures - painted) +
                                                 " pictures were not painted");
  verdict.Ratio("CPU previewing / decoding alone", played / alone.Cpu, 1.3, "x");
  // For comparison, not a goal: a bare loop decoding at playing pace and scaling each picture
  // for the pane.
  const bench::TDecoded paced = bench::PacedReference(file.toStdString(), 312, 176);
  verdict.Require(
      paced.Pictures == alone.Pictures,
      "cpu: the paced reference decoded " + std::to_string(paced.Pictures) + " pictures");
  std::printf(
      "paced reference: %.2f s = %.2f x decoding alone; previewing = %.2f x the paced "
      "reference\n",
      paced.Cpu, paced.Cpu / alone.Cpu, played / paced.Cpu);
  return verdict.ExitCode();
}
