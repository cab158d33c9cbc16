/*
 * Keeps the conversion list: a table model of the rows the user sees, an array of task slots
 * holding each row's input and output settings (the code reads slots_[i] for row i), and the
 * conversion component's tasks. An add checks the source with CheckReadable, lets the caller
 * choose a format through ChooseFormat, then runs formats::AddFile against the component through
 * CheckOnlySink, so no output appears; only on success is a model row appended and a free slot
 * filled. Removing, moving and clearing change model rows and slots together and then save the
 * list file. RebuildTasks rebuilds the component's tasks at a run's start, and runRows_ maps each
 * task to its row. running_, set by SetRunning, makes every editing entry return early;
 * removingRow_ holds back selectedSourceChanged while rows are rearranged.
 */
#include "app/list/task_list_controller.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSaveFile>
#include <QTableView>
#include <algorithm>
#include <unordered_set>
#include <utility>

#include "app/list/open_filters.h"
#include "app/list/task_list_store.h"
#include "component/zivavuzov.h"
#include "formats/add_file.h"
#include "formats/folder_tree.h"
#include "formats/open_filter.h"
#include "media/lib_error.h"
#include "media/part_file.h"
#include "media/source_check.h"
#include "platform/files.h"
#include "ui/dialog_service.h"
#include "ui/task_list_model.h"
#include "ui/task_list_view.h"

namespace app {
namespace {

const QString kHint = QStringLiteral("提示");
// Compared by value in RefusalMessage: a reason equal to this text gets the file name appended
// directly instead of on a new line.
const QString kNotMedia = QStringLiteral("无法识别的音频或视频文件！");

// Drops the first character of the extension text and upper-cases the rest; an empty extension
// stays empty. For example ".mp4" gives "MP4".
QString Upper(const std::string& ext) {
  return QString::fromStdString(ext.empty() ? ext : ext.substr(1)).toUpper();
}

// The add sets a task up only to check the file and its settings; a start sets every task up
// again. The check's output is a scratch file beside the real one, removed at once: a row leaves
// no file in the output folder before its job writes one, and an existing file that
// "直接覆盖该文件" will replace is not emptied by the add (its name stays reserved by the row).
class CheckOnlySink : public formats::AddFileSink {
 public:
  // Holds only a reference: in AddWithSheet both this sink and the one it wraps are locals of the
  // same call.
  explicit CheckOnlySink(formats::AddFileSink& inner) : Inner_(inner) {}
  // The input is forwarded unchanged; only outputs are redirected to a scratch name.
  bool OpenInput(const std::string& file, const TInputOptions& input, std::string& error) override {
    return Inner_.OpenInput(file, input, error);
  }
  bool AddOutput(const std::string& name, const TOutputOptions& output,
                 std::string& error) override {
    // The counter is shared by all calls in the process and the pid differs between running
    // instances, so two checks never share a scratch name. The name is the path part of name, then
    // ".voderave-check-", the pid, "-", the counter and the extension of name, for example
    // ".voderave-check-4321-7.mp4".
    static int counter = 0;
    const std::string scratch = platform::ExtractFilePathW(name) + ".voderave-check-" +
                                std::to_string(QCoreApplication::applicationPid()) + "-" +
                                std::to_string(++counter) + platform::ExtractFileExtW(name);
    // A copy, so the caller's options keep the real file name; FileName must name the scratch file
    // too, because the sink receives both.
    TOutputOptions checked = output;
    checked.FileName = scratch;
    const bool added = Inner_.AddOutput(scratch, checked, error);
    // The engine writes it under its temporary name.
    QFile::remove(QString::fromStdString(media::PartFileName(scratch)));
    QFile::remove(QString::fromStdString(scratch));
    // Every mention of the scratch path in the error text is replaced by the real name, so a
    // refusal names the file the user expects.
    for (size_t at; (at = error.find(scratch)) != std::string::npos;)
      error.replace(at, scratch.size(), name);
    return added;
  }

 private:
  formats::AddFileSink& Inner_;
};

}  // namespace

// The model is a child of the controller and is destroyed with it. LibraryFolder is ExeDirW() with
// "LibAV" appended; EnsureLibraries loads the media libraries from it.
TaskListController::TaskListController(TZIvavuZOV& component, formats::PendingTask& pending,
                                       ui::DialogService& dialogs, QWidget* dialogParent,
                                       QObject* parent)
    : QObject(parent),
      component_(component),
      pending_(pending),
      dialogs_(dialogs),
      dialogParent_(dialogParent),
      model_(new ui::TaskListModel(this)) {
  LibraryFolder = QString::fromStdString(platform::ExeDirW()) + QStringLiteral("LibAV");
  connect(model_, &ui::TaskListModel::filesDropped, this, [this](const QStringList& files) {
    // Drops follow the state of "添加": refused while a list runs.
    if (!running_) AddFiles(files);
  });
}

TaskListController::~TaskListController() = default;

// Must be called before the methods that use the view; until then SelectedRow and SelectedRows
// find nothing and SelectRow does nothing. The filter goes on the view for keys and on its
// viewport, which receives the mouse presses.
void TaskListController::AttachView(QTableView* view) {
  view_ = view;
  ui::SetUpTaskListView(view, model_);
  connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { OnCurrentChanged(SelectedRow()); });
  view->installEventFilter(this);
  view->viewport()->installEventFilter(this);
}

bool TaskListController::eventFilter(QObject* watched, QEvent* event) {
  // Only clicks and keys matter; the view is not touched for other events (it also sends them
  // while it is being destroyed, when it is no longer a table view).
  if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::KeyPress) return false;
  if (!view_) return false;
  // A press below the last row clears the selection and the current index, so selectionChanged
  // leads OnCurrentChanged to -1 and the remove controls turn off. The press is consumed, so the
  // view does not act on it itself.
  if (watched == view_->viewport() && event->type() == QEvent::MouseButtonPress) {
    const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
    if (!view_->indexAt(at).isValid()) {
      view_->selectionModel()->clearSelection();
      view_->selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
      view_->setFocus(Qt::MouseFocusReason);
      return true;
    }
  } else if (watched == view_.data() && event->type() == QEvent::KeyPress &&
             static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    // The tool bar's "移除": nothing happens while it is disabled (a run, no selection).
    if (auto* remove = qobject_cast<QAbstractButton*>(Controls.Remove.data()))
      remove->click();
    else
      RemoveRow();
    // Delete is consumed in both cases.
    return true;
  }
  return false;
}

int TaskListController::RowCount() const { return model_->Count(); }

QTableView* TaskListController::View() const { return view_.data(); }

int TaskListController::SelectedRow() const {
  if (!view_ || !view_->selectionModel()) return -1;
  // Of several selected rows, the current one (the one the preview shows).
  const QItemSelectionModel* selection = view_->selectionModel();
  const QModelIndex current = selection->currentIndex();
  // Passing an empty parent index asks about a top-level row, which is every row of this list.
  if (current.isValid() && selection->isRowSelected(current.row(), {})) return current.row();
  const QModelIndexList rows = selection->selectedRows();
  // With no current row among the selection, the first entry of selectedRows is used; -1 when
  // nothing is selected.
  return rows.isEmpty() ? -1 : rows.first().row();
}

std::vector<int> TaskListController::SelectedRows() const {
  std::vector<int> rows;
  if (!view_ || !view_->selectionModel()) return rows;
  for (const QModelIndex& index : view_->selectionModel()->selectedRows())
    rows.push_back(index.row());
  // selectedRows follows the order of selection, so the rows are sorted ascending for callers.
  std::sort(rows.begin(), rows.end());
  return rows;
}

void TaskListController::SelectRow(int row) {
  if (!view_ || row < 0 || row >= RowCount()) return;
  // ClearAndSelect with Rows makes this the only selected row and the current one; the
  // selectionChanged that follows reaches OnCurrentChanged and, unless removingRow_ is set,
  // selectedSourceChanged.
  view_->selectionModel()->setCurrentIndex(
      model_->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view_->scrollTo(model_->index(row, 0));
  view_->setFocus();
}

void TaskListController::OnCurrentChanged(int row) {
  if (row < 0 || row >= RowCount()) {
    // During a run the controls stay as SetRunning left them; only the signal is sent.
    if (!running_) {
      SetEnabled(Controls.Remove, false);
      SetActive(Controls.ListRemove, false);
    }
    // While rows are rearranged the selection passes through rows that are going away, so the
    // source signal is held back.
    if (!removingRow_) emit selectedSourceChanged(QString());
    return;
  }
  if (!running_) {
    SetEnabled(Controls.Remove, true);
    SetActive(Controls.ListRemove, true);
  }
  if (!removingRow_) emit selectedSourceChanged(model_->At(row).Source);
}

// --- controls ---------------------------------------------------------------------------------

void TaskListController::SetEnabled(QObject* control, bool enabled) {
  // The generic "enabled" property works for any QObject with one, a widget or an action; a null
  // control is ignored.
  if (control) control->setProperty("enabled", enabled);
}

void TaskListController::SetActive(QObject* control, bool active) {
  // "inert" is the inverse of active. Active reads it back; a control with no "inert" property
  // counts as active, because an invalid property converts to false.
  if (control) control->setProperty("inert", !active);
}

bool TaskListController::Active(QObject* control) {
  return control && !control->property("inert").toBool();
}

// Derived from the row count and the selection. For example, three rows and none selected: Add,
// Clear and Start enabled, Remove disabled, Up, Down and list clear active, list remove inactive.
void TaskListController::ApplyIdleState() {
  const bool rows = RowCount() > 0;
  SetEnabled(Controls.Add, true);
  SetEnabled(Controls.Remove, rows && SelectedRow() >= 0);
  SetEnabled(Controls.Clear, rows);
  SetEnabled(Controls.Start, rows);
  SetEnabled(Controls.Pause, false);
  SetEnabled(Controls.Stop, false);
  for (QObject* c : {Controls.Browse.data(), Controls.ExistingFiles.data(),
                     Controls.SimultaneousFiles.data(), Controls.CpuUse.data()})
    SetEnabled(c, true);
  SetActive(Controls.Up, rows);
  SetActive(Controls.Down, rows);
  SetActive(Controls.ListClear, rows);
  SetActive(Controls.ListRemove, rows && SelectedRow() >= 0);
}

// Called with true before a run and false after it; false restores the idle state from the current
// rows.
void TaskListController::SetRunning(bool running) {
  running_ = running;
  if (!running) {
    ApplyIdleState();
    return;
  }
  for (QObject* c : {Controls.Add.data(), Controls.Remove.data(), Controls.Clear.data(),
                     Controls.Start.data(), Controls.Browse.data(), Controls.ExistingFiles.data(),
                     Controls.SimultaneousFiles.data(), Controls.CpuUse.data()})
    SetEnabled(c, false);
  for (QObject* c : {Controls.Up.data(), Controls.Down.data(), Controls.ListClear.data(),
                     Controls.ListRemove.data()})
    SetActive(c, false);
}

void TaskListController::ListButtonUp() {
  // Each list button acts when its control is active or when no such control is attached at all.
  if (Active(Controls.Up) || !Controls.Up) MoveRowUp();
}
void TaskListController::ListButtonDown() {
  if (Active(Controls.Down) || !Controls.Down) MoveRowDown();
}
void TaskListController::ListButtonRemove() {
  if (Active(Controls.ListRemove) || !Controls.ListRemove) RemoveRow();
}
void TaskListController::ListButtonClear() {
  if (Active(Controls.ListClear) || !Controls.ListClear) ClearList();
}

// --- log --------------------------------------------------------------------------------------

void TaskListController::LogLine(const QString& line) {
  // Log is optional; lines are dropped while it is unset.
  if (Log) Log(line);
}

// The message is written between two empty log lines.
void TaskListController::Framed(const QString& message) {
  LogLine(QString());
  LogLine(message);
  LogLine(QString());
}

// --- adding -----------------------------------------------------------------------------------

QString TaskListController::Folder() const {
  // Surrounding blanks and trailing slashes are removed, but a lone "/" is kept: " /data/out// "
  // gives "/data/out".
  QString folder = OutputFolder ? OutputFolder().trimmed() : QString();
  while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
  return folder;
}

formats::ExistingFileChoice TaskListController::Choice() const {
  // AutoRename applies when no ExistingFiles callback is set.
  return ExistingFiles ? ExistingFiles() : formats::ExistingFileChoice::AutoRename;
}

bool TaskListController::CheckOutputFolder() {
  const QString folder = Folder();
  if (folder.isEmpty()) {
    dialogs_.Inform(dialogParent_, kHint, QStringLiteral("请先选择输出文件存放目录！"));
    return false;
  }
  const std::string path = folder.toStdString();
  // A missing folder is created; only when creation fails is the add refused.
  if (!platform::WideDirectoryExists(path) && !platform::WideForceDirectories(path)) {
    dialogs_.Inform(dialogParent_, kHint,
                    QStringLiteral("无法创建输出文件存放目录：") + folder +
                        QStringLiteral("\n请选择另一个目录。"));
    return false;
  }
  return true;
}

bool TaskListController::EnsureLibraries() {
  // Libraries are loaded once; later calls return here.
  if (component_.AVLibLoaded()) return true;
  if (component_.LoadAVLib(LibraryFolder.toStdString())) return true;
  // The reason is taken from the component and shown both in the log and in the warning.
  const QString reason = QString::fromStdString(component_.LastErrMsg());
  LogLine(reason);
  dialogs_.Inform(dialogParent_, kHint, QStringLiteral("无法装入媒体库：") + reason,
                  ui::MessageIcon::Warning);
  return false;
}

bool TaskListController::PrepareAdd(formats::AddKind kind) {
  (void)kind;
  if (running_) return false;
  // The pending task is reset first, so each add starts from clean settings even when the folder
  // or library check then refuses it.
  formats::ResetPendingTask(pending_);
  if (!CheckOutputFolder()) return false;
  return EnsureLibraries();
}

QString TaskListController::TargetFormat(const std::string& outputName) const {
  return Upper(platform::ExtractFileExtW(outputName));
}

// The sink chain is FolderMakingSink, then CheckOnlySink, then ComponentAddSink, then the
// component. ownSlot is -1 for a new file and the row number for a re-check, so a row may keep its
// own output name. task receives the component task the check created, so the caller can remove
// it.
formats::AddedFile TaskListController::AddWithSheet(const std::string& file, formats::AddKind kind,
                                                    const std::string& subfolder, int ownSlot,
                                                    int* task) {
  formats::AddFileRequest request;
  request.Source = file;
  request.Kind = kind;
  request.OutputFolder = Folder().toStdString();
  if (!subfolder.empty())
    request.OutputFolder = platform::IncludeTrailingBackslashW(request.OutputFolder) + subfolder;
  request.Choice = Choice();
  request.Claimed = [this, ownSlot](const std::string& name) {
    // Called during AddFile and reads slots_ as they are at that moment, so every other row's name
    // counts as taken.
    return NameTaken(slots_, RowCount(), name, ownSlot);
  };
  // request keeps only a pointer to sources, which lives until the end of this function, after
  // AddFile returns.
  const std::vector<std::string> sources = SlotSources(slots_, RowCount());
  request.OtherSources = &sources;
  formats::ComponentAddSink componentSink(component_);
  CheckOnlySink checkOnly(componentSink);
  formats::FolderMakingSink sink(checkOnly);
  formats::AddedFile added = formats::AddFile(pending_, request, component_.Probe(), sink);
  if (task) *task = componentSink.Task;
  return added;
}

TaskListController::Outcome TaskListController::AddFile(const std::string& file,
                                                        formats::AddKind kind, QString* reason,
                                                        const std::string& subfolder) {
  const int slot = FreeSlot(slots_);
  // A negative slot means all kSlotCount slots are in use; StopBatch makes AddBatch refuse the
  // remaining files with this same reason.
  if (slot < 0) {
    *reason = QStringLiteral("列表已满 (最多 %1 项，请先清空列表)").arg(kSlotCount);
    return Outcome::StopBatch;
  }
  const formats::AddedFile added = AddWithSheet(file, kind, subfolder, -1, nullptr);
  if (!added) {
    const QString detail = QString::fromStdString(added.Detail);
    // The log line depends on the kind of refusal; other kinds write nothing to the log.
    switch (added.Refusal) {
      case formats::AddRefusal::NotMedia:
        Framed(QStringLiteral("***文件打开失败 ") + detail);
        break;
      case formats::AddRefusal::OpenFailed:
        Framed(QStringLiteral("***打开文件失败: ") + detail);
        break;
      case formats::AddRefusal::OutputRefused:
        Framed(QStringLiteral("***不能进行正常转换: ") + detail);
        break;
      default:
        break;
    }
    // The window names the problem and the file; the library's own words are in the log.
    *reason = added.Refusal == formats::AddRefusal::NotMedia
                  ? kNotMedia
                  : QString::fromStdString(formats::AddRefusalText(added));
    return Outcome::Refused;
  }

  // The model row and the slot are written only after a successful check, so a refused file leaves
  // both untouched.
  ui::TaskListModel::Row row;
  row.Source = QString::fromStdString(file);
  row.SourceFormat = Upper(platform::ExtractFileExtW(file));
  row.TargetFormat = TargetFormat(added.Name);
  row.State = ui::RowState::Ready;
  row.Output = QString::fromStdString(added.Name);
  model_->AppendRow(row);
  queue::TaskSlot& s = slots_[static_cast<size_t>(slot)];
  s.Input = added.Input;
  s.Output = added.Output;
  s.State = queue::SlotState::Full;
  // UnnumberedName is kept for queue::RunOutputName at the run's start; Subfolder lets
  // ChangeRowFormat check again into the same mirrored folder.
  s.UnnumberedName = added.UnnumberedName;
  s.Subfolder = subfolder;
  Framed(QStringLiteral("装入成功."));
  // The first added row turns on Clear and Start.
  ApplyIdleState();
  return Outcome::Added;
}

// Returns an empty string when the file can be converted, otherwise the reason. Checks run in this
// order: folder, existence, special file, open, size, probe. Duration is filled only when positive
// and aspect only when a video stream exists; detail only when the file is not media.
// pending_.SourceFile is set because BuildInputOptions reads it.
QString TaskListController::CheckReadable(const QString& file, std::optional<int64_t>* duration,
                                          std::optional<double>* aspect, QString* detail) {
  const QFileInfo info(file);
  if (info.isDir()) return QStringLiteral("这是一个文件夹，不是文件");
  if (!info.exists()) return QStringLiteral("文件不存在");
  // A pipe or a device would keep the open below waiting.
  if (const std::string why = NotAFileReason(file.toStdString()); !why.empty())
    return QString::fromStdString(why);
  QFile reader(file);
  if (!reader.open(QIODevice::ReadOnly)) {
    Framed(QStringLiteral("***文件打开失败 ") + reader.errorString());
    return QStringLiteral("无法读取该文件");
  }
  // An empty file is refused without probing.
  if (reader.size() == 0) return QStringLiteral("文件为空");
  reader.close();
  pending_.SourceFile = file.toStdString();
  const TInputOptions input = formats::BuildInputOptions(pending_);
  TAVProbe& probe = component_.Probe();
  // A container format is forced only when the pending input options name one; otherwise the probe
  // detects it.
  const bool opened = probe.Open(pending_.SourceFile,
                                 input.FileFormat.empty() ? nullptr : input.FileFormat.c_str());
  if (opened && duration) {
    const int64_t d = probe.GetFileStreamInfo().Duration;
    if (d > 0) *duration = d;
  }
  if (opened && aspect && probe.FirstVideoStream() >= 0)
    *aspect = formats::DisplayAspectOf(probe.GetVideoStreamInfo(probe.FirstVideoStream()));
  // The message and the code are taken before Close, so they describe the failed open.
  const QString why = opened ? QString() : QString::fromStdString(probe.LastErrMsg());
  const bool machineFault = !opened && IsMachineFault(probe.LastErrorCode());
  probe.Close();
  if (opened) return {};
  // Too many open files, no memory: the file is not to blame.
  if (machineFault) return QStringLiteral("打开文件失败: ") + why;
  Framed(QStringLiteral("***文件打开失败 ") + why);
  if (detail) *detail = why;
  return kNotMedia;
}

// Order: checks, file dialog, readability, format choice, add, then selecting the new row and
// saving. A cancelled dialog or a file that no longer exists ends it silently.
void TaskListController::AddOneFile() {
  if (!PrepareAdd(formats::AddKind::SingleFile)) return;
  const QString file =
      dialogs_.ChooseFile(dialogParent_, QStringLiteral("打开"), OpenDialogFilter());
  if (file.isEmpty() || !platform::WideFileExists(file.toStdString())) return;
  // A file that cannot be read is refused before the catalogue and the sheet are shown.
  std::optional<int64_t> duration;
  // Reset so the sheet never shows the aspect of a file checked earlier; CheckReadable fills it
  // for this file.
  sheetAspect_.reset();
  QString detail;
  if (const QString why = CheckReadable(file, &duration, &sheetAspect_, &detail); !why.isEmpty()) {
    dialogs_.InformWithDetail(dialogParent_, kHint, RefusalMessage(why, file), detail);
    return;
  }
  pending_.SourceFile = file.toStdString();
  // Without a ChooseFormat callback, or when it returns false, nothing is added.
  if (!ChooseFormat || !ChooseFormat(formats::AddKind::SingleFile, duration)) return;
  QString reason;
  if (AddFile(file.toStdString(), formats::AddKind::SingleFile, &reason) != Outcome::Added) {
    dialogs_.Inform(dialogParent_, kHint, RefusalMessage(reason, file));
    return;
  }
  // AppendRow puts the new row last.
  const int row = RowCount() - 1;
  SelectRow(row);
  SaveList();
}

// For example, reason "文件为空" and file "/a/x.bin" give "文件为空", a line break, then "/a/x.bin";
// kNotMedia is joined to "/a/x.bin" without a break.
QString TaskListController::RefusalMessage(const QString& reason, const QString& file) {
  // "无法识别的音频或视频文件！" is followed by the file at once; other reasons by a line break.
  return reason == kNotMedia ? reason + file : reason + QStringLiteral("\n") + file;
}

void TaskListController::AddSeveralFiles() {
  if (running_) return;
  if (!PrepareAdd(formats::AddKind::SeveralFiles)) return;
  const QStringList files =
      dialogs_.ChooseFiles(dialogParent_, QStringLiteral("打开"), OpenDialogFilter());
  if (files.isEmpty()) return;
  AddBatch(files);
}

// Folders and files are told apart first. Each folder is added as its own tree with its own checks
// and format choice, then the loose files as one batch; a failed PrepareAdd stops everything after
// it.
void TaskListController::AddFiles(const QStringList& chosen) {
  if (running_ || chosen.isEmpty()) return;
  QStringList folders, files;
  for (const QString& path : chosen) (QFileInfo(path).isDir() ? folders : files) << path;
  for (const QString& folder : folders) {
    if (!PrepareAdd(formats::AddKind::SeveralFiles)) return;
    AddFolderTree(QDir::cleanPath(folder));
  }
  if (files.isEmpty() || !PrepareAdd(formats::AddKind::SeveralFiles)) return;
  AddBatch(files);
}

// root is non-empty only for a folder tree, and then each output goes under the file's mirrored
// subfolder; leftOut counts the folder's files that did not fit in the list.
void TaskListController::AddBatch(const QStringList& chosen, const QString& root, int leftOut) {
  // Files that cannot be read are set aside before the catalogue opens; the others go on.
  QStringList refused;
  QStringList files;
  sheetAspect_.reset();
  for (const QString& file : chosen) {
    std::optional<double> aspect;
    if (const QString why = CheckReadable(file, nullptr, &aspect); !why.isEmpty()) {
      refused << file + QStringLiteral("\n    ") + why;
    } else {
      // The sheet takes its aspect from the first readable file only.
      if (files.isEmpty()) sheetAspect_ = aspect;
      files << file;
    }
  }
  const auto tellRefused = [&] {
    QString text;
    if (!refused.isEmpty())
      text = QStringLiteral("以下 %1 个文件没有加入列表：\n").arg(refused.size()) +
             refused.join(QLatin1Char('\n'));
    if (leftOut > 0)
      text += (text.isEmpty() ? QString() : QStringLiteral("\n\n")) +
              QStringLiteral("列表已满，文件夹中还有 %1 个文件没有加入列表。").arg(leftOut);
    if (!text.isEmpty()) dialogs_.Inform(dialogParent_, kHint, text);
  };
  // When every file is refused, the catalogue is never shown; only the report is.
  if (files.isEmpty()) return tellRefused();
  // The sheet shows the first chosen file (its source box and "预览视频").
  pending_.SourceFile = files.first().toStdString();
  // Cancelling the format choice ends the batch here, with nothing added.
  if (!ChooseFormat || !ChooseFormat(formats::AddKind::SeveralFiles, std::nullopt)) return;
  // In the order given; a file that cannot be added is reported and the batch goes on with the
  // others.
  const bool folder = !root.isEmpty();
  for (int i = 0; i < files.size(); ++i) {
    const std::string file = files[i].toStdString();
    QString reason;
    const Outcome outcome =
        AddFile(file, formats::AddKind::SeveralFiles, &reason,
                folder ? formats::MirroredSubfolder(root.toStdString(), file) : std::string());
    if (outcome == Outcome::Added) continue;
    refused << files[i] + QStringLiteral("\n    ") + reason;
    // For example, five files with room for two: the third gets the "列表已满" reason and files four
    // and five are refused with the same text without being tried.
    if (outcome == Outcome::StopBatch) {
      for (int j = i + 1; j < files.size(); ++j)
        refused << files[j] + QStringLiteral("\n    ") + reason;
      break;
    }
  }
  // The last row is selected even when this batch added none.
  if (RowCount() > 0) SelectRow(RowCount() - 1);
  SaveList();
  tellRefused();
}

void TaskListController::AddFolder() {
  if (running_) return;
  if (!PrepareAdd(formats::AddKind::SeveralFiles)) return;
  // The browser starts where the open dialogs would (the folder of the files added last, or the
  // folder added last, also from an earlier run); the folder chosen is their next start.
  const QString start =
      QFileInfo(dialogs_.OpenFolder).isDir() ? dialogs_.OpenFolder : QDir::homePath();
  // dialogs_.OpenFolder is used only when it still names a folder; otherwise the browser starts in
  // the home folder.
  const QString root = dialogs_.ChooseFolder(dialogParent_, QStringLiteral("添加文件夹"), start);
  if (root.isEmpty()) return;
  dialogs_.RememberFolder(root);
  AddFolderTree(root);
}

// Unreadable subfolders are logged and do not stop the search. With no files found, the search's
// own error, when set, replaces the generic message.
void TaskListController::AddFolderTree(const QString& root) {
  const formats::FolderFiles found =
      formats::FindMediaFiles(root.toStdString(), formats::SupportedFilePatterns());
  for (const std::string& problem : found.Unreadable)
    Framed(QStringLiteral("***无法读取文件夹 ") + QString::fromStdString(problem));
  if (found.Files.empty()) {
    dialogs_.Inform(
        dialogParent_, kHint,
        (found.Error.empty() ? QStringLiteral("文件夹中没有可以转换的视频或音频文件：\n") + root
                             : QString::fromStdString(found.Error)));
    return;
  }
  const int free = FreeSlotCount(slots_);
  if (free == 0) {
    dialogs_.Inform(dialogParent_, kHint,
                    QStringLiteral("列表已满 (最多 %1 项，请先清空列表)").arg(kSlotCount));
    return;
  }
  QStringList files;
  // Files are taken in the order found, up to the free slot count. For example, 12 found and 5
  // free: the first 5 go to AddBatch and leftOut is 7.
  for (size_t i = 0; i < found.Files.size() && files.size() < free; ++i)
    files << QString::fromStdString(found.Files[i]);
  AddBatch(files, root, static_cast<int>(found.Files.size()) - files.size());
}

// --- removing, clearing, moving -----------------------------------------------------------------

void TaskListController::RemoveRow() {
  if (running_) return;
  const int k = SelectedRow();
  if (k < 0) {
    dialogs_.Inform(dialogParent_, kHint, QStringLiteral("请先选择您需要删除的项目！"));
    return;
  }
  // The empty source goes out before the row disappears, so receivers drop the source they show
  // while it is still listed.
  removingRow_ = true;
  emit selectedSourceChanged(QString());
  // The component task is removed only for a Ready row and only when the component holds at least
  // one task per row and task k exists; otherwise its tasks are left as they are.
  if (model_->At(k).State == ui::RowState::Ready && component_.TaskCount() >= RowCount() &&
      k < component_.TaskCount())
    component_.RemoveTask(k);
  model_->RemoveRow(k);
  // Keeps the slots in step with the remaining rows, which move up by one.
  RemoveSlot(slots_, k);
  if (view_) view_->selectionModel()->clearSelection();
  removingRow_ = false;
  ApplyIdleState();
  // The selection was cleared, so the remove controls are off whatever ApplyIdleState derived.
  SetEnabled(Controls.Remove, false);
  SetActive(Controls.ListRemove, false);
  // Sent after the model and slots changed, so receivers see the new row count.
  emit rowRemoved(k);
  emit selectedSourceChanged(QString());
  SaveList();
}

void TaskListController::ClearList() {
  if (running_) return;
  formats::ResetPendingTask(pending_);
  // Pending settings, component tasks, model rows and every slot are emptied together.
  component_.ClearTasks();
  // The reset's selection signals are held back; one empty source is sent at the end.
  removingRow_ = true;
  model_->Clear();
  removingRow_ = false;
  for (queue::TaskSlot& s : slots_) s = queue::TaskSlot{};
  ApplyIdleState();
  emit listCleared();
  emit selectedSourceChanged(QString());
  SaveList();
}

void TaskListController::MoveRowUp() {
  if (running_) return;
  const int k = SelectedRow();
  // Row 0, or no selection, cannot move up.
  if (k <= 0) return;
  // The moved row stays selected and its source does not change, so the source signal is held
  // back.
  removingRow_ = true;
  model_->SwapRows(k, k - 1);
  // Model row and slot swap together, so each row keeps its settings.
  std::swap(slots_[static_cast<size_t>(k)], slots_[static_cast<size_t>(k - 1)]);
  SelectRow(k - 1);
  removingRow_ = false;
  SaveList();
}

void TaskListController::MoveRowDown() {
  if (running_) return;
  const int k = SelectedRow();
  // The last row, or no selection, cannot move down.
  if (k < 0 || k >= RowCount() - 1) return;
  removingRow_ = true;
  model_->SwapRows(k, k + 1);
  std::swap(slots_[static_cast<size_t>(k)], slots_[static_cast<size_t>(k + 1)]);
  SelectRow(k + 1);
  removingRow_ = false;
  SaveList();
}

// --- rebuilding --------------------------------------------------------------------------------

bool TaskListController::RebuildTasks(QString* problems) {
  QStringList bad;
  const std::string folder = Folder().toStdString();
  // The result of creating the folder is not checked here.
  if (!platform::WideDirectoryExists(folder)) platform::WideForceDirectories(folder);
  component_.ClearTasks();
  const bool rename = Choice() == formats::ExistingFileChoice::AutoRename;
  std::unordered_set<std::string> names;
  // A source of the list is never an output either: the folder may have changed since the add.
  const formats::TSourceFiles sources(SlotSources(slots_, RowCount()));
  // A name is taken when an earlier row of this rebuild chose it or when it names any source of
  // the list.
  const auto takenByEarlier = [&](const std::string& name) {
    return names.count(name) > 0 || sources.Contains(name);
  };
  runOutputs_.clear();
  runRows_.clear();
  for (int i = 0; i < RowCount(); ++i) {
    // Finished rows get no task, so task and row numbers can differ: rows 0 Finished, 1 and 2
    // Ready give runRows_ {1, 2}, and task 0 is row 1.
    if (!ConvertsAtStart(model_->At(i).State)) continue;
    queue::TaskSlot& slot = slots_[static_cast<size_t>(i)];
    const QString source = QString::fromStdString(slot.Input.FileName);
    // A row whose slot is not Full has no settings to convert with.
    if (slot.State != queue::SlotState::Full) {
      bad << source + QStringLiteral("\n    ") + QStringLiteral("列表已损坏");
      continue;
    }
    if (!platform::WideFileExists(slot.Input.FileName)) {
      bad << source + QStringLiteral("\n    ") + QStringLiteral("文件不存在");
      continue;
    }
    // The current folder applies; only a "(New_N)" this row's add appended is chosen afresh,
    // and no two rows get one name.
    const std::string name = queue::RunOutputName(slot, folder, rename, takenByEarlier);
    names.insert(name);
    runOutputs_.push_back(name);
    model_->SetOutput(i, QString::fromStdString(name));
    runRows_.push_back(i);
    // The file is opened on the component's set-up thread a few files ahead of the conversions,
    // not all before the first: the run starts at once and the window stays responsive. The add
    // checked the file and its settings; one that no longer opens fails its row in the run.
    const int task = component_.AddTaskLater([input = slot.Input, output = slot.Output, name](
                                                 TTaskSetup& setup, std::string& error) {
      formats::SetupAddSink setupSink(setup);
      formats::FolderMakingSink sink(setupSink);
      return sink.OpenInput(input.FileName, input, error) && sink.AddOutput(name, output, error);
    });
    if (task < 0)
      bad << source + QStringLiteral("\n    ") + QString::fromStdString(component_.LastErrMsg());
  }
  // All rows must have been queued without problems and the component's task count must equal
  // RunTaskCount.
  if (bad.isEmpty() && component_.TaskCount() == RunTaskCount()) return true;
  component_.ClearTasks();
  runOutputs_.clear();
  runRows_.clear();
  if (problems) *problems = bad.join(QLatin1Char('\n'));
  return false;
}

// Only Finished rows are skipped; ReconvertRow sets a Finished row back to Ready to include it
// again.
bool TaskListController::ConvertsAtStart(ui::RowState state) {
  return state != ui::RowState::Finished;
}

int TaskListController::RowOfTask(int task) const {
  // -1 for a task outside the current run's range.
  return task >= 0 && task < RunTaskCount() ? runRows_[static_cast<size_t>(task)] : -1;
}

int TaskListController::TaskOfRow(int row) const {
  // Linear search over the run's rows; -1 when the row has no task in this run.
  const auto it = std::find(runRows_.begin(), runRows_.end(), row);
  return it == runRows_.end() ? -1 : static_cast<int>(it - runRows_.begin());
}

// The rows are sorted, duplicates and out-of-range rows dropped: {3, 1, 3, 9} with five rows gives
// {1, 3}. Nothing happens during a run or with no rows left. Returns how many rows took the new
// format.
int TaskListController::ChangeFormat(std::vector<int> rows) {
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  rows.erase(std::remove_if(rows.begin(), rows.end(),
                            [this](int row) { return row < 0 || row >= RowCount(); }),
             rows.end());
  if (running_ || rows.empty()) return 0;
  // One row is changed like a single-file add, several like a batch.
  const formats::AddKind kind =
      rows.size() == 1 ? formats::AddKind::SingleFile : formats::AddKind::SeveralFiles;
  if (!PrepareAdd(kind)) return 0;
  // The catalogue and the sheet show the first row's source, as an add of it would.
  const QString first = model_->At(rows.front()).Source;
  std::optional<int64_t> duration;
  sheetAspect_.reset();
  QString detail;
  if (const QString why = CheckReadable(first, &duration, &sheetAspect_, &detail); !why.isEmpty()) {
    dialogs_.InformWithDetail(dialogParent_, kHint, RefusalMessage(why, first), detail);
    return 0;
  }
  pending_.SourceFile = first.toStdString();
  // A duration goes to the format choice only for a single row.
  if (!ChooseFormat ||
      !ChooseFormat(kind, kind == formats::AddKind::SingleFile ? duration : std::nullopt))
    return 0;
  QStringList refused;
  int changed = 0;
  for (const int row : rows) {
    QString reason;
    if (ChangeRowFormat(row, kind, &reason))
      ++changed;
    else
      refused << model_->At(row).Source + QStringLiteral("\n    ") + reason;
  }
  SaveList();
  if (!refused.isEmpty())
    dialogs_.Inform(dialogParent_, kHint,
                    QStringLiteral("以下 %1 个文件没有更改输出格式：\n").arg(refused.size()) +
                        refused.join(QLatin1Char('\n')));
  return changed;
}

// Re-checks the row's source with the current sheet settings and its own subfolder; only when the
// check passes are the slot and the row's columns replaced.
bool TaskListController::ChangeRowFormat(int row, formats::AddKind kind, QString* reason) {
  const std::string source = model_->At(row).Source.toStdString();
  // Its own name is free for it; the other rows' names are not.
  int task = -1;
  const formats::AddedFile added =
      AddWithSheet(source, kind, slots_[static_cast<size_t>(row)].Subfolder, row, &task);
  // Checked only: the tasks of a run are built at its start.
  if (task >= 0) component_.RemoveTask(task);
  if (!added) {
    *reason = added.Refusal == formats::AddRefusal::NotMedia
                  ? kNotMedia
                  : QString::fromStdString(formats::AddRefusalText(added));
    return false;
  }
  queue::TaskSlot& slot = slots_[static_cast<size_t>(row)];
  slot.Input = added.Input;
  slot.Output = added.Output;
  slot.UnnumberedName = added.UnnumberedName;
  model_->SetTargetFormat(row, TargetFormat(added.Name));
  model_->SetOutput(row, QString::fromStdString(added.Name));
  // The row waits again like a new one: Ready, progress -1, time "0", as ReconvertRow does.
  model_->SetState(row, ui::RowState::Ready);
  model_->SetProgress(row, -1);
  model_->SetTime(row, QStringLiteral("0"));
  Framed(QStringLiteral("更改输出格式: ") + model_->At(row).Source + QStringLiteral(" -> ") +
         model_->At(row).Output);
  return true;
}

// Only a Finished row, and only outside a run, can be set back to Ready.
bool TaskListController::ReconvertRow(int row) {
  if (running_ || row < 0 || row >= RowCount() || model_->At(row).State != ui::RowState::Finished)
    return false;
  model_->SetState(row, ui::RowState::Ready);
  model_->SetProgress(row, -1);
  model_->SetTime(row, QStringLiteral("0"));
  SaveList();
  return true;
}

// --- keeping the list ----------------------------------------------------------------------------

bool TaskListController::SaveList(QString* error) const {
  if (ListFile.isEmpty()) return true;
  // Until RestoreList has run, an existing list file is left alone, so an unread list is not
  // overwritten; once the file is gone, or after RestoreList, every save writes it.
  if (!listOwned_ && QFile::exists(ListFile)) return true;  // not read yet: kept as it is
  listOwned_ = true;
  // An empty list leaves no file behind.
  if (RowCount() == 0) return !QFile::exists(ListFile) || QFile::remove(ListFile);
  std::vector<StoredRow> rows;
  for (int i = 0; i < RowCount(); ++i) {
    StoredRow stored{model_->At(i), slots_[static_cast<size_t>(i)]};
    // A run in progress is not kept: the row comes back waiting.
    if (stored.Row.State == ui::RowState::Converting || stored.Row.State == ui::RowState::Paused) {
      stored.Row.State = ui::RowState::Ready;
      stored.Row.Progress = -1;
    }
    rows.push_back(std::move(stored));
  }
  QSaveFile file(ListFile);
  // QSaveFile writes to a temporary file and replaces the list only on commit, so a failed write
  // leaves the earlier list in place.
  if (!file.open(QIODevice::WriteOnly) || file.write(EncodeList(rows)) < 0 || !file.commit()) {
    if (error) *error = file.errorString();
    return false;
  }
  return true;
}

void TaskListController::RestoreList() {
  // Set first, so saves after this call write the file even when the restore fails.
  listOwned_ = true;
  if (ListFile.isEmpty() || !QFile::exists(ListFile)) return;
  QFile file(ListFile);
  QString why;
  std::optional<std::vector<StoredRow>> rows;
  if (!file.open(QIODevice::ReadOnly))
    why = file.errorString();
  else
    rows = DecodeList(file.read(64 * 1024 * 1024), &why);
  file.close();
  if (!rows) {
    // Set the file aside (never overwrite an earlier copy) and start with an empty list.
    QString aside = ListFile + QStringLiteral(".bad");
    // For example, with ".bad" and ".bad1" present, the file becomes ".bad2".
    for (int n = 1; QFile::exists(aside); ++n) aside = ListFile + QStringLiteral(".bad%1").arg(n);
    QFile::rename(ListFile, aside);
    dialogs_.Inform(dialogParent_, kHint,
                    QStringLiteral("无法恢复上次的转换列表：") + why +
                        QStringLiteral("\n该文件已另存为 ") + aside,
                    ui::MessageIcon::Warning);
    return;
  }
  // The model is rebuilt with selection signals held back.
  removingRow_ = true;
  model_->Clear();
  for (queue::TaskSlot& s : slots_) s = queue::TaskSlot{};
  for (size_t i = 0; i < rows->size(); ++i) {
    ui::TaskListModel::Row row = (*rows)[i].Row;
    // The Output column is taken from the slot's output options, not from the stored row.
    row.Output = QString::fromStdString((*rows)[i].Slot.Output.FileName);
    model_->AppendRow(row);
    slots_[i] = (*rows)[i].Slot;
  }
  removingRow_ = false;
  ApplyIdleState();
}

}  // namespace app
