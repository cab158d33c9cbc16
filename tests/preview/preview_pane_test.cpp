/*
 * Drives PreviewPane through the same controls the main window builds, using the real player, a
 * session loaded from a temporary settings file, and ScriptedDialogs. Each test starts a preview
 * with PreviewFile, then runs the event loop until the picture area's count of received pictures
 * grows. It then checks the player state, the seek bar, snapshots or the snapshot menu. The pane
 * reports through callbacks that the fixture replaces: log lines, status text, a row-selected
 * check and a shutter-sound counter.
 */
#include "app/preview/preview_pane.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImageReader>
#include <QMenu>
#include <QSignalSpy>
#include <QSlider>
#include <QTableView>
#include <QTest>
#include <memory>

#include "app/session/session.h"
#include "app/session/settings.h"
#include "scripted_dialogs.h"
#include "test_support.h"
#include "ui/image_button.h"
#include "ui/picture_area.h"

namespace {

// The preview group's controls as the main window makes them, with the real player.
class PreviewPaneTest : public ::testing::Test {
 protected:
  // The settings file and the snapshot and output folders are written before the session exists,
  // so Session::Load picks up these temporary paths.
  void SetUp() override {
    app::SetSettingsFile(QString::fromStdString(dir_.File("system.ini")));
    app::WriteSetting("SnapShot", "Dir", QString::fromStdString(dir_.File("shots")));
    app::WriteSetting("OutPath", "OutPath", QString::fromStdString(dir_.File("out")));
    session_ = std::make_unique<app::Session>();
    session_->Load(nullptr);
    host_ = std::make_unique<QWidget>();
    app::PreviewControls c;
    // Every control is parented to host_, so deleting the host deletes them; controls_ only keeps
    // copies of the pointers.
    c.Picture = new ui::PictureArea(QSize(313, 190), host_.get());
    c.SeekBar = new QSlider(Qt::Horizontal, host_.get());
    c.SeekBar->setFixedWidth(313);
    c.Play = new ui::ImageButton(ui::Glyph::Play, "播放", host_.get());
    c.Pause = new ui::ImageButton(ui::Glyph::Pause, "暂停", host_.get());
    c.Stop = new ui::ImageButton(ui::Glyph::Stop, "停止", host_.get());
    c.Mute = new ui::ImageButton(ui::Glyph::Sound, "声音/静音", host_.get());
    c.Capture = new ui::ImageButton(ui::Glyph::Camera, "捕捉快照", host_.get());
    c.Settings = new ui::ImageButton(ui::Glyph::Settings, "快照设置", host_.get());
    c.List = new QTableView(host_.get());
    controls_ = c;
    pane_ = std::make_unique<app::PreviewPane>(c, *session_, dialogs_);
    pane_->Log = [this](const QString& line) { log_ << line; };
    pane_->Status = [this](const QString& text) { status_ = text; };
    // There is no list here, so the row-selected check always answers true.
    pane_->RowSelected = [] { return true; };
    pane_->PlayShutterSound = [this] { ++sounds_; };
    host_->show();
  }
  void TearDown() override {
    // Shutdown runs while the pane, its controls and the session still exist. The resets then go
    // pane first, host second and session last, so the pane never outlives what it was given.
    pane_->Shutdown();
    pane_.reset();
    host_.reset();
    session_.reset();
    app::SetSettingsFile({});
  }

  // Waits (running the event loop) until the area has received a picture after `before`.
  bool WaitForPicture(int before, int ms = 5000) {
    // PictureCount counts pictures delivered to the area. Comparing it with an earlier count
    // detects a new picture even if it looks identical.
    return QTest::qWaitFor([&] { return controls_.Picture->PictureCount() > before; }, ms);
  }
  // The tests read black at the middle pixel as a blank area, and any other colour as a shown
  // frame.
  QColor Centre() const {
    const QImage image = controls_.Picture->Image();
    return image.pixelColor(image.width() / 2, image.height() / 2);
  }

  TempDir dir_;
  ScriptedDialogs dialogs_;
  std::unique_ptr<app::Session> session_;
  std::unique_ptr<QWidget> host_;
  app::PreviewControls controls_;
  std::unique_ptr<app::PreviewPane> pane_;
  QStringList log_;
  QString status_;
  int sounds_ = 0;
};

// The duration is in microseconds, so more than 2'900'000 means close to 3 s. The two captures are
// named after the source's base name with _1 and _2. They are written at the video's 320x240, not
// at the 313x190 area size, and each one plays the shutter sound once.
TEST_F(PreviewPaneTest, SelectingARowShowsItsFirstPicturePausedAndSnapshotsAtVideoSize) {
  const QString movie = QString::fromStdString(MediaFile("mpeg4_mp3.avi"));
  pane_->PreviewFile(movie);
  ASSERT_TRUE(WaitForPicture(0)) << log_.join("\n").toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return pane_->PreviewDuration() > 2'900'000; }, 2000));
  EXPECT_NE(Centre(), QColor(Qt::black));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return pane_->Player().CurrentState() == player::psPause; }, 3000));

  const QStringList expected{"mpeg4_mp3_1.bmp", "mpeg4_mp3_2.bmp"};
  for (const QString& name : expected) {
    QTest::mouseClick(controls_.Capture, Qt::LeftButton);
    EXPECT_TRUE(pane_->LastSnapshot().endsWith("/" + name)) << pane_->LastSnapshot().toStdString();
    EXPECT_EQ(QImageReader(pane_->LastSnapshot()).size(), QSize(320, 240));
  }
  EXPECT_EQ(sounds_, 2);
  EXPECT_TRUE(status_.startsWith("已经为您捕获视频快照"));
}

// The second PreviewFile must deliver a picture beyond the count left by the first. After
// ClearPreview the area is black and the player stopped; a capture then writes no file for the
// cleared source and leaves the status untouched.
TEST_F(PreviewPaneTest, SwitchingRowsReplacesThePictureAndClearingBlanksIt) {
  pane_->PreviewFile(QString::fromStdString(MediaFile("h264_aac.mp4")));
  ASSERT_TRUE(WaitForPicture(0));
  const int before = controls_.Picture->PictureCount();
  pane_->PreviewFile(QString::fromStdString(MediaFile("pal_mpeg2.mpg")));
  ASSERT_TRUE(WaitForPicture(before));
  EXPECT_TRUE(pane_->Source().endsWith("pal_mpeg2.mpg"));
  pane_->ClearPreview();
  EXPECT_EQ(Centre(), QColor(Qt::black));
  EXPECT_FALSE(pane_->Player().Playing());
  // Nothing shown: a capture writes no picture and leaves the status alone.
  status_.clear();
  pane_->CaptureClicked();
  EXPECT_TRUE(pane_->LastSnapshot().isEmpty() || !pane_->LastSnapshot().contains("pal_mpeg2"));
  EXPECT_TRUE(status_.isEmpty());
}

// A press and release at the bar's midpoint must leave its value within 3 steps of half the
// maximum. The player must then pass 25 s of presentation time without being paused. Stop does not
// end playback outright: it returns to the paused state at a frame before 1 s.
TEST_F(PreviewPaneTest, SeekBarReleaseSeeksAndPlaysStopReopensPausedAtStart) {
  pane_->PreviewFile(QString::fromStdString(MediaFile("long60.mp4")));
  ASSERT_TRUE(WaitForPicture(0));
  ASSERT_TRUE(QTest::qWaitFor([&] { return pane_->PreviewDuration() > 0; }, 2000));
  QSlider* bar = controls_.SeekBar;
  // Press in the middle of the bar, release: the file plays from about half its length.
  QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() / 2));
  QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() / 2));
  EXPECT_NEAR(bar->value(), bar->maximum() / 2, 3);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        int64_t pts = -1;
        pane_->Player().CurrentFrame(pts);
        return pts > 25'000'000;
      },
      5000));
  EXPECT_EQ(pane_->Player().CurrentState() == player::psPause, false);

  QTest::mouseClick(controls_.Stop, Qt::LeftButton);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return pane_->Player().CurrentState() == player::psPause; }, 3000));
  int64_t pts = -1;
  pane_->Player().CurrentFrame(pts);
  EXPECT_LT(pts, 1'000'000);
}

// Mute needs no open file. Each click flips the player's mute and the button's alternate image
// together.
TEST_F(PreviewPaneTest, MuteTogglesThePlayerAndTheButtonVariant) {
  QTest::mouseClick(controls_.Mute, Qt::LeftButton);
  EXPECT_TRUE(pane_->Player().Mute());
  EXPECT_TRUE(controls_.Mute->Variant());
  QTest::mouseClick(controls_.Mute, Qt::LeftButton);
  EXPECT_FALSE(pane_->Player().Mute());
  EXPECT_FALSE(controls_.Mute->Variant());
}

// Here the checks follow PreviewFile directly, with no event-loop wait. The log, the status naming
// the file and the black area are all set during the call.
TEST_F(PreviewPaneTest, DamagedFilePreviewsNothingWithAHint) {
  const std::string bad = dir_.File("notes.mp4");
  FILE* f = fopen(bad.c_str(), "w");
  fputs("plain text pretending to be a movie\n", f);
  fclose(f);
  pane_->PreviewFile(QString::fromStdString(bad));
  EXPECT_FALSE(log_.isEmpty());
  EXPECT_TRUE(status_.contains("notes.mp4")) << status_.toStdString();
  EXPECT_EQ(Centre(), QColor(Qt::black));
}

// The snapshot menu shows the session's type; a type and a folder chosen through the menu are
// the session's (and stored), and the next capture is written there in that type.
TEST_F(PreviewPaneTest, SnapshotChoicesFromTheMenuAreTheSessionsAndTheNextCaptureUsesThem) {
  // Menu actions are found by object name, so renaming them breaks these lookups.
  QAction* bmp = pane_->SnapshotMenu()->findChild<QAction*>("snapshotTypeBMP");
  QAction* png = pane_->SnapshotMenu()->findChild<QAction*>("snapshotTypePNG");
  ASSERT_TRUE(bmp && png);
  // No picture type was written in SetUp, so the session's BMP is the one checked in the menu.
  pane_->LoadSnapshotType();
  EXPECT_TRUE(bmp->isChecked());
  png->trigger();
  EXPECT_EQ(session_->SnapshotType(), "PNG");
  EXPECT_EQ(app::ReadSetting("SnapShot", "Picture"), "PNG");
  EXPECT_TRUE(png->isChecked());
  const QString chosen = QString::fromStdString(dir_.File("chosen"));
  QDir().mkpath(chosen);
  // ChooseFolder answers from the Folders queue. The folder is made first because the session
  // keeps a chosen folder only when it is valid.
  dialogs_.Folders.push_back(chosen);
  pane_->SnapshotMenu()->findChild<QAction*>("chooseSnapshotFolderAction")->trigger();
  EXPECT_EQ(session_->SnapshotFolder(), chosen);
  EXPECT_EQ(app::ReadSetting("SnapShot", "Dir"), chosen);
  QStringList opened;
  // OpenFolder is replaced so the menu's open action records the folder instead of opening it.
  pane_->OpenFolder = [&](const QString& folder) { opened << folder; };
  pane_->SnapshotMenu()->findChild<QAction*>("openSnapshotFolderAction")->trigger();
  EXPECT_EQ(opened, QStringList{chosen});

  pane_->PreviewFile(QString::fromStdString(MediaFile("h264_aac.mp4")));
  ASSERT_TRUE(WaitForPicture(0)) << log_.join("\n").toStdString();
  QTest::mouseClick(controls_.Capture, Qt::LeftButton);
  // No png exists yet in the chosen folder, so numbering starts at 1 with the png extension.
  EXPECT_EQ(pane_->LastSnapshot(), chosen + "/h264_aac_1.png");
  QImageReader reader(pane_->LastSnapshot());
  EXPECT_EQ(reader.format(), "png");
  EXPECT_EQ(reader.size(), QSize(320, 240));
}

}  // namespace
