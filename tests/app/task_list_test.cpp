// The conversion list: adds (one file, several files, dropped files), naming, refusals,
// removing and moving rows with their slots, rebuilding the tasks, and the kept list.
#include <QAction>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include "app/list/open_filters.h"
#include "app/list/task_list_store.h"
#include "engine/custom_ffmpeg.h"
#include "list_fixture.h"

using app::TaskListController;

namespace {

class TaskList : public ListFixture {};

TEST_F(TaskList, AddOneFileFillsRowSlotLogAndButtons) {
  QAction add, remove, clear, start;
  QPushButton up, listRemove;
  List->Controls.Add = &add;
  List->Controls.Remove = &remove;
  List->Controls.Clear = &clear;
  List->Controls.Start = &start;
  List->Controls.Up = &up;
  List->Controls.ListRemove = &listRemove;
  QStringList previews;
  QObject::connect(List.get(), &TaskListController::selectedSourceChanged,
                   [&](const QString& s) { previews << s; });
  const QString clip = Copy("mpeg4_mp3.avi", "clip.MPG");
  AddOne(clip);
  ASSERT_EQ(List->RowCount(), 1);
  const ui::TaskListModel& m = List->Model();
  using M = ui::TaskListModel;
  EXPECT_EQ(m.data(m.index(0, M::NumberColumn)).toString(), "1");
  // The source and output columns show file names, their tool tips the whole paths.
  EXPECT_EQ(m.data(m.index(0, M::SourceColumn)).toString(), "clip.MPG");
  EXPECT_EQ(m.data(m.index(0, M::SourceColumn), Qt::ToolTipRole).toString(), clip);
  EXPECT_EQ(m.data(m.index(0, M::OutputColumn)).toString(), "clip.avi");
  EXPECT_EQ(m.data(m.index(0, M::OutputColumn), Qt::ToolTipRole).toString(), OutputName(0));
  EXPECT_EQ(m.data(m.index(0, M::SourceFormatColumn)).toString(), "MPG");
  EXPECT_EQ(m.data(m.index(0, M::TargetFormatColumn)).toString(), "AVI");
  EXPECT_EQ(m.data(m.index(0, M::TimeColumn)).toString(), "0");
  EXPECT_EQ(m.At(0).Progress, -1);
  EXPECT_EQ(State(0), "准备");
  EXPECT_EQ(List->Slot(0).State, queue::SlotState::Full);
  EXPECT_EQ(List->Slot(1).State, queue::SlotState::Free);
  EXPECT_EQ(OutputName(0), Out + "/clip.avi");
  EXPECT_EQ(List->Slot(0).Output.VideoCodec, "mpeg4");
  EXPECT_EQ(Component.TaskCount(), 1);
  EXPECT_EQ(Log, (QStringList{"", "装入成功.", ""}));
  EXPECT_EQ(List->SelectedRow(), 0);
  EXPECT_EQ(previews.last(), clip);
  EXPECT_TRUE(remove.isEnabled() && clear.isEnabled() && start.isEnabled() && add.isEnabled());
  EXPECT_FALSE(up.property("inert").toBool());
  EXPECT_FALSE(listRemove.property("inert").toBool());
  EXPECT_TRUE(Dialogs.Texts("Inform").isEmpty());
  // The open dialog offers the list's filter.
  EXPECT_EQ(Dialogs.Texts("ChooseFile"), QStringList{app::OpenDialogFilter()});

  // The add writes nothing into the output folder: the file appears when its job starts.
  EXPECT_EQ(QDir(Out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());

  // Cancelled open dialog or format choice: nothing is added.
  List->AddOneFile();
  CancelFormat = true;
  AddOne(clip);
  EXPECT_EQ(List->RowCount(), 1);
}

TEST_F(TaskList, NamesNumberAroundExistingFilesAndOtherRows) {
  const QString clip = Copy("mpeg4_mp3.avi", "clip.mpg");
  WriteBytes("out/clip.avi", "x");
  WriteBytes("out/clip(New_1).avi", "x");
  AddOne(clip);
  EXPECT_EQ(OutputName(0), Out + "/clip(New_2).avi");
  // The next add also avoids the name row 1 holds.
  AddOne(clip);
  EXPECT_EQ(OutputName(1), Out + "/clip(New_3).avi");
  Choice = formats::ExistingFileChoice::Overwrite;
  AddOne(clip);
  EXPECT_EQ(OutputName(2), Out + "/clip.avi");
  // The file it will replace is untouched until its job starts.
  EXPECT_EQ(QFileInfo(Out + "/clip.avi").size(), 1);
  // Overwrite replaces files on disk, never another row's output.
  AddOne(clip);
  EXPECT_EQ(OutputName(3), Out + "/clip(New_1).avi");

  // A batch of a.rmvb and a.rm: two rows, two names.
  List->ClearList();
  Choice = formats::ExistingFileChoice::AutoRename;
  AddSeveral({Copy("mpeg4_mp3.avi", "a.rmvb"), Copy("mpeg4_mp3.avi", "a.rm")});
  ASSERT_EQ(List->RowCount(), 2);
  EXPECT_EQ(QStringList({OutputName(0), OutputName(1)}),
            QStringList({Out + "/a.avi", Out + "/a(New_1).avi"}));
  // The sheet showed the first chosen file, not the previous add's.
  EXPECT_EQ(SheetSource, Temp.File("a.rmvb"));
}

TEST_F(TaskList, RebuildUsesTheCurrentFolderAndRenumbersOnlyTheAddedSuffix) {
  // A folder whose name looks like a numbered file must not be cut.
  Out = QString::fromStdString(Temp.File("x(New_7)"));
  QDir().mkpath(Out);
  const QString clip = Copy("mpeg4_mp3.avi", "x.mpg");
  WriteBytes("x(New_7)/x.avi", "x");
  AddOne(clip);
  EXPECT_EQ(OutputName(0), Out + "/x(New_1).avi");
  AddOne(Copy("mpeg4_mp3.avi", "y(New_1).mpg"));
  EXPECT_EQ(OutputName(1), Out + "/y(New_1).avi");
  QString problems;
  ASSERT_TRUE(List->RebuildTasks(&problems)) << problems.toStdString();
  ASSERT_EQ(Component.TaskCount(), 2);
  const auto output = [&](int task) { return List->RunOutputName(task); };
  EXPECT_EQ(output(0), Out.toStdString() + "/x(New_1).avi");
  EXPECT_EQ(output(1), Out.toStdString() + "/y(New_1).avi");
  // x.avi deleted: the row converts to x.avi again; a new folder applies to every row.
  QFile::remove(Out + "/x.avi");
  ASSERT_TRUE(List->RebuildTasks(&problems));
  EXPECT_EQ(output(0), Out.toStdString() + "/x.avi");
  const QString moved = QString::fromStdString(Temp.File("new/folder"));
  Out = moved;
  ASSERT_TRUE(List->RebuildTasks(&problems));
  EXPECT_TRUE(QDir(moved).exists());
  EXPECT_EQ(output(0), moved.toStdString() + "/x.avi");
  EXPECT_EQ(output(1), moved.toStdString() + "/y(New_1).avi");
  // The slots keep the names of the add.
  EXPECT_EQ(OutputName(0), QString::fromStdString(Temp.File("x(New_7)")) + "/x(New_1).avi");
  // The log window keeps its lines across rebuilds.
  EXPECT_EQ(Log.count("装入成功."), 2);
}

TEST_F(TaskList, BatchAddsTheGoodFilesAndNamesEveryRefusedOne) {
  QByteArray damaged;
  {
    QFile f(QString::fromStdString(MediaFile("h264_aac.mp4")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    damaged = f.read(600);
  }
  const QStringList files = {Copy("mpeg4_mp3.avi", "good1.avi"),
                             WriteBytes("damaged.mp4", damaged),
                             WriteBytes("empty.mp4", ""),
                             WriteBytes("text.mp4", "just some text\n"),
                             QString::fromStdString(Temp.File("vanished.avi")),
                             Copy("h264_aac.mp4", "good2.mp4")};
  AddSeveral(files);
  ASSERT_EQ(List->RowCount(), 2);
  // In the order the dialog lists them.
  EXPECT_EQ(List->Model().At(0).Source, files[0]);
  EXPECT_EQ(List->Model().At(1).Source, files[5]);
  EXPECT_EQ(List->SelectedRow(), 1);
  const QStringList informs = Dialogs.Texts("Inform");
  ASSERT_EQ(informs.size(), 1);
  for (int i = 1; i <= 4; ++i) EXPECT_TRUE(informs[0].contains(files[i])) << i;
  EXPECT_TRUE(informs[0].contains(files[2] + "\n    文件为空"));
  EXPECT_TRUE(informs[0].contains(files[4] + "\n    文件不存在"));
  EXPECT_TRUE(informs[0].contains(files[3] + "\n    无法识别的音频或视频文件！\n"));
  // The library's words go to the log only.
  EXPECT_EQ(Log.filter("***文件打开失败 ").size(), 2);
  EXPECT_FALSE(informs[0].contains("Invalid data"));
}

// No output replaces a source: with "直接覆盖该文件" an AVI added from the output folder would be
// converted onto itself, and a later file onto an earlier row's source.
TEST_F(TaskList, AnOutputThatWouldReplaceASourceIsRefused) {
  Choice = formats::ExistingFileChoice::Overwrite;
  Out = QString::fromStdString(Temp.Path());
  const QString own = Copy("mpeg4_mp3.avi", "own.avi");
  AddOne(own);
  EXPECT_EQ(List->RowCount(), 0);
  EXPECT_EQ(Component.TaskCount(), 0);
  ASSERT_EQ(Dialogs.Texts("Inform").size(), 1);
  EXPECT_TRUE(Dialogs.Texts("Inform")[0].contains("输出文件会覆盖源文件: " + own));

  // Row 1 reads in/clip.avi; with in/ as the output folder clip.mp4 would be converted onto it.
  QDir().mkpath(Out + "/in");
  const QString first = Copy("mpeg4_mp3.avi", "in/clip.avi");
  AddOne(first);
  ASSERT_EQ(List->RowCount(), 1);
  Out += "/in";
  AddSeveral({Copy("h264_aac.mp4", "clip.mp4")});
  EXPECT_EQ(List->RowCount(), 1);
  EXPECT_TRUE(Dialogs.Texts("Inform").last().contains("输出文件会覆盖源文件: " + first));
  EXPECT_EQ(Dialogs.Texts("ChooseFiles"), QStringList{app::OpenDialogFilter()});
  // Row 1 was named clip.avi in the first folder; started with in/ as the folder it gets a
  // number instead of its own source's name.
  QString problems;
  ASSERT_TRUE(List->RebuildTasks(&problems)) << problems.toStdString();
  EXPECT_EQ(QString::fromStdString(List->RunOutputName(0)), Out + "/clip(New_1).avi");
}

TEST_F(TaskList, RemoveAndMoveKeepRowsAndSlotsTogether) {
  QPushButton up, down, listRemove, listClear;
  List->Controls.Up = &up;
  List->Controls.Down = &down;
  List->Controls.ListRemove = &listRemove;
  List->Controls.ListClear = &listClear;
  AddSeveral({Copy("mpeg4_mp3.avi", "a.avi"), Copy("mpeg4_mp3.avi", "b.avi"),
              Copy("mpeg4_mp3.avi", "c.avi")});
  ASSERT_EQ(List->RowCount(), 3);  // a, b, c
  List->SelectRow(1);
  List->RemoveRow();
  ASSERT_EQ(List->RowCount(), 2);
  const ui::TaskListModel& m = List->Model();
  EXPECT_EQ(m.data(m.index(1, 0)).toString(), "2");
  EXPECT_EQ(OutputName(1), Out + "/c.avi");
  EXPECT_EQ(List->Slot(2).State, queue::SlotState::Free);
  EXPECT_EQ(List->Slot(500).State, queue::SlotState::Deleted);
  EXPECT_EQ(List->SelectedRow(), -1);
  EXPECT_TRUE(listRemove.property("inert").toBool());
  AddOne(Copy("mpeg4_mp3.avi", "d.avi"));
  EXPECT_EQ(OutputName(2), Out + "/d.avi");

  // Moving the first row up or the last down changes nothing; a move carries the slot along.
  List->SelectRow(0);
  List->MoveRowUp();
  EXPECT_EQ(OutputName(0), Out + "/a.avi");
  List->MoveRowDown();
  EXPECT_EQ(List->SelectedRow(), 1);
  EXPECT_EQ(m.At(1).Source, Temp.File("a.avi").c_str());
  EXPECT_EQ(OutputName(1), Out + "/a.avi");
  EXPECT_EQ(OutputName(0), Out + "/c.avi");
  EXPECT_EQ(m.data(m.index(1, 0)).toString(), "2");
  List->SelectRow(2);
  List->MoveRowDown();
  EXPECT_EQ(OutputName(2), Out + "/d.avi");

  // Nothing selected: the message; an inert list button does nothing.
  View.selectionModel()->clearSelection();
  List->RemoveRow();
  EXPECT_EQ(Dialogs.Texts("Inform").last(), "请先选择您需要删除的项目！");
  List->SelectRow(0);
  listRemove.setProperty("inert", true);
  List->ListButtonRemove();
  EXPECT_EQ(List->RowCount(), 3);

  List->ListButtonClear();
  EXPECT_EQ(List->RowCount(), 0);
  EXPECT_EQ(Component.TaskCount(), 0);
  EXPECT_EQ(List->Slot(500).State, queue::SlotState::Free);
  EXPECT_TRUE(up.property("inert").toBool());
  EXPECT_TRUE(listClear.property("inert").toBool());
}

TEST_F(TaskList, RefusesWithoutFolderLibrariesOrFreeSlot) {
  const QString clip = Copy("mpeg4_mp3.avi", "clip.avi");
  const QString folder = Out;
  Out.clear();
  AddOne(clip);
  EXPECT_EQ(List->RowCount(), 0);
  EXPECT_EQ(Dialogs.Texts("Inform").last(), "请先选择输出文件存放目录！");
  EXPECT_EQ(FormatChoices, 0);
  Out = folder;

  // A full list (501 rows restored from a kept list) refuses the next add and names the file.
  std::vector<app::StoredRow> rows(TaskListController::kSlotCount);
  for (auto& row : rows) {
    row.Row.Source = clip;
    row.Row.State = ui::RowState::Finished;
    InitInputOptions(row.Slot.Input);
    InitOutputOptions(row.Slot.Output);
    row.Slot.Input.FileName = clip.toStdString();
    row.Slot.Output.FileName = (Out + "/clip.avi").toStdString();
  }
  QFile file(List->ListFile);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(app::EncodeList(rows));
  file.close();
  List->RestoreList();
  ASSERT_EQ(List->RowCount(), 501);
  AddOne(clip);
  EXPECT_EQ(List->RowCount(), 501);
  EXPECT_TRUE(Dialogs.Texts("Inform").last().contains(clip));
  EXPECT_TRUE(Dialogs.Texts("Inform").last().contains("列表已满"));
}

TEST_F(TaskList, RestartRestoresRowsAndSlotsAndSetsDamagedCopiesAside) {
  AddSeveral({Copy("mpeg4_mp3.avi", "b.avi"), Copy("h264_aac.mp4", "a.mp4")});
  List->Model().SetState(0, ui::RowState::Failed, "broken");
  ASSERT_TRUE(List->SaveList());
  const queue::TaskSlot before = List->Slot(1);

  formats::PendingTask pending;
  TZIvavuZOV component;
  TaskListController again(component, pending, Dialogs, nullptr);
  again.ListFile = List->ListFile;
  again.RestoreList();
  ASSERT_EQ(again.RowCount(), 2);
  EXPECT_EQ(again.Model().At(0).Source, List->Model().At(0).Source);
  EXPECT_EQ(again.Model().At(0).ToolTip, "broken");
  EXPECT_EQ(again.Model().data(again.Model().index(1, 0)).toString(), "2");
  EXPECT_EQ(again.Slot(1).Output.FileName, before.Output.FileName);
  EXPECT_EQ(again.Slot(1).Output.VideoBitrate, before.Output.VideoBitrate);
  EXPECT_EQ(again.Slot(1).Output.RecordingTime, before.Output.RecordingTime);
  EXPECT_EQ(again.Slot(1).Input.StartTime, before.Input.StartTime);
  EXPECT_EQ(again.Slot(1).State, queue::SlotState::Full);
  EXPECT_EQ(again.Slot(2).State, queue::SlotState::Free);
  // No task is built and no library loaded for a restored list.
  EXPECT_EQ(component.TaskCount(), 0);

  // The file keeps each row's state by a stable key; a list kept by an older version, with the
  // captions shown, still loads.
  QFile kept(List->ListFile);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  const QByteArray text = kept.readAll();
  kept.close();
  EXPECT_TRUE(text.contains("\"State\": \"failed\"") && text.contains("\"State\": \"ready\""));
  QByteArray older = text;
  older.replace("\"failed\"", "\"失败\"").replace("\"ready\"", "\"准备\"");
  QString why;
  const auto oldRows = app::DecodeList(older, &why);
  ASSERT_TRUE(oldRows) << why.toStdString();
  EXPECT_EQ((*oldRows)[0].Row.State, ui::RowState::Failed);
  EXPECT_EQ((*oldRows)[1].Row.State, ui::RowState::Ready);
  EXPECT_FALSE(app::DecodeList(QByteArray(text).replace("\"failed\"", "\"lost\""), &why));

  // A damaged copy, a copy of another version: set aside with a message, the list stays empty.
  const QList<QByteArray> bad = {
      "{\"Program\": \"voderave conversion list\", \"Version\": 1, \"Rows\": [{\"Source\": 3}]}",
      "{\"Program\": \"voderave conversion list\", \"Version\": 0, \"Rows\": []}",
      QByteArray("\x00\xff{{", 4)};
  for (int i = 0; i < bad.size(); ++i) {
    QFile file(List->ListFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bad[i]);
    file.close();
    TaskListController third(component, pending, Dialogs, nullptr);
    third.ListFile = List->ListFile;
    third.RestoreList();
    EXPECT_EQ(third.RowCount(), 0) << i;
    EXPECT_FALSE(QFile::exists(List->ListFile)) << i;
    EXPECT_TRUE(Dialogs.Texts("Inform").last().contains("无法恢复上次的转换列表")) << i;
  }
  EXPECT_TRUE(QFile::exists(List->ListFile + ".bad"));
  EXPECT_TRUE(QFile::exists(List->ListFile + ".bad2"));
}

TEST_F(TaskList, FilesDroppedOnTheListAreAddedLikeSeveralFiles) {
  View.resize(600, 300);
  View.show();
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(Copy("mpeg4_mp3.avi", "drop1.avi")),
                QUrl::fromLocalFile(Copy("h264_aac.mp4", "drop2.mp4"))});
  const QPoint at(50, 50);
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(View.viewport(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(View.viewport(), &move);
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(View.viewport(), &drop);
  ASSERT_EQ(List->RowCount(), 2);
  EXPECT_EQ(FormatChoices, 1);
  EXPECT_EQ(OutputName(0), Out + "/drop1.avi");
  // While a list runs the list takes no drops.
  List->SetRunning(true);
  List->AddFiles({Copy("mpeg4_mp3.avi", "drop3.avi")});
  EXPECT_EQ(List->RowCount(), 2);
}

TEST_F(TaskList, StartIsRefusedWhenASourceVanished) {
  const QString gone = Copy("mpeg4_mp3.avi", "gone.avi");
  AddSeveral({Copy("h264_aac.mp4", "stays.mp4"), gone});
  QFile::remove(gone);
  Run->StartOrResume();
  EXPECT_EQ(Run->CurrentState(), app::RunController::State::Idle);
  EXPECT_EQ(Component.TaskCount(), 0);
  EXPECT_TRUE(Dialogs.Texts("Inform").last().contains(gone));
  EXPECT_TRUE(Dialogs.Texts("Inform").last().contains("文件不存在"));
}

// With the frame size kept, each file of one batch gets the aspect of its own shape.
TEST_F(TaskList, EachFileOfABatchKeepsItsOwnShape) {
  Format = 514;  // MP4: frame size kept, aspect list preselects 4:3
  const QString wide = MakeSource(Temp, "wide.avi", "320x180", "16:9");
  const QString normal = MakeSource(Temp, "normal.avi", "320x240", "4:3");
  AddSeveral({wide, normal});
  ASSERT_EQ(List->RowCount(), 2);
  for (int row = 0; row < 2; ++row)
    EXPECT_EQ(List->Slot(row).Output.FrameAspectRatio,
              List->Model().At(row).Source == wide ? "16:9" : "4:3");
}

}  // namespace
