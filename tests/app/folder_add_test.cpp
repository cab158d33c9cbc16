// "添加文件夹…": a folder tree is added in path order with one format choice, its outputs in the
// same subfolders below the output folder (also after the folder changes, and in the kept list);
// refused files are listed once; a list with fewer free slots takes the first files; a folder
// dropped on the list is added the same way.
#include <QAction>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <filesystem>

#include "app/list/task_list_store.h"
#include "app/run/list_run_wiring.h"
#include "app/session/settings.h"
#include "app/shell/main_window.h"
#include "app/shell/program.h"
#include "list_fixture.h"

using app::TaskListController;

namespace {

class FolderAdd : public ListFixture {
 protected:
  // A file of the tree under the temporary folder, copied from a clip or written as text.
  QString Place(const QString& path, const std::string& clip) {
    const QString target = QString::fromStdString(Temp.File(path.toStdString()));
    QDir().mkpath(QFileInfo(target).path());
    if (clip.empty()) {
      QFile file(target);
      EXPECT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("not a video\n");
    } else {
      EXPECT_TRUE(QFile::copy(QString::fromStdString(MediaFile(clip)), target));
    }
    return target;
  }
};

TEST_F(FolderAdd, ATreeIsAddedInPathOrderAndConvertsIntoTheSameTree) {
  Format = 527;  // WAV: quick conversions of sound and video files alike
  const QString card = QString::fromStdString(Temp.File("card"));
  const QString tone = Place("card/A/B/TONE.MP3", "tone44k.mp3");
  const QString broken = Place("card/A/B/broken.mp4", "");
  const QString clip = Place("card/clip.avi", "mpeg4_mp3.avi");
  Place("card/A/notes.txt", "");
  Place("card/.hidden/secret.wav", "tone48k.wav");
  std::filesystem::create_directory_symlink("..", Temp.File("card/A/loop"));

  Dialogs.Folders.push_back(card);
  List->AddFolder();
  EXPECT_EQ(FormatChoices, 1);
  EXPECT_EQ(SheetSource, tone.toStdString());  // the sheet shows the first file
  ASSERT_EQ(List->RowCount(), 2);
  EXPECT_EQ(List->Model().At(0).Source, tone);
  EXPECT_EQ(List->Model().At(1).Source, clip);
  EXPECT_EQ(OutputName(0), Out + "/card/A/B/TONE.wav");
  EXPECT_EQ(OutputName(1), Out + "/card/clip.wav");
  // The broken file is refused, named once in one message at the end; no folder for it.
  const QStringList informs = Dialogs.Texts("Inform");
  ASSERT_EQ(informs.size(), 1);
  EXPECT_TRUE(informs[0].startsWith("以下 1 个文件没有加入列表：\n" + broken))
      << informs[0].toStdString();
  EXPECT_FALSE(QDir(Out + "/card/.hidden").exists());

  // A new output folder before the start: the tree goes there, folders made as needed.
  Out = QString::fromStdString(Temp.File("elsewhere"));
  Run->StartOrResume();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(State(0), "完成");
  EXPECT_EQ(State(1), "完成");
  EXPECT_GT(QFileInfo(Out + "/card/A/B/TONE.wav").size(), 0);
  EXPECT_GT(QFileInfo(Out + "/card/clip.wav").size(), 0);

  // The kept list keeps each row's subfolders.
  TZIvavuZOV component;
  formats::PendingTask pending;
  TaskListController again(component, pending, Dialogs, nullptr);
  again.ListFile = List->ListFile;
  again.RestoreList();
  ASSERT_EQ(again.RowCount(), 2);
  EXPECT_EQ(again.Slot(0).Subfolder, "card/A/B");
  EXPECT_EQ(again.Slot(1).Subfolder, "card");
}

// A folder dropped on the list goes through the same folder add: one format choice for it, its
// files in path order with their subfolders; a file dropped with it gets an add of its own.
TEST_F(FolderAdd, AFolderDroppedOnTheListIsAddedAsAFolder) {
  Format = 527;
  const QString card = QString::fromStdString(Temp.File("card"));
  const QString tone = Place("card/A/TONE.MP3", "tone44k.mp3");
  const QString clip = Place("card/clip.avi", "mpeg4_mp3.avi");
  const QString loose = Copy("h264_aac.mp4", "loose.mp4");
  View.resize(600, 300);
  View.show();
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(card + "/"), QUrl::fromLocalFile(loose)});
  const QPoint at(50, 50);
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(View.viewport(), &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(View.viewport(), &move);
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(View.viewport(), &drop);

  EXPECT_EQ(FormatChoices, 2);
  ASSERT_EQ(List->RowCount(), 3);
  EXPECT_EQ(List->Model().At(0).Source, tone);
  EXPECT_EQ(List->Model().At(1).Source, clip);
  EXPECT_EQ(List->Model().At(2).Source, loose);
  EXPECT_EQ(OutputName(0), Out + "/card/A/TONE.wav");
  EXPECT_EQ(OutputName(1), Out + "/card/clip.wav");
  EXPECT_EQ(OutputName(2), Out + "/loose.wav");
  EXPECT_TRUE(Dialogs.Texts("Inform").isEmpty())
      << Dialogs.Texts("Inform").join("\n").toStdString();
}

TEST_F(FolderAdd, MoreFilesThanFreeSlotsAddsTheFirstAndSaysHowManyWereLeft) {
  Format = 527;
  // 499 rows restored from a kept list leave two free slots.
  const QString kept = Copy("tone48k.wav", "kept.wav");
  std::vector<app::StoredRow> rows(TaskListController::kSlotCount - 2);
  for (auto& row : rows) {
    row.Row.Source = kept;
    row.Row.State = ui::RowState::Finished;
    InitInputOptions(row.Slot.Input);
    InitOutputOptions(row.Slot.Output);
    row.Slot.Input.FileName = kept.toStdString();
    row.Slot.Output.FileName = (Out + "/kept.wav").toStdString();
  }
  QFile file(List->ListFile);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(app::EncodeList(rows));
  file.close();
  List->RestoreList();
  ASSERT_EQ(List->RowCount(), 499);

  const QString songs = QString::fromStdString(Temp.File("songs"));
  for (const char* name : {"d.wav", "a.wav", "c/b.wav", "e.WAV"})
    Place(QStringLiteral("songs/") + name, "tone48k.wav");
  Dialogs.Folders.push_back(songs);
  List->AddFolder();
  ASSERT_EQ(List->RowCount(), 501);
  EXPECT_EQ(List->Model().At(499).Source, songs + "/a.wav");
  EXPECT_EQ(List->Model().At(500).Source, songs + "/c/b.wav");
  ASSERT_EQ(Dialogs.Texts("Inform").size(), 1);
  EXPECT_EQ(Dialogs.Texts("Inform")[0], "列表已满，文件夹中还有 2 个文件没有加入列表。");

  // A full list refuses before the format is chosen; an empty folder says so.
  Dialogs.Folders.push_back(songs);
  List->AddFolder();
  EXPECT_TRUE(Dialogs.Texts("Inform").last().contains("列表已满"));
  EXPECT_EQ(FormatChoices, 1);
  List->ClearList();
  QDir().mkpath(QString::fromStdString(Temp.File("empty")));
  Dialogs.Folders.push_back(QString::fromStdString(Temp.File("empty")));
  List->AddFolder();
  EXPECT_TRUE(Dialogs.Texts("Inform").last().startsWith("文件夹中没有可以转换的视频或音频文件"));
  EXPECT_EQ(FormatChoices, 1);
  // Cancelling the folder browser adds nothing.
  Dialogs.Folders.push_back(QString());
  List->AddFolder();
  EXPECT_EQ(List->RowCount(), 0);
}

// The main window's "添加文件夹…" asks for a folder, then shows the catalogue. Its browser starts
// where the open dialogs were last (kept from an earlier run), and the folder chosen is where
// they and the next folder add start, also after a restart.
TEST(FolderAddMenu, TheMenuEntryAsksForAFolderThenAFormat) {
  TempDir temp;
  app::SetSettingsFile(QString::fromStdString(temp.File("system.ini")));
  ASSERT_TRUE(app::WriteSetting("OutPath", "OutPath", QString::fromStdString(temp.File("out"))));
  const QString earlier = QString::fromStdString(temp.Path());
  ASSERT_TRUE(app::WriteSetting("OpenDialog", "Folder", earlier));
  const QString media = QString::fromStdString(MediaDir());
  ScriptedDialogs dialogs;
  const auto starts = [&dialogs] {
    QStringList folders;
    for (const DialogRequest& r : dialogs.Requests)
      if (r.Kind == "ChooseFolder") folders << r.Text;
    return folders;
  };
  {
    app::Program program(dialogs);
    app::TForm1& main = program.Main();
    main.show();
    dialogs.Folders.push_back(media);
    main.AddFolderAction()->trigger();
    EXPECT_EQ(starts(), QStringList{earlier});
    // The catalogue comes next (closed here: nothing is added).
    EXPECT_EQ(dialogs.Texts("ShowModal").size(), 1);
    EXPECT_EQ(program.ListRun().List().RowCount(), 0);
    EXPECT_EQ(dialogs.OpenFolder, media);
    main.close();
  }
  dialogs.OpenFolder.clear();  // the restarted program reads it from the settings
  {
    app::Program program(dialogs);
    program.Main().show();
    dialogs.Folders.push_back(QString());
    program.Main().AddFolderAction()->trigger();
    EXPECT_EQ(starts(), (QStringList{earlier, media}));
    program.Main().close();
  }
  app::SetSettingsFile(QString());
}

}  // namespace
