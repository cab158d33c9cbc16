/*
 * Drives the preview group: it opens the selected source paused in the picture area, follows
 * playback on the seek bar and time label, and takes snapshots. A 200 ms timer polls the player
 * position, and a filter on the seek bar routes presses and releases to SeekPressed and
 * SeekReleased. The held_ flag keeps the timer and resizes from moving the bar while the user
 * drags it. Shutdown sets shutDown_, clears controls_ and deletes the menu, so later calls find
 * null controls and late player announcements are ignored.
 */
#include "app/preview/preview_pane.h"

#include <QAbstractItemView>
#include <QActionGroup>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "app/help/url_opener.h"
#include "app/preview/snapshots.h"
#include "app/session/session.h"
#include "app/session/settings.h"
#include "platform/files.h"
#include "player/sound.h"
#include "ui/dialog_service.h"
#include "ui/image_button.h"
#include "ui/picture_area.h"

namespace app {
namespace {

// Shown in the status bar after each saved capture.
const QString kCapturedMessage =
    QStringLiteral("已经为您捕获视频快照，您可以点击“快照设置”按钮打开快照目录查看图片。");

// Presses on the seek bar: a click anywhere on the groove moves the handle there first, so the
// release seeks to the clicked place; press and release reach the pane.
class SeekBarFilter : public QObject {
 public:
  // Parented to the bar, so the filter is destroyed with it.
  SeekBarFilter(PreviewPane* pane, QSlider* bar) : QObject(bar), pane_(pane), bar_(bar) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // Other buttons pass through untouched, leaving the slider's own behaviour.
      if (mouse->button() != Qt::LeftButton) return false;
      QStyleOptionSlider option;
      option.initFrom(bar_);
      option.minimum = bar_->minimum();
      option.maximum = bar_->maximum();
      const int x = qRound(mouse->position().x());
      // The value is mapped over the bar's whole pixel width; with one step per pixel, x = 120 on
      // a 400-pixel bar (maximum 400) gives value 120.
      bar_->setValue(QStyle::sliderValueFromPosition(bar_->minimum(), bar_->maximum(), x,
                                                     qMax(1, bar_->width())));
      pane_->SeekPressed();
    } else if (event->type() == QEvent::MouseButtonRelease) {
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) pane_->SeekReleased();
    } else if (event->type() == QEvent::Resize) {
      pane_->FitBarToWidth();
    }
    // Returning false lets the slider handle every event as well, so dragging still works after
    // the value was set.
    return false;
  }

 private:
  PreviewPane* pane_;
  QSlider* bar_;
};

}  // namespace

PreviewPane::PreviewPane(const PreviewControls& controls, Session& session,
                         ui::DialogService& dialogs, QObject* parent)
    : QObject(parent), controls_(controls), session_(session), dialogs_(dialogs) {
  // Default opener; tests may replace it, so OpenSnapshotFolder calls it through the member.
  OpenFolder = [this](const QString& folder) {
    OpenExternalOrSay(QUrl::fromLocalFile(folder), dialogs_, controls_.Picture);
  };
  // The picture area grows with the window: the player draws at its new size.
  if (controls_.Picture)
    connect(controls_.Picture, &ui::PictureArea::surfaceResized, this,
            [this](QSize size) { player_.Resize(size.width(), size.height()); });
  PlayShutterSound = [] {
    const QString sound = ResourcePath(QStringLiteral("sounds/cam.wav"));
    if (!QFileInfo(sound).isFile()) return;
    // The sound plays only if the resource exists and the audio output can be started.
    if (player::StartAudio("")) player::PlayWaveFile(QFile::encodeName(sound).toStdString());
  };
  // Runs on the main thread; a pane that is shutting down ignores late announcements.
  player_.OnFileOpen = [this](player::TCustomPlayer*, int64_t duration, int, int, int&, int&) {
    if (shutDown_) return;
    // The duration (microseconds) arrives only here, after an open; until then previewDuration_
    // stays 0 and the timer and seek do nothing.
    previewDuration_ = duration;
    ResetBar();
  };
  follow_ = new QTimer(this);
  // Five position updates a second.
  follow_->setInterval(200);
  connect(follow_, &QTimer::timeout, this, &PreviewPane::FollowPosition);
  BuildMenu();
  auto connectButton = [this](ui::ImageButton* button, void (PreviewPane::*action)()) {
    if (button) connect(button, &QAbstractButton::clicked, this, action);
  };
  connectButton(controls_.Play, &PreviewPane::PlayClicked);
  connectButton(controls_.Pause, &PreviewPane::PauseClicked);
  connectButton(controls_.Stop, &PreviewPane::StopClicked);
  connectButton(controls_.Mute, &PreviewPane::MuteClicked);
  connectButton(controls_.Capture, &PreviewPane::CaptureClicked);
  if (controls_.Mute) controls_.Mute->SetAlternate(ui::Glyph::Muted);
  if (controls_.Settings)
    connect(controls_.Settings, &QAbstractButton::pressed, this, &PreviewPane::ShowMenu);
  if (controls_.SeekBar) {
    controls_.SeekBar->setTickPosition(QSlider::TicksBelow);
    controls_.SeekBar->installEventFilter(new SeekBarFilter(this, controls_.SeekBar));
  }
  // Puts the bar and time label in their zero state before anything is opened.
  ResetBar();
}

// Every selection and every open starts the bar at 0: tick frequency 5, one step per pixel.
void PreviewPane::ResetBar() {
  if (QSlider* bar = controls_.SeekBar) {
    bar->setTickInterval(5);
    // One step per pixel: a 400-pixel bar gets maximum 400; width 0 still gives maximum 1.
    bar->setMaximum(qMax(1, bar->width()));
    bar->setValue(0);
  }
  if (controls_.Time) controls_.Time->setText(TimeText(0, previewDuration_));
}

// One step per pixel at every width (the bar is first sized before the window shows): a resized
// bar keeps its place along the file.
void PreviewPane::FitBarToWidth() {
  QSlider* bar = controls_.SeekBar;
  // A held or dragged bar is left alone so a resize cannot jump it under the mouse.
  if (!bar || held_ || bar->isSliderDown()) return;
  const int width = qMax(1, bar->width());
  if (width == bar->maximum()) return;
  // Scales the old value to the new width, computed in 64 bits: value 100 of 400 on a bar widened
  // to 800 becomes 200.
  const int value =
      static_cast<int>(static_cast<int64_t>(bar->value()) * width / qMax(1, bar->maximum()));
  bar->setMaximum(width);
  bar->setValue(value);
}

QString PreviewPane::TimeText(int64_t position, int64_t duration) {
  const auto clock = [](int64_t microseconds) {
    // Negative times show as 00:00:00; hours are not wrapped, so 100 hours show as "100".
    const int64_t s = std::max<int64_t>(0, microseconds) / 1000000;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
  };
  // The position is capped at the duration, and at 0 when the duration is negative; 83 s of 250 s
  // gives "00:01:23 / 00:04:10".
  return clock(std::min(position, std::max<int64_t>(duration, 0))) + QStringLiteral(" / ") +
         clock(duration);
}

void PreviewPane::FollowPosition() {
  // Without a known length there is nothing to scale against, which also rules out a division by
  // zero.
  if (shutDown_ || !player_.Playing() || previewDuration_ <= 0) return;
  const int64_t position = std::clamp<int64_t>(player_.MasterClock(), 0, previewDuration_);
  QSlider* bar = controls_.SeekBar;
  // A held bar is the user's: it moves only with the mouse until it is released.
  if (bar && !held_ && !bar->isSliderDown())
    bar->setValue(static_cast<int>(position * bar->maximum() / previewDuration_));
  if (controls_.Time) controls_.Time->setText(TimeText(position, previewDuration_));
}

// Shutdown's guard makes this harmless after an explicit Shutdown.
PreviewPane::~PreviewPane() { Shutdown(); }

void PreviewPane::BuildMenu() {
  // No parent is given, so the pane owns the menu and deletes it in Shutdown.
  menu_ = new QMenu(QStringLiteral("快照设置"));
  menu_->setObjectName(QStringLiteral("snapshotMenu"));
  menu_->setAccessibleName(menu_->title());
  QAction* open = menu_->addAction(QStringLiteral("打开快照目录"));
  open->setObjectName(QStringLiteral("openSnapshotFolderAction"));
  connect(open, &QAction::triggered, this, &PreviewPane::OpenSnapshotFolder);
  QAction* choose = menu_->addAction(QStringLiteral("设置快照目录"));
  choose->setObjectName(QStringLiteral("chooseSnapshotFolderAction"));
  connect(choose, &QAction::triggered, this, &PreviewPane::ChooseSnapshotFolder);
  menu_->addSeparator();
  QMenu* typeMenu = menu_->addMenu(QStringLiteral("快照保存类型"));
  typeMenu->setObjectName(QStringLiteral("snapshotTypeMenu"));
  typeMenu->setAccessibleName(typeMenu->title());
  // The group is a child of the menu, so it dies with it; exclusivity keeps at most one type
  // checked.
  types_ = new QActionGroup(menu_);
  types_->setExclusive(true);
  for (const auto& item : kSnapshotTypes) {
    QAction* action = typeMenu->addAction(QString::fromUtf8(item.Caption));
    action->setObjectName(QStringLiteral("snapshotType") + item.Type);
    action->setCheckable(true);
    // The stored type code is what LoadSnapshotType compares with the session's type.
    action->setData(QString::fromLatin1(item.Type));
    types_->addAction(action);
    const QString type = QString::fromLatin1(item.Type);
    connect(action, &QAction::triggered, this, [this, type] { ChooseSnapshotType(type); });
  }
  connect(menu_, &QMenu::aboutToHide, this, [this] {
    // Restores the button's normal look once the menu closes, since it was pressed on mouse down.
    if (controls_.Settings) controls_.Settings->ShowNormal();
  });
}

bool PreviewPane::EnsurePlayerLibraries() {
  // The libraries are loaded only once; later calls return at once.
  if (player_.AVLibLoaded()) return true;
  return player_.LoadAVLib(platform::ExeDirW() + "LibAV");
}

void PreviewPane::OpenPaused(const QString& source) {
  if (!player_.Open(QFile::encodeName(source).toStdString(), controls_.Picture, true)) {
    const QString reason = QString::fromStdString(player_.LastErrMsg());
    if (Log) Log(reason);
    // A failed open is reported to the log and to the status bar with the file name and the
    // player's reason; the pane keeps running.
    if (Status) Status(QStringLiteral("无法预览 %1：%2").arg(QFileInfo(source).fileName(), reason));
  }
}

void PreviewPane::PreviewFile(const QString& source) {
  if (shutDown_) return;
  if (source.isEmpty()) {
    ClearPreview();
    return;
  }
  // Kept for StopClicked and for naming snapshots.
  source_ = source;
  // Cleared before the open so the time label shows zero until OnFileOpen delivers the new length.
  previewDuration_ = 0;
  ResetBar();
  if (!EnsurePlayerLibraries()) return;  // no preview without the player's libraries
  // Running playback is paused before the new source replaces it.
  if (player_.Playing() && player_.CurrentState() != player::psPause) player_.Pause();
  OpenPaused(source);
  // The timer runs from the first preview on; FollowPosition itself skips while nothing plays.
  follow_->start();
}

void PreviewPane::ClearPreview() {
  follow_->stop();
  player_.Stop(true);
  previewDuration_ = 0;
  // The picture is cleared after the player stops so a last frame does not remain.
  ResetBar();
  if (controls_.Picture) controls_.Picture->Clear();
}

void PreviewPane::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  follow_->stop();
  player_.Stop(true);
  if (controls_.Picture) controls_.Picture->Clear();
  // Nulls every control pointer so later clicks, timer ticks or resize handlers touch none of the
  // widgets.
  controls_ = {};
  delete menu_;
  menu_ = nullptr;
}

void PreviewPane::PlayClicked() {
  player_.Resume();
  if (controls_.List) controls_.List->setFocus();
}

void PreviewPane::PauseClicked() {
  player_.Pause();
  if (controls_.List) controls_.List->setFocus();
}

void PreviewPane::StopClicked() {
  // Reopening needs a selected row and a source; without them the click does nothing.
  if (!RowSelected || !RowSelected() || source_.isEmpty()) return;
  player_.Stop(true);
  // Stop plus a fresh paused open returns the preview to the start.
  if (EnsurePlayerLibraries()) OpenPaused(source_);
}

void PreviewPane::MuteClicked() {
  player_.SetMute(!player_.Mute());
  if (controls_.Mute) {
    // The button shows its alternate glyph (set up in the constructor) while muted.
    controls_.Mute->SetVariant(player_.Mute());
    controls_.Mute->ShowNormal();
  }
}

void PreviewPane::CaptureClicked() {
  // A frame is taken only while the player is playing; otherwise the picture is null.
  const QImage picture = player_.Playing() ? BitmapToImage(player_.CurrentFrame()) : QImage();
  // The folder is made (and its default stored) even when there is nothing to capture.
  QString error;
  const QString folder = session_.SnapshotFolder(&error);
  // A folder error is shown only when there is a picture to save.
  if (folder.isEmpty() && !picture.isNull()) {
    dialogs_.Inform(nullptr, QStringLiteral("提示"), error, ui::MessageIcon::Error);
    return;
  }
  const SnapshotResult result = SaveSnapshot(picture, source_, folder, session_.SnapshotType());
  if (!result.Error.isEmpty()) {
    dialogs_.Inform(nullptr, QStringLiteral("提示"), result.Error, ui::MessageIcon::Error);
    return;
  }
  // A null picture returns here without an error: nothing happens, and no sound or status.
  if (!result.Saved) return;
  lastSnapshot_ = result.File;
  if (PlayShutterSound) PlayShutterSound();
  if (Status) Status(kCapturedMessage);
}

void PreviewPane::LoadSnapshotType() {
  const QString type = session_.SnapshotType();
  // An unknown stored type leaves every entry unchecked.
  for (QAction* action : types_->actions()) action->setChecked(action->data().toString() == type);
}

void PreviewPane::ShowMenu() {
  LoadSnapshotType();
  if (!controls_.Settings) return;
  const QPoint cursor = QCursor::pos();
  const bool mouseOnButton =
      controls_.Settings->rect().contains(controls_.Settings->mapFromGlobal(cursor));
  // Opened at the cursor when the mouse is on the button; otherwise (such as from the keyboard)
  // below the button's bottom-left corner.
  menu_->popup(mouseOnButton
                   ? cursor
                   : controls_.Settings->mapToGlobal(QPoint(0, controls_.Settings->height())));
}

void PreviewPane::OpenSnapshotFolder() {
  QString error;
  const QString folder = session_.SnapshotFolder(&error);
  // The session reports why the folder could not be had; that text is shown as is.
  if (folder.isEmpty()) {
    dialogs_.Inform(nullptr, QStringLiteral("提示"), error, ui::MessageIcon::Error);
    return;
  }
  if (OpenFolder) OpenFolder(folder);
}

void PreviewPane::ChooseSnapshotFolder() {
  const QString folder =
      dialogs_.ChooseFolder(nullptr, QStringLiteral("选择快照文件存放目录"), ui::DesktopFolder());
  // The dialog's result is passed on unchecked.
  session_.SetSnapshotFolder(folder);
}

void PreviewPane::ChooseSnapshotType(const QString& type) {
  session_.SetSnapshotType(type);
  LoadSnapshotType();
}

void PreviewPane::SeekPressed() {
  // Setting held_ first stops FollowPosition and FitBarToWidth from moving the bar during the
  // drag.
  held_ = true;
  player_.TogglePause();
}

void PreviewPane::SeekReleased() {
  held_ = false;
  QSlider* bar = controls_.SeekBar;
  if (!bar) return;
  // Pausing before the seek and resuming after it means playback continues after the release.
  player_.Pause();
  // A bar without width or a file without a known length gives no position to seek to.
  if (bar->maximum() > 0 && previewDuration_ > 0) {
    // Traced: 250,000,000 µs at value 100 of maximum 400 gives 62,500,000 µs; the product is taken
    // in 64 bits.
    const int64_t target = previewDuration_ * bar->value() / bar->maximum();
    player_.Seek(0, false, target);
  }
  player_.Resume();
}

}  // namespace app
