#pragma once
// The preview group's controller: plays the selected row's source in the picture area with the
// player, the play/pause/stop/mute buttons, the seek bar, and snapshots with their menu.
// The main window creates the controls and hands them over; the list tells the pane what is
// selected; the pane reports through Log (the log window) and Status (the status bar).
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>

#include "player/rerureda.h"

class QAbstractItemView;
class QActionGroup;
class QLabel;
class QMenu;
class QSlider;
class QTimer;

namespace ui {
class DialogService;
class ImageButton;
class PictureArea;
}  // namespace ui

namespace app {

struct PreviewControls {
  ui::PictureArea* Picture = nullptr;
  QSlider* SeekBar = nullptr;
  QLabel* Time = nullptr;  // "00:01:23 / 00:04:10" beside the seek bar
  ui::ImageButton* Play = nullptr;
  ui::ImageButton* Pause = nullptr;
  ui::ImageButton* Stop = nullptr;
  ui::ImageButton* Mute = nullptr;
  ui::ImageButton* Capture = nullptr;
  ui::ImageButton* Settings = nullptr;
  QAbstractItemView* List = nullptr;  // gets the focus back after play and pause
};

class Session;

class PreviewPane : public QObject {
  Q_OBJECT
 public:
  // Snapshots go to the session's folder in its type.
  PreviewPane(const PreviewControls& controls, Session& session, ui::DialogService& dialogs,
              QObject* parent = nullptr);
  ~PreviewPane() override;

  std::function<void(const QString&)> Log;     // a line for the log window
  std::function<void(const QString&)> Status;  // the status bar's hint
  // Whether a list row is selected now ("停止" reopens only then).
  std::function<bool()> RowSelected;

  // A row was selected: opens its source paused at the start. Empty: clears the preview.
  void PreviewFile(const QString& source);
  // Closes the preview (row removed, list cleared, click on no row).
  void ClearPreview();
  // Closing the program: detaches the player's handlers, stops it and waits, detaches the area.
  void Shutdown();

  // The buttons' actions (also reachable from tests).
  void PlayClicked();
  void PauseClicked();
  void StopClicked();
  void MuteClicked();
  void CaptureClicked();
  // The snapshot menu's check mark from the session's type (at start and on every menu press).
  void LoadSnapshotType();
  void OpenSnapshotFolder();
  void ChooseSnapshotFolder();
  void ChooseSnapshotType(const QString& type);

  // Seek bar press and release. While the bar is not held it follows the playback.
  void SeekPressed();
  void SeekReleased();
  // Moves the bar and the time label to the player's position (the follow timer calls it).
  void FollowPosition();
  // Gives the bar one step per pixel of its width, keeping its place (on every resize).
  void FitBarToWidth();
  // "hh:mm:ss / hh:mm:ss" of a position and a length in microseconds.
  static QString TimeText(int64_t position, int64_t duration);

  QMenu* SnapshotMenu() const { return menu_; }
  player::TRERureda& Player() { return player_; }
  int64_t PreviewDuration() const { return previewDuration_; }
  const QString& Source() const { return source_; }
  // The file a capture wrote last (empty when none).
  const QString& LastSnapshot() const { return lastSnapshot_; }

  // Opens folders with the desktop (replaceable in tests).
  std::function<void(const QString&)> OpenFolder;
  // Plays the snapshot sound (replaceable in tests); the default plays sounds/cam.wav if present.
  std::function<void()> PlayShutterSound;

 private:
  void BuildMenu();
  bool EnsurePlayerLibraries();
  void OpenPaused(const QString& source);
  void ShowMenu();
  void ResetBar();

  PreviewControls controls_;
  Session& session_;
  ui::DialogService& dialogs_;
  player::TRERureda player_;
  QMenu* menu_ = nullptr;
  QActionGroup* types_ = nullptr;
  QString source_;
  QString lastSnapshot_;
  int64_t previewDuration_ = 0;
  QTimer* follow_ = nullptr;
  bool held_ = false;
  bool shutDown_ = false;
};

}  // namespace app
