/*
 * Builds the main window's widgets and layout and keeps the few behaviours that belong to the
 * window itself: tool-button hints in the status bar, the skin menu, the log window, the
 * run-choices dialog, first-show centring and closing. The constructor builds the tool bar, the
 * preview, list and folder groups and the status bar, then connects the session's log,
 * output-folder and skin signals. FormCreate must follow it: it loads the session, applies the
 * stored skin and restores the remembered folder and geometry. Settings such as the skin, run
 * choices and geometry are written through the session rather than held here. Closing asks the
 * session first unless CloseWithoutAsking cleared that, then saves the geometry and shuts the
 * session down.
 */
#include "app/shell/main_window.h"

#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/lock/lock_window.h"
#include "app/look/skins.h"
#include "app/look/tool_icons.h"
#include "app/run/run_choices_dialog.h"
#include "app/session/session.h"
#include "app/session/settings.h"
#include "app/shell/log_window.h"
#include "ui/dialog_service.h"
#include "ui/image_button.h"
#include "ui/picture_area.h"
#include "ui/seek_slider.h"
#include "ui/task_list_model.h"

namespace app {
namespace {

// The designed size of the window (851 × 588); the constructor uses it as both the minimum and the
// starting size.
constexpr int kClientWidth = 851;
constexpr int kClientHeight = 588;

// Sets the object name and the accessible name in one step, so a control can be found by name and
// is announced by screen readers.
void Name(QWidget* w, const QString& objectName, const QString& accessible) {
  w->setObjectName(objectName);
  w->setAccessibleName(accessible);
}

// A push button whose accessible name is its own caption.
QPushButton* Button(QWidget* parent, const QString& objectName, const QString& caption) {
  auto* b = new QPushButton(caption, parent);
  Name(b, objectName, caption);
  return b;
}

// A label whose accessible name is its own caption, as with Button.
QLabel* Label(QWidget* parent, const QString& objectName, const QString& caption) {
  auto* l = new QLabel(caption, parent);
  Name(l, objectName, caption);
  return l;
}

}  // namespace

// The build calls come before the connects because folderEdit_ must exist before
// outputFolderChanged is connected to it and before it is filled; the log window and the
// run-choices dialog are parented to this window, so Qt destroys them with it.
TForm1::TForm1(Session& session, ui::DialogService& dialogs, QWidget* parent)
    : QMainWindow(parent), session_(session), dialogs_(dialogs) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(QStringLiteral("青梭VODerave"));
  setAccessibleName(windowTitle());
  setWindowIcon(ToolIcon(QStringLiteral("program"), 64));
  // The designed size is the default and the smallest; the list and the folder box take what a
  // larger window gives.
  setMinimumSize(kClientWidth, kClientHeight);
  resize(kClientWidth, kClientHeight);

  // Creates the tool bar and its buttons, including skinMenu_, which ShowSkin walks later.
  BuildToolBar();
  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("centralArea"));
  auto* top = new QHBoxLayout;
  top->setSpacing(6);
  // A larger window gives the preview a third of the room, the list the rest.
  top->addWidget(BuildPreviewGroup(), 1);
  top->addWidget(BuildListGroup(), 2);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(6, 6, 6, 4);
  layout->setSpacing(6);
  // Stretch 1 lets the preview-and-list row take all extra height; the folder group keeps its
  // natural height below it.
  layout->addLayout(top, 1);
  layout->addWidget(BuildFolderGroup());
  setCentralWidget(central);

  statusText_ = new QLabel(this);
  Name(statusText_, QStringLiteral("statusText"), QStringLiteral("状态"));
  statusBar()->setObjectName(QStringLiteral("statusBar"));
  statusBar()->setAccessibleName(QStringLiteral("状态栏"));
  statusBar()->setSizeGripEnabled(false);
  // Stretch 1 lets the hint label span the whole width of the status bar.
  statusBar()->addWidget(statusText_, 1);

  // Made before the connects below, because AppendLog forwards into it as soon as the session
  // emits logLine.
  logWindow_ = new TLogWindow(dialogs_, this);
  runChoices_ = new TRunChoicesDialog(this);

  connect(&session_, &Session::logLine, this, &TForm1::AppendLog);
  connect(&session_, &Session::outputFolderChanged, folderEdit_, &QLineEdit::setText);
  connect(&session_, &Session::skinChanged, this, &TForm1::ShowSkin);
  // Filled once from the session here; from then on outputFolderChanged keeps the read-only box
  // current.
  folderEdit_->setText(session_.OutputFolder());
  // Skin problems go to the status bar instead of a dialog; the destructor clears this handler so
  // the lambda, which captures this, is not kept after the window is gone.
  SetSkinProblemHandler([this](const QString& text) { ShowStatusHint(text); });
}

// Both handlers capture this, so both are cleared here; the settings-write handler is cleared
// before the session shuts down and the skin handler after it.
TForm1::~TForm1() {
  SetSettingsWriteProblemHandler({});
  session_.Shutdown();
  SetSkinProblemHandler({});
}

// Must run after the constructor: the session is loaded first so the skin, the open dialogs'
// folder and the geometry are all read from the loaded settings.
void TForm1::FormCreate() {
  // The caption is set by the constructor; the open dialogs are configured by the dialog
  // service (existing files only, resizable).
  QString error;
  const bool loaded = session_.Load(&error);
  // A setting that cannot be stored later is said once, when it happens.
  SetSettingsWriteProblemHandler([this](const QString& text) {
    dialogs_.Inform(this, QStringLiteral("错误"), text, ui::MessageIcon::Error);
  });
  ShowSkin(session_.Skin());
  // The load error is reported only after the skin has been applied; the window still goes on with
  // whatever the session holds.
  if (!loaded) dialogs_.Inform(this, QStringLiteral("错误"), error, ui::MessageIcon::Error);
  // Index 2 is "打开文件夹查看转换的文件"; it is set on every start and is not read from the settings.
  afterListBox_->setCurrentIndex(2);
  // Comes last because it may restore the geometry and set centred_, which showEvent reads on the
  // first show.
  LoadRememberedPlaces();
}

// Builds the fixed tool bar with its buttons and the add, skin and help drop-down menus; only the
// settings button, the skin actions and the log action are connected here, and the other controls
// are reached through the accessors.
void TForm1::BuildToolBar() {
  toolBar_ = new QToolBar(this);
  Name(toolBar_, QStringLiteral("toolBar"), QStringLiteral("工具栏"));
  toolBar_->setMovable(false);
  toolBar_->setFloatable(false);
  toolBar_->setIconSize(QSize(32, 32));
  // No context menu, so right-clicking cannot offer to hide the bar.
  toolBar_->setContextMenuPolicy(Qt::PreventContextMenu);
  addToolBar(Qt::TopToolBarArea, toolBar_);

  // The spaces inside the caption widen the button; AddToolButton trims them for the accessible
  // name.
  addButton_ = AddToolButton(QStringLiteral("addButton"), QStringLiteral("       添加      "),
                             QStringLiteral("添加要转换的视频音频文件"), QStringLiteral("add"));
  auto* addMenu = new QMenu(addButton_);
  Name(addMenu, QStringLiteral("addMenu"), QStringLiteral("添加"));
  addOneAction_ = addMenu->addAction(QStringLiteral("添加一个视频文件"));
  addOneAction_->setObjectName(QStringLiteral("addOneFileAction"));
  addManyAction_ = addMenu->addAction(QStringLiteral("添加多个视频文件"));
  addManyAction_->setObjectName(QStringLiteral("addManyFilesAction"));
  addFolderAction_ = addMenu->addAction(QStringLiteral("添加文件夹…"));
  addFolderAction_->setObjectName(QStringLiteral("addFolderAction"));
  addButton_->setMenu(addMenu);
  // InstantPopup opens the menu on the first press instead of waiting for a separate arrow.
  addButton_->setPopupMode(QToolButton::InstantPopup);

  removeButton_ = AddToolButton(QStringLiteral("removeButton"), QStringLiteral("移除"),
                                QStringLiteral("从列表中删除选中的文件"), QStringLiteral("remove"));
  clearButton_ = AddToolButton(QStringLiteral("clearButton"), QStringLiteral("清空"),
                               QStringLiteral("清空转换列表"), QStringLiteral("clear"));
  toolBar_->addSeparator();
  startButton_ = AddToolButton(QStringLiteral("startButton"), QStringLiteral("转换"),
                               QStringLiteral("开始转换视频"), QStringLiteral("start"));
  pauseButton_ = AddToolButton(QStringLiteral("pauseButton"), QStringLiteral("暂停"),
                               QStringLiteral("暂停视频转换"), QStringLiteral("pause"));
  stopButton_ = AddToolButton(QStringLiteral("stopButton"), QStringLiteral("停止"),
                              QStringLiteral("停止视频转换"), QStringLiteral("stop"));
  settingsButton_ =
      AddToolButton(QStringLiteral("settingsButton"), QStringLiteral("设置"),
                    QStringLiteral("设置同时转换的文件数和CPU占用"), QStringLiteral("settings"));
  connect(settingsButton_, &QToolButton::clicked, this, &TForm1::ShowRunChoices);
  toolBar_->addSeparator();

  skinButton_ = AddToolButton(QStringLiteral("skinButton"), QStringLiteral("皮肤"),
                              QStringLiteral("更换软件外观皮肤"), QStringLiteral("skin"));
  skinMenu_ = new QMenu(skinButton_);
  Name(skinMenu_, QStringLiteral("skinMenu"), QStringLiteral("皮肤"));
  auto* skinGroup = new QActionGroup(skinMenu_);
  skinGroup->setExclusive(true);
  // One exclusive, checkable action per skin table entry, with the skin code kept in data();
  // ShowSkin later checks the action whose data matches the current code.
  for (const SkinEntry& entry : SkinMenuEntries()) {
    QAction* action = skinMenu_->addAction(entry.MenuCaption);
    action->setObjectName(QStringLiteral("skinAction_") + entry.Code);
    action->setData(entry.Code);
    action->setCheckable(true);
    skinGroup->addAction(action);
    // Table skins go through ChooseSkin, which drops codes FindSkin does not know; the plain entry
    // below calls SetSkin directly because "other" is not in the table.
    connect(action, &QAction::triggered, this, [this, code = entry.Code] { ChooseSkin(code); });
  }
  // Back to the program's own look (stored as "other").
  skinMenu_->addSeparator();
  QAction* plain = skinMenu_->addAction(QStringLiteral("默认外观"));
  plain->setObjectName(QStringLiteral("skinAction_other"));
  plain->setData(QStringLiteral("other"));
  plain->setCheckable(true);
  skinGroup->addAction(plain);
  connect(plain, &QAction::triggered, this, [this] { session_.SetSkin(QStringLiteral("other")); });
  skinButton_->setMenu(skinMenu_);
  skinButton_->setPopupMode(QToolButton::InstantPopup);

  helpButton_ = AddToolButton(QStringLiteral("helpButton"), QStringLiteral("帮助"),
                              QStringLiteral("软件帮助"), QStringLiteral("help"));
  helpMenu_ = new QMenu(helpButton_);
  Name(helpMenu_, QStringLiteral("helpMenu"), QStringLiteral("帮助"));
  helpSystemAction_ = helpMenu_->addAction(QStringLiteral("帮助系统?"));
  helpSystemAction_->setObjectName(QStringLiteral("helpSystemAction"));
  helpSystemAction_->setShortcut(QKeySequence(Qt::Key_F1));
  helpSystemAction_->setShortcutContext(Qt::ApplicationShortcut);
  addAction(helpSystemAction_);  // F1 works anywhere in the window, menu open or not
  updateAction_ = helpMenu_->addAction(QStringLiteral("网上升级..."));
  updateAction_->setObjectName(QStringLiteral("updateAction"));
  helpMenu_->addSeparator();
  websiteAction_ = helpMenu_->addAction(QStringLiteral("软件网站"));
  websiteAction_->setObjectName(QStringLiteral("websiteAction"));
  mailAction_ = helpMenu_->addAction(QStringLiteral("作者联系信箱"));
  mailAction_->setObjectName(QStringLiteral("mailAction"));
  helpMenu_->addSeparator();
  logAction_ = helpMenu_->addAction(QStringLiteral("日志"));
  logAction_->setObjectName(QStringLiteral("logAction"));
  connect(logAction_, &QAction::triggered, this, &TForm1::ShowLogWindow);
  helpMenu_->addSeparator();
  aboutAction_ = helpMenu_->addAction(QStringLiteral("关于软件"));
  aboutAction_->setObjectName(QStringLiteral("aboutAction"));
  helpButton_->setMenu(helpMenu_);
  helpButton_->setPopupMode(QToolButton::InstantPopup);

  // These five start disabled, while the list has no rows.
  for (QToolButton* b : {removeButton_, clearButton_, startButton_, pauseButton_, stopButton_})
    b->setEnabled(false);
  // The keyboard focus shows on the tool buttons whatever the skin draws: the bar's own rule
  // outranks the window's sheet and takes the skin's highlight colour.
  toolBar_->setStyleSheet(QStringLiteral(
      "QToolButton:focus { border: 2px solid palette(highlight); border-radius: 3px; }"));
  // The tool bar's own overflow button (shown only when the bar is too narrow).
  if (auto* more = toolBar_->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
    more->setAccessibleName(QStringLiteral("更多"));
}

// Every tool button is auto-raised, shows its text under a 32-pixel icon and is watched by this
// window; the hint is kept as a dynamic "hint" property, which eventFilter shows in the status bar
// when the pointer enters the button.
QToolButton* TForm1::AddToolButton(const QString& name, const QString& caption, const QString& hint,
                                   const QString& iconKind) {
  auto* button = new QToolButton(toolBar_);
  // The accessible name drops the padding, e.g. "       添加      " becomes "添加", while the shown
  // text keeps it.
  Name(button, name, caption.trimmed());
  button->setText(caption);
  button->setIcon(ToolIcon(iconKind, 32));
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setAutoRaise(true);
  button->setProperty("hint", hint);
  button->installEventFilter(this);
  toolBar_->addWidget(button);
  return button;
}

// Preview group: a 313 × 190 picture area, a seek row and a row of player buttons. Its minimum
// width is the picture's width plus the 10-pixel margins on each side (313 + 20 = 333).
QWidget* TForm1::BuildPreviewGroup() {
  previewGroup_ = new QFrame(this);
  Name(previewGroup_, QStringLiteral("previewGroup"), QStringLiteral("预览"));
  previewGroup_->setFrameShape(QFrame::StyledPanel);

  pictureArea_ = new ui::PictureArea(QSize(313, 190), previewGroup_);
  Name(pictureArea_, QStringLiteral("pictureArea"), QStringLiteral("预览画面"));

  seekBar_ = new ui::SeekSlider(previewGroup_);
  Name(seekBar_, QStringLiteral("seekBar"), QStringLiteral("播放进度"));
  // One tick every 5 slider units, drawn below the groove.
  seekBar_->setTickInterval(5);
  seekBar_->setTickPosition(QSlider::TicksBelow);
  seekTime_ = Label(previewGroup_, QStringLiteral("seekTimeLabel"), QStringLiteral("播放时间"));
  seekTime_->setText(QStringLiteral("00:00:00 / 00:00:00"));
  // The placeholder "00:00:00 / 00:00:00" sets the label's minimum width, so later times in the
  // same format do not resize the row.
  seekTime_->setMinimumWidth(seekTime_->sizeHint().width());
  auto* seekRow = new QHBoxLayout;
  seekRow->setSpacing(6);
  seekRow->addWidget(seekBar_, 1);
  seekRow->addWidget(seekTime_);

  auto imageButton = [this](const QString& name, ui::Glyph glyph, const QString& tip) {
    auto* b = new ui::ImageButton(glyph, tip, previewGroup_);
    b->setObjectName(name);
    b->setAccessibleName(tip);
    return b;
  };
  playButton_ = imageButton(QStringLiteral("playButton"), ui::Glyph::Play, QStringLiteral("播放"));
  previewPauseButton_ =
      imageButton(QStringLiteral("previewPauseButton"), ui::Glyph::Pause, QStringLiteral("暂停"));
  previewStopButton_ =
      imageButton(QStringLiteral("previewStopButton"), ui::Glyph::Stop, QStringLiteral("停止"));
  muteButton_ =
      imageButton(QStringLiteral("muteButton"), ui::Glyph::Sound, QStringLiteral("声音/静音"));
  // The mute button also gets the muted glyph as its alternate picture.
  muteButton_->SetAlternate(ui::Glyph::Muted);
  snapshotButton_ =
      imageButton(QStringLiteral("snapshotButton"), ui::Glyph::Camera, QStringLiteral("捕捉快照"));
  snapshotSettingsButton_ = imageButton(QStringLiteral("snapshotSettingsButton"),
                                        ui::Glyph::Settings, QStringLiteral("快照设置"));

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(4);
  for (ui::ImageButton* b : {playButton_, previewPauseButton_, previewStopButton_, muteButton_})
    buttons->addWidget(b);
  // The stretch keeps the four player buttons on the left and the two snapshot buttons on the
  // right.
  buttons->addStretch();
  buttons->addWidget(snapshotButton_);
  buttons->addWidget(snapshotSettingsButton_);

  auto* layout = new QVBoxLayout(previewGroup_);
  layout->setContentsMargins(10, 10, 10, 8);
  layout->setSpacing(6);
  layout->addWidget(pictureArea_);
  layout->addLayout(seekRow);
  layout->addLayout(buttons);
  // The trailing stretch keeps the picture and its controls at the top when the group is taller
  // than they need.
  layout->addStretch();
  previewGroup_->setMinimumWidth(313 + 20);
  return previewGroup_;
}

QWidget* TForm1::BuildListGroup() {
  listGroup_ = new QFrame(this);
  Name(listGroup_, QStringLiteral("listGroup"), QStringLiteral("转换列表"));
  listGroup_->setFrameShape(QFrame::StyledPanel);

  taskList_ = new QTableView(listGroup_);
  Name(taskList_, QStringLiteral("taskList"), QStringLiteral("转换列表"));
  taskList_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Several rows can be chosen (Ctrl, Shift) to change their format at once.
  taskList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // No in-place editing; the target format is changed by a double click on its column, which
  // Program handles.
  taskList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  taskList_->verticalHeader()->hide();
  taskList_->horizontalHeader()->setHighlightSections(false);
  taskList_->setShowGrid(false);
  // Tab moves focus out of the table instead of from cell to cell.
  taskList_->setTabKeyNavigation(false);
  // Column headers until the list's own model is attached.
  auto* headers = new QStandardItemModel(0, ui::TaskListModel::ColumnCount, taskList_);
  headers->setHorizontalHeaderLabels(ui::TaskListModel::Headers());
  taskList_->setModel(headers);
  taskList_->horizontalHeader()->setStretchLastSection(true);

  moveUpButton_ = Button(listGroup_, QStringLiteral("moveUpButton"), QStringLiteral("上移"));
  moveDownButton_ = Button(listGroup_, QStringLiteral("moveDownButton"), QStringLiteral("下移"));
  listRemoveButton_ =
      Button(listGroup_, QStringLiteral("listRemoveButton"), QStringLiteral("移除"));
  listClearButton_ = Button(listGroup_, QStringLiteral("listClearButton"), QStringLiteral("清空"));
  infoButton_ = Button(listGroup_, QStringLiteral("infoButton"), QStringLiteral("信息"));

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(6);
  buttons->addStretch();
  // The leading stretch right-aligns the five buttons under the table.
  for (QPushButton* b :
       {moveUpButton_, moveDownButton_, listRemoveButton_, listClearButton_, infoButton_})
    buttons->addWidget(b);

  auto* layout = new QVBoxLayout(listGroup_);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(6);
  layout->addWidget(taskList_, 1);
  layout->addLayout(buttons);
  return listGroup_;
}

// A six-column grid with two rows: the folder label, a box spanning columns 1–3, then browse and
// open; below them the if-exists pair and the after-list pair. Only columns 1 and 3 take extra
// width.
QWidget* TForm1::BuildFolderGroup() {
  auto* group = new QFrame(this);
  Name(group, QStringLiteral("folderGroup"), QStringLiteral("输出设置"));
  group->setFrameShape(QFrame::StyledPanel);

  auto* folderLabel =
      Label(group, QStringLiteral("folderLabel"), QStringLiteral("输出文件存放目录："));
  folderEdit_ = new QLineEdit(group);
  Name(folderEdit_, QStringLiteral("folderEdit"), QStringLiteral("输出文件存放目录："));
  // Read-only: the shown folder changes only through the session's outputFolderChanged.
  folderEdit_->setReadOnly(true);
  folderLabel->setBuddy(folderEdit_);
  browseButton_ = Button(group, QStringLiteral("browseButton"), QStringLiteral("浏览..."));
  openFolderButton_ = Button(group, QStringLiteral("openFolderButton"), QStringLiteral("打开"));

  auto* ifExistsLabel =
      Label(group, QStringLiteral("ifExistsLabel"), QStringLiteral("如果输出文件存在："));
  ifExistsBox_ = new QComboBox(group);
  Name(ifExistsBox_, QStringLiteral("ifExistsBox"), QStringLiteral("如果输出文件存在："));
  ifExistsBox_->addItems(
      {QStringLiteral("自动生成相应的新文件名"), QStringLiteral("直接覆盖该文件")});
  // Starts at index 0 (a new file name); this choice is not restored from the settings here.
  ifExistsBox_->setCurrentIndex(0);
  ifExistsLabel->setBuddy(ifExistsBox_);

  auto* afterListLabel =
      Label(group, QStringLiteral("afterListLabel"), QStringLiteral("全部文件转换完毕后："));
  afterListBox_ = new QComboBox(group);
  Name(afterListBox_, QStringLiteral("afterListBox"), QStringLiteral("全部文件转换完毕后："));
  afterListBox_->addItems({QStringLiteral("无任何操作"), QStringLiteral("直接关闭计算机"),
                           QStringLiteral("打开文件夹查看转换的文件")});
  afterListLabel->setBuddy(afterListBox_);

  auto* grid = new QGridLayout(group);
  grid->setContentsMargins(10, 8, 10, 8);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(6);
  grid->addWidget(folderLabel, 0, 0);
  grid->addWidget(folderEdit_, 0, 1, 1, 3);
  grid->addWidget(browseButton_, 0, 4);
  grid->addWidget(openFolderButton_, 0, 5);
  grid->addWidget(ifExistsLabel, 1, 0);
  grid->addWidget(ifExistsBox_, 1, 1);
  grid->addWidget(afterListLabel, 1, 2);
  grid->addWidget(afterListBox_, 1, 3, 1, 3);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  return group;
}

// ---- settings behaviour ----

void TForm1::LoadRememberedPlaces() {
  // The open dialogs start where the last choice was made.
  dialogs_.OpenFolder = session_.OpenFolder();
  // Each folder chosen in an open dialog is written back to the session, so the next start opens
  // there.
  dialogs_.OpenFolderChosen = [this](const QString& folder) { session_.SetOpenFolder(folder); };
  // A restored place and size is not moved to the screen's centre.
  const QByteArray geometry = session_.WindowGeometry();
  // restoreGeometry can reject the data. Only a successful restore skips centring; otherwise
  // showEvent centres the window on the primary screen.
  if (!geometry.isEmpty() && restoreGeometry(geometry)) centred_ = true;
}

// Stores the current place and size in the session; closeEvent calls it before the session shuts
// down.
void TForm1::SaveGeometry() { session_.SetWindowGeometry(saveGeometry()); }

void TForm1::ShowStatusHint(const QString& text) { statusText_->setText(text); }

QString TForm1::StatusHint() const { return statusText_->text(); }

void TForm1::ChooseSkin(const QString& code) {
  if (FindSkin(code) != nullptr) session_.SetSkin(code);
}

void TForm1::ShowSkin(const QString& code) {
  // Theme-file skins bring a minimised window back once applied.
  const SkinEntry* entry = FindSkin(code);
  // The skin is applied first. Only a theme-file entry (one with an empty Builtin) that applied
  // successfully brings a minimised window back. Each menu action is then checked by comparing its
  // data with the code, so "other" checks the plain entry and an unknown code checks none.
  if (ApplySkinCode(this, code) && entry && entry->Builtin.isEmpty() && isMinimized()) showNormal();
  for (QAction* action : skinMenu_->actions())
    action->setChecked(action->data().toString() == code);
}

// ---- log ----

void TForm1::AppendLog(const QString& line) { logWindow_->Append(line); }

void TForm1::AppendFramedLog(const QString& message) {
  logWindow_->Append(QString());
  logWindow_->Append(message);
  logWindow_->Append(QString());
}

QStringList TForm1::LogLines() const { return logWindow_->Lines(); }

// Sized and centred over the main window only while hidden, so an open log window keeps the place
// and size the user gave it. For example, with the main window centred at (700, 400), the 640 ×
// 420 rect has its centre at (319, 209), so the log window moves to (381, 191).
void TForm1::ShowLogWindow() {
  if (!logWindow_->isVisible()) {
    logWindow_->resize(640, 420);
    logWindow_->move(geometry().center() - logWindow_->rect().center());
  }
  logWindow_->show();
  logWindow_->raise();
  logWindow_->activateWindow();
}

// The dialog is filled from the session each time it opens; the choices are written back only when
// it is accepted, so cancelling leaves the session unchanged.
void TForm1::ShowRunChoices() {
  runChoices_->ShowChoices(session_.SimultaneousFiles(), session_.CpuUse());
  if (dialogs_.ShowModal(runChoices_) != QDialog::Accepted) return;
  session_.SetRunChoices(runChoices_->SimultaneousFiles(), runChoices_->CpuUseIndex());
}

// ---- show and close ----

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  // When the pointer enters a watched widget that has a "hint" property, the hint goes to the
  // status bar; other widgets are ignored. The event is always passed on to the base filter.
  if (event->type() == QEvent::Enter) {
    const QVariant hint = watched->property("hint");
    if (hint.isValid()) ShowStatusHint(hint.toString());
  }
  return QMainWindow::eventFilter(watched, event);
}

void TForm1::showEvent(QShowEvent* event) {
  // Centres once, on the primary screen's available area, unless a restored geometry has already
  // set centred_. frameGeometry is used so the title bar counts toward the centring.
  if (!centred_) {
    centred_ = true;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect frame = frameGeometry();
      frame.moveCenter(screen->availableGeometry().center());
      move(frame.topLeft());
    }
  }
  QMainWindow::showEvent(event);
  // Once, also when a remembered place made centring unnecessary.
  if (shownOnce_) return;
  shownOnce_ = true;
  if (!CheckStartupLock(this)) return;  // locked and not opened: the program is ending
  emit FirstShown();
}

void TForm1::CloseWithoutAsking(std::function<void()> closed) {
  // Cleared first, so the closeEvent that follows does not ask the session.
  askOnClose_ = false;
  // A modal dialog is cancelled and its own event loop left before the window closes; a dialog
  // that refuses to go is outlasted (the window closes after some tries all the same).
  QWidget* modal = QApplication::activeModalWidget();
  if (modal && modal != this && closeTries_ < 50) {
    ++closeTries_;
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
    // The retry comes 20 ms later, which lets the dialog's own event loop unwind before close() is
    // tried again. With at most 50 tries, the wait lasts about one second.
    QTimer::singleShot(20, this, [this, closed] { CloseWithoutAsking(closed); });
    return;
  }
  // closed runs only if close() actually closed the window.
  if (close() && closed) closed();
}

void TForm1::closeEvent(QCloseEvent* event) {
  // The session is asked only for an interactive close while it is still up; a refusal ignores the
  // event and keeps the window open.
  if (askOnClose_ && !session_.IsShutDown() && !session_.MayClose()) {
    event->ignore();
    return;
  }
  // The geometry is saved before Shutdown so it still reaches the session; the log window is
  // closed explicitly because it is a separate top-level dialog.
  SaveGeometry();
  session_.Shutdown();
  logWindow_->close();
  event->accept();
}

}  // namespace app
