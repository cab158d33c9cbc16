// preview_bench [clip folder]: the preview pane of the main window against its goals, printed
// as ratios (measured / goal, ≤ 1 meets it). Runs offscreen with the real picture area.
//   select  bench720p.mp4 (1280x720 H.264): a row selection shows its first picture ≤ 200 ms
//   cpu     the same file played in the 313x190 pane: process CPU ≤ 1.3 × decoding it alone
// Clips: mkfixture --bench <folder>. The sound goes to the dummy driver.
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSlider>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/preview_pane.h"
#include "common/decode_alone.h"
#include "platform/main_thread.h"
#include "ui/dialog_service.h"
#include "ui/image_button.h"
#include "ui/picture_area.h"

namespace {

void Ratio(const char* what, double measured, double goal, const char* unit) {
  std::printf("%-36s %9.2f %-3s goal %7.2f %-3s ratio %.2f %s\n", what, measured, unit, goal, unit,
              measured / goal, measured <= goal ? "ok" : "MISSED");
}

}  // namespace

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
  app::PreviewPane pane(c, dialogs);
  pane.RowSelected = [] { return true; };
  host.show();

  // Selection → first picture, ten times (alternating with another clip so each is a new open).
  std::vector<double> delays, closes;
  const QString other = QString::fromStdString(folder + "/h264_aac.mp4");
  for (int i = 0; i < 10; ++i) {
    pane.PreviewFile(other);
    QTest::qWaitFor([&] { return pane.Player().CurrentState() == player::psPause; }, 3000);
    const int before = c.Picture->PictureCount();
    QElapsedTimer timer;
    timer.start();
    // Selecting another row closes the previous row's file, then opens this one: both count.
    pane.Player().Stop(true);
    closes.push_back(timer.nsecsElapsed() / 1e6);
    pane.PreviewFile(file);
    if (!QTest::qWaitFor([&] { return c.Picture->PictureCount() > before; }, 3000)) {
      std::printf("select: no picture (%s)\n", pane.Player().LastErrMsg().c_str());
      return 1;
    }
    delays.push_back(timer.nsecsElapsed() / 1e6);
  }
  std::sort(delays.begin(), delays.end());
  Ratio("selection to first picture (median)", delays[delays.size() / 2], 200, "ms");
  Ratio("selection to first picture (worst)", delays.back(), 200, "ms");
  std::sort(closes.begin(), closes.end());
  std::printf("of which closing the previous file: median %.1f ms, worst %.1f ms\n",
              closes[closes.size() / 2], closes.back());

  const double alone = bench::DecodeAloneCpu(file.toStdString());
  pane.ClearPreview();
  const double start = bench::CpuSeconds();
  pane.PreviewFile(file);
  pane.PlayClicked();
  QTest::qWaitFor([&] { return pane.Player().CurrentState() == player::psEnd; }, 30000);
  const double played = bench::CpuSeconds() - start;
  pane.Shutdown();
  std::printf("cpu: decoding alone %.2f s, previewing %.2f s, %d pictures painted\n", alone, played,
              c.Picture->PictureCount());
  Ratio("CPU previewing / decoding alone", played / alone, 1.3, "x");
  // The floor: a bare loop decoding at playing pace and scaling each picture for the pane.
  const double floor = bench::PacedDecodeScaleCpu(file.toStdString(), 312, 176);
  std::printf("floor: paced decoding and scaling alone %.2f s = %.2f x decoding alone; "
              "previewing = %.2f x the floor\n", floor, floor / alone, played / floor);
  return 0;
}
