// The main window as people use it: a window that grows from its designed size with columns that
// keep their text, the keyboard in the list, files refused before the catalogue, remembered places,
// one program that takes the files of later starts, failed external opens, the stop question, the
// folder browsers' start and the information window's texts.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include "app/help/url_opener.h"
#include "app/list/task_list_controller.h"
#include "app/preview/info_window.h"
#include "app/preview/preview_pane.h"
#include "app/run/list_run_wiring.h"
#include "app/run/run_controller.h"
#include "app/session/session.h"
#include "app/session/settings.h"
#include "app/shell/log_window.h"
#include "app/shell/main_window.h"
#include "app/shell/program.h"
#include "app/shell/quit_signals.h"
#include "app/shell/single_instance.h"
#include "list_fixture.h"
#include "media/ff.h"
#include "scripted_dialogs.h"
#include "test_support.h"
#include "ui/dialog_service.h"
#include "ui/task_list_model.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

using M = ui::TaskListModel;

// Answers the catalogue and the sheet of an add with their defaults.
int GoOn(QDialog* dialog) {
  dialog->show();
  const char* button = dialog->objectName() == "catalogueWindow" ? "nextButton" : "okButton";
  QTest::mouseClick(dialog->findChild<QPushButton*>(button), Qt::LeftButton);
  return dialog->result();
}

class WindowUseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app::SetSettingsFile(QString::fromStdString(dir_.File("system.ini")));
    Out = QString::fromStdString(dir_.File("out"));
    app::WriteSetting("OutPath", "OutPath", Out);
    Start();
  }
  void TearDown() override {
    program_.reset();
    app::SetSettingsFile({});
  }
  void Start() {
    program_.reset();
    program_ = std::make_unique<app::Program>(dialogs_);
    program_->Main().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&program_->Main()));
  }
  app::TForm1& Main() { return program_->Main(); }
  app::TaskListController& List() { return program_->ListRun().List(); }
  QString Copy(const char* media, const QString& name) {
    const QString to = QString::fromStdString(dir_.File(name.toStdString()));
    QFile::remove(to);
    EXPECT_TRUE(QFile::copy(QString::fromStdString(MediaFile(media)), to));
    return to;
  }
  QString Write(const QString& name, const QByteArray& bytes) {
    const QString to = QString::fromStdString(dir_.File(name.toStdString()));
    QFile f(to);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return to;
  }
  void AddSeveral(const QStringList& files) {
    dialogs_.Modals = {GoOn, GoOn};
    dialogs_.FileLists.push_back(files);
    Main().AddManyFilesAction()->trigger();
  }
  int Count(const QString& kind) const {
    int n = 0;
    for (const DialogRequest& r : dialogs_.Requests) n += r.Kind == kind ? 1 : 0;
    return n;
  }

  TempDir dir_;
  QString Out;
  ScriptedDialogs dialogs_;
  std::unique_ptr<app::Program> program_;
};

// The designed size is the smallest; a larger window gives the list and the folder box more room;
// the short columns always show their whole text, long names elide with the path in a tool tip;
// the place and size come back at the next start.
TEST_F(WindowUseTest, WindowGrowsColumnsKeepTheirTextAndGeometryIsKept) {
  app::TForm1& w = Main();
  EXPECT_EQ(w.size(), QSize(851, 588));
  w.resize(600, 400);
  EXPECT_EQ(w.size(), QSize(851, 588));
  AddSeveral({Copy("h264_aac.mp4", QString(60, QLatin1Char('x')) + "_long_name.mp4")});
  ASSERT_EQ(List().RowCount(), 1);
  QTableView* view = w.TaskList();
  List().Model().SetState(0, ui::RowState::Converting);
  List().Model().SetTime(0, "00:00:59");
  QApplication::processEvents();
  QHeaderView* header = view->horizontalHeader();
  const QFontMetrics metrics = view->fontMetrics();
  for (int c : {M::NumberColumn, M::SourceFormatColumn, M::TargetFormatColumn, M::TimeColumn,
                M::StateColumn}) {
    const QString text = view->model()->data(view->model()->index(0, c)).toString();
    EXPECT_GE(header->sectionSize(c), metrics.horizontalAdvance(text) + 6) << c;
    const QString caption = view->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_GE(header->sectionSize(c), header->fontMetrics().horizontalAdvance(caption)) << c;
  }
  EXPECT_EQ(view->model()->headerData(M::OutputColumn, Qt::Horizontal).toString(), "输出文件");
  EXPECT_EQ(view->model()->data(view->model()->index(0, M::OutputColumn)).toString(),
            QFileInfo(List().Model().At(0).Output).fileName());
  EXPECT_TRUE(List().Model().At(0).Output.startsWith(Out + "/" + QString(60, QLatin1Char('x'))));
  EXPECT_EQ(view->model()->data(view->model()->index(0, M::SourceColumn), Qt::ToolTipRole),
            List().Model().At(0).Source);
  // Every column is inside the list: no horizontal scrolling at the smallest size.
  EXPECT_LE(header->length(), view->viewport()->width());

  const int listWidth = view->width(), folderWidth = w.FolderEdit()->width();
  const int sourceWidth = header->sectionSize(M::SourceColumn);
  const QSize picture = w.findChild<QWidget*>("pictureArea")->size();
  EXPECT_EQ(picture, QSize(313, 190));
  w.resize(1366, 740);
  QApplication::processEvents();
  // The list takes two thirds of the room, the preview picture the rest, keeping its shape.
  EXPECT_GT(view->width(), listWidth + 300);
  const QSize grown = w.findChild<QWidget*>("pictureArea")->size();
  EXPECT_GT(grown.width(), picture.width() + 80);
  EXPECT_NEAR(grown.height(), grown.width() * 190 / 313, 2);
  EXPECT_GT(w.FolderEdit()->width(), folderWidth + 400);
  EXPECT_GT(header->sectionSize(M::SourceColumn), sourceWidth + 150);
  EXPECT_LE(header->length(), view->viewport()->width());

  w.close();
  Start();
  EXPECT_EQ(Main().size(), QSize(1366, 740));
}

// Tab enters the list and leaves it on the next Tab; the arrows move the selection and the
// preview; Delete removes the selected row as "移除" does (nothing while "移除" is disabled); a
// click on empty list space clears the selection and closes the preview.
TEST_F(WindowUseTest, KeyboardAndClicksInTheList) {
  app::TForm1& w = Main();
  AddSeveral({Copy("h264_aac.mp4", "k1.mp4"), Copy("mpeg4_mp3.avi", "k2.avi"),
              Copy("tone44k.mp3", "k3.mp3")});
  ASSERT_EQ(List().RowCount(), 3);
  QTableView* view = w.TaskList();
  view->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }));
  QTest::keyClick(view, Qt::Key_Tab);
  EXPECT_FALSE(view->hasFocus());
  EXPECT_NE(QApplication::focusWidget(), nullptr);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  EXPECT_TRUE(view->hasFocus());

  List().SelectRow(0);
  QTest::keyClick(view, Qt::Key_Down);
  EXPECT_EQ(List().SelectedRow(), 1);
  EXPECT_TRUE(program_->Preview().Source().endsWith("k2.avi"));
  QTest::keyClick(view, Qt::Key_Up);
  EXPECT_EQ(List().SelectedRow(), 0);
  EXPECT_TRUE(program_->Preview().Source().endsWith("k1.mp4"));

  // While the tool bar's "移除" is disabled, Delete does nothing.
  List().SetRunning(true);
  QTest::keyClick(view, Qt::Key_Delete);
  EXPECT_EQ(List().RowCount(), 3);
  List().SetRunning(false);
  List().SelectRow(1);
  QTest::keyClick(view, Qt::Key_Delete);
  ASSERT_EQ(List().RowCount(), 2);
  EXPECT_TRUE(List().Model().At(1).Source.endsWith("k3.mp3"));
  EXPECT_FALSE(w.RemoveButton()->isEnabled());

  List().SelectRow(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return program_->Preview().Player().Playing(); }, 5000));
  const QPoint below(10, view->viewport()->height() - 5);
  ASSERT_FALSE(view->indexAt(below).isValid());
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, below);
  EXPECT_EQ(List().SelectedRow(), -1);
  EXPECT_FALSE(program_->Preview().Player().Playing());
  EXPECT_FALSE(w.RemoveButton()->isEnabled());
  EXPECT_TRUE(w.ListRemoveButton()->property("inert").toBool());
}

// The keyboard focus shows on a tool button under every skin: the button looks different with it.
TEST_F(WindowUseTest, ToolButtonFocusIsVisibleUnderEverySkin) {
  app::TForm1& w = Main();
  QToolButton* button = w.SettingsButton();
  for (const char* code : {"skin2", "skin4", "skin7", "skin9", "other"}) {
    w.ChooseSkin(code);
    w.FolderEdit()->setFocus();
    QApplication::processEvents();
    const QImage plain = button->grab().toImage();
    button->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->hasFocus(); })) << code;
    const QImage focused = button->grab().toImage();
    EXPECT_NE(plain, focused) << code;
  }
}

// The seek bar's ticks (one every 5 steps) show in the default look and under the skins, whose
// sheets style the slider so that Qt draws none: one short mark in the window's text colour below
// the groove for every step of 5.
TEST_F(WindowUseTest, SeekBarTicksShowUnderEverySkin) {
  QSlider* bar = Main().SeekBar();
  ASSERT_EQ(bar->tickInterval(), 5);
  for (const char* code : {"", "skin2", "skin7", "skin13"}) {
    if (*code) Main().ChooseSkin(code);
    QApplication::processEvents();
    ASSERT_EQ(Main().property("skin").toString(), code);
    // The bar as the window shows it, with the window's background behind it.
    const QImage image =
        Main().grab(QRect(bar->mapTo(&Main(), QPoint(0, 0)), bar->size())).toImage();
    const QColor text = bar->palette().color(QPalette::WindowText);
    const auto isText = [&](int x, int y) {
      const QColor c = image.pixelColor(x, y);
      return std::abs(c.red() - text.red()) + std::abs(c.green() - text.green()) +
                 std::abs(c.blue() - text.blue()) <
             60;
    };
    int ticks = 0;
    for (int x = 0; x < image.width(); ++x) ticks += isText(x, image.height() - 2) ? 1 : 0;
    EXPECT_EQ(ticks, bar->maximum() / 5 + 1) << code;
  }
}

// The sheet of an add preselects the aspect item the file will get while the frame size is kept
// (MP4, entry 514): "宽屏视频16:9模式" for a 16:9 source, "普通视频4:3模式" for a 4:3 one; the
// row's records carry the same aspect.
TEST_F(WindowUseTest, TheSheetPreselectsTheAspectTheSourceWillGet) {
  struct Case {
    QString File;
    QString Item;
    std::string Aspect;
  };
  const std::vector<Case> cases = {
      {MakeSource(dir_, "wide.avi", "320x180", "16:9"), "宽屏视频16:9模式", "16:9"},
      {MakeSource(dir_, "normal.avi", "320x240", "4:3"), "普通视频4:3模式", "4:3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File.toStdString());
    QString shown;
    const auto chooseMp4 = [](QDialog* catalogue) {
      catalogue->show();
      auto* list = catalogue->findChild<QListWidget*>("formatList1");
      list->scrollToItem(list->item(14));
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                        list->visualItemRect(list->item(14)).center());
      QTest::mouseClick(catalogue->findChild<QPushButton*>("nextButton"), Qt::LeftButton);
      return catalogue->result();
    };
    const auto readAspect = [&shown](QDialog* sheet) {
      sheet->show();
      shown = sheet->findChild<QComboBox*>("asList")->currentText();
      QTest::mouseClick(sheet->findChild<QPushButton*>("okButton"), Qt::LeftButton);
      return sheet->result();
    };
    dialogs_.Modals = {chooseMp4, readAspect};
    dialogs_.Files.push_back(c.File);
    const int rows = List().RowCount();
    Main().AddOneFileAction()->trigger();
    ASSERT_EQ(List().RowCount(), rows + 1);
    EXPECT_EQ(shown, c.Item);
    EXPECT_EQ(List().Model().At(rows).Source, c.File);
    EXPECT_EQ(List().Slot(rows).Output.FrameAspectRatio, c.Aspect);
  }
}

// A file that cannot be added is refused before the catalogue and the sheet are shown; the probe's
// refusal names the file right after its message, with the library's reason in the log and in
// the message's tool tip.
TEST_F(WindowUseTest, UnreadableFilesAreRefusedBeforeTheCatalogue) {
  struct Case {
    QString File;
    QString Message;
  };
  const QString text = Write("notes.mp4", "just some text\n");
  const QString empty = Write("empty.avi", "");
  // A named pipe would keep any open waiting: it is refused before that.
  const QString pipe = QString::fromStdString(dir_.File("pipe.mp4"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  const std::vector<Case> cases = {
      {text, "无法识别的音频或视频文件！" + text},
      {empty, "文件为空\n" + empty},
      {pipe, "这是一个命名管道，不是文件\n" + pipe},
  };
  for (const Case& c : cases) {
    dialogs_.Requests.clear();
    dialogs_.Files.push_back(c.File);
    Main().AddOneFileAction()->trigger();
    EXPECT_EQ(Count("ShowModal"), 0) << c.File.toStdString();
    ASSERT_EQ(dialogs_.Texts("Inform"), QStringList{c.Message});
  }
  const QString logged = Main().LogLines().filter("***文件打开失败 ").value(0);
  ASSERT_FALSE(logged.isEmpty());
  const QString reason = logged.mid(QStringLiteral("***文件打开失败 ").size());
  EXPECT_FALSE(reason.isEmpty());
  dialogs_.Requests.clear();
  dialogs_.Files.push_back(text);
  Main().AddOneFileAction()->trigger();
  ASSERT_EQ(dialogs_.Requests.size(), 2u);
  EXPECT_EQ(dialogs_.Requests[1].Text, "无法识别的音频或视频文件！" + text);
  EXPECT_EQ(dialogs_.Requests[1].Detail, reason);
  // A batch of unreadable files only: no catalogue either.
  dialogs_.Requests.clear();
  AddSeveral({text, empty, pipe});
  EXPECT_EQ(Count("ShowModal"), 0);
  EXPECT_EQ(List().RowCount(), 0);
  ASSERT_EQ(dialogs_.Texts("Inform").size(), 1);
  // The preview of a pipe (a row kept from before it became one) says why at once.
  program_->Preview().PreviewFile(pipe);
  EXPECT_TRUE(Main().StatusHint().contains("这是一个命名管道，不是文件"))
      << Main().StatusHint().toStdString();
}

// The open dialogs (the real file dialog of the program's dialog service) start in the folder of
// the last choice, also after a restart on the same settings file. The files chosen here are not
// media: the real message box refuses each, the one of a single file with the library's reason
// as its tool tip.
TEST(RememberedOpenFolder, OpenDialogsStartWhereTheLastChoiceWasMadeAlsoAfterARestart) {
  TempDir dir;
  app::SetSettingsFile(QString::fromStdString(dir.File("system.ini")));
  app::WriteSetting("OutPath", "OutPath", QString::fromStdString(dir.File("out")));
  QStringList folders;
  for (const char* name : {"first", "second"}) {
    folders << QString::fromStdString(dir.File(name));
    QDir().mkpath(folders.last());
    QFile notes(folders.last() + "/notes.mp4");
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("just some text\n");
  }
  // Each file dialog is read and answered with the next file; each message box is read and closed.
  QStringList startedIn, messages, tips;
  QStringList answers;
  QPointer<QFileDialog> current;
  QString answer;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
      // An answer the dialog did not take (it was busy) is given again at the next look.
      if (dialog != current) {
        current = dialog;
        startedIn << dialog->directory().absolutePath();
        answer = answers.value(0);
        if (!answers.isEmpty()) answers.removeFirst();
      }
      // selectFile leaves the name box alone while it has the focus.
      if (QWidget* focus = dialog->focusWidget()) focus->clearFocus();
      dialog->selectFile(answer);
      static_cast<QDialog*>(dialog)->accept();  // the file dialog's own accept checks the file
    } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      messages << box->text();
      tips << box->toolTip();
      box->accept();
    }
  });
  poll.start(20);
  const auto start = [](ui::DialogService& dialogs) {
    auto program = std::make_unique<app::Program>(dialogs);
    program->Main().show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&program->Main()));
    return program;
  };
  {
    ui::WidgetDialogService dialogs;
    auto program = start(dialogs);
    answers = {folders[0] + "/notes.mp4", folders[1] + "/notes.mp4"};
    program->Main().AddOneFileAction()->trigger();
    program->Main().AddManyFilesAction()->trigger();
  }
  ui::WidgetDialogService dialogs;
  auto program = start(dialogs);
  answers = {folders[0] + "/notes.mp4"};
  program->Main().AddOneFileAction()->trigger();
  poll.stop();

  ASSERT_EQ(startedIn.size(), 3);
  EXPECT_EQ(startedIn[1], folders[0]);  // where the first choice was made
  EXPECT_EQ(startedIn[2], folders[1]);  // the last choice before the restart
  ASSERT_EQ(messages.size(), 3);
  EXPECT_EQ(messages[0], "无法识别的音频或视频文件！" + folders[0] + "/notes.mp4");
  EXPECT_FALSE(tips[0].isEmpty());
  EXPECT_TRUE(program->Main().LogLines().join('\n').contains(tips[2])) << tips[2].toStdString();
  program.reset();
  app::SetSettingsFile({});
}

// A later start hands its files to the running program, which adds them through the catalogue;
// a start without files only brings the window to the front.
TEST_F(WindowUseTest, ALaterStartHandsItsFilesToTheRunningWindow) {
  const app::InstancePlace place =
      app::SingleInstance::PlaceIn(QString::fromStdString(dir_.File("instance")));
  app::SingleInstance running(place);
  ASSERT_TRUE(running.Listen()) << running.Problem().toStdString();
  QObject::connect(&running, &app::SingleInstance::filesReceived,
                   [this](const QStringList& files) { program_->TakeFiles(files); });
  const QString a = Copy("h264_aac.mp4", "given1.mp4"), b = Copy("mpeg4_mp3.avi", "given2.avi");
  Main().showMinimized();
  dialogs_.Modals = {GoOn, GoOn};
  app::SingleInstance later(place);
  ASSERT_TRUE(later.HandOver({a, b}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return List().RowCount() == 2; }, 5000));
  EXPECT_EQ(List().Model().At(0).Source, a);
  EXPECT_EQ(List().Model().At(1).Source, b);
  EXPECT_FALSE(Main().isMinimized());
  EXPECT_EQ(Count("ShowModal"), 2);  // the catalogue and the sheet, once
  // Nobody listening: the start becomes the running one.
  EXPECT_FALSE(
      app::SingleInstance(app::SingleInstance::PlaceIn(QString::fromStdString(dir_.File("none"))))
          .HandOver({a}));
}

// The hand-over is handled after the socket's own handler has returned: the catalogue's modal
// loop (played here by a real nested event loop, as a dialog's exec runs it) may see the socket
// go, and the window lives on. Later starts with a missing file and with a file while the first
// one's dialogs are still open are taken in turn.
TEST_F(WindowUseTest, ALaterStartWhileTheCatalogueIsOpenLeavesTheWindowAlive) {
  const app::InstancePlace place =
      app::SingleInstance::PlaceIn(QString::fromStdString(dir_.File("instance")));
  app::SingleInstance running(place);
  ASSERT_TRUE(running.Listen()) << running.Problem().toStdString();
  QObject::connect(&running, &app::SingleInstance::filesReceived,
                   [this](const QStringList& files) { program_->TakeFiles(files); });
  const QString a = Copy("h264_aac.mp4", "given1.mp4");
  const QString missing = QString::fromStdString(dir_.File("gone.mp4"));
  // The catalogue stays open (a nested loop) while the socket closes and another start arrives.
  bool secondSent = false;
  const auto slowCatalogue = [&](QDialog* dialog) {
    QEventLoop loop;
    QTimer::singleShot(400, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::DialogExec);
    if (!secondSent) {
      secondSent = true;
      EXPECT_TRUE(app::SingleInstance(place).HandOver({missing}));
      QEventLoop again;
      QTimer::singleShot(400, &again, &QEventLoop::quit);
      again.exec(QEventLoop::DialogExec);
    }
    return GoOn(dialog);
  };
  dialogs_.Modals = {slowCatalogue, GoOn};
  ASSERT_TRUE(app::SingleInstance(place).HandOver({a}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return List().RowCount() == 1; }, 10000));
  EXPECT_EQ(List().Model().At(0).Source, a);
  // The missing file is refused with a message; the window still takes starts.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs_.Texts("Inform").isEmpty(); }, 5000));
  EXPECT_TRUE(dialogs_.Texts("Inform").join('\n').contains("gone.mp4"));
  EXPECT_TRUE(Main().isVisible());
  const QString b = Copy("mpeg4_mp3.avi", "given2.avi");
  dialogs_.Modals = {GoOn, GoOn};
  ASSERT_TRUE(app::SingleInstance(place).HandOver({b}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return List().RowCount() == 2; }, 10000));
  EXPECT_EQ(List().Model().At(1).Source, b);
}

// The real program: a second start with a file hands it over and ends at once.
TEST_F(WindowUseTest, TheProgramsSecondStartEndsAfterHandingOver) {
  const QString program = QCoreApplication::applicationDirPath() + "/voderave";
  if (!QFileInfo(program).isExecutable()) GTEST_SKIP() << "voderave not built";
  app::SingleInstance running;  // this user's name, as the program uses it
  if (!running.Listen()) GTEST_SKIP() << "another voderave runs for this user";
  QStringList received;
  bool told = false;
  QObject::connect(&running, &app::SingleInstance::filesReceived, [&](const QStringList& files) {
    received = files;
    told = true;
  });
  const QString file = Copy("h264_aac.mp4", "second.mp4");
  QProcess second;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  second.setProcessEnvironment(env);
  second.setWorkingDirectory(QString::fromStdString(dir_.Path()));
  second.start(program, {"second.mp4"});
  ASSERT_TRUE(second.waitForStarted(5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 10000));
  EXPECT_EQ(second.exitCode(), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return told; }, 5000));
  EXPECT_EQ(received, QStringList{file});
}

// SIGTERM after the preview played, while the file converts: the window closes as its close box
// does without asking, the run stops and the list is kept. SDL, started by the preview's sound,
// left SIGTERM and SIGINT to the program.
TEST_F(WindowUseTest, SigtermClosesTheWindowWithoutAskingAndKeepsTheList) {
  const QString source = Copy("long90.mp4", "long.mp4");
  // As a program started from a desktop finds them (a background job may inherit them ignored).
  for (const int number : {SIGTERM, SIGINT}) ::signal(number, SIG_DFL);
  dialogs_.Files.push_back(source);
  dialogs_.Modals = {GoOn, GoOn};
  Main().AddOneFileAction()->trigger();
  ASSERT_EQ(List().RowCount(), 1);
  // The selected row previews; its sound starts SDL.
  ASSERT_TRUE(
      QTest::qWaitFor([] { return ff::SDL_WasInit && ff::SDL_WasInit(SDL_INIT_AUDIO); }, 20000));
  for (const int number : {SIGTERM, SIGINT}) {
    struct sigaction current {};
    ASSERT_EQ(::sigaction(number, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_DFL) << number;
  }
  app::QuitSignals quit;
  bool closed = false;
  QObject::connect(&quit, &app::QuitSignals::quitRequested, &Main(),
                   [&] { Main().CloseWithoutAsking([&] { closed = true; }); });
  program_->TheSession().Component().SetProgressInterval(50);
  QTest::mouseClick(Main().StartButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return List().Model().At(0).State == ui::RowState::Converting; }, 20000));
  // Held where it is, so the run is certainly under way when the signal comes (the close box
  // would ask now).
  QTest::mouseClick(Main().PauseButton(), Qt::LeftButton);
  ASSERT_EQ(List().Model().At(0).State, ui::RowState::Paused);
  dialogs_.Requests.clear();
  ::raise(SIGTERM);
  ASSERT_TRUE(QTest::qWaitFor([&] { return closed; }, 30000));
  EXPECT_FALSE(Main().isVisible());
  EXPECT_EQ(Count("Confirm"), 0);
  EXPECT_FALSE(program_->TheSession().Component().Working() &&
               !program_->TheSession().Component().AllDone());
  // The list is kept: a new start on the same settings shows the row again.
  Start();
  ASSERT_EQ(List().RowCount(), 1);
  EXPECT_EQ(List().Model().At(0).Source, source);
}

// The real program ends with status 0 on SIGTERM and keeps its list: with the window alone, and
// with the catalogue open for a file given on its command line (the dialog is cancelled first).
// It runs from a copy beside its own settings, with a private runtime folder for its socket.
TEST_F(WindowUseTest, TheRealProgramEndsOnSigtermAndKeepsItsList) {
  const QString built = QCoreApplication::applicationDirPath() + "/voderave";
  if (!QFileInfo(built).isExecutable()) GTEST_SKIP() << "voderave not built";
  const QString source = Copy("h264_aac.mp4", "kept.mp4");
  dialogs_.Files.push_back(source);
  dialogs_.Modals = {GoOn, GoOn};
  Main().AddOneFileAction()->trigger();
  ASSERT_EQ(List().RowCount(), 1);
  program_.reset();  // the list is kept beside the settings
  const QString home = QString::fromStdString(dir_.Path());
  ASSERT_TRUE(QFileInfo::exists(home + "/tasklist.json"));
  const QString program = home + "/voderave";
  ASSERT_TRUE(QFile::copy(built, program));
  for (const char* folder : {"skins", "sounds", "help"})
    QFile::link(QCoreApplication::applicationDirPath() + "/" + folder, home + "/" + folder);
  const QString runtime = home + "/run";
  QDir().mkdir(runtime);
  ASSERT_TRUE(
      QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  const QString other = Copy("mpeg4_mp3.avi", "given.avi");
  for (const QStringList& args : {QStringList{}, QStringList{other}}) {
    SCOPED_TRACE(args.join(' ').toStdString());
    QProcess running;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("SDL_AUDIODRIVER", "dummy");
    env.insert("XDG_RUNTIME_DIR", runtime);
    running.setProcessEnvironment(env);
    running.start(program, args);
    ASSERT_TRUE(running.waitForStarted(10000));
    // The socket is there once the program takes signals and files.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QFileInfo::exists(runtime + "/voderave.sock"); }, 30000))
        << running.readAllStandardError().toStdString();
    QTest::qWait(1500);  // the window (and the catalogue) are up by now
    ::kill(static_cast<pid_t>(running.processId()), SIGTERM);
    ASSERT_TRUE(QTest::qWaitFor([&] { return running.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(running.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(running.exitCode(), 0) << running.readAllStandardError().toStdString();
    EXPECT_FALSE(QFileInfo::exists(runtime + "/voderave.sock"));
    QFile kept(home + "/tasklist.json");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    const QByteArray text = kept.readAll();
    EXPECT_TRUE(text.contains("kept.mp4")) << text.toStdString();
    EXPECT_FALSE(text.contains("given.avi"));
  }
}

// Help, "打开", "预览视频" and "打开快照目录" say what could not be opened when nothing opens it.
TEST_F(WindowUseTest, FailedExternalOpensSaySo) {
  QStringList asked;
  const app::UrlOpener old = app::SetUrlOpener([&](const QUrl& url) {
    asked << url.toString();
    return false;
  });
  Main().HelpSystemAction()->trigger();
  QTest::mouseClick(Main().OpenFolderButton(), Qt::LeftButton);
  program_->Preview().OpenSnapshotFolder();
  app::SetUrlOpener(old);
  const QStringList informs = dialogs_.Texts("Inform");
  ASSERT_EQ(informs.size(), 3);
  ASSERT_EQ(asked.size(), 3);
  EXPECT_TRUE(informs[0].startsWith("无法打开 ") && informs[0].contains("help/index.html"));
  EXPECT_TRUE(informs[1].contains(Out));
  EXPECT_TRUE(informs[2].startsWith("无法打开 "));
}

// The stop question: OK and Cancel with an information icon, OK the default.
TEST(StopQuestion, IsOkCancelWithAnInformationIconAndOkTheDefault) {
  ui::WidgetDialogService real;
  for (const bool ok : {true, false}) {
    QTimer::singleShot(50, [ok] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->icon(), QMessageBox::Information);
      EXPECT_EQ(box->standardButtons(), QMessageBox::Ok | QMessageBox::Cancel);
      EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Ok));
      EXPECT_EQ(box->button(QMessageBox::Ok)->text(), "确定");
      (ok ? box->button(QMessageBox::Ok) : box->button(QMessageBox::Cancel))->click();
    });
    EXPECT_EQ(real.ConfirmOkCancel(nullptr, "提示信息", "您确实要终止目前的转换工作吗？"), ok);
  }
}

// The output-folder and snapshot-folder browsers start at the desktop folder, else at home.
TEST_F(WindowUseTest, FolderBrowsersStartAtTheDesktop) {
  const QString desktop = QString::fromStdString(dir_.File("Desktop"));
  QDir().mkpath(desktop);
  setenv("XDG_DESKTOP_DIR", desktop.toLocal8Bit().constData(), 1);
  QTest::mouseClick(Main().BrowseButton(), Qt::LeftButton);
  program_->Preview().ChooseSnapshotFolder();
  setenv("XDG_DESKTOP_DIR", "/nonexistent/desktop", 1);
  const QString home = QDir::homePath();
  const bool homeHasDesktop = QFileInfo(home + "/Desktop").isDir();
  QTest::mouseClick(Main().BrowseButton(), Qt::LeftButton);
  unsetenv("XDG_DESKTOP_DIR");
  QStringList starts;
  for (const DialogRequest& r : dialogs_.Requests)
    if (r.Kind == "ChooseFolder") starts << r.Text;
  ASSERT_EQ(starts.size(), 3);
  EXPECT_EQ(starts[0], desktop);
  EXPECT_EQ(starts[1], desktop);
  EXPECT_EQ(starts[2], homeHasDesktop ? home + "/Desktop" : home);
}

// The information window shows long values whole in a tool tip and elided in the label, never cut,
// and is titled for its file.
TEST_F(WindowUseTest, InformationWindowNeverClipsAndIsTitledForItsFile) {
  const QString longName = QString(90, QLatin1Char('y')) + ".mp4";
  AddSeveral({Copy("h264_aac.mp4", longName), Copy("tone44k.mp3", "song.mp3")});
  ASSERT_EQ(List().RowCount(), 2);
  QStringList titles;
  auto check = [&](QDialog* dialog) {
    auto* info = static_cast<app::TForm9*>(dialog);
    info->show();
    QApplication::processEvents();
    titles << info->windowTitle();
    for (QLabel* label : info->findChildren<QLabel*>()) {
      if (!label->isVisible()) continue;
      const QSize need = label->wordWrap()
                             ? QSize(label->width(), label->heightForWidth(label->width()))
                             : label->sizeHint();
      EXPECT_LE(need.width(), label->width()) << label->objectName().toStdString();
      EXPECT_LE(need.height(), label->height()) << label->objectName().toStdString();
    }
    QLabel* name = info->ValueLabel("文件名：");
    if (info->windowTitle().endsWith(longName)) {
      EXPECT_TRUE(name->text().contains(QChar(0x2026)));
      EXPECT_EQ(name->toolTip(), longName);
    }
    info->hide();
    return static_cast<int>(QDialog::Accepted);
  };
  dialogs_.Modals = {check, check};
  List().SelectRow(0);
  QTest::mouseClick(Main().InfoButton(), Qt::LeftButton);
  List().SelectRow(1);
  QTest::mouseClick(Main().InfoButton(), Qt::LeftButton);
  ASSERT_EQ(titles.size(), 2);
  EXPECT_EQ(titles[0], "视频信息提示 - " + longName);
  EXPECT_EQ(titles[1], "音频信息提示 - song.mp3");
}

}  // namespace

// Shift+F10 opens the current row's menu under it; a finished row's output plays from there.
TEST_F(WindowUseTest, TheRowMenuOpensFromTheKeyboardAndPlaysAFinishedOutput) {
  QStringList played;
  program_->ListRun().Run().OpenFile = [&](const QString& file) { played << file; };
  AddSeveral({Copy("mpeg4_mp3.avi", "m1.avi"), Copy("mpeg4_mp3.avi", "m2.avi")});
  ASSERT_EQ(List().RowCount(), 2);
  QTest::mouseClick(Main().StartButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return program_->ListRun().Run().CurrentState() == app::RunController::State::Idle; },
      60000));
  ASSERT_EQ(List().Model().At(1).State, ui::RowState::Finished);
  QTableView* view = Main().TaskList();
  Main().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Main()));
  List().SelectRow(1);
  view->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }));
  QTest::keyClick(view, Qt::Key_F10, Qt::ShiftModifier);
  QMenu* menu = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    return menu != nullptr;
  }));
  EXPECT_EQ(menu->objectName(), "rowMenu");
  QAction* play = menu->findChild<QAction*>("playOutput");
  ASSERT_TRUE(play && play->isEnabled());
  play->trigger();
  menu->close();
  EXPECT_EQ(played, QStringList{List().Model().At(1).Output});
}

// A double click on a row's target format opens the catalogue and the sheet for it; elsewhere on
// the row it shows the information window as before.
TEST_F(WindowUseTest, ADoubleClickOnTheTargetFormatChangesIt) {
  AddSeveral({Copy("mpeg4_mp3.avi", "f1.avi")});
  ASSERT_EQ(List().RowCount(), 1);
  const QString before = List().Model().At(0).Output;
  QTableView* view = Main().TaskList();
  const int modals = Count("ShowModal");
  dialogs_.Modals = {GoOn, GoOn};
  const QRect cell = view->visualRect(view->model()->index(0, M::TargetFormatColumn));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
  EXPECT_EQ(Count("ShowModal"), modals + 2);
  EXPECT_EQ(List().RowCount(), 1);
  EXPECT_EQ(List().Model().At(0).State, ui::RowState::Ready);
  EXPECT_FALSE(List().Model().At(0).Output.isEmpty());
  // The same format again: the row keeps a name of its own (its old one is free for it).
  EXPECT_EQ(List().Model().At(0).Output, before);
}

// The log window gives a line per file (source, output, result, reason) above the library's
// lines, and saves both to a file.
TEST_F(WindowUseTest, TheLogWindowListsEachFileAndSavesItself) {
  AddSeveral({Copy("mpeg4_mp3.avi", "good.avi"), Copy("hostile/partial_download.mp4", "cut.mp4")});
  ASSERT_EQ(List().RowCount(), 2);
  QTest::mouseClick(Main().StartButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return program_->ListRun().Run().CurrentState() == app::RunController::State::Idle; },
      60000));
  app::TLogWindow& log = Main().LogWindow();
  QTreeWidget* results = log.Results();
  ASSERT_EQ(results->topLevelItemCount(), 2);
  std::map<QString, QTreeWidgetItem*> byName;
  for (int i = 0; i < 2; ++i)
    byName[QFileInfo(results->topLevelItem(i)->text(0)).fileName()] = results->topLevelItem(i);
  ASSERT_TRUE(byName.count("good.avi") && byName.count("cut.mp4"));
  EXPECT_EQ(byName["good.avi"]->text(2), "完成");
  EXPECT_EQ(byName["good.avi"]->text(1), List().Model().At(0).Source.endsWith("good.avi")
                                             ? List().Model().At(0).Output
                                             : List().Model().At(1).Output);
  EXPECT_EQ(byName["cut.mp4"]->text(2), "失败");
  EXPECT_TRUE(byName["cut.mp4"]->text(3).startsWith("源文件不完整"))
      << byName["cut.mp4"]->text(3).toStdString();

  const QString saved = Out + "/log.txt";
  dialogs_.Files.push_back(saved);
  QTest::mouseClick(log.SaveButton(), Qt::LeftButton);
  QFile file(saved);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(text.contains("good.avi -> ")) << text.toStdString();
  EXPECT_TRUE(text.contains("  失败: 源文件不完整")) << text.toStdString();
  EXPECT_TRUE(text.contains("***转换失败 ")) << text.toStdString();
  // A folder that cannot be written to: said, nothing else happens.
  dialogs_.Files.push_back(Out + "/missing/log.txt");
  const int informs = Count("Inform");
  QTest::mouseClick(log.SaveButton(), Qt::LeftButton);
  EXPECT_EQ(Count("Inform"), informs + 1);
  EXPECT_TRUE(dialogs_.Texts("Inform").last().startsWith("无法保存日志："));
  QTest::mouseClick(log.ClearButton(), Qt::LeftButton);
  EXPECT_EQ(results->topLevelItemCount(), 0);
}
