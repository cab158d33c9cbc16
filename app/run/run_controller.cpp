/*
 * Drives one conversion run of the list through the component. Start rebuilds the tasks, resets
 * their rows and the weighting vectors, and starts up to the chosen number of files at once.
 * Progress reports update the rows and the status bar directly. Terminate reports may come from
 * another thread, so they are posted to the main thread tagged with the run's generation. EndOfRun
 * settles the run once the component is done; it defers while Stop waits or its question is open,
 * then saves the list, announces the summary and runs the after-list action. generation_ rises at
 * each start, end and shutdown, so reports from an older run are dropped.
 */
#include "app/run/run_controller.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMenu>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "app/help/url_opener.h"
#include "app/list/task_list_controller.h"
#include "app/run/power_off.h"
#include "app/run/run_status_widget.h"
#include "component/zivavuzov.h"
#include "platform/main_thread.h"
#include "queue/row_state.h"
#include "ui/dialog_service.h"
#include "ui/task_list_model.h"

namespace app {
namespace {
const QString kHint = QStringLiteral("提示");
const QString kTitle = QStringLiteral("青梭VODerave");
}  // namespace

void SendDesktopNotification(const QString& text, const QDBusConnection& bus) {
  if (!bus.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"),
      QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  // Notify's arguments in order: application name, replaces-id 0 for a new notification, icon
  // name, summary, body, no actions, no hints, and −1 so the server chooses the timeout.
  call << kTitle << 0u << QStringLiteral("voderave") << kTitle << text << QStringList()
       << QVariantMap() << -1;
  bus.send(call);
}

RunController::RunController(TZIvavuZOV& component, TaskListController& list,
                             ui::DialogService& dialogs, QWidget* dialogParent, QObject* parent)
    : QObject(parent),
      PowerOffService(std::make_unique<LogindPowerOff>()),
      component_(component),
      list_(list),
      dialogs_(dialogs),
      dialogParent_(dialogParent) {
  // These are public hooks that an owner may replace; only their defaults are set here.
  Notify = [](const QString& text) {
    SendDesktopNotification(text, QDBusConnection::sessionBus());
  };
  OpenFolder = [this](const QString& folder) {
    OpenExternalOrSay(QUrl::fromLocalFile(folder), dialogs_, dialogParent_);
  };
  // A file and a folder open the same way, as a local URL handed to the desktop.
  OpenFile = OpenFolder;
  // The handlers hold a QPointer instead of this, so an event that arrives after the controller is
  // destroyed finds it null and does nothing.
  QPointer<RunController> self(this);
  component_.OnProgress = [self](TZIvavuZOV*, PProgressInfo info) {
    // Delivered on the main thread; the record lives only during the call.
    if (self && info) self->OnProgress(*info);
  };
  // The counter's address is captured so the delivery thread can read the current generation
  // without going through the QObject; being atomic, it can be read there while the main thread
  // changes it.
  std::atomic<int>* generation = &generation_;
  component_.OnTerminate = [self, generation](TZIvavuZOV*, const TTerminateInfo& info) {
    // May arrive on a delivery thread: the work is done on the main thread, by the run it
    // belongs to. The handler is detached before this controller goes.
    const TTerminateInfo copy = info;
    // The generation is read when the report is sent, not when it is handled, so a run that ends
    // or restarts before the posted call runs rejects it in OnTaskEnded.
    const int sent = generation->load();
    platform::PostToMainThread([self, copy, sent] {
      if (self) self->OnTaskEnded(copy, sent);
    });
  };
}

RunController::~RunController() { Shutdown(); }

// Runs once: the component may be gone by the time this controller is destroyed.
void RunController::Shutdown(bool detach) {
  // The flag makes a second call return at once, so the destructor's call never touches the
  // component again after an earlier Shutdown.
  if (shutDown_) return;
  shutDown_ = true;
  // Raising the generation makes every terminate report already queued for the main thread fail
  // OnTaskEnded's check.
  ++generation_;
  // Without detach only the events are silenced: the handlers stay attached and the component
  // keeps running.
  if (!detach) return;
  component_.OnProgress = nullptr;
  component_.OnTerminate = nullptr;
  if (component_.Working() && !component_.AllDone()) component_.Stop(true);
}

void RunController::LogLine(const QString& line) {
  if (Log) Log(line);
}

void RunController::Framed(const QString& message) {
  LogLine(QString());
  LogLine(message);
  LogLine(QString());
}

QString RunController::Folder() const {
  // Without an OutputFolder provider the folder is empty, which OpenOutputFolder treats as nothing
  // to open.
  return list_.OutputFolder ? list_.OutputFolder().trimmed() : QString();
}

void RunController::SetState(State state) {
  state_ = state;
  const ListControls& c = list_.Controls;
  // Controls are switched through the "enabled" property, so any QObject will do, and a control
  // that is not set (null) is skipped.
  auto enable = [](QObject* o, bool on) {
    if (o) o->setProperty("enabled", on);
  };
  switch (state) {
    case State::Idle:
      // Idle touches no run button here; only SetRunning(false) is called.
      list_.SetRunning(false);
      break;
    case State::Running:
      list_.SetRunning(true);
      enable(c.Start, false);
      enable(c.Pause, true);
      enable(c.Stop, true);
      break;
    case State::Paused:
      list_.SetRunning(true);
      enable(c.Start, true);
      enable(c.Pause, false);
      enable(c.Stop, true);
      break;
    // While stopping, all three buttons are off, so nothing can be pressed while the component's
    // Stop is waiting.
    case State::Stopping:
      list_.SetRunning(true);
      enable(c.Start, false);
      enable(c.Pause, false);
      enable(c.Stop, false);
      break;
  }
}

// --- start, pause, resume, stop ------------------------------------------------------------------

void RunController::StartOrResume() {
  // In Running or Stopping the press does nothing.
  if (state_ == State::Paused)
    Resume();
  else if (state_ == State::Idle)
    Start();
}

void RunController::Start() {
  ui::TaskListModel& model = list_.Model();
  if (model.Count() == 0) return;
  // Short-circuit: the libraries are checked only once the output folder has passed.
  if (!list_.CheckOutputFolder() || !list_.EnsureLibraries()) return;
  bool anyToConvert = false;
  for (int i = 0; i < model.Count(); ++i)
    anyToConvert = anyToConvert || TaskListController::ConvertsAtStart(model.At(i).State);
  if (!anyToConvert) {
    dialogs_.Inform(
        dialogParent_, kHint,
        QStringLiteral("列表中的文件都已转换完成。要再次转换一个文件，请在它上面单击右键，"
                       "选择\"重新转换此文件\"。"));
    return;
  }
  // Cleared before the run so that a stop or a confirmed close from the last run does not cost
  // this run its after-list action.
  stopRequested_ = false;
  QString problems;
  if (!list_.RebuildTasks(&problems)) {
    dialogs_.Inform(
        dialogParent_, kHint,
        QStringLiteral("以下文件无法转换，请从列表中移除或重新添加后再开始：\n") + problems,
        ui::MessageIcon::Warning);
    return;
  }
  // A row's time and progress start again with its job; finished rows keep theirs.
  const int tasks = list_.RunTaskCount();
  // Tasks are numbered 0 … tasks − 1 and RowOfTask maps each to its row; rows without a task in
  // this run are left as they are.
  for (int task = 0; task < tasks; ++task) {
    const int row = list_.RowOfTask(task);
    model.SetProgress(row, 0);
    model.SetTime(row, QStringLiteral("0"));
    model.SetState(row, ui::RowState::Ready);
  }
  // The clamped choice is cast straight to the component's thread priority, so the CPU items'
  // order is the priority order. Without a provider it is 2, "CPU占用一般".
  const int cpu = CpuUse ? std::clamp(CpuUse(), 0, 3) : 2;
  component_.ThreadPriority = static_cast<TThreadPriority>(cpu);
  // A new generation before the component starts, so late reports from a previous run are dropped.
  ++generation_;
  rowsStopped_.clear();
  failures_.clear();
  fractions_.assign(static_cast<size_t>(tasks), 0.0);
  lengths_.assign(fractions_.size(), 0.0);
  bytes_.assign(fractions_.size(), 0.0);
  // Each task's source size in bytes weighs it in the overall progress until its first report
  // gives a media length.
  for (int task = 0; task < tasks; ++task)
    bytes_[static_cast<size_t>(task)] =
        static_cast<double>(QFileInfo(model.At(list_.RowOfTask(task)).Source).size());
  endPending_ = false;
  pausedTotal_ = 0;
  pausedSince_ = -1;
  clock_.start();
  SetState(State::Running);
  // −1 means no time-left estimate yet, the same value UpdateOverall uses before it can estimate.
  if (status_) status_->ShowProgress(0, -1);
  // Clamped to 1 … 10 and then to the task count: four chosen with two tasks starts two.
  const int files = SimultaneousFiles ? std::clamp(SimultaneousFiles(), 1, 10) : 1;
  emit runStarted();
  component_.StartTask(std::min(files, tasks));
}

void RunController::Resume() {
  SetState(State::Running);
  // Paused time is added up so the estimate counts only running time. Paused at 10,000 ms and
  // resumed at 25,000 ms adds 15,000 ms.
  if (pausedSince_ >= 0) pausedTotal_ += clock_.elapsed() - pausedSince_;
  pausedSince_ = -1;
  component_.Resume();
}

void RunController::Pause() {
  if (state_ != State::Running) return;
  SetState(State::Paused);
  pausedSince_ = clock_.elapsed();
  component_.Pause();
  ui::TaskListModel& model = list_.Model();
  // Only rows shown as converting become paused; finished, failed and ready rows keep their state.
  for (int i = 0; i < model.Count(); ++i)
    if (model.At(i).State == ui::RowState::Converting) model.SetState(i, ui::RowState::Paused);
}

void RunController::Stop() {
  if (state_ != State::Running && state_ != State::Paused) return;
  // A list that ends while the question is open waits for it (EndOfRun closes the question).
  asking_ = true;
  const bool stop = dialogs_.ConfirmOkCancel(dialogParent_, QStringLiteral("提示信息"),
                                             QStringLiteral("您确实要终止目前的转换工作吗？"));
  asking_ = false;
  // Checked before the answer: the run ended while the question was open, so whatever was answered
  // it is finished here. stopRequested_ is set so the after-list action is skipped.
  if (endPending_) {
    // The user meant to stop: the list's end does not go on to the after-list action.
    stopRequested_ = true;
    dialogs_.Inform(dialogParent_, kHint, QStringLiteral("转换在您回答之前已经全部结束。"));
    EndOfRun(generation_);
    return;
  }
  if (!stop) return;
  // Checked again because events were handled while the modal question was open.
  if (state_ != State::Running && state_ != State::Paused) return;  // ended meanwhile
  stopRequested_ = true;
  SetState(State::Stopping);
  // The end-of-run step may be delivered while Stop waits; it runs once Stop has returned.
  inStop_ = true;
  component_.Stop(true);
  inStop_ = false;
  if (endPending_) EndOfRun(generation_);
}

bool RunController::TaskRunning(int row) const {
  const int task = list_.TaskOfRow(row);
  // The task index is checked against the component's count before the task is looked up, so a row
  // without a task in this run answers false.
  return task >= 0 && task < component_.TaskCount() && component_.Tasks().Items(task).Running();
}

TFFmpeg& RunController::TaskOf(int row) { return component_.Tasks().Items(list_.TaskOfRow(row)); }

void RunController::PauseRow(int row) {
  if (state_ != State::Running && state_ != State::Paused) return;
  // Only a running task that is not already paused; the row shows Paused at once, without waiting
  // for a report.
  if (!TaskRunning(row) || TaskOf(row).Paused()) return;
  TaskOf(row).Pause();
  list_.Model().SetState(row, ui::RowState::Paused);
}

void RunController::ResumeRow(int row) {
  if (state_ != State::Running && state_ != State::Paused) return;
  if (!TaskRunning(row) || !TaskOf(row).Paused()) return;
  TaskOf(row).Resume();
  list_.Model().SetState(row, ui::RowState::Converting);
}

void RunController::StopRow(int row) {
  if (state_ != State::Running && state_ != State::Paused) return;
  if (!TaskRunning(row)) return;
  // Recorded so that later progress reports no longer mark the row converting, and so that its end
  // marks it Stopped.
  rowsStopped_.insert(row);
  TaskOf(row).RequestStop(false);
}

QMenu* RunController::RowMenu(int row, QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->setObjectName(QStringLiteral("rowMenu"));
  // active means the run is going and this row's task is running. Pause is enabled when active and
  // not paused, resume when paused, and stop when active.
  const bool active = (state_ == State::Running || state_ == State::Paused) && TaskRunning(row);
  const bool paused = active && TaskOf(row).Paused();
  QPointer<RunController> self(this);
  // Each slot captures row by value and goes through a method that checks the state again, since
  // the state may change while the menu is open.
  QAction* pause = menu->addAction(QStringLiteral("暂停此文件"), this, [self, row] {
    if (self) self->PauseRow(row);
  });
  pause->setObjectName(QStringLiteral("pauseRow"));
  pause->setEnabled(active && !paused);
  QAction* resume = menu->addAction(QStringLiteral("继续此文件"), this, [self, row] {
    if (self) self->ResumeRow(row);
  });
  resume->setObjectName(QStringLiteral("resumeRow"));
  resume->setEnabled(paused);
  QAction* stop = menu->addAction(QStringLiteral("停止此文件"), this, [self, row] {
    if (self) self->StopRow(row);
  });
  stop->setObjectName(QStringLiteral("stopRow"));
  stop->setEnabled(active);
  QAction* again = menu->addAction(QStringLiteral("重新转换此文件"), this, [self, row] {
    // Idle is checked again when the entry is chosen, because a run may have started while the
    // menu stayed open.
    if (self && self->state_ == State::Idle) self->list_.ReconvertRow(row);
  });
  again->setObjectName(QStringLiteral("reconvertRow"));
  again->setEnabled(state_ == State::Idle && row >= 0 && row < list_.RowCount() &&
                    list_.Model().At(row).State == ui::RowState::Finished);
  // The rows chosen together when the row is one of them, else the row alone.
  std::vector<int> rows = list_.SelectedRows();
  // With rows 2 and 5 selected, right-clicking row 5 changes both; right-clicking row 7 changes
  // row 7 alone.
  if (std::find(rows.begin(), rows.end(), row) == rows.end()) rows = {row};
  QAction* format = menu->addAction(QStringLiteral("更改输出格式..."), this, [self, rows] {
    if (self && self->state_ == State::Idle) self->list_.ChangeFormat(rows);
  });
  format->setObjectName(QStringLiteral("changeFormat"));
  format->setEnabled(state_ == State::Idle && row >= 0 && row < list_.RowCount());
  menu->addSeparator();
  // Computed once, when the menu is built: play and open-folder are enabled only when a finished
  // row's output exists on disk.
  const QString output = FinishedOutput(row);
  QAction* play = menu->addAction(QStringLiteral("播放输出文件"), this, [self, output] {
    if (self && self->OpenFile) self->OpenFile(output);
  });
  play->setObjectName(QStringLiteral("playOutput"));
  play->setEnabled(!output.isEmpty());
  QAction* folder = menu->addAction(QStringLiteral("打开输出文件夹"), this, [self, output] {
    // The folder opened is the one holding this row's output file, which need not be the list's
    // output folder.
    if (self && self->OpenFolder) self->OpenFolder(QFileInfo(output).absolutePath());
  });
  folder->setObjectName(QStringLiteral("openOutputFolder"));
  folder->setEnabled(!output.isEmpty());
  return menu;
}

QString RunController::FinishedOutput(int row) const {
  if (row < 0 || row >= list_.RowCount()) return {};
  const ui::TaskListModel::Row& item = list_.Model().At(row);
  if (item.State != ui::RowState::Finished || item.Output.isEmpty()) return {};
  // A finished row whose output file is gone gives empty, so its play and folder entries stay
  // disabled.
  return QFileInfo(item.Output).isFile() ? item.Output : QString();
}

void RunController::ShowCurrentRowMenu() {
  QTableView* view = list_.View();
  if (!view) return;
  const int row = list_.SelectedRow() >= 0 ? list_.SelectedRow() : view->currentIndex().row();
  if (row < 0 || row >= list_.RowCount()) return;
  QMenu* menu = RowMenu(row, view);
  // Each popup builds a new menu, which is freed when it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // A keyboard call has no mouse position, so the menu opens at the centre of the row's cell in
  // column 1.
  const QRect cell = view->visualRect(view->model()->index(row, 1));
  menu->popup(view->viewport()->mapToGlobal(cell.center()));
}

void RunController::ShowRowMenu(const QPoint& position) {
  QTableView* view = list_.View();
  if (!view) return;
  const QModelIndex index = view->indexAt(position);
  // A click on empty space below the rows shows no menu.
  if (!index.isValid()) return;
  QMenu* menu = RowMenu(index.row(), view);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(view->viewport()->mapToGlobal(position));
}

// --- events ------------------------------------------------------------------------------------

void RunController::OnProgress(const TProgressInfo& info) {
  // Reports after the run has ended or after shutdown are ignored.
  if (state_ == State::Idle || shutDown_) return;
  ui::TaskListModel& model = list_.Model();
  const int task = info.TaskIndex;
  const int row = list_.RowOfTask(task);
  // Reports whose task maps to no row, or lies beyond this run's vectors, are dropped.
  if (row < 0 || row >= model.Count() || static_cast<size_t>(task) >= fractions_.size()) return;
  // CurrentTime 30,000,000 of 120,000,000 gives 25 % and a fraction of 0.25, and the length
  // 120,000,000 then replaces the row's byte weight.
  if (info.TotalDuration > 0) {
    const int64_t percent = info.CurrentTime * 100 / info.TotalDuration;
    model.SetProgress(row, static_cast<int>(std::clamp<int64_t>(percent, 0, 100)));
    fractions_[static_cast<size_t>(task)] =
        std::clamp(static_cast<double>(info.CurrentTime) / info.TotalDuration, 0.0, 1.0);
    lengths_[static_cast<size_t>(task)] = static_cast<double>(info.TotalDuration);
  }
  // Whole seconds: 95,400,000 µs shows as "95   (秒)".
  model.SetTime(row, QString::number(info.CurrentTime / 1000000) + QStringLiteral("   (秒)"));
  // A report already on its way when the row was paused does not undo the pause.
  const bool paused = task < component_.TaskCount() && component_.Tasks().Items(task).Paused();
  // A row the user stopped also keeps its state here.
  if (!paused && !rowsStopped_.count(row)) model.SetState(row, ui::RowState::Converting);
  UpdateOverall();
}

void RunController::UpdateOverall() {
  if (!status_ || fractions_.empty()) return;
  // Each file weighs its length: rows without one yet are sized by their bytes at the rate of
  // the rows whose length and bytes are both known (bytes alone while none is).
  double knownLength = 0, knownBytes = 0;
  // rate is µs of media per byte, taken over the rows where both are known.
  for (size_t i = 0; i < fractions_.size(); ++i)
    if (lengths_[i] > 0 && bytes_[i] > 0) {
      knownLength += lengths_[i];
      knownBytes += bytes_[i];
    }
  const double rate = knownBytes > 0 ? knownLength / knownBytes : 0;
  double done = 0, total = 0;
  for (size_t i = 0; i < fractions_.size(); ++i) {
    // Row A is 100 s (1e8 µs) and 50,000,000 bytes; row B has no length yet and 100,000,000 bytes.
    // The rate is 2, so B weighs 2e8. With A at 0.5 and B at 0, the result is 5e7 / 3e8 ≈ 0.167.
    double weight = lengths_[i] > 0 ? lengths_[i] : bytes_[i] * rate;
    // With no row having both values, every row weighs its bytes, even one whose length is known,
    // so the two units are never mixed.
    if (rate == 0) weight = bytes_[i];
    // A row with no weight, such as a zero-byte source, takes the average known length, else 1.
    if (weight <= 0) weight = knownLength > 0 ? knownLength / fractions_.size() : 1;
    done += weight * fractions_[i];
    total += weight;
  }
  const double fraction = total > 0 ? done / total : 0;
  qint64 running = clock_.elapsed() - pausedTotal_;
  // The pause still going on is taken off as well, so the estimate does not grow while paused.
  if (pausedSince_ >= 0) running -= clock_.elapsed() - pausedSince_;
  qint64 left = -1;
  // Estimated only past 1 % and one second: 60,000 ms running at 0.25 gives 60 × 0.75 / 0.25 = 180
  // s left.
  if (fraction >= 0.01 && running > 1000)
    left = static_cast<qint64>(running / 1000.0 * (1.0 - fraction) / fraction + 0.5);
  status_->ShowProgress(fraction, left);
}

void RunController::OnTaskEnded(const TTerminateInfo& info, int generation) {
  // Reports from another generation, or arriving once the run is idle, are ignored.
  if (generation != generation_ || state_ == State::Idle) return;
  // A negative TaskIndex reports the end of the whole list, not of one task.
  if (info.TaskIndex < 0) {
    EndOfRun(generation);
    return;
  }
  ui::TaskListModel& model = list_.Model();
  const int task = info.TaskIndex;
  const int row = list_.RowOfTask(task);
  if (row < 0 || row >= model.Count() || static_cast<size_t>(task) >= fractions_.size()) return;
  const queue::TaskOutcome outcome = queue::OutcomeOf(info);
  if (outcome == queue::TaskOutcome::Failed) {
    const QString error = QString::fromStdString(info.ErrorText);
    model.SetState(row, ui::RowState::Failed, error);
    Framed(QStringLiteral("***转换失败 ") + model.At(row).Source + QStringLiteral(": ") + error);
    failures_ << model.At(row).Source + QStringLiteral("\n    ") + error;
    // A failed file counts as complete in the overall progress.
    fractions_[static_cast<size_t>(task)] = 1.0;
  } else if (outcome == queue::TaskOutcome::Finished) {
    model.SetProgress(row, 100);
    model.SetState(row, ui::RowState::Finished);
    fractions_[static_cast<size_t>(task)] = 1.0;
  } else if (rowsStopped_.count(row)) {
    model.SetState(row, ui::RowState::Stopped);
    fractions_[static_cast<size_t>(task)] = 1.0;
  }
  // A file that never started (the list was stopped first) has no result.
  if (FileResult && model.At(row).State != ui::RowState::Ready) {
    const ui::TaskListModel::Row& item = model.At(row);
    FileResult(
        item.Source, item.Output, ui::Caption(queue::StateAfter(outcome)),
        outcome == queue::TaskOutcome::Failed ? QString::fromStdString(info.ErrorText) : QString());
  }
  UpdateOverall();
}

void RunController::EndOfRun(int generation) {
  if (generation != generation_ || state_ == State::Idle) return;
  // Inside Stop's wait the component's list is still being walked: finish once it returns.
  if (inStop_) {
    endPending_ = true;
    return;
  }
  // Closing the open question lets Stop go on; Stop sees endPending_ and finishes the run.
  if (asking_) {
    endPending_ = true;
    dialogs_.CloseQuestion();
    return;
  }
  // The component accepts ClearTasks only after it has marked the run done.
  if (!component_.AllDone()) {
    QPointer<RunController> self(this);
    // The same generation is retried every 5 ms until the component reports AllDone.
    QTimer::singleShot(5, this, [self, generation] {
      if (self) self->EndOfRun(generation);
    });
    return;
  }
  endPending_ = false;
  ui::TaskListModel& model = list_.Model();
  // After a stop, rows still converting or paused were cut off and are shown as stopped.
  if (stopRequested_)
    for (int i = 0; i < model.Count(); ++i)
      if (model.At(i).State == ui::RowState::Converting ||
          model.At(i).State == ui::RowState::Paused)
        model.SetState(i, ui::RowState::Stopped);
  component_.ClearTasks();
  // A new generation after ClearTasks, so any report still queued for the cleared tasks is
  // dropped.
  ++generation_;
  SetState(State::Idle);
  if (status_) status_->Finish();
  // The list is saved with its final row states before anything is announced.
  list_.SaveList();
  const QString summary = EndSummary();
  if (ShowStatus) ShowStatus(summary);
  // The WindowActive hook is used first, then the dialog parent's top-level window, then whether
  // any window of the program is active.
  const bool active = WindowActive    ? WindowActive()
                      : dialogParent_ ? dialogParent_->window()->isActiveWindow()
                                      : QApplication::activeWindow() != nullptr;
  if (!active && Notify) Notify(summary);
  // Only a list that ended by itself goes on to the after-list action, never one stopped.
  if (!stopRequested_) AfterListStep(static_cast<int>(failures_.size()));
  if (!failures_.isEmpty()) {
    // std::exchange empties failures_ before the modal message, so the next run starts with an
    // empty list.
    const QStringList failures = std::exchange(failures_, {});
    dialogs_.Inform(dialogParent_, kTitle,
                    QStringLiteral("%1 个文件转换失败：\n").arg(failures.size()) +
                        failures.join(QLatin1Char('\n')),
                    ui::MessageIcon::Warning);
  }
  emit runFinished();
}

bool RunController::ConfirmClose() {
  // An idle window closes without asking.
  if (state_ == State::Idle) return true;
  if (!dialogs_.ConfirmOkCancel(dialogParent_, QStringLiteral("提示信息"),
                                QStringLiteral("正在转换，确定要停止转换并退出吗？")))
    return false;
  // Only the flag is set: the component is not stopped here, and the flag keeps the after-list
  // action from running at the run's end.
  stopRequested_ = true;
  return true;
}

QString RunController::EndSummary() const {
  int finished = 0, failed = 0, stopped = 0;
  const ui::TaskListModel& model = list_.Model();
  for (int i = 0; i < model.Count(); ++i) {
    const ui::RowState state = model.At(i).State;
    finished += state == ui::RowState::Finished;
    failed += state == ui::RowState::Failed;
    stopped += state == ui::RowState::Stopped;
  }
  return QStringLiteral("转换结束: %1 个完成, %2 个失败, %3 个停止")
      .arg(finished)
      .arg(failed)
      .arg(stopped);
}

void RunController::AfterListStep(int failed) {
  // Without a provider nothing follows the list.
  const AfterList action = AfterListAction ? AfterListAction() : AfterList::Nothing;
  if (action == AfterList::OpenFolder) {
    OpenOutputFolder();
  } else if (action == AfterList::PowerOff) {
    // The countdown fills in the seconds left ("%1") every second.
    const QString failedPart =
        failed > 0 ? QString::number(failed) + QStringLiteral(" 个文件失败，") : QString();
    // When Countdown returns false, no power-off is asked for.
    if (!dialogs_.Countdown(dialogParent_, kHint,
                            QStringLiteral("全部文件转换完毕，") + failedPart +
                                QStringLiteral("计算机将在 %1 秒后关闭。"),
                            PowerOffSeconds))
      return;
    QString error;
    // A missing service is reported like a refusal, with an empty reason.
    if (!PowerOffService || !PowerOffService->Request(&error)) {
      Framed(QStringLiteral("***无法关闭计算机: ") + error);
      dialogs_.Inform(dialogParent_, kHint, QStringLiteral("无法关闭计算机：") + error,
                      ui::MessageIcon::Warning);
    }
  }
}

// --- output folder -------------------------------------------------------------------------------

void RunController::ChooseOutputFolder() {
  // The folder can be changed only while no run is going.
  if (state_ != State::Idle) return;
  const QString folder = dialogs_.ChooseFolder(
      dialogParent_, QStringLiteral("选择输出文件存放目录"), ui::DesktopFolder());
  // An empty answer means the dialog was cancelled, so nothing is stored.
  if (folder.isEmpty()) return;
  if (SetOutputFolder) SetOutputFolder(folder);
}

void RunController::OpenOutputFolder() {
  const QString folder = Folder();
  // Nothing happens when no folder is set or no opener is installed.
  if (!folder.isEmpty() && OpenFolder) OpenFolder(folder);
}

}  // namespace app
