#pragma once
// The conversion list: adding files (one at a time with an optional cut, or several with one
// format choice, also by dropping them on the list), the 501 task slots that keep each row's task
// records, removing, clearing and moving rows, rebuilding the component's tasks in row order at
// every start, the list buttons' states, and keeping the list across runs of the program.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>
#include <string>

#include "component/task_options.h"
#include "formats/add_file.h"
#include "formats/output_naming.h"
#include "formats/pending_task.h"
#include "formats/task_records.h"
#include "queue/row_state.h"
#include "queue/task_slots.h"

class QTableView;
class QWidget;
class TZIvavuZOV;

namespace ui {
class DialogService;
class TaskListModel;
}  // namespace ui

namespace app {

// The controls whose state follows the list and the run. Any may be missing. Tool-bar entries
// and the other controls are enabled or disabled (QAction or QWidget: the "enabled" property);
// the four list buttons are active or inert: an inert button looks the same and does nothing.
struct ListControls {
  QPointer<QObject> Add, Remove, Clear, Start, Pause, Stop;
  QPointer<QObject> Browse, ExistingFiles, SimultaneousFiles, CpuUse;
  QPointer<QObject> Up, Down, ListRemove, ListClear;
};

class TaskListController : public QObject {
  Q_OBJECT
 public:
  static constexpr int kSlotCount = queue::kTaskSlotCount;

  // view may be null (no selection, no focus); the model is owned by this controller.
  TaskListController(TZIvavuZOV& component, formats::PendingTask& pending,
                     ui::DialogService& dialogs, QWidget* dialogParent, QObject* parent = nullptr);
  ~TaskListController() override;

  ui::TaskListModel& Model() { return *model_; }
  // Sets the model and the progress cells on the view, and follows its selection. A click on
  // empty list space clears the selection; Delete removes the selected row as "移除" does.
  void AttachView(QTableView* view);
  QTableView* View() const;

  // The catalogue → option sheet chain for one add; fills the pending settings (SourceFile is
  // already set) and returns false when the user cancelled. The kind tells the sheet whether the
  // cut may be used; the duration (microseconds) of a single file presets the cut's stop time.
  std::function<bool(formats::AddKind kind, std::optional<int64_t> sourceDuration)> ChooseFormat;
  // The display aspect of the file the sheet shows (the single file, or the first of several),
  // when it has a video stream: the sheet preselects the aspect item that file will get.
  std::optional<double> SheetSourceAspect() const { return sheetAspect_; }
  // The text of the output-folder box.
  std::function<QString()> OutputFolder;
  // The choice of the existing-file list.
  std::function<formats::ExistingFileChoice()> ExistingFiles;
  // One line into the log window.
  std::function<void(const QString& line)> Log;
  // The folder the media libraries are loaded from ("LibAV" beside the program; when it does not
  // exist the system's libraries are used).
  QString LibraryFolder;
  // The file the list is kept in; empty = not kept.
  QString ListFile;
  ListControls Controls;

  // The operations of the tool bar, the list buttons and the file chooser.
  void AddOneFile();
  void AddSeveralFiles();
  // "添加文件夹…": every media file under a chosen folder, one format choice, in path order, each
  // output in the same subfolders below the output folder.
  void AddFolder();
  // The add of files that are already chosen (dropped on the list, given on a command line): each
  // folder among them goes through the folder add of "添加文件夹…", the files through one
  // several-files add.
  void AddFiles(const QStringList& files);
  void RemoveRow();
  void ClearList();
  void MoveRowUp();
  void MoveRowDown();
  // The list-button handlers: do nothing while the button is inert.
  void ListButtonUp();
  void ListButtonDown();
  void ListButtonRemove();
  void ListButtonClear();

  // Recreates the component's tasks, in row order, for the rows a start converts ("准备", "失败"
  // and "停止"; a finished row is skipped), each opened when the run reaches it. False (with the
  // component's task list empty) when such a row's slot is broken or its file is gone; problems
  // names every such file and its reason.
  bool RebuildTasks(QString* problems);
  static bool ConvertsAtStart(queue::RowState state);
  // The rows the last RebuildTasks made tasks of: the row of task i, the task of a row (-1: none).
  int RowOfTask(int task) const;
  int TaskOfRow(int row) const;
  int RunTaskCount() const { return static_cast<int>(runRows_.size()); }
  // The output file the last RebuildTasks gave task i.
  const std::string& RunOutputName(int task) const {
    return runOutputs_.at(static_cast<size_t>(task));
  }
  // "重新转换此文件": a finished row is ready again (between runs only); false when it is not
  // finished.
  bool ReconvertRow(int row);
  // Loads the media libraries on first use; false (logged, and told) when they cannot be loaded.
  bool EnsureLibraries();
  // False (and told) when no usable output folder is chosen.
  bool CheckOutputFolder();

  int SelectedRow() const;
  // Every selected row, top to bottom.
  std::vector<int> SelectedRows() const;
  // Gives rows (not while the list converts) a format chosen anew through the catalogue and the
  // sheet: each keeps its source and subfolder and takes a name of the new format; a finished,
  // failed or stopped row becomes ready. Rows that cannot take it are named in one message.
  // Returns how many rows took it.
  int ChangeFormat(std::vector<int> rows);
  void SelectRow(int row);
  const queue::TaskSlot& Slot(int index) const { return slots_.at(static_cast<size_t>(index)); }
  int RowCount() const;

  // Editing (adds, removes, clears, moves, browsing) is allowed between runs only.
  void SetRunning(bool running);
  bool Running() const { return running_; }
  // The controls of the idle list (after an add, a remove, a clear or a run).
  void ApplyIdleState();

  // The kept list: rows and slots only (tasks are built at the next start). A damaged file or
  // one of another version is set aside under a new name, with a message.
  bool SaveList(QString* error = nullptr) const;
  void RestoreList();

 signals:
  // The preview hook: the selected source changed (empty: nothing selected, the preview closes).
  void selectedSourceChanged(const QString& source);
  void rowRemoved(int row);
  void listCleared();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::vector<std::string> runOutputs_;
  std::vector<int> runRows_;
  enum class Outcome { Added, Refused, StopBatch };
  // Runs the add of one file with the confirmed sheet (its output checked by the component);
  // ownSlot's name does not count as taken (-1: a new row). task: the component task it made.
  formats::AddedFile AddWithSheet(const std::string& file, formats::AddKind kind,
                                  const std::string& subfolder, int ownSlot, int* task);
  // One row of ChangeFormat, with the sheet confirmed.
  bool ChangeRowFormat(int row, formats::AddKind kind, QString* reason);
  Outcome AddFile(const std::string& file, formats::AddKind kind, QString* reason,
                  const std::string& subfolder = {});
  bool PrepareAdd(formats::AddKind kind);
  // Why a chosen file cannot be added ("文件为空", "无法识别的音频或视频文件！" …), found before
  // the catalogue opens; empty when it can. The probe's duration and display aspect of a readable
  // file go to duration and aspect (when given and known); the library's reason goes to the log
  // and to detail (when given).
  QString CheckReadable(const QString& file, std::optional<int64_t>* duration,
                        std::optional<double>* aspect, QString* detail = nullptr);
  static QString RefusalMessage(const QString& reason, const QString& file);
  // The several-files add of chosen files, in the order given (the dialog's, or a folder's path
  // order): files that cannot be read are set aside before the catalogue opens; with root (a
  // folder add) each output goes below its mirrored subfolder, leftOut files were not added for
  // want of free slots. The refused files are listed once at the end.
  void AddBatch(const QStringList& chosen, const QString& root = {}, int leftOut = 0);
  // The folder add of a chosen folder (after PrepareAdd).
  void AddFolderTree(const QString& root);
  void Framed(const QString& message);
  void LogLine(const QString& line);
  formats::ExistingFileChoice Choice() const;
  QString Folder() const;
  void OnCurrentChanged(int row);
  void Renumber();
  void SetActive(QObject* control, bool active);
  static bool Active(QObject* control);
  static void SetEnabled(QObject* control, bool enabled);
  QString TargetFormat(const std::string& outputName) const;

  TZIvavuZOV& component_;
  formats::PendingTask& pending_;
  ui::DialogService& dialogs_;
  QWidget* dialogParent_;
  ui::TaskListModel* model_;
  QPointer<QTableView> view_;
  queue::TaskSlots slots_;
  bool removingRow_ = false;
  bool running_ = false;
  // The kept list was read (RestoreList) or written by this list: only then may it be replaced;
  // a list closed before it was read (a refused start-up lock) leaves the file alone.
  mutable bool listOwned_ = false;
  std::optional<double> sheetAspect_;
};

}  // namespace app
