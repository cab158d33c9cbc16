/*
 * Builds and tears down the program's windows. The constructor makes the main window, then the six
 * dialogs as its children, then the preview pane bound to the main window's controls, then the
 * list-run wiring and the connections that depend on all of these. The destructor runs the main
 * window's close steps before it releases anything.
 */
#include "app/program.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QItemSelectionModel>
#include <QLibraryInfo>
#include <QPushButton>
#include <QTableView>
#include <QTranslator>

#include "app/about_window.h"
#include "app/catalogue_window.h"
#include "app/help.h"
#include "app/info_window.h"
#include "app/list_run_wiring.h"
#include "app/lock_window.h"
#include "app/main_window.h"
#include "app/media_info.h"
#include "app/preview_pane.h"
#include "app/sheet_window.h"
#include "app/task_list_controller.h"
#include "app/update_window.h"
#include "component/zivavuzov.h"
#include "platform/files.h"
#include "ui/dialog_service.h"
#include "ui/skin_manager.h"
#include "ui/task_list_model.h"

namespace app {

// The base style is applied first. The first installed family from the list becomes the 9-point
// application font; when none is installed, the default font stays.
void UseInterfaceFont() {
  ui::SkinManager::UseBaseStyle();
  const QStringList families = QFontDatabase::families();
  for (const char* name : {"Noto Sans CJK SC", "Noto Sans SC", "WenQuanYi Micro Hei"}) {
    if (families.contains(QString::fromUtf8(name))) {
      QFont font(QString::fromUtf8(name));
      font.setPointSize(9);
      QApplication::setFont(font);
      return;
    }
  }
}

bool UseChineseQtTexts() {
  QCoreApplication* application = QCoreApplication::instance();
  const QString name = QStringLiteral("chineseQtTexts");
  // A translator installed by an earlier call is found by its object name, so a repeated call
  // installs nothing new.
  if (application->findChild<QTranslator*>(name, Qt::FindDirectChildrenOnly)) return true;
  // Parented to the application so it lives as long as the application; deleted again when the
  // translation cannot be loaded.
  auto* translator = new QTranslator(application);
  translator->setObjectName(name);
  if (!translator->load(QStringLiteral("qtbase_zh_CN"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  return true;
}

Program::Program(ui::DialogService& dialogs) : dialogs_(dialogs) {
  QApplication::setApplicationName(QStringLiteral("voderave"));
  QGuiApplication::setDesktopFileName(QStringLiteral("voderave"));
  // The main window comes first because every dialog below is its child and its controls feed the
  // preview.
  form1_ = std::make_unique<TForm1>(dialogs);
  form1_->FormCreate();
  form4_ = std::make_unique<TForm4>(dialogs, form1_.get());
  form5_ = std::make_unique<TForm5>(dialogs, form1_.get());
  form6_ = std::make_unique<TForm6>(dialogs, form1_.get());
  form7_ = std::make_unique<TForm7>(dialogs, form1_.get());
  form8_ = std::make_unique<TForm8>(dialogs, form1_.get());
  form9_ = std::make_unique<TForm9>(dialogs, form1_.get());

  TForm1& main = *form1_;
  PreviewControls controls;
  controls.Picture = main.PictureArea();
  controls.SeekBar = main.SeekBar();
  controls.Play = main.PlayButton();
  controls.Pause = main.PreviewPauseButton();
  controls.Stop = main.PreviewStopButton();
  controls.Mute = main.MuteButton();
  controls.Capture = main.SnapshotButton();
  controls.Settings = main.SnapshotSettingsButton();
  controls.List = main.TaskList();
  preview_ = std::make_unique<PreviewPane>(controls, dialogs);
  // These callbacks hold the main window by reference. The destructor resets the preview before
  // the main window, so the callbacks never outlive it.
  preview_->Log = [&main](const QString& line) { main.AppendFramedLog(line); };
  preview_->Status = [&main](const QString& text) { main.ShowStatusHint(text); };
  preview_->RowSelected = [&main] {
    const auto* selection = main.TaskList()->selectionModel();
    return selection && selection->hasSelection();
  };
  // The player stops and lets go of the picture area before anything else closes.
  main.AddCloseStep([this] { preview_->Shutdown(); });
  // Never deleted by Program. It must exist before ConnectPreviewAndInfo, which reaches the task
  // list through it.
  listRun_ = new ListRunWiring(*form1_, *form7_, *form8_);
  ConnectPreviewAndInfo();
  ConnectHelpMenu(*form1_, *form4_, *form6_, dialogs);
}

// The selected row previews (no selection, a removal or a clear closes the preview); "信息" and a
// double click on a row show its information.
void Program::ConnectPreviewAndInfo() {
  TaskListController& list = listRun_->List();
  QObject::connect(&list, &TaskListController::selectedSourceChanged, preview_.get(),
                   [this](const QString& source) { preview_->PreviewFile(source); });
  const auto showSelected = [this] {
    TaskListController& list = listRun_->List();
    const int row = list.SelectedRow();
    // The bounds check drops a -1 or stale selection, so a click with no valid row does nothing.
    if (row >= 0 && row < list.RowCount()) ShowMediaInfo(list.Model().At(row).Source);
  };
  QObject::connect(form1_->InfoButton(), &QPushButton::clicked, preview_.get(), showSelected);
  QObject::connect(form1_->TaskList(), &QAbstractItemView::doubleClicked, preview_.get(),
                   showSelected);
}

void Program::ShowMediaInfo(const QString& source) {
  // An empty path, or one that is not a regular file, returns before any library is loaded or any
  // dialog is shown.
  if (source.isEmpty() || !QFileInfo(source).isFile()) return;
  TZIvavuZOV& component = form1_->Component();
  try {
    // The libraries load from ExeDirW() + "LibAV" only when they are not yet loaded. A failure to
    // load or probe lands in the catch below.
    if (!component.AVLibLoaded()) component.LoadAVLib(platform::ExeDirW() + "LibAV");
    form9_->SetInfo(GatherMediaInfo(component.Probe(), source));
  } catch (const std::exception& error) {
    // Libraries that cannot be loaded: the window shows the empty values.
    form1_->AppendFramedLog(QString::fromUtf8(error.what()));
    form9_->SetInfo(MediaInfo{});
  }
  // Reached in both cases, so a failed probe still opens the window.
  dialogs_.ShowModal(form9_.get());
}

// The main window's close steps run first (nothing reaches a window being destroyed); then the
// secondary windows go, children of the main window, and the main window last.
Program::~Program() {
  // Runs first, so the close steps, including the preview's shutdown, run while every window still
  // exists.
  form1_->Shutdown();
  preview_.reset();
  form9_.reset();
  form8_.reset();
  form7_.reset();
  form6_.reset();
  form5_.reset();
  form4_.reset();
  form1_.reset();
}

}  // namespace app
