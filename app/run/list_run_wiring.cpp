/*
 * Builds the task list and run controllers for the main window and connects them to its widgets,
 * the session and the format catalogue. Both controllers and the status widget are created here;
 * the list receives its buttons, output folder, overwrite choice and format chooser through
 * callbacks. The run controller shares the list's log line and reads the simultaneous-files, CPU
 * and after-list choices from the session and form each time it needs them. Close handling is
 * registered with the session: the run may veto closing, and the closing step stops the run before
 * the list is saved.
 */
#include "app/run/list_run_wiring.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTableView>
#include <QToolButton>

#include "app/choose/catalogue_window.h"
#include "app/list/task_list_controller.h"
#include "app/run/run_controller.h"
#include "app/run/run_status_widget.h"
#include "app/session/session.h"
#include "app/session/settings.h"
#include "app/shell/log_window.h"
#include "app/shell/main_window.h"

namespace app {

QString ListRunWiring::ListFile() {
  // The list file sits in the settings file's folder: settings in /cfg/app.ini give
  // /cfg/tasklist.json.
  return QFileInfo(SettingsFile()).absoluteDir().filePath(QStringLiteral("tasklist.json"));
}

ListRunWiring::ListRunWiring(Session& session, TForm1& form, TForm7& catalogue, TForm8& sheet)
    : QObject(&form) {
  // pending_ is shared: the list controller holds it and ChooseFormat fills it from the catalogue
  // and sheet.
  list_ = new TaskListController(session.Component(), pending_, form.Dialogs(), &form, this);
  // The run controller works on the list controller, so the list must be created first.
  run_ = new RunController(session.Component(), *list_, form.Dialogs(), &form, this);
  status_ = new RunStatusWidget(form.statusBar());
  // Added as a permanent widget, so it stays at the status bar's right side, beside temporary
  // messages.
  form.statusBar()->addPermanentWidget(status_);
  run_->SetStatusWidget(status_);

  TaskListController& list = *list_;
  RunController& run = *run_;
  list.AttachView(form.TaskList());
  list.ListFile = ListFile();
  // Read at each call, so later folder changes reach the list.
  list.OutputFolder = [&session] { return session.OutputFolder(); };
  list.ExistingFiles = [&form] {
    // Index 1 of the box means overwrite; any other index, including -1 for no selection, means
    // automatic renaming.
    return form.IfExistsBox()->currentIndex() == 1 ? formats::ExistingFileChoice::Overwrite
                                                   : formats::ExistingFileChoice::AutoRename;
  };
  list.Log = [&form](const QString& line) { form.AppendLog(line); };
  list.ChooseFormat = [this, &session, &catalogue, &sheet](formats::AddKind kind,
                                                           std::optional<int64_t> duration) {
    // Only a single-file add counts as single here; the source aspect from the list is handed on
    // for the sheet.
    return ChooseFormatAndSheet(catalogue, sheet, pending_, session.OutputFolder().toStdString(),
                                duration, kind == formats::AddKind::SingleFile,
                                list_->SheetSourceAspect());
  };
  ListControls& c = list.Controls;
  c.Add = form.AddButton();
  c.Remove = form.RemoveButton();
  c.Clear = form.ClearButton();
  c.Start = form.StartButton();
  c.Pause = form.PauseButton();
  c.Stop = form.StopButton();
  c.Browse = form.BrowseButton();
  c.ExistingFiles = form.IfExistsBox();
  // The settings button holds the place of the simultaneous-files control.
  c.SimultaneousFiles = form.SettingsButton();  // the run choices live in "设置"
  c.Up = form.MoveUpButton();
  c.Down = form.MoveDownButton();
  c.ListRemove = form.ListRemoveButton();
  c.ListClear = form.ListClearButton();

  // Copies the callback already set on the list, so both controllers log to the same window.
  run.Log = list.Log;
  run.FileResult = [&form](const QString& source, const QString& output, const QString& result,
                           const QString& reason) {
    form.LogWindow().AddResult(source, output, result, reason);
  };
  run.ShowStatus = [&form](const QString& text) { form.ShowStatusHint(text); };
  run.SimultaneousFiles = [&session] { return session.SimultaneousFiles(); };
  run.CpuUse = [&session] { return session.CpuUse(); };
  run.AfterListAction = [&form] {
    // Indices outside 0–2, such as -1 with no selection, are clamped into the AfterList range.
    return static_cast<AfterList>(std::clamp(form.AfterListBox()->currentIndex(), 0, 2));
  };
  run.SetOutputFolder = [&session](const QString& folder) { session.SetOutputFolder(folder); };

  // The tool bar, the list buttons and the folder group.
  connect(form.AddOneFileAction(), &QAction::triggered, this, [this] { list_->AddOneFile(); });
  connect(form.AddManyFilesAction(), &QAction::triggered, this,
          [this] { list_->AddSeveralFiles(); });
  connect(form.AddFolderAction(), &QAction::triggered, this, [this] { list_->AddFolder(); });
  connect(form.RemoveButton(), &QToolButton::clicked, this, [this] { list_->RemoveRow(); });
  connect(form.ClearButton(), &QToolButton::clicked, this, [this] { list_->ClearList(); });
  connect(form.StartButton(), &QToolButton::clicked, this, [this] { run_->StartOrResume(); });
  connect(form.PauseButton(), &QToolButton::clicked, this, [this] { run_->Pause(); });
  connect(form.StopButton(), &QToolButton::clicked, this, [this] { run_->Stop(); });
  connect(form.MoveUpButton(), &QPushButton::clicked, this, [this] { list_->ListButtonUp(); });
  connect(form.MoveDownButton(), &QPushButton::clicked, this, [this] { list_->ListButtonDown(); });
  connect(form.ListRemoveButton(), &QPushButton::clicked, this,
          [this] { list_->ListButtonRemove(); });
  connect(form.ListClearButton(), &QPushButton::clicked, this,
          [this] { list_->ListButtonClear(); });
  connect(form.BrowseButton(), &QPushButton::clicked, this, [this] { run_->ChooseOutputFolder(); });
  connect(form.OpenFolderButton(), &QPushButton::clicked, this,
          [this] { run_->OpenOutputFolder(); });
  QTableView* view = form.TaskList();
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  // The request position is in the view's coordinates; the run controller picks the row from it.
  connect(view, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { run_->ShowRowMenu(at); });
  // Shift+F10 opens it under the current row (the menu key comes as a context-menu request).
  auto* menuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), view, nullptr, nullptr,
                                Qt::WidgetWithChildrenShortcut);
  // The shortcut is limited to the view and its children, so it acts only while the list has
  // focus.
  connect(menuKey, &QShortcut::activated, this, [this] { run_->ShowCurrentRowMenu(); });

  // The kept list appears once the window is shown (after the start-up lock has passed).
  connect(&form, &TForm1::FirstShown, this, [this] { list_->RestoreList(); });
  // Puts the buttons in their no-run state before any list is restored.
  list.ApplyIdleState();
  // Closing: no event reaches the list any more, the list is kept; the window then detaches the
  // component's handlers and stops the run.
  session.AddCloseCheck([this] { return run_->ConfirmClose(); });
  session.AddCloseStep([this] {
    // The run is stopped first, then the list is saved, so its saved state comes after the stop.
    run_->Shutdown(false);
    list_->SaveList();
  });
}

ListRunWiring::~ListRunWiring() = default;

}  // namespace app
