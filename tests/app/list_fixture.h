#pragma once
// A conversion list and its run control on a real component, with a scripted dialog service and
// the option sheet model standing in for the catalogue → sheet windows (same settings as a user
// confirming the format's defaults). Outputs go to a fresh folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTableView>
#include <QTest>
#include <functional>
#include <memory>

#include "app/list/task_list_controller.h"
#include "app/run/power_off.h"
#include "app/run/run_controller.h"
#include "app/run/run_status_widget.h"
#include "component/zivavuzov.h"
#include "engine/custom_ffmpeg.h"
#include "formats/sheet_model.h"
#include "scripted_dialogs.h"
#include "test_support.h"
#include "ui/task_list_model.h"

// A one-second source of the given frame size and display aspect ("320x180", "16:9"), converted
// by the engine from a fixture clip.
inline QString MakeSource(const TempDir& dir, const std::string& name, const char* size,
                          const char* aspect) {
  LoadConversionLibraries();
  TCustomFFmpeg job(4);
  job.Reset();
  EXPECT_TRUE(job.OpenInputFile(MediaFile("mpeg4_mp3.avi")));
  job.SetOption("s", size);
  job.SetOption("aspect", aspect);
  job.SetOption("vcodec", "mpeg4");
  job.SetOption("t", "1");
  EXPECT_GE(job.OpenOutputFile(dir.File(name)), 0) << job.LastErrMsg;
  job.Start(false);
  return QString::fromStdString(dir.File(name));
}

// Records power-off requests; refuses with Refusal when it is set.
class RecordingPowerOff : public app::PowerOff {
 public:
  int* Requests;
  QString Refusal;
  explicit RecordingPowerOff(int* requests) : Requests(requests) {}
  bool Request(QString* error) override {
    ++*Requests;
    if (Refusal.isEmpty()) return true;
    *error = Refusal;
    return false;
  }
};

class ListFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Out = QString::fromStdString(Temp.File("out"));
    QDir().mkpath(Out);
    List = std::make_unique<app::TaskListController>(Component, Pending, Dialogs, nullptr);
    List->AttachView(&View);
    List->OutputFolder = [this] { return Out; };
    List->ExistingFiles = [this] { return Choice; };
    List->Log = [this](const QString& line) { Log << line; };
    List->ListFile = QString::fromStdString(Temp.File("tasklist.json"));
    List->ChooseFormat = [this](formats::AddKind kind, std::optional<int64_t> duration) {
      ++FormatChoices;
      if (CancelFormat) return false;
      formats::OptionSheet sheet;
      sheet.PrepareForAdd(kind == formats::AddKind::SingleFile);
      Pending.FormatType = Format;
      sheet.Fill(Pending, Out.toStdString(), duration);
      SheetSource = Pending.SourceFile;
      const bool confirmed = !sheet.Confirm(Pending).has_value();
      if (Tweak) Tweak(Pending);
      return confirmed;
    };
    Run = std::make_unique<app::RunController>(Component, *List, Dialogs, nullptr);
    Run->SimultaneousFiles = [this] { return Simultaneous; };
    Run->CpuUse = [] { return 3; };
    Run->Log = List->Log;
    Run->AfterListAction = [this] { return After; };
    Run->OpenFolder = [this](const QString& folder) { Opened << folder; };
    auto power = std::make_unique<RecordingPowerOff>(&PowerOffs);
    Power = power.get();
    Run->PowerOffService = std::move(power);
    Run->SetStatusWidget(&Status);
    Run->Notify = [this](const QString& text) { Notices << text; };
  }

  void TearDown() override {
    Run.reset();
    List.reset();
  }

  // A copy of a fixture clip under a new name in the temporary folder.
  QString Copy(const std::string& clip, const QString& name) {
    const QString target = QString::fromStdString(Temp.File(name.toStdString()));
    QFile::remove(target);
    EXPECT_TRUE(QFile::copy(QString::fromStdString(MediaFile(clip)), target));
    return target;
  }
  QString WriteBytes(const QString& name, const QByteArray& bytes) {
    const QString target = QString::fromStdString(Temp.File(name.toStdString()));
    QFile file(target);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    return target;
  }
  void AddOne(const QString& file) {
    Dialogs.Files.push_back(file);
    List->AddOneFile();
  }
  void AddSeveral(const QStringList& files) {
    Dialogs.FileLists.push_back(files);
    List->AddSeveralFiles();
  }
  // The row's "状态" text as the list shows it.
  QString State(int row) const {
    return List->Model().data(List->Model().index(row, ui::TaskListModel::StateColumn)).toString();
  }
  QString OutputName(int row) const {
    return QString::fromStdString(List->Slot(row).Output.FileName);
  }
  bool WaitIdle(int ms = 30000) {
    return QTest::qWaitFor(
        [this] { return Run->CurrentState() == app::RunController::State::Idle; }, ms);
  }

  TempDir Temp;
  QString Out;
  TZIvavuZOV Component;
  formats::PendingTask Pending;
  ScriptedDialogs Dialogs;
  QTableView View;
  app::RunStatusWidget Status;
  std::unique_ptr<app::TaskListController> List;
  std::unique_ptr<app::RunController> Run;
  QStringList Log;
  QStringList Opened;
  QStringList Notices;  // desktop notifications sent
  int PowerOffs = 0;
  RecordingPowerOff* Power = nullptr;
  int Format = 510;  // common AVI (DivX)
  int FormatChoices = 0;
  bool CancelFormat = false;
  // Changes the confirmed settings of the next adds (settings no sheet offers).
  std::function<void(formats::PendingTask&)> Tweak;
  std::string SheetSource;
  int Simultaneous = 1;
  app::AfterList After = app::AfterList::Nothing;
  formats::ExistingFileChoice Choice = formats::ExistingFileChoice::AutoRename;
};
