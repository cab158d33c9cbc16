/*
 * Starts the program: it sets the application names, creates the session, the main window and the
 * secondary windows parented to it, and wires the preview pane, the list-and-run wiring, the
 * information window and the help menu to the main window's controls. The main window's FormCreate
 * runs before any other window is built. The preview pane gets its controls through the main
 * window's accessors and reports back to the log and the status bar through callbacks. TakeFiles
 * brings the window forward and adds files, and the destructor tears everything down in a fixed
 * order.
 */
#include "app/shell/program.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QItemSelectionModel>
#include <QLibraryInfo>
#include <QPushButton>
#include <QTableView>
#include <QTranslator>

#include "app/choose/catalogue_window.h"
#include "app/choose/sheet_window.h"
#include "app/help/about_window.h"
#include "app/help/help.h"
#include "app/help/update_window.h"
#include "app/list/task_list_controller.h"
#include "app/lock/lock_window.h"
#include "app/preview/info_window.h"
#include "app/preview/media_info.h"
#include "app/preview/preview_pane.h"
#include "app/run/list_run_wiring.h"
#include "app/session/session.h"
#include "app/shell/main_window.h"
#include "component/zivavuzov.h"
#include "platform/files.h"
#include "ui/dialog_service.h"
#include "ui/skin_manager.h"
#include "ui/task_list_model.h"

namespace app {

// Applies the base style, then sets the first installed one of three CJK families at 9 pt; if none
// of them is installed, the default font stays.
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

// A second call does nothing, because a translator found by its object name is already installed.
// When Qt's Chinese catalogue cannot be loaded from the translations path, the new translator is
// deleted and false is returned.
bool UseChineseQtTexts() {
  QCoreApplication* application = QCoreApplication::instance();
  const QString name = QStringLiteral("chineseQtTexts");
  if (application->findChild<QTranslator*>(name, Qt::FindDirectChildrenOnly)) return true;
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
  // The session comes before the main window, which holds it by reference; FormCreate runs right
  // after, so settings are loaded before the other windows exist.
  session_ = std::make_unique<Session>();
  main_ = std::make_unique<TForm1>(*session_, dialogs);
  main_->FormCreate();
  about_ = std::make_unique<TForm4>(dialogs, main_.get());
  lock_ = std::make_unique<TForm5>(dialogs, main_.get());
  update_ = std::make_unique<TForm6>(dialogs, main_.get());
  catalogue_ = std::make_unique<TForm7>(dialogs, main_.get());
  sheet_ = std::make_unique<TForm8>(dialogs, main_.get());
  info_ = std::make_unique<TForm9>(dialogs, main_.get());

  TForm1& main = *main_;
  PreviewControls controls;
  controls.Picture = main.PictureArea();
  controls.SeekBar = main.SeekBar();
  controls.Time = main.SeekTimeLabel();
  controls.Play = main.PlayButton();
  controls.Pause = main.PreviewPauseButton();
  controls.Stop = main.PreviewStopButton();
  controls.Mute = main.MuteButton();
  controls.Capture = main.SnapshotButton();
  controls.Settings = main.SnapshotSettingsButton();
  controls.List = main.TaskList();
  preview_ = std::make_unique<PreviewPane>(controls, *session_, dialogs);
  // These callbacks capture the main window by reference; the destructor resets preview_ before
  // main_, so they never outlive it.
  preview_->Log = [&main](const QString& line) { main.AppendFramedLog(line); };
  preview_->Status = [&main](const QString& text) { main.ShowStatusHint(text); };
  // True only if the task list has a selection model and at least one row is selected.
  preview_->RowSelected = [&main] {
    const auto* selection = main.TaskList()->selectionModel();
    return selection && selection->hasSelection();
  };
  // The player stops and lets go of the picture area before anything else closes.
  session_->AddCloseStep([this] { preview_->Shutdown(); });
  // Made before ConnectPreviewAndInfo, which reaches the list through it.
  listRun_ = new ListRunWiring(*session_, *main_, *catalogue_, *sheet_);
  ConnectPreviewAndInfo();
  ConnectHelpMenu(*main_, *about_, *update_, dialogs);
}

// The selected row previews (no selection, a removal or a clear closes the preview); "信息" and a
// double click on a row show its information, a double click on its target format changes it.
void Program::ConnectPreviewAndInfo() {
  // Each connection uses preview_ as its context object, so Qt drops them when the preview pane is
  // destroyed.
  TaskListController& list = listRun_->List();
  QObject::connect(&list, &TaskListController::selectedSourceChanged, preview_.get(),
                   [this](const QString& source) { preview_->PreviewFile(source); });
  const auto showSelected = [this] {
    TaskListController& list = listRun_->List();
    const int row = list.SelectedRow();
    // The bounds check means that no selection (a row below 0) or a row past the end shows
    // nothing.
    if (row >= 0 && row < list.RowCount()) ShowMediaInfo(list.Model().At(row).Source);
  };
  QObject::connect(main_->InfoButton(), &QPushButton::clicked, preview_.get(), showSelected);
  QObject::connect(main_->TaskList(), &QAbstractItemView::doubleClicked, preview_.get(),
                   [this, showSelected](const QModelIndex& index) {
                     // Any other column shows the row's information; on the target-format column
                     // the format of every selected row is changed, but only while the list is not
                     // running.
                     if (index.column() != ui::TaskListModel::TargetFormatColumn)
                       return showSelected();
                     TaskListController& list = listRun_->List();
                     if (!list.Running()) list.ChangeFormat(list.SelectedRows());
                   });
}

void Program::ShowMediaInfo(const QString& source) {
  // An empty path, or a path that is not a regular file, shows nothing at all.
  if (source.isEmpty() || !QFileInfo(source).isFile()) return;
  TZIvavuZOV& component = session_->Component();
  try {
    // The media library is loaded on first use from "LibAV" in the executable's directory.
    if (!component.AVLibLoaded()) component.LoadAVLib(platform::ExeDirW() + "LibAV");
    info_->SetInfo(GatherMediaInfo(component.Probe(), source));
  } catch (const std::exception& error) {
    // Libraries that cannot be loaded: the window shows the empty values.
    main_->AppendFramedLog(QString::fromUtf8(error.what()));
    info_->SetInfo(MediaInfo{});
  }
  // Shown modally whether the probe succeeded or not.
  dialogs_.ShowModal(info_.get());
}

// Ignored after shutdown. Otherwise a minimised window is restored and brought to the front; an
// empty list only raises the window.
void Program::TakeFiles(const QStringList& files) {
  if (session_->IsShutDown()) return;
  if (main_->isMinimized()) main_->showNormal();
  main_->show();
  main_->raise();
  main_->activateWindow();
  if (!files.isEmpty()) listRun_->List().AddFiles(files);
}

// The session's close steps run first (nothing reaches a window being destroyed); then the
// secondary windows go, children of the main window, the main window, and the session last.
Program::~Program() {
  session_->Shutdown();
  preview_.reset();
  info_.reset();
  sheet_.reset();
  catalogue_.reset();
  update_.reset();
  lock_.reset();
  about_.reset();
  main_.reset();
  session_.reset();
}

}  // namespace app
