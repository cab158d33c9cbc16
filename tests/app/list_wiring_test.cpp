// The conversion list on the program's main window: the list view, the tool bar and the list
// buttons drive the list's controller, the kept list comes back when the window is first shown
// and is kept again when it closes.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "app/list/task_list_controller.h"
#include "app/list/task_list_store.h"
#include "app/preview/preview_pane.h"
#include "app/run/list_run_wiring.h"
#include "app/run/run_controller.h"
#include "app/run/run_status_widget.h"
#include "app/session/settings.h"
#include "app/shell/main_window.h"
#include "app/shell/program.h"
#include "scripted_dialogs.h"
#include "test_support.h"

namespace {

// A kept row converting clip into output, as the list stores it.
app::StoredRow KeptRow(const QString& clip, ui::RowState state, const QString& output) {
  app::StoredRow row;
  row.Row.Source = clip;
  row.Row.State = state;
  InitInputOptions(row.Slot.Input);
  InitOutputOptions(row.Slot.Output);
  row.Slot.Input.FileName = clip.toStdString();
  row.Slot.Output.FileName = output.toStdString();
  return row;
}

TEST(ListWiring, TheMainWindowsControlsDriveTheKeptList) {
  TempDir temp;
  app::SetSettingsFile(QString::fromStdString(temp.File("system.ini")));
  const QString out = QString::fromStdString(temp.File("out"));
  ASSERT_TRUE(app::WriteSetting("OutPath", "OutPath", out));
  const QString clip = QString::fromStdString(MediaFile("mpeg4_mp3.avi"));
  const app::StoredRow row = KeptRow(clip, ui::RowState::Stopped, out + "/mpeg4_mp3.avi");
  const QString listFile = QString::fromStdString(temp.File("tasklist.json"));
  {
    QFile file(listFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(app::EncodeList({row}));
  }
  ScriptedDialogs dialogs;
  {
    app::Program program(dialogs);
    app::TForm1& main = program.Main();
    app::TaskListController& list = program.ListRun().List();
    EXPECT_EQ(app::ListRunWiring::ListFile(), listFile);
    EXPECT_EQ(main.TaskList()->model(), &list.Model());
    EXPECT_EQ(list.RowCount(), 0);  // not before the window is shown
    EXPECT_FALSE(main.StartButton()->isEnabled());
    EXPECT_FALSE(main.PauseButton()->isEnabled());
    auto* status = main.findChild<app::RunStatusWidget*>("runStatus");
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->isVisibleTo(&main));

    main.show();
    ASSERT_EQ(list.RowCount(), 1);
    EXPECT_EQ(list.Model().At(0).State, ui::RowState::Stopped);
    EXPECT_TRUE(main.StartButton()->isEnabled());
    EXPECT_TRUE(main.ClearButton()->isEnabled());

    // "转换": the kept (stopped) row converts, the end of the run is announced in the status bar.
    main.StartButton()->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return program.ListRun().Run().CurrentState() == app::RunController::State::Idle; },
        30000));
    EXPECT_EQ(main.StatusHint(), "转换结束: 1 个完成, 0 个失败, 0 个停止");

    // "添加一个视频文件": the open dialog, then the catalogue (closed here: nothing is added).
    dialogs.Files.push_back(clip);
    main.AddOneFileAction()->trigger();
    EXPECT_EQ(dialogs.Texts("ShowModal").size(), 1);
    EXPECT_EQ(list.RowCount(), 1);

    // The list buttons: select the row, "移除".
    list.SelectRow(0);
    EXPECT_EQ(program.Preview().Source(), clip);
    EXPECT_TRUE(main.RemoveButton()->isEnabled());
    main.ListRemoveButton()->click();
    EXPECT_EQ(list.RowCount(), 0);
    EXPECT_FALSE(main.StartButton()->isEnabled());
    EXPECT_FALSE(QFile::exists(listFile));
    main.close();
  }
  app::SetSettingsFile(QString());
}

// The kept list survives the close box and every start, also once the window's place is kept
// (a start that restores it shows the window without centring it); an empty list leaves no file.
TEST(ListWiring, TheKeptListSurvivesEveryCloseAndStart) {
  TempDir temp;
  app::SetSettingsFile(QString::fromStdString(temp.File("system.ini")));
  const QString out = QString::fromStdString(temp.File("out"));
  ASSERT_TRUE(app::WriteSetting("OutPath", "OutPath", out));
  const QString clip = QString::fromStdString(MediaFile("mpeg4_mp3.avi"));
  const QString listFile = app::ListRunWiring::ListFile();
  {
    QFile file(listFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(app::EncodeList({KeptRow(clip, ui::RowState::Ready, out + "/mpeg4_mp3.avi")}));
  }
  ScriptedDialogs dialogs;
  for (int start = 0; start < 3; ++start) {
    app::Program program(dialogs);
    app::TForm1& main = program.Main();
    main.show();
    ASSERT_EQ(program.ListRun().List().RowCount(), 1) << "start " << start;
    EXPECT_TRUE(main.close());
    EXPECT_TRUE(QFile::exists(listFile)) << "start " << start;
  }
  EXPECT_FALSE(app::ReadSetting("Window", "Geometry").isEmpty());
  {
    app::Program program(dialogs);
    program.Main().show();
    program.ListRun().List().SelectRow(0);
    program.Main().ListRemoveButton()->click();
    EXPECT_TRUE(program.Main().close());
  }
  EXPECT_FALSE(QFile::exists(listFile));
  app::SetSettingsFile(QString());
}

}  // namespace

namespace {

// The close box during a conversion asks; no keeps the window and the conversion, yes stops it
// and closes.
TEST(ListWiring, ClosingDuringAConversionAsks) {
  TempDir temp;
  app::SetSettingsFile(QString::fromStdString(temp.File("system.ini")));
  const QString out = QString::fromStdString(temp.File("out"));
  ASSERT_TRUE(app::WriteSetting("OutPath", "OutPath", out));
  const QString clip = QString::fromStdString(MediaFile("long60.mp4"));
  const app::StoredRow row = KeptRow(clip, ui::RowState::Ready, out + "/long60.avi");
  {
    QFile file(QString::fromStdString(temp.File("tasklist.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(app::EncodeList({row}));
  }
  ScriptedDialogs dialogs;
  {
    app::Program program(dialogs);
    app::TForm1& main = program.Main();
    main.show();
    ASSERT_EQ(program.ListRun().List().RowCount(), 1);
    main.StartButton()->click();
    app::RunController& run = program.ListRun().Run();
    ASSERT_EQ(run.CurrentState(), app::RunController::State::Running);
    dialogs.Confirms.push_back(false);
    EXPECT_FALSE(main.close());
    EXPECT_TRUE(main.isVisible());
    EXPECT_EQ(run.CurrentState(), app::RunController::State::Running);
    dialogs.Confirms.push_back(true);
    EXPECT_TRUE(main.close());
    EXPECT_EQ(dialogs.Texts("Confirm"),
              QStringList(2, QStringLiteral("正在转换，确定要停止转换并退出吗？")));
    EXPECT_TRUE(dialogs.Texts("Countdown").isEmpty());
  }
  app::SetSettingsFile(QString());
}

}  // namespace
