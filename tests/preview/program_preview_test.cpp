#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTableView>
#include <QTest>

#include "app/list/task_list_controller.h"
#include "app/preview/info_window.h"
#include "app/preview/preview_pane.h"
#include "app/run/list_run_wiring.h"
#include "app/session/settings.h"
#include "app/shell/main_window.h"
#include "app/shell/program.h"
#include "scripted_dialogs.h"
#include "test_support.h"
#include "ui/image_button.h"
#include "ui/picture_area.h"

namespace {

// Answers the catalogue and the sheet of an add with their defaults.
int GoOn(QDialog* dialog) {
  dialog->show();
  const char* button = dialog->objectName() == "catalogueWindow" ? "nextButton" : "okButton";
  QTest::mouseClick(dialog->findChild<QPushButton*>(button), Qt::LeftButton);
  return dialog->result();
}

// The whole program: the list's selection previews, "信息" and a double click show the row's
// information, the snapshot menu opens from the keyboard.
class ProgramPreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app::SetSettingsFile(QString::fromStdString(dir_.File("system.ini")));
    app::WriteSetting("OutPath", "OutPath", QString::fromStdString(dir_.Path()));
    program_ = std::make_unique<app::Program>(dialogs_);
    program_->Main().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&program_->Main()));
    dialogs_.Modals = {GoOn, GoOn};
    program_->ListRun().List().AddFiles({clip_});
    ASSERT_EQ(program_->ListRun().List().RowCount(), 1);
  }
  void TearDown() override {
    program_.reset();
    app::SetSettingsFile({});
  }

  TempDir dir_;
  ScriptedDialogs dialogs_;
  std::unique_ptr<app::Program> program_;
  const QString clip_ = QString::fromStdString(MediaFile("h264_aac.mp4"));
};

TEST_F(ProgramPreviewTest, SelectingARowPreviewsAndInfoShowsItsFile) {
  app::TForm1& main = program_->Main();
  main.TaskList()->selectRow(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return main.PictureArea()->PictureCount() > 0; }, 5000));
  EXPECT_EQ(program_->Preview().Source(), clip_);

  int shown = 0;
  auto readInfo = [&](QDialog* dialog) {
    auto* info = static_cast<app::TForm9*>(dialog);
    info->Fill();
    EXPECT_EQ(info->ValueLabel("文件名：")->text(), "h264_aac.mp4");
    EXPECT_EQ(info->ValueLabel("视频分辨率：")->text(), "320*240");
    ++shown;
    return static_cast<int>(QDialog::Accepted);
  };
  dialogs_.Modals = {readInfo, readInfo};
  QTest::mouseClick(main.InfoButton(), Qt::LeftButton);
  // The view's double-click signal, as a double click on a row sends it.
  emit main.TaskList()->doubleClicked(main.TaskList()->model()->index(0, 0));
  EXPECT_EQ(shown, 2);

  // Clearing the list closes the preview.
  dialogs_.Confirms.push_back(true);
  program_->ListRun().List().ClearList();
  EXPECT_FALSE(program_->Preview().Player().Playing());
}

TEST_F(ProgramPreviewTest, SnapshotMenuOpensFromTheKeyboardAndSeekNeedsALength) {
  app::TForm1& main = program_->Main();
  dialogs_.Confirms.push_back(true);
  program_->ListRun().List().ClearList();
  ui::ImageButton* settings = main.SnapshotSettingsButton();
  settings->setFocus();
  QTest::keyClick(settings, Qt::Key_Space);
  ASSERT_TRUE(QTest::qWaitFor([&] { return program_->Preview().SnapshotMenu()->isVisible(); }));
  program_->Preview().SnapshotMenu()->hide();
  // Nothing previewed: no length to seek in; press and release change nothing and hang nothing.
  QSlider* bar = main.SeekBar();
  QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() / 2));
  QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() / 2));
  EXPECT_EQ(program_->Preview().PreviewDuration(), 0);
  EXPECT_FALSE(program_->Preview().Player().Playing());
}

// The seek bar draws its ticks, starts at 0 on every selection (also when the file does not
// open), follows the playback while it is not held, and the label beside it shows the time.
TEST_F(ProgramPreviewTest, SeekBarFollowsThePlaybackUnlessHeldAndShowsTheTime) {
  app::TForm1& main = program_->Main();
  QSlider* bar = main.SeekBar();
  QLabel* time = main.SeekTimeLabel();
  EXPECT_NE(bar->tickPosition(), QSlider::NoTicks);
  EXPECT_EQ(bar->tickInterval(), 5);
  main.TaskList()->selectRow(0);
  app::PreviewPane& pane = program_->Preview();
  ASSERT_TRUE(QTest::qWaitFor([&] { return pane.PreviewDuration() > 0; }, 5000));
  EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(time->text(), app::PreviewPane::TimeText(0, pane.PreviewDuration()));
  EXPECT_EQ(app::PreviewPane::TimeText(83'400'000, 250'000'000), "00:01:23 / 00:04:10");
  QTest::mouseClick(main.PlayButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() > 0; }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !time->text().startsWith("00:00:00 /"); }, 5000));
  // Held: the bar stays where the mouse put it while the file plays on.
  pane.SeekPressed();
  if (!pane.Player().Paused()) pane.Player().Pause();
  pane.Player().Resume();
  bar->setValue(1);
  QTest::qWait(600);
  EXPECT_EQ(bar->value(), 1);
  pane.SeekReleased();
  // A file that does not open still starts the bar at 0.
  bar->setValue(bar->maximum() / 2);
  pane.PreviewFile(QString::fromStdString(dir_.File("missing.mp4")));
  EXPECT_EQ(bar->value(), 0);
}

// One step per pixel of the bar from the first show on, before anything is selected (the bar is
// first sized before the window shows and lays it out).
TEST(ProgramPreview, SeekBarHasAStepPerPixelFromTheStart) {
  TempDir dir;
  ScriptedDialogs dialogs;
  app::SetSettingsFile(QString::fromStdString(dir.File("system.ini")));
  {
    app::Program program(dialogs);
    program.Main().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&program.Main()));
    QSlider* bar = program.Main().SeekBar();
    EXPECT_GT(bar->width(), 150);
    EXPECT_EQ(bar->maximum(), bar->width());
    EXPECT_EQ(bar->value(), 0);
  }
  app::SetSettingsFile({});
}

}  // namespace
