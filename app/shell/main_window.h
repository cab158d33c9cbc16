#pragma once
// The main window "青梭VODerave": tool bar, preview group, conversion list, output folder and
// run choices, status bar. It holds widgets and layout only: the list, run, preview and help
// controllers connect to the controls through the accessors below, and the program's state is
// the session's.
#include <QMainWindow>
#include <QString>

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSlider;
class QTableView;
class QToolBar;
class QToolButton;

namespace ui {
class DialogService;
class ImageButton;
class PictureArea;
}  // namespace ui

namespace app {

class Session;
class TLogWindow;
class TRunChoicesDialog;

class TForm1 : public QMainWindow {
  Q_OBJECT
 public:
  // The folder box follows the session's output folder; the log window shows its log lines.
  TForm1(Session& session, ui::DialogService& dialogs, QWidget* parent = nullptr);
  ~TForm1() override;

  // The creation steps (the session's settings, the skin). Program runs them right
  // after constructing the window, before any other window exists; a folder that cannot be made
  // is reported here.
  void FormCreate();

  Session& TheSession() { return session_; }
  ui::DialogService& Dialogs() { return dialogs_; }

  // The open dialogs' last folder and the window's place and size, as last left.
  void LoadRememberedPlaces();
  void SaveGeometry();
  void ShowStatusHint(const QString& text);
  QString StatusHint() const;
  // A "皮肤" menu choice: the session keeps the code and the look changes at once (codes not in
  // the skin table are ignored).
  void ChooseSkin(const QString& code);

  // The log: lines are kept for the whole run and cleared only by the user.
  void AppendLog(const QString& line);
  // An empty line, the message, an empty line.
  void AppendFramedLog(const QString& message);
  QStringList LogLines() const;
  TLogWindow& LogWindow() { return *logWindow_; }
  // The "设置" dialog showing the session's run choices.
  TRunChoicesDialog& RunChoices() { return *runChoices_; }

  // Tool bar.
  QToolBar* ToolBar() const { return toolBar_; }
  QToolButton* AddButton() const { return addButton_; }
  QAction* AddOneFileAction() const { return addOneAction_; }
  QAction* AddManyFilesAction() const { return addManyAction_; }
  QAction* AddFolderAction() const { return addFolderAction_; }
  QToolButton* RemoveButton() const { return removeButton_; }
  QToolButton* ClearButton() const { return clearButton_; }
  QToolButton* StartButton() const { return startButton_; }
  QToolButton* PauseButton() const { return pauseButton_; }
  QToolButton* StopButton() const { return stopButton_; }
  QToolButton* SettingsButton() const { return settingsButton_; }
  QToolButton* SkinButton() const { return skinButton_; }
  QMenu* SkinMenu() const { return skinMenu_; }
  QToolButton* HelpButton() const { return helpButton_; }
  QMenu* HelpMenu() const { return helpMenu_; }
  QAction* HelpSystemAction() const { return helpSystemAction_; }
  QAction* UpdateAction() const { return updateAction_; }
  QAction* WebsiteAction() const { return websiteAction_; }
  QAction* MailAction() const { return mailAction_; }
  QAction* AboutAction() const { return aboutAction_; }
  QAction* LogAction() const { return logAction_; }

  // Preview group.
  QFrame* PreviewGroup() const { return previewGroup_; }
  ui::PictureArea* PictureArea() const { return pictureArea_; }
  QSlider* SeekBar() const { return seekBar_; }
  QLabel* SeekTimeLabel() const { return seekTime_; }
  ui::ImageButton* PlayButton() const { return playButton_; }
  ui::ImageButton* PreviewPauseButton() const { return previewPauseButton_; }
  ui::ImageButton* PreviewStopButton() const { return previewStopButton_; }
  ui::ImageButton* MuteButton() const { return muteButton_; }
  ui::ImageButton* SnapshotButton() const { return snapshotButton_; }
  ui::ImageButton* SnapshotSettingsButton() const { return snapshotSettingsButton_; }

  // List group.
  QFrame* ListGroup() const { return listGroup_; }
  QTableView* TaskList() const { return taskList_; }
  QPushButton* MoveUpButton() const { return moveUpButton_; }
  QPushButton* MoveDownButton() const { return moveDownButton_; }
  QPushButton* ListRemoveButton() const { return listRemoveButton_; }
  QPushButton* ListClearButton() const { return listClearButton_; }
  QPushButton* InfoButton() const { return infoButton_; }

  // Folder group.
  QLineEdit* FolderEdit() const { return folderEdit_; }
  QPushButton* BrowseButton() const { return browseButton_; }
  QPushButton* OpenFolderButton() const { return openFolderButton_; }
  QComboBox* IfExistsBox() const { return ifExistsBox_; }
  QComboBox* AfterListBox() const { return afterListBox_; }

 signals:
  // The window is shown for the first time (the start-up lock check runs here).
  void FirstShown();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildToolBar();
  QWidget* BuildPreviewGroup();
  QWidget* BuildListGroup();
  QWidget* BuildFolderGroup();
  QToolButton* AddToolButton(const QString& name, const QString& caption, const QString& hint,
                             const QString& iconKind);
  void ShowLogWindow();
  void ShowRunChoices();
  // The session's skin on this window and checked in the "皮肤" menu.
  void ShowSkin(const QString& code);

  Session& session_;
  ui::DialogService& dialogs_;
  bool centred_ = false;
  bool shown_ = false;  // shown once: the start-up lock was asked and the kept list read

  QToolBar* toolBar_ = nullptr;
  QToolButton* addButton_ = nullptr;
  QAction* addOneAction_ = nullptr;
  QAction* addManyAction_ = nullptr;
  QAction* addFolderAction_ = nullptr;
  QToolButton* removeButton_ = nullptr;
  QToolButton* clearButton_ = nullptr;
  QToolButton* startButton_ = nullptr;
  QToolButton* pauseButton_ = nullptr;
  QToolButton* stopButton_ = nullptr;
  QToolButton* settingsButton_ = nullptr;
  QToolButton* skinButton_ = nullptr;
  QMenu* skinMenu_ = nullptr;
  QToolButton* helpButton_ = nullptr;
  QMenu* helpMenu_ = nullptr;
  QAction* helpSystemAction_ = nullptr;
  QAction* updateAction_ = nullptr;
  QAction* websiteAction_ = nullptr;
  QAction* mailAction_ = nullptr;
  QAction* aboutAction_ = nullptr;
  QAction* logAction_ = nullptr;

  QFrame* previewGroup_ = nullptr;
  ui::PictureArea* pictureArea_ = nullptr;
  QSlider* seekBar_ = nullptr;
  QLabel* seekTime_ = nullptr;
  ui::ImageButton* playButton_ = nullptr;
  ui::ImageButton* previewPauseButton_ = nullptr;
  ui::ImageButton* previewStopButton_ = nullptr;
  ui::ImageButton* muteButton_ = nullptr;
  ui::ImageButton* snapshotButton_ = nullptr;
  ui::ImageButton* snapshotSettingsButton_ = nullptr;

  QFrame* listGroup_ = nullptr;
  QTableView* taskList_ = nullptr;
  QPushButton* moveUpButton_ = nullptr;
  QPushButton* moveDownButton_ = nullptr;
  QPushButton* listRemoveButton_ = nullptr;
  QPushButton* listClearButton_ = nullptr;
  QPushButton* infoButton_ = nullptr;

  QLineEdit* folderEdit_ = nullptr;
  QPushButton* browseButton_ = nullptr;
  QPushButton* openFolderButton_ = nullptr;
  QComboBox* ifExistsBox_ = nullptr;
  QComboBox* afterListBox_ = nullptr;
  QLabel* statusText_ = nullptr;

  TLogWindow* logWindow_ = nullptr;
  TRunChoicesDialog* runChoices_ = nullptr;
};

}  // namespace app
