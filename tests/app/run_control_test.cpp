// Running the conversion list with real conversions: several files at once, pause and resume,
// a stop with finished, converting and waiting rows, failures, one row paused or stopped alone,
// the after-list actions and the log lines.
#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>

#include "list_fixture.h"

using app::RunController;

namespace {

class RunControl : public ListFixture {
 protected:
  void SetUp() override {
    ListFixture::SetUp();
    Component.SetProgressInterval(100);
    QObject::connect(&List->Model(), &QAbstractItemModel::dataChanged, [this] {
      int converting = 0;
      for (int i = 0; i < List->RowCount(); ++i) converting += State(i) == "转换中...";
      MaxConverting = std::max(MaxConverting, converting);
    });
  }
  bool WaitState(int row, const QString& state, int ms = 20000) {
    return QTest::qWaitFor([&] { return State(row) == state; }, ms);
  }
  int MaxConverting = 0;
};

TEST_F(RunControl, ThreeRowsAtOnceAllFinishAndTheirOutputsOpen) {
  Simultaneous = 3;
  After = app::AfterList::OpenFolder;
  AddSeveral(
      {Copy("long60.mp4", "c.mp4"), Copy("long60.mp4", "b.mp4"), Copy("long60.mp4", "a.mp4")});
  ASSERT_EQ(List->RowCount(), 3);
  QAction start, pause, stop, add;
  List->Controls.Start = &start;
  List->Controls.Pause = &pause;
  List->Controls.Stop = &stop;
  List->Controls.Add = &add;
  Run->StartOrResume();
  EXPECT_EQ(Run->CurrentState(), RunController::State::Running);
  EXPECT_FALSE(start.isEnabled() || add.isEnabled());
  EXPECT_TRUE(pause.isEnabled() && stop.isEnabled());
  EXPECT_EQ(Component.ThreadPriority.load(), tpNormal);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(MaxConverting, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(State(i), "完成") << i;
    EXPECT_EQ(List->Model().At(i).Progress, 100);
    EXPECT_TRUE(List->Model().At(i).Time.endsWith("   (秒)"))
        << List->Model().At(i).Time.toStdString();
    TAVProbe probe;
    EXPECT_TRUE(probe.Open(OutputName(i).toStdString())) << OutputName(i).toStdString();
    EXPECT_GT(probe.GetFileStreamInfo().Duration, 0);
  }
  EXPECT_TRUE(List->Model().At(1).Time.startsWith("59") ||
              List->Model().At(1).Time.startsWith("60"))
      << List->Model().At(1).Time.toStdString();
  EXPECT_EQ(Component.TaskCount(), 0);
  EXPECT_TRUE(start.isEnabled() && add.isEnabled());
  EXPECT_FALSE(pause.isEnabled() || stop.isEnabled());
  EXPECT_EQ(Opened, QStringList{Out});
  EXPECT_FALSE(Status.isVisibleTo(nullptr) && Status.isVisible());
  EXPECT_TRUE(Dialogs.Texts("Inform").isEmpty());

  // "转换" again converts no finished row: with nothing else in the list there is no run and no
  // new file; "重新转换此文件" makes one row ready again and the next start converts only it.
  // Under "自动生成相应的新文件名" it gets a new name and the finished file stays as it was.
  const int files = QDir(Out).entryList(QDir::Files).size();
  const QString finished = List->Model().At(1).Output;
  const QDateTime finishedTime = QFileInfo(finished).lastModified();
  const QString time0 = List->Model().At(0).Time;
  Run->StartOrResume();
  EXPECT_EQ(Run->CurrentState(), RunController::State::Idle);
  EXPECT_EQ(Dialogs.Texts("Inform").size(), 1);
  std::unique_ptr<QMenu> menu(Run->RowMenu(1, nullptr));
  QAction* again = menu->findChild<QAction*>("reconvertRow");
  ASSERT_TRUE(again && again->isEnabled());
  EXPECT_EQ(again->text(), "重新转换此文件");
  again->trigger();
  EXPECT_EQ(State(1), "准备");
  EXPECT_EQ(List->Model().At(1).Time, "0");
  Run->StartOrResume();
  EXPECT_EQ(Run->CurrentState(), RunController::State::Running);
  EXPECT_EQ(Component.TaskCount(), 1);
  std::unique_ptr<QMenu> running(Run->RowMenu(1, nullptr));
  EXPECT_FALSE(running->findChild<QAction*>("reconvertRow")->isEnabled());
  ASSERT_TRUE(WaitIdle());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(State(i), "完成") << i;
  EXPECT_EQ(List->Model().At(0).Time, time0);
  EXPECT_TRUE(List->Model().At(1).Time.startsWith("59") ||
              List->Model().At(1).Time.startsWith("60"));
  const QString again1 = List->Model().At(1).Output;
  EXPECT_EQ(again1, QFileInfo(finished).path() + "/" + QFileInfo(finished).completeBaseName() +
                        "(New_1)." + QFileInfo(finished).suffix());
  EXPECT_EQ(QFileInfo(finished).lastModified(), finishedTime);
  EXPECT_EQ(QDir(Out).entryList(QDir::Files | QDir::Hidden).size(), files + 1);
  EXPECT_EQ(Run->EndSummary(), "转换结束: 3 个完成, 0 个失败, 0 个停止");

  // Under "直接覆盖该文件" the row's file of its add is replaced, once the new one passed its
  // check.
  Choice = formats::ExistingFileChoice::Overwrite;
  ASSERT_TRUE(List->ReconvertRow(1));
  Run->StartOrResume();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(State(1), "完成");
  EXPECT_EQ(List->Model().At(1).Output, finished);
  TAVProbe replaced;
  EXPECT_TRUE(replaced.Open(finished.toStdString()));
  EXPECT_EQ(QDir(Out).entryList(QDir::Files | QDir::Hidden).size(), files + 1);
}

TEST_F(RunControl, PauseResumeAndStopWithFinishedConvertingAndWaitingRows) {
  After = app::AfterList::PowerOff;
  Power->Refusal = "Interactive authentication required.";
  AddSeveral({Copy("mpeg4_mp3.avi", "c.avi"), Copy("long60.mp4", "b.mp4"),
              Copy("mpeg4_mp3.avi", "a.avi")});  // rows: a (short), b (long), c (short)
  Run->StartOrResume();
  ASSERT_TRUE(WaitState(0, "完成"));
  ASSERT_TRUE(WaitState(1, "转换中..."));
  Run->Pause();
  EXPECT_TRUE(Run->PausedFlag());
  EXPECT_EQ(State(0), "完成");
  EXPECT_EQ(State(1), "暂停");
  EXPECT_EQ(State(2), "准备");
  const QString time = List->Model().At(1).Time;
  QTest::qWait(300);
  EXPECT_EQ(State(1), "暂停");
  EXPECT_EQ(List->Model().At(1).Time, time);
  Run->StartOrResume();
  EXPECT_FALSE(Run->PausedFlag());
  ASSERT_TRUE(WaitState(1, "转换中..."));

  Dialogs.Confirms.push_back(false);
  Run->Stop();
  EXPECT_EQ(Run->CurrentState(), RunController::State::Running);
  Run->Stop();
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(Run->StopRequested());
  EXPECT_EQ(State(0), "完成");
  EXPECT_EQ(State(1), "停止");
  EXPECT_EQ(State(2), "准备");
  EXPECT_EQ(Dialogs.Texts("Confirm"),
            QStringList(2, QStringLiteral("您确实要终止目前的转换工作吗？")));
  // "停止" never leads to the after-list action: no countdown, no power-off.
  EXPECT_TRUE(Dialogs.Texts("Countdown").isEmpty());
  EXPECT_EQ(PowerOffs, 0);
  EXPECT_EQ(Component.TaskCount(), 0);

  // "转换" again converts the stopped and the waiting row, not the finished one; the stopped
  // row's time and bar start again with its job.
  const QString finishedTime = List->Model().At(0).Time;
  const QString output0 = QString::fromStdString(List->RunOutputName(0));
  const QDateTime written = QFileInfo(output0).lastModified();
  ASSERT_NE(List->Model().At(1).Time, "0");
  Run->StartOrResume();
  EXPECT_EQ(Component.TaskCount(), 2);
  EXPECT_EQ(List->RowOfTask(0), 1);
  EXPECT_EQ(List->TaskOfRow(0), -1);
  EXPECT_EQ(State(0), "完成");
  EXPECT_TRUE(List->Model().At(1).Time == "0" || State(1) == "转换中...");
  ASSERT_TRUE(WaitIdle(60000));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(State(i), "完成") << i;
  EXPECT_EQ(List->Model().At(0).Time, finishedTime);
  EXPECT_EQ(QFileInfo(output0).lastModified(), written);
}

TEST_F(RunControl, AFailedRowShowsFailedWithItsReasonAndOneSummary) {
  After = app::AfterList::PowerOff;
  Dialogs.Countdowns.push_back(false);
  AddOne(Copy("mpeg4_mp3.avi", "good.avi"));
  // A picture size the H.263 encoder refuses when it is opened, at the start of the run.
  Tweak = [](formats::PendingTask& task) {
    task.VideoCodec = "h263";
    task.VideoTag.clear();
    task.FrameSize = "320*240";
  };
  AddOne(Copy("mpeg4_mp3.avi", "bad.avi"));
  ASSERT_EQ(List->RowCount(), 2);
  QTableView* view = List->View();
  view->selectionModel()->clear();
  List->SelectRow(1);
  Run->StartOrResume();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(State(0), "完成");
  EXPECT_EQ(State(1), "失败");
  EXPECT_FALSE(List->Model().At(1).ToolTip.isEmpty());
  EXPECT_FALSE(Log.filter("***转换失败 ").isEmpty());
  const QStringList informs = Dialogs.Texts("Inform");
  ASSERT_EQ(informs.size(), 1);
  EXPECT_TRUE(informs[0].contains(List->Model().At(1).Source));
  EXPECT_TRUE(informs[0].contains(List->Model().At(1).ToolTip));
  // The countdown was cancelled: no power-off.
  EXPECT_EQ(PowerOffs, 0);
}

// A damaged file converts into an output far shorter than its source says, holding all the source
// holds: the output check fails its row and blames the source (tool tip and log), and the
// power-off countdown of the list that
// ended by itself names the failure and counts down itself ("%1" left for it).
TEST_F(RunControl, AnOutputThatFailsItsCheckFailsItsRowAndTheCountdownSaysSo) {
  After = app::AfterList::PowerOff;
  Dialogs.Countdowns.push_back(false);
  AddOne(Copy("hostile/partial_download.mp4", "partial.mp4"));
  AddOne(Copy("mpeg4_mp3.avi", "good.avi"));
  ASSERT_EQ(List->RowCount(), 2);
  Run->StartOrResume();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(State(0), "失败");
  EXPECT_EQ(State(1), "完成");
  EXPECT_TRUE(List->Model().At(0).ToolTip.startsWith("源文件不完整: 数据只到 0:00:02"))
      << List->Model().At(0).ToolTip.toStdString();
  EXPECT_FALSE(Log.filter("源文件不完整").isEmpty());
  EXPECT_FALSE(QFile::exists(List->Model().At(0).Output));
  const QStringList countdowns = Dialogs.Texts("Countdown");
  ASSERT_EQ(countdowns.size(), 1);
  EXPECT_EQ(countdowns[0], "全部文件转换完毕，1 个文件失败，计算机将在 %1 秒后关闭。");
  EXPECT_EQ(PowerOffs, 0);
  EXPECT_EQ(Run->EndSummary(), "转换结束: 1 个完成, 1 个失败, 0 个停止");
}

// Files are opened as the run reaches them: one spoiled after it was added fails its own row
// with the reason, and the rows around it still convert.
TEST_F(RunControl, AFileSpoiledAfterTheAddFailsItsRowInTheRun) {
  AddOne(Copy("mpeg4_mp3.avi", "first.avi"));
  const QString spoiled = Copy("mpeg4_mp3.avi", "spoiled.avi");
  AddOne(spoiled);
  AddOne(Copy("mpeg4_mp3.avi", "last.avi"));
  ASSERT_EQ(List->RowCount(), 3);
  WriteBytes("spoiled.avi", "no longer a video");
  Run->StartOrResume();
  EXPECT_NE(Run->CurrentState(), RunController::State::Idle);  // started, not refused
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(State(0), "完成");
  EXPECT_EQ(State(1), "失败");
  EXPECT_EQ(State(2), "完成");
  EXPECT_FALSE(List->Model().At(1).ToolTip.isEmpty());
  const QStringList informs = Dialogs.Texts("Inform");
  ASSERT_EQ(informs.size(), 1);
  EXPECT_TRUE(informs[0].contains(spoiled));
}

TEST_F(RunControl, OneRowPausedAndStoppedAloneWhileTheOtherGoesOn) {
  Simultaneous = 2;
  AddSeveral({Copy("long60.mp4", "b.mp4"), Copy("long60.mp4", "a.mp4")});
  Run->StartOrResume();
  ASSERT_TRUE(WaitState(0, "转换中..."));
  ASSERT_TRUE(WaitState(1, "转换中..."));
  std::unique_ptr<QMenu> menu(Run->RowMenu(0, nullptr));
  QAction* pause = menu->findChild<QAction*>("pauseRow");
  ASSERT_TRUE(pause && pause->isEnabled());
  pause->trigger();
  EXPECT_EQ(State(0), "暂停");
  // A report the paused row sent just before the pause may still land; the other row's next
  // report comes after it (one queue), so the paused row's time is taken then.
  QString other = List->Model().At(1).Time;
  ASSERT_TRUE(QTest::qWaitFor([&] { return List->Model().At(1).Time != other; }, 10000));
  const QString paused = List->Model().At(0).Time;
  other = List->Model().At(1).Time;
  ASSERT_TRUE(QTest::qWaitFor([&] { return List->Model().At(1).Time != other; }, 10000));
  EXPECT_EQ(State(0), "暂停");
  EXPECT_EQ(List->Model().At(0).Time, paused);
  Run->ResumeRow(0);
  EXPECT_EQ(State(0), "转换中...");
  Run->StopRow(0);
  ASSERT_TRUE(WaitState(0, "停止"));
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(State(0), "停止");
  EXPECT_EQ(State(1), "完成");
}

TEST_F(RunControl, ProgressOfAnUnknownLengthKeepsTheBar) {
  AddOne(Copy("long60.mp4", "a.mp4"));
  Run->StartOrResume();
  Run->Pause();
  TProgressInfo info;
  info.TaskIndex = 0;
  info.CurrentTime = 37'500'000;
  info.TotalDuration = 100'000'000;
  Component.OnProgress(&Component, &info);
  EXPECT_EQ(List->Model().At(0).Progress, 37);
  EXPECT_EQ(List->Model().At(0).Time, "37   (秒)");
  EXPECT_EQ(Status.Percent(), 37);
  info.CurrentTime = 41'000'000;
  info.TotalDuration = -1;
  Component.OnProgress(&Component, &info);
  EXPECT_EQ(List->Model().At(0).Progress, 37);
  EXPECT_EQ(List->Model().At(0).Time, "41   (秒)");
  Run->Stop();
  ASSERT_TRUE(WaitIdle());
}

}  // namespace

namespace {

// The overall progress weighs each file by its length: two short files done and a long one
// under way are far from done.
TEST_F(RunControl, OverallProgressWeighsFilesByTheirLength) {
  Simultaneous = 3;
  AddSeveral({Copy("mpeg4_mp3.avi", "a_short.avi"), Copy("mpeg4_mp3.avi", "b_short.avi"),
              Copy("long90.mp4", "c_long.mp4")});
  ASSERT_EQ(List->RowCount(), 3);
  Run->StartOrResume();
  ASSERT_TRUE(WaitState(0, "完成"));
  ASSERT_TRUE(WaitState(1, "完成"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return List->Model().At(2).Progress > 0; }, 20000));
  const int longPercent = List->Model().At(2).Progress;
  const int overall = Status.Percent();
  // By length: (3 s + 3 s + 90 s x p) / 96 s; by file it would be (200 % + p) / 3.
  ASSERT_LT(longPercent, 90);
  EXPECT_LE(overall, (600 + 90 * longPercent) / 96 + 5) << longPercent;
  Run->Stop();
  ASSERT_TRUE(WaitIdle());
}

}  // namespace

// The end of a run is told in the status bar, and on the desktop only while the window is not
// active.
TEST_F(RunControl, TheEndOfARunIsAnnouncedOnTheDesktopOnlyWhileTheWindowIsInactive) {
  QStringList shown;
  Run->ShowStatus = [&](const QString& text) { shown << text; };
  AddSeveral({Copy("mpeg4_mp3.avi", "b.avi"), Copy("mpeg4_mp3.avi", "a.avi")});
  // The status bar lives in the window, as in the program.
  QWidget window;
  Run->SetStatusWidget(new app::RunStatusWidget(&window));
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  Run->StartOrResume();
  ASSERT_TRUE(WaitIdle());
  const QString summary = QStringLiteral("转换结束: 2 个完成, 0 个失败, 0 个停止");
  EXPECT_EQ(shown, QStringList{summary});
  EXPECT_TRUE(Notices.isEmpty());

  window.hide();
  ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeWindow() == nullptr; }));
  List->ReconvertRow(0);
  Run->StartOrResume();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(shown.size(), 2);
  EXPECT_EQ(Notices, QStringList{summary});
}

// The notification reaches a notification service on a bus of its own (a private dbus-daemon),
// and without a service the call goes nowhere and nothing waits.
class NotificationService : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != "org.freedesktop.Notifications" || message.member() != "Notify")
      return false;
    Calls << message.arguments();
    connection.send(message.createReply(QVariantList{1u}));
    return true;
  }
  QList<QVariantList> Calls;
};

TEST(DesktopNotification, NotifyReachesTheNotificationService) {
  QProcess daemon;
  daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
  if (!daemon.waitForStarted(5000)) GTEST_SKIP() << "no dbus-daemon";
  ASSERT_TRUE(daemon.waitForReadyRead(5000));
  const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
  {
    QDBusConnection client = QDBusConnection::connectToBus(address, "notice-client");
    ASSERT_TRUE(client.isConnected());
    app::SendDesktopNotification("nobody listens", client);  // no service yet: no effect

    QDBusConnection service = QDBusConnection::connectToBus(address, "notice-service");
    NotificationService receiver;
    ASSERT_TRUE(service.registerVirtualObject("/org/freedesktop/Notifications", &receiver));
    ASSERT_TRUE(service.registerService("org.freedesktop.Notifications"));
    const QString text = QStringLiteral("转换结束: 2 个完成, 1 个失败, 0 个停止");
    app::SendDesktopNotification(text, client);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !receiver.Calls.isEmpty(); }, 5000));
    ASSERT_EQ(receiver.Calls.size(), 1);
    const QVariantList& args = receiver.Calls.first();
    ASSERT_EQ(args.size(), 8);
    EXPECT_EQ(args[0].toString(), "青梭VODerave");
    EXPECT_EQ(args[4].toString(), text);
    EXPECT_EQ(args[7].toInt(), -1);
    service.unregisterObject("/org/freedesktop/Notifications");
  }
  QDBusConnection::disconnectFromBus("notice-client");
  QDBusConnection::disconnectFromBus("notice-service");
  daemon.kill();
  daemon.waitForFinished(5000);
}

// A finished row's output can be played and its folder opened from the row's menu; rows without
// an output on disk offer neither.
TEST_F(RunControl, AFinishedRowPlaysItsOutputAndOpensItsFolder) {
  QStringList played;
  Run->OpenFile = [&](const QString& file) { played << file; };
  AddSeveral({Copy("mpeg4_mp3.avi", "b.avi"), Copy("mpeg4_mp3.avi", "a.avi")});
  std::unique_ptr<QMenu> before(Run->RowMenu(0, nullptr));
  EXPECT_FALSE(before->findChild<QAction*>("playOutput")->isEnabled());
  EXPECT_FALSE(before->findChild<QAction*>("openOutputFolder")->isEnabled());
  Run->StartOrResume();
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(State(0), "完成");
  std::unique_ptr<QMenu> menu(Run->RowMenu(0, nullptr));
  QAction* play = menu->findChild<QAction*>("playOutput");
  QAction* folder = menu->findChild<QAction*>("openOutputFolder");
  ASSERT_TRUE(play && folder);
  EXPECT_EQ(play->text(), "播放输出文件");
  EXPECT_EQ(folder->text(), "打开输出文件夹");
  ASSERT_TRUE(play->isEnabled() && folder->isEnabled());
  play->trigger();
  folder->trigger();
  EXPECT_EQ(played, QStringList{List->Model().At(0).Output});
  EXPECT_EQ(Opened, QStringList{QFileInfo(List->Model().At(0).Output).absolutePath()});
  // The output removed meanwhile: nothing to play.
  ASSERT_TRUE(QFile::remove(List->Model().At(1).Output));
  std::unique_ptr<QMenu> gone(Run->RowMenu(1, nullptr));
  EXPECT_FALSE(gone->findChild<QAction*>("playOutput")->isEnabled());
}

// A list that ends while "您确实要终止目前的转换工作吗？" is open waits for the answer: the
// question is closed, the user is told, and the list does not go on to its after-list action.
TEST_F(RunControl, AListThatEndsWhileTheStopQuestionIsOpenClosesItAndSaysSo) {
  After = app::AfterList::PowerOff;
  AddSeveral({Copy("mpeg4_mp3.avi", "b.avi"), Copy("mpeg4_mp3.avi", "a.avi")});
  Run->StartOrResume();
  ASSERT_EQ(Run->CurrentState(), RunController::State::Running);
  bool closed = false;
  Dialogs.WhileConfirming = [&] {
    closed = QTest::qWaitFor(
        [&] { return !Dialogs.Texts("CloseQuestion").isEmpty() || Dialogs.Requests.size() > 40; },
        60000);
    // Still open: the list has not moved on.
    EXPECT_NE(Run->CurrentState(), RunController::State::Idle);
    EXPECT_TRUE(Dialogs.Texts("Countdown").isEmpty());
  };
  Run->Stop();
  EXPECT_TRUE(closed);
  EXPECT_EQ(Run->CurrentState(), RunController::State::Idle);
  EXPECT_EQ(State(0), "完成");
  EXPECT_EQ(State(1), "完成");
  EXPECT_TRUE(Dialogs.Texts("Inform").contains("转换在您回答之前已经全部结束。"));
  EXPECT_TRUE(Dialogs.Texts("Countdown").isEmpty());
  EXPECT_EQ(PowerOffs, 0);
}

// Rows chosen together take a format chosen anew from one of their menus: the finished ones
// become ready, the others keep theirs, and the next start converts only them, to the new format.
TEST_F(RunControl, SelectedRowsTakeANewFormatAndConvertToIt) {
  AddSeveral({Copy("mpeg4_mp3.avi", "c.avi"), Copy("mpeg4_mp3.avi", "b.avi"),
              Copy("mpeg4_mp3.avi", "a.avi")});
  ASSERT_EQ(List->RowCount(), 3);
  Run->StartOrResume();
  ASSERT_TRUE(WaitIdle());
  const QString keptOutput = List->Model().At(1).Output;
  View.setSelectionMode(QAbstractItemView::ExtendedSelection);
  View.selectionModel()->select(List->Model().index(0, 0),
                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
  View.selectionModel()->select(List->Model().index(2, 0),
                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
  Format = 200;  // MP3
  std::unique_ptr<QMenu> menu(Run->RowMenu(2, nullptr));
  QAction* change = menu->findChild<QAction*>("changeFormat");
  ASSERT_TRUE(change && change->isEnabled());
  const int choices = FormatChoices;
  change->trigger();
  EXPECT_EQ(FormatChoices, choices + 1);  // one catalogue and sheet for both rows
  for (const int row : {0, 2}) {
    EXPECT_EQ(State(row), "准备") << row;
    EXPECT_EQ(List->Model().At(row).TargetFormat, "MP3") << row;
    EXPECT_TRUE(List->Model().At(row).Output.endsWith(".mp3")) << row;
    EXPECT_EQ(OutputName(row), List->Model().At(row).Output) << row;
  }
  EXPECT_EQ(State(1), "完成");
  EXPECT_EQ(List->Model().At(1).Output, keptOutput);
  Run->StartOrResume();
  EXPECT_EQ(Component.TaskCount(), 2);
  ASSERT_TRUE(WaitIdle());
  for (const int row : {0, 2}) {
    ASSERT_EQ(State(row), "完成") << row;
    TAVProbe probe;
    ASSERT_TRUE(probe.Open(List->Model().At(row).Output.toStdString()));
    EXPECT_EQ(probe.FirstVideoStream(), -1) << row;
    EXPECT_GT(probe.GetFileStreamInfo().Duration, 2000000) << row;
  }
  // Not while a list converts.
  List->ReconvertRow(1);
  Run->StartOrResume();
  std::unique_ptr<QMenu> running(Run->RowMenu(0, nullptr));
  EXPECT_FALSE(running->findChild<QAction*>("changeFormat")->isEnabled());
  EXPECT_EQ(List->ChangeFormat({0}), 0);
  ASSERT_TRUE(WaitIdle());
}
