#pragma once
// Runs the conversion list: start, pause, resume and stop of the whole list (and pause, resume
// and stop of one row from its context menu), each row's bar, time and state from the
// component's events, the action after the whole list has ended, the library log lines into the
// log window, the output folder's "浏览..." and "打开", and the overall progress with the time
// left in the status bar.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "app/run/run_status_widget.h"

class QDBusConnection;
class QMenu;
class QPoint;
class QWidget;
class TFFmpeg;
class TZIvavuZOV;
struct TProgressInfo;
struct TTerminateInfo;

namespace ui {
class DialogService;
}

namespace app {

class PowerOff;
class TaskListController;

// org.freedesktop.Notifications' Notify with text over bus, without waiting for an answer: where
// the bus is not connected or no notification service runs nothing happens.
void SendDesktopNotification(const QString& text, const QDBusConnection& bus);

// The items of "全部文件转换完毕后：".
enum class AfterList { Nothing = 0, PowerOff = 1, OpenFolder = 2 };

class RunController : public QObject {
  Q_OBJECT
 public:
  enum class State { Idle, Running, Paused, Stopping };

  RunController(TZIvavuZOV& component, TaskListController& list, ui::DialogService& dialogs,
                QWidget* dialogParent, QObject* parent = nullptr);
  // Detaches the handlers, stops the list and waits for its workers.
  ~RunController() override;

  // The hidden run choices: files at the same time (1…10) and CPU use (0 idle … 3 normal).
  std::function<int()> SimultaneousFiles;
  std::function<int()> CpuUse;
  std::function<AfterList()> AfterListAction;
  // Stores a folder chosen with "浏览..." (folder box, OutputFolder, the settings file).
  std::function<void(const QString& folder)> SetOutputFolder;
  // Opens a folder in the desktop's file manager (QDesktopServices by default).
  std::function<void(const QString& folder)> OpenFolder;
  // Opens a file with the desktop's program for it (QDesktopServices by default).
  std::function<void(const QString& file)> OpenFile;
  std::unique_ptr<PowerOff> PowerOffService;
  // Seconds of the power-off countdown.
  int PowerOffSeconds = 30;
  // One line into the log window.
  std::function<void(const QString& line)> Log;
  // A file's result for the log window: its source, output, state caption and reason.
  std::function<void(const QString& source, const QString& output, const QString& result,
                     const QString& reason)>
      FileResult;
  // The status bar's text: the end of a run is announced there.
  std::function<void(const QString& text)> ShowStatus;
  // "转换结束: N 个完成, M 个失败, K 个停止" over the rows of the list.
  QString EndSummary() const;
  // Announces the end of a run on the desktop (the summary's text) while the window is not
  // active; by default a notification over D-Bus, nothing where no notification service runs.
  std::function<void(const QString& text)> Notify;
  // Whether the window is active: the dialog parent's window, or without one any window of the
  // program.
  std::function<bool()> WindowActive;

  void SetStatusWidget(RunStatusWidget* widget) { status_ = widget; }

  // "转换": starts the list, or resumes it while it is paused.
  void StartOrResume();
  void Pause();
  // "停止": asks first.
  void Stop();
  // One row, from its context menu ("重新转换此文件" makes a finished row ready again).
  void PauseRow(int row);
  void ResumeRow(int row);
  void StopRow(int row);
  // The context menu of a row (entries enabled by the row's state); a finished row's output can
  // be played and its folder opened from it.
  QMenu* RowMenu(int row, QWidget* parent);
  void ShowRowMenu(const QPoint& position);
  // The menu of the selected (else current) row under it: Shift+F10 on the list.
  void ShowCurrentRowMenu();
  // A finished row's output that is on disk, else empty.
  QString FinishedOutput(int row) const;

  void ChooseOutputFolder();
  void OpenOutputFolder();

  // Closing the program: events are ignored from now on; with detach the handlers go too and
  // the list is stopped and its workers waited for (the main window's close does both itself).
  void Shutdown(bool detach = true);
  // Closing the window: true when no list converts, else the user's answer to
  // "正在转换，确定要停止转换并退出吗？" (a yes stops it without the after-list action).
  bool ConfirmClose();

  State CurrentState() const { return state_; }
  bool PausedFlag() const { return state_ == State::Paused; }
  bool StopRequested() const { return stopRequested_; }

 signals:
  void runStarted();
  // After the end-of-run step (and the after-list action) has run.
  void runFinished();

 private:
  void Start();
  void Resume();
  void OnProgress(const TProgressInfo& info);
  void OnTaskEnded(const TTerminateInfo& info, int generation);
  void EndOfRun(int generation);
  // The chosen after-list action, once a list has ended by itself; failed files are named.
  void AfterListStep(int failed);
  void UpdateOverall();
  void SetState(State state);
  void LogLine(const QString& line);
  void Framed(const QString& message);
  QString Folder() const;
  bool TaskRunning(int row) const;
  // The running task of a row (TaskRunning(row) holds).
  TFFmpeg& TaskOf(int row);

  TZIvavuZOV& component_;
  TaskListController& list_;
  ui::DialogService& dialogs_;
  QWidget* dialogParent_;
  QPointer<RunStatusWidget> status_;
  bool shutDown_ = false;

  State state_ = State::Idle;
  bool stopRequested_ = false;
  bool inStop_ = false;
  bool endPending_ = false;
  // The stop question is open: the list's end waits for its answer.
  bool asking_ = false;
  // Counts runs (and the close): a report is handled only by the run it was sent in.
  std::atomic<int> generation_{0};
  std::set<int> rowsStopped_;
  std::vector<double> fractions_;  // per row, 0…1
  // What each row weighs in the overall progress: its media length once known (µs, from its
  // reports), its file size in bytes until then.
  std::vector<double> lengths_;
  std::vector<double> bytes_;
  QStringList failures_;
  QElapsedTimer clock_;
  qint64 pausedSince_ = -1;
  qint64 pausedTotal_ = 0;
};

}  // namespace app
