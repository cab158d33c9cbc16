#pragma once
// The main window "青梭VODerave": tool bar, preview group, conversion list, output folder and
// run choices, status bar. Owns the conversion component and the log router for the whole run.
// It holds layout and wiring only: the list, run, preview and help controllers connect to the
// controls through the accessors below.
#include <QMainWindow>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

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
class TFFLogger;
class TZIvavuZOV;

namespace ui {
class DialogService;
class ImageButton;
class PictureArea;
}  // namespace ui

namespace app {

class TLogWindow;
class TRunChoicesDialog;

class TForm1 : public QMainWindow {
  Q_OBJECT
 public:
  explicit TForm1(ui::DialogService& dialogs, QWidget* parent = nullptr);
  ~TForm1() override;

  // The creation steps (skin, state, task slots, output folder, run choices, open filters,
  // snapshot type). Program runs them right after constructing the window, before any other
  // window exists; controllers attached in between see them.
  void FormCreate();

  // Shared state of the main window (main thread only).
  QString OutputFolder;
  QString PausedFlag = QStringLiteral("NO");
  QString StopRequested;
  QString SelectedSource;
  bool RemovingRow = false;
  int64_t PreviewDuration = 0;
  // The snapshot picture type read at start ("BMP", "JPG", "GIF", "PNG").
  QString SnapshotType;
  // The filter of both open dialogs, in Qt's "Name (*.a *.b);;…" form.
  QString OpenFilter;

  // Components owned for the whole run.
  TZIvavuZOV& Component() { return *component_; }
  TFFLogger& Logger() { return *logger_; }
  ui::DialogService& Dialogs() { return dialogs_; }

  // Settings behaviour.
  void LoadOutputFolder();
  void SaveOutputFolder();
  void InitRunChoices();
  void SetOpenFilters();
  void LoadSnapshotType();
  // Empties the task slots; the list's controller does it on TaskSlotsCleared.
  void ClearTaskSlots();
  void ShowStatusHint(const QString& text);
  QString StatusHint() const;
  // A "皮肤" menu choice: applies the look at once and writes the code.
  void ChooseSkin(const QString& code);

  // The log: lines are kept for the whole run and cleared only by the user.
  void AppendLog(const QString& line);
  // An empty line, the message, an empty line.
  void AppendFramedLog(const QString& message);
  QStringList LogLines() const;
  TLogWindow& LogWindow() { return *logWindow_; }
  // The "设置" dialog holding the run choices.
  TRunChoicesDialog& RunChoices() { return *runChoices_; }
  // Simultaneous files (1 … 10) and CPU-use item (0 "闲置时进行" … 3 "正常转换").
  int SimultaneousFiles() const;
  int CpuUseIndex() const;

  // Runs before the close steps (closing the window or destroying it): the preview detaches and
  // stops its player here. Handlers run in the order they were added.
  void AddCloseStep(std::function<void()> step);
  // The close steps: before-close handlers, the component's handlers detached, Stop(true), the
  // log router's handler detached. Runs once; closing the window and the destructor call it.
  void Shutdown();
  bool IsShutDown() const { return shutDown_; }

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
  void TaskSlotsCleared();
  void SkinChosen(const QString& code);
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
  void UseOutputFolder(const QString& folder);

  ui::DialogService& dialogs_;
  std::unique_ptr<TFFLogger> logger_;
  std::unique_ptr<TZIvavuZOV> component_;
  std::vector<std::function<void()>> closeSteps_;
  bool shutDown_ = false;
  bool centred_ = false;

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
