/*
 * Drives the real main window with a random series of user actions (adding clips, editing and
 * reordering the list, starting, pausing and stopping the run, preview, seeking, snapshots, skins,
 * info) while scripted dialogs answer the file choosers, confirmations and modal windows. When the
 * actions are done, it lets any run still going finish and closes the program. It then checks that
 * every output opens with the probe and every snapshot is a readable picture. Each of the four
 * parameters adds to a base seed, so a failing run can be replayed from the printed seed.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QImageReader>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <random>

#include "app/list/task_list_controller.h"
#include "app/run/list_run_wiring.h"
#include "app/session/session.h"
#include "app/session/settings.h"
#include "app/shell/main_window.h"
#include "app/shell/program.h"
#include "component/zivavuzov.h"
#include "output_probe.h"
#include "scripted_dialogs.h"
#include "test_support.h"
#include "ui/image_button.h"

namespace {

// An unset or non-numeric variable gives fallback, since toInt then reports failure; for example
// "500" gives 500 and "abc" gives fallback.
int EnvInt(const char* name, int fallback) {
  const QByteArray value = qgetenv(name);
  bool ok = false;
  const int number = value.toInt(&ok);
  return ok ? number : fallback;
}

// Reads the "enabled" property so that actions and widgets both work; a null control counts as
// disabled.
bool Enabled(QObject* control) { return control && control->property("enabled").toBool(); }

// Answers every modal window the program opens: the catalogue goes on or is cancelled, the
// sheet is confirmed or cancelled, the information window is closed.
std::function<int(QDialog*)> Answer(std::mt19937& random) {
  // The function holds random by reference, so the generator must outlive every answer queued with
  // it. Presetting Rejected means a window closed without a button press reports rejection.
  return [&random](QDialog* dialog) {
    dialog->setResult(QDialog::Rejected);
    dialog->show();
    const QString name = dialog->objectName();
    // Goes on four times in five, cancels one time in five.
    const bool goOn = random() % 5 != 0;
    const char* button = name == "catalogueWindow" ? (goOn ? "nextButton" : "cancelButton")
                         : name == "sheetWindow"   ? (goOn ? "okButton" : "cancelButton")
                                                   : nullptr;
    if (button) {
      if (auto* b = dialog->findChild<QPushButton*>(button)) QTest::mouseClick(b, Qt::LeftButton);
    } else {
      dialog->accept();
    }
    // A button that is missing or did not close the window would leave the modal loop running;
    // rejecting it here lets the program's call return.
    if (dialog->isVisible()) dialog->reject();
    return dialog->result();
  };
}

// Four seeds share the actions (VOD_STRESS_ACTIONS in all, 2000 by default) so the runs can go
// side by side; VOD_STRESS_SEED moves every seed. With the fixed seeds and the full count of
// actions every run opens modal windows, writes outputs and takes snapshots: a run that did none of
// it proved nothing and fails (a shorter run, as under the sanitizers, may miss some of them).
class WindowStressTest : public ::testing::TestWithParam<int> {};

TEST_P(WindowStressTest, RandomActionsLeaveOnlyPlayableOutputs) {
  TempDir dir;
  const QString out = QString::fromStdString(dir.File("out"));
  const QString shots = QString::fromStdString(dir.File("shots"));
  QDir().mkpath(out);
  app::SetSettingsFile(QString::fromStdString(dir.File("system.ini")));
  app::WriteSetting("OutPath", "OutPath", out);
  app::WriteSetting("SnapShot", "Dir", shots);
  // The modal, output and snapshot counts are required only when no seed is given and the full
  // count of actions is run.
  const bool fixedRun =
      qEnvironmentVariableIsEmpty("VOD_STRESS_SEED") && EnvInt("VOD_STRESS_ACTIONS", 2000) >= 2000;
  const int seed = EnvInt("VOD_STRESS_SEED", 20261213) + GetParam();
  // Each of the four runs does a quarter of the actions, so 2000 gives 500 per run.
  const int count = EnvInt("VOD_STRESS_ACTIONS", 2000) / 4;
  std::mt19937 random(static_cast<unsigned>(seed));
  const QStringList clips = {QString::fromStdString(MediaFile("h264_aac.mp4")),
                             QString::fromStdString(MediaFile("mpeg4_mp3.avi")),
                             QString::fromStdString(MediaFile("tone48k.wav")),
                             QString::fromStdString(MediaFile("tone44k.mp3")),
                             QString::fromStdString(MediaDir() + "/hostile/text.mp4")};
  // Picks a clip uniformly; the text file from the hostile folder makes refused files part of the
  // mix.
  auto clip = [&] { return clips[static_cast<int>(random() % clips.size())]; };
  int modals = 0;
  {
    ScriptedDialogs dialogs;
    app::Program program(dialogs);
    app::TForm1& main = program.Main();
    main.AfterListBox()->setCurrentIndex(0);  // nothing after the list: no power-off here
    main.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&main));
    QTableView* view = main.TaskList();
    // An unset model counts as an empty list.
    auto rows = [&] { return view->model() ? view->model()->rowCount() : 0; };
    auto selectSome = [&] {
      // Selects a random row in [0, rows); with an empty list nothing is selected.
      if (rows() > 0) view->selectRow(static_cast<int>(random() % rows()));
    };
    const QList<QAction*> skins = main.SkinMenu()->actions();

    struct Action {
      const char* Name;
      std::function<void()> Run;
    };
    const std::vector<Action> actions = {
        {"add one",
         [&] {
           // Stopping at 24 rows keeps the list bounded. The file is queued before the action so
           // the scripted file chooser has an answer ready.
           if (!Enabled(main.AddButton()) || rows() > 24) return;
           dialogs.Files.push_back(clip());
           main.AddOneFileAction()->trigger();
         }},
        {"add several",
         [&] {
           if (!Enabled(main.AddButton()) || rows() > 24) return;
           dialogs.FileLists.push_back({clip(), clip(), clip()});
           main.AddManyFilesAction()->trigger();
         }},
        {"remove",
         [&] {
           selectSome();
           if (Enabled(main.RemoveButton())) main.RemoveButton()->click();
         }},
        {"clear",
         [&] {
           // Clears only one time in four, so the list can grow between clears.
           if (random() % 4 == 0 && Enabled(main.ClearButton())) main.ClearButton()->click();
         }},
        {"up",
         [&] {
           selectSome();
           main.MoveUpButton()->click();
         }},
        {"down",
         [&] {
           selectSome();
           main.MoveDownButton()->click();
         }},
        {"list remove",
         [&] {
           selectSome();
           main.ListRemoveButton()->click();
         }},
        {"start",
         [&] {
           // Listed twice so that starting is picked twice as often as other actions.
           if (Enabled(main.StartButton())) main.StartButton()->click();
         }},
        {"start",
         [&] {
           if (Enabled(main.StartButton())) main.StartButton()->click();
         }},
        {"pause",
         [&] {
           if (Enabled(main.PauseButton())) main.PauseButton()->click();
         }},
        {"stop",
         [&] {
           if (!Enabled(main.StopButton())) return;
           // Queues a yes or no for the confirmation that stopping asks for.
           dialogs.Confirms.push_back(random() % 2 == 0);
           main.StopButton()->click();
         }},
        {"preview", selectSome},
        {"play", [&] { main.PlayButton()->click(); }},
        {"preview pause", [&] { main.PreviewPauseButton()->click(); }},
        {"preview stop", [&] { main.PreviewStopButton()->click(); }},
        {"mute", [&] { main.MuteButton()->click(); }},
        {"seek",
         [&] {
           QSlider* bar = main.SeekBar();
           // Presses at a random x across the bar, at half its height.
           const QPoint at(static_cast<int>(random() % bar->width()), bar->height() / 2);
           QTest::mousePress(bar, Qt::LeftButton, {}, at);
           QTest::mouseRelease(bar, Qt::LeftButton, {}, at);
         }},
        {"snapshot", [&] { main.SnapshotButton()->click(); }},
        {"skin", [&] { skins[static_cast<int>(random() % skins.size())]->trigger(); }},
        {"info",
         [&] {
           selectSome();
           main.InfoButton()->click();
         }},
        {"wait", [&] { QTest::qWait(static_cast<int>(random() % 200)); }},
    };
    for (int i = 0; i < count; ++i) {
      // The action, its modal answers and the wait after it all draw from the same generator, so a
      // seed replays the same series.
      const Action& action = actions[random() % actions.size()];
      dialogs.Modals.clear();
      // Each action starts with four fresh answers, replacing any that were left over from the
      // previous action.
      for (int m = 0; m < 4; ++m) dialogs.Modals.push_back(Answer(random));
      SCOPED_TRACE(testing::Message() << "action " << i << " " << action.Name);
      action.Run();
      // A wait of 0 to 7 ms lets queued events run between actions.
      QTest::qWait(static_cast<int>(random() % 8));
    }
    // Each recorded request of kind "ShowModal" adds one to the count.
    for (const auto& request : dialogs.Requests) modals += request.Kind == "ShowModal";
    dialogs.Modals.clear();
    // A paused list is resumed ("转换"), then a run still going ends on its own; then the
    // program is closed as a user would.
    TZIvavuZOV& component = program.TheSession().Component();
    // Clicking start resumes a paused run.
    if (component.Working() && Enabled(main.StartButton())) main.StartButton()->click();
    // Waits up to 120 seconds for the run to end.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !component.Working(); }, 120000));
    main.close();
  }
  // Reset only after the block above has destroyed the program.
  app::SetSettingsFile({});
  // No empty file and nothing unplayable in the output folder; snapshots are pictures.
  int outputs = 0;
  for (const QFileInfo& file : QDir(out).entryInfoList(QDir::Files)) {
    SCOPED_TRACE(file.fileName().toStdString());
    EXPECT_GT(file.size(), 0);
    EXPECT_TRUE(outputprobe::SummariseFile(file.absoluteFilePath().toStdString()).Opened);
    ++outputs;
  }
  int pictures = 0;
  for (const QFileInfo& file : QDir(shots).entryInfoList(QDir::Files)) {
    EXPECT_TRUE(QImageReader(file.absoluteFilePath()).canRead()) << file.fileName().toStdString();
    ++pictures;
  }
  std::printf("seed %d, %d actions: %d modal windows, %d outputs, %d snapshots\n", seed, count,
              modals, outputs, pictures);
  // A fixed run that opened no modal window, wrote no output or took no snapshot did not exercise
  // those paths, so it fails.
  if (fixedRun) {
    EXPECT_GT(modals, 0) << "no modal window was opened";
    EXPECT_GT(outputs, 0) << "no output was written";
    EXPECT_GT(pictures, 0) << "no snapshot was taken";
  }
}

// Runs the test with parameters 0 to 3.
INSTANTIATE_TEST_SUITE_P(Seeds, WindowStressTest, ::testing::Range(0, 4));

}  // namespace
