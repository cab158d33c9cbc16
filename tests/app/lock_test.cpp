// The startup lock: the lock file and its scrambled password, and the prompt's ways to end.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "app/lock/lock_store.h"
#include "app/lock/lock_window.h"
#include "app/session/settings.h"
#include "app/shell/main_window.h"
#include "app/shell/program.h"
#include "scripted_dialogs.h"
#include "test_support.h"

namespace {

void WriteFile(const std::string& path, const QByteArray& text) {
  QFile out(QString::fromStdString(path));
  ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
  out.write(text);
}

TEST(LockStore, PasswordsAreStoredScrambledAsHex) {
  EXPECT_EQ(app::EncodeLockPassword("secret"), "3f292f3e2938");
  // Bytes an INI line cannot hold raw: NUL, CR, LF and ';'.
  EXPECT_EQ(app::EncodeLockPassword("LAFw"), "000d0a3b");
  EXPECT_EQ(app::EncodeLockPassword(""), "");
}

TEST(LockStore, WhoOpensWhichLock) {
  TempDir temp;
  const std::string withPassword = temp.File("lock.ini");
  WriteFile(withPassword, "; set by the administrator\n[Check_PsP]\nps=3f292f3e2938\n");
  const std::string oddBytes = temp.File("odd.ini");
  WriteFile(oddBytes, "[check_psp]\r\nPS=000D0A3B\r\n");
  const std::string chinese = temp.File("chinese.ini");
  WriteFile(chinese, "[Check_PsP]\nps=" + app::EncodeLockPassword("密码").toLatin1() + "\n");
  const std::string noValue = temp.File("novalue.ini");
  WriteFile(noValue, "[Check_PsP]\n");
  const std::string empty = temp.File("empty.ini");
  WriteFile(empty, "");
  const std::string notHex = temp.File("nothex.ini");
  WriteFile(notHex, "[Check_PsP]\nps=secret\n");
  const std::string folder = temp.File("folder.ini");
  QDir().mkpath(QString::fromStdString(folder));

  struct Case {
    std::string file;
    bool locked;
    bool readable;
    std::vector<std::pair<const char*, bool>> tries;
  } cases[] = {
      {temp.File("missing.ini"), false, false, {{"", true}, {"anything", true}}},
      {temp.File("no/such/folder/lock.ini"), false, false, {{"", true}}},
      {withPassword,
       true,
       true,
       {{"secret", true},
        {"Secret", false},
        {"secret ", false},
        {"3f292f3e2938", false},
        {"", false},
        {"qopqop", false}}},
      {oddBytes, true, true, {{"LAFw", true}, {"lafw", false}}},
      {chinese, true, true, {{"密码", true}, {"密", false}}},
      {noValue, true, true, {{"", true}, {"x", false}, {"qopqop", false}}},
      {empty, true, true, {{"", true}, {"x", false}}},
      {notHex, true, false, {{"secret", false}, {"", false}}},
      {folder, true, false, {{"", false}, {"secret", false}}},
  };
  for (const auto& c : cases) {
    const app::LockState state = app::ReadLockState(QString::fromStdString(c.file));
    EXPECT_EQ(state.Locked, c.locked) << c.file;
    if (c.locked) {
      EXPECT_EQ(state.Readable, c.readable) << c.file;
    }
    for (const auto& [typed, opens] : c.tries)
      EXPECT_EQ(app::PasswordOpensLock(state, QString::fromUtf8(typed)), opens)
          << c.file << " with '" << typed << "'";
  }
}

// The prompt driven as a user would: types into the box and presses a button.
class LockWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app::SetSettingsFile(QString::fromStdString(temp_.File("system.ini")));
    lockFile_ = temp_.File("lock.ini");
    WriteFile(lockFile_, "[Check_PsP]\nps=" + app::EncodeLockPassword("secret").toLatin1() + "\n");
    app::SetLockFileForTesting(lock_, QString::fromStdString(lockFile_));
    lock_.SetQuitFunction([this] { ++quits_; });
  }
  void TearDown() override { app::SetSettingsFile({}); }

  // The next showing types text and clicks the named button.
  void Answer(const QString& text, const char* button) {
    dialogs_.Modals.push_back([=](QDialog* dialog) {
      dialog->show();
      auto* box = dialog->findChild<QLineEdit*>("passwordBox");
      EXPECT_TRUE(box->text().isEmpty());  // emptied on every showing
      EXPECT_EQ(box->echoMode(), QLineEdit::Password);
      QTest::keyClicks(box, text);
      QTest::mouseClick(dialog->findChild<QPushButton*>(button), Qt::LeftButton);
      return dialog->result();
    });
  }

  TempDir temp_;
  std::string lockFile_;
  ScriptedDialogs dialogs_;
  app::TForm5 lock_{dialogs_};
  int quits_ = 0;
};

TEST_F(LockWindowTest, RightPasswordOpens) {
  Answer("secret", "confirmButton");
  EXPECT_TRUE(lock_.RunStartupCheck());
  EXPECT_EQ(quits_, 0);
  EXPECT_EQ(dialogs_.Texts("ShowModal"), QStringList{"lockWindow"});
  EXPECT_TRUE(dialogs_.Texts("Inform").isEmpty());
  EXPECT_FALSE(lock_.isVisible());
  // Once per run: a second call does not ask again.
  EXPECT_TRUE(lock_.RunStartupCheck());
  EXPECT_EQ(dialogs_.Texts("ShowModal").size(), 1);
}

TEST_F(LockWindowTest, WrongPasswordTellsAndEnds) {
  for (const char* typed : {"Secret", "3f292f3e2938", "qopqop", ""}) {
    ScriptedDialogs dialogs;
    app::TForm5 lock(dialogs);
    app::SetLockFileForTesting(lock, QString::fromStdString(lockFile_));
    int quits = 0;
    lock.SetQuitFunction([&] { ++quits; });
    dialogs.Modals.push_back([&](QDialog* dialog) {
      dialog->show();
      QTest::keyClicks(dialog->findChild<QLineEdit*>("passwordBox"), typed);
      QTest::keyClick(dialog->findChild<QLineEdit*>("passwordBox"), Qt::Key_Return);
      return dialog->result();
    });
    EXPECT_FALSE(lock.RunStartupCheck()) << typed;
    EXPECT_EQ(quits, 1) << typed;
    ASSERT_EQ(dialogs.Requests.size(), 2u);
    EXPECT_EQ(dialogs.Requests[1].Kind, "Inform");
    EXPECT_EQ(dialogs.Requests[1].Caption, QStringLiteral("错误"));
    EXPECT_EQ(dialogs.Requests[1].Text, QStringLiteral("输入的密码错误,请和本机管理人员联系！"));
    EXPECT_FALSE(lock.RunStartupCheck());  // no retry within the run
    EXPECT_EQ(quits, 1);
  }
}

TEST_F(LockWindowTest, ExitButtonEnds) {
  Answer("secret", "exitButton");  // even with the right password typed
  EXPECT_FALSE(lock_.RunStartupCheck());
  EXPECT_EQ(quits_, 1);
  EXPECT_TRUE(dialogs_.Texts("Inform").isEmpty());
}

TEST_F(LockWindowTest, AnyOtherCloseEnds) {
  dialogs_.Modals.push_back([](QDialog* dialog) {
    dialog->show();
    QTest::keyClicks(dialog->findChild<QLineEdit*>("passwordBox"), "secret");
    QTest::keyClick(dialog, Qt::Key_Escape);
    return dialog->result();
  });
  EXPECT_FALSE(lock_.RunStartupCheck());
  EXPECT_EQ(quits_, 1);

  ScriptedDialogs dialogs;
  app::TForm5 lock(dialogs);
  app::SetLockFileForTesting(lock, QString::fromStdString(lockFile_));
  int quits = 0;
  lock.SetQuitFunction([&] { ++quits; });
  dialogs.Modals.push_back([](QDialog* dialog) {
    dialog->show();
    dialog->close();
    return dialog->result();
  });
  EXPECT_FALSE(lock.RunStartupCheck());
  EXPECT_EQ(quits, 1);
  // The prompt offers no close button of its own.
  EXPECT_FALSE(lock.windowFlags() & Qt::WindowCloseButtonHint);
}

TEST_F(LockWindowTest, NoLockFileNoPrompt) {
  app::SetLockFileForTesting(lock_, QString::fromStdString(temp_.File("absent.ini")));
  EXPECT_TRUE(lock_.RunStartupCheck());
  EXPECT_TRUE(dialogs_.Requests.empty());
  EXPECT_EQ(quits_, 0);
}

TEST_F(LockWindowTest, UnreadableLockOpensForNobody) {
  const std::string folder = temp_.File("unreadable.ini");
  QDir().mkpath(QString::fromStdString(folder));
  app::SetLockFileForTesting(lock_, QString::fromStdString(folder));
  Answer("", "confirmButton");
  EXPECT_FALSE(lock_.RunStartupCheck());
  EXPECT_EQ(quits_, 1);
  EXPECT_EQ(dialogs_.Texts("Inform").size(), 1);
}

// Without a quit function of its own the prompt disables and closes its main window and leaves
// the event loop.
TEST(LockWindowEnd, DefaultEndClosesTheMainWindowAndLeavesTheLoop) {
  TempDir temp;
  app::SetSettingsFile(QString::fromStdString(temp.File("system.ini")));
  WriteFile(temp.File("lock.ini"), "[Check_PsP]\nps=00\n");
  QWidget main;
  ScriptedDialogs dialogs;
  auto* lock = new app::TForm5(dialogs, &main);
  app::SetLockFileForTesting(*lock, QString::fromStdString(temp.File("lock.ini")));
  main.show();
  EXPECT_FALSE(app::CheckStartupLock(&main));  // no answer: the prompt was closed
  EXPECT_FALSE(main.isEnabled());
  // The program's own loop, as main() runs it (it also resets the quit state for later tests).
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
  guard.start(5000);
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_FALSE(main.isVisible());
  app::SetSettingsFile({});
}

// The program's main window asks once, on its first showing, before the rest of its start (the
// restored list) and before the user can act; a wrong answer leaves the rest of the start undone.
// Also when the window comes back to the place it was last left (it is not centred then).
TEST(StartupLock, AskedOnceWhenTheMainWindowFirstShows) {
  struct Case {
    const char* typed;
    bool opens;
    bool remembered;
  } cases[] = {{"secret", true, false}, {"wrong", false, false}, {"wrong", false, true}};
  for (const auto& c : cases) {
    TempDir temp;
    app::SetSettingsFile(QString::fromStdString(temp.File("system.ini")));
    app::WriteSetting("OutPath", "OutPath", QString::fromStdString(temp.Path()));
    if (c.remembered) {
      QMainWindow earlier;
      earlier.resize(900, 620);
      app::WriteSetting("Window", "Geometry",
                        QString::fromLatin1(earlier.saveGeometry().toBase64()));
    }
    WriteFile(temp.File("lock.ini"),
              "[Check_PsP]\nps=" + app::EncodeLockPassword("secret").toLatin1() + "\n");
    ScriptedDialogs dialogs;
    {
      app::Program program(dialogs);
      app::SetLockFileForTesting(program.Lock(), QString::fromStdString(temp.File("lock.ini")));
      int quits = 0;
      program.Lock().SetQuitFunction([&] { ++quits; });
      app::TForm1& main = program.Main();
      QSignalSpy firstShown(&main, &app::TForm1::FirstShown);
      dialogs.Modals.push_back([&](QDialog* dialog) {
        EXPECT_EQ(firstShown.count(), 0);  // nothing else of the start has run yet
        dialog->show();
        QTest::keyClicks(dialog->findChild<QLineEdit*>("passwordBox"), c.typed);
        QTest::mouseClick(dialog->findChild<QPushButton*>("confirmButton"), Qt::LeftButton);
        return dialog->result();
      });
      main.show();
      EXPECT_EQ(dialogs.Texts("ShowModal"), QStringList{"lockWindow"}) << c.typed;
      EXPECT_EQ(quits, c.opens ? 0 : 1) << c.typed;
      EXPECT_EQ(firstShown.count(), c.opens ? 1 : 0) << c.typed;
      main.hide();
      main.show();
      EXPECT_EQ(dialogs.Texts("ShowModal").size(), 1) << c.typed;
      EXPECT_EQ(firstShown.count(), c.opens ? 1 : 0) << c.typed;
    }
    app::SetSettingsFile({});
  }
}

}  // namespace
