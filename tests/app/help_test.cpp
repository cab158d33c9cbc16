// The help as installed (every link resolves, every format is described), the F1 key, the
// "帮助" menu and the about window's links.
#include "app/help/help.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTableView>
#include <QTest>

#include "app/help/about_window.h"
#include "app/help/product.h"
#include "app/help/update_window.h"
#include "app/help/url_opener.h"
#include "app/lock/lock_window.h"
#include "app/session/settings.h"
#include "app/shell/main_window.h"
#include "app/shell/program.h"
#include "formats/catalogue.h"
#include "scripted_dialogs.h"
#include "test_support.h"

namespace {

// Returns an empty string when the file cannot be opened, so a missing page reads as empty text
// rather than failing here; DescribesEveryFormat relies on that for its non-empty check. Contents
// are decoded as UTF-8.
QString ReadText(const QString& path) {
  QFile in(path);
  if (!in.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(in.readAll());
}

// Records what would have been opened with the desktop's default program.
class OpenerRecorder {
 public:
  // Installs a recording opener and keeps the one it replaces. The lambda captures this, so the
  // recorder must outlive any action that opens a URL. Returning true reports every open as
  // successful.
  OpenerRecorder() {
    previous_ = app::SetUrlOpener([this](const QUrl& url) {
      Opened.push_back(url);
      return true;
    });
  }
  // Puts the earlier opener back, so later tests see the opener that was installed before this
  // recorder.
  ~OpenerRecorder() { app::SetUrlOpener(previous_); }
  std::vector<QUrl> Opened;

 private:
  app::UrlOpener previous_;
};

// Installs the resources (help, sounds) of this build into a scratch prefix, once per test program.
class InstalledHelp : public ::testing::Test {
 protected:
  // Runs cmake's install step for the "resources" component into a scratch prefix, once for the
  // whole suite, and waits at most 60 s. The combined stdout and stderr are kept so a missing help
  // index can be explained by the install output.
  static void SetUpTestSuite() {
    prefix_ = new TempDir;
    QProcess install;
    install.start(QStringLiteral(VOD_CMAKE_COMMAND),
                  {"--install", QStringLiteral(VOD_BUILD_DIR), "--prefix",
                   QString::fromStdString(prefix_->Path()), "--component", "resources"});
    install.waitForFinished(60000);
    installLog_ = new QString(
        QString::fromUtf8(install.readAllStandardOutput() + install.readAllStandardError()));
  }
  static void TearDownTestSuite() {
    delete prefix_;
    delete installLog_;
  }
  // Points resource lookup at the installed share/voderave folder, so app::HelpIndexFile()
  // resolves into the scratch install. TearDown clears it again for tests that follow.
  void SetUp() override {
    app::SetResourceRoot(QString::fromStdString(prefix_->Path()) + "/share/voderave");
  }
  void TearDown() override { app::SetResourceRoot({}); }

  static QString HelpDir() {
    return QString::fromStdString(prefix_->Path()) + "/share/voderave/help";
  }

  static TempDir* prefix_;
  static QString* installLog_;
};
TempDir* InstalledHelp::prefix_ = nullptr;
QString* InstalledHelp::installLog_ = nullptr;

TEST_F(InstalledHelp, EveryLinkResolves) {
  ASSERT_TRUE(QFileInfo(app::HelpIndexFile()).isFile()) << installLog_->toStdString();
  EXPECT_EQ(QFileInfo(app::HelpIndexFile()).canonicalFilePath(),
            QFileInfo(HelpDir() + "/index.html").canonicalFilePath());

  // Captures only double-quoted href/src values; single-quoted or unquoted attributes are not
  // matched and so are not checked.
  const QRegularExpression link(QStringLiteral("(?:href|src)\\s*=\\s*\"([^\"]*)\""));
  // The leading \s keeps names like data-id from counting as anchors, because the character before
  // "id" there is '-'.
  const QRegularExpression id(QStringLiteral("\\sid\\s*=\\s*\"([^\"]*)\""));
  QSet<QString> pages, linkedFromIndex;
  int links = 0;
  // Canonical paths are used so that these entries compare equal to the canonical link targets
  // computed below.
  QDirIterator it(HelpDir(), {"*.html"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) pages << QFileInfo(it.next()).canonicalFilePath();
  ASSERT_GE(pages.size(), 9);
  for (const QString& page : pages) {
    const QString text = ReadText(page);
    EXPECT_TRUE(text.contains(QStringLiteral("<meta charset=\"utf-8\">"))) << page.toStdString();
    for (const auto& m : link.globalMatch(text)) {
      const QUrl target(m.captured(1));
      ++links;
      // External links are still counted in links but are not followed.
      if (target.scheme() == "http" || target.scheme() == "https" || target.scheme() == "mailto")
        continue;
      // Any other scheme, such as file:, fails the test.
      ASSERT_TRUE(target.scheme().isEmpty())
          << page.toStdString() << ": " << m.captured(1).toStdString();
      // A link with an empty path, such as "#top", refers to the page itself. Otherwise the path
      // is resolved against the page's folder. canonicalFilePath() is empty for a missing file,
      // which makes the isFile check fail.
      const QString file =
          target.path().isEmpty()
              ? page
              : QFileInfo(QFileInfo(page).dir(), target.path()).canonicalFilePath();
      ASSERT_TRUE(QFileInfo(file).isFile())
          << page.toStdString() << " links to missing " << m.captured(1).toStdString();
      // Catches relative links such as "../x.html" that escape the help folder.
      EXPECT_TRUE(file.startsWith(QFileInfo(HelpDir()).canonicalFilePath()));
      if (target.hasFragment()) {
        QSet<QString> ids;
        for (const auto& i : id.globalMatch(ReadText(file))) ids << i.captured(1);
        EXPECT_TRUE(ids.contains(target.fragment()))
            << page.toStdString() << " links to missing anchor " << m.captured(1).toStdString();
      }
      // Only direct links from a page named index.html are recorded. Reachable therefore means
      // linked straight from the index, not reached through another page.
      if (page.endsWith("/index.html")) linkedFromIndex << file;
    }
  }
  EXPECT_GT(links, 50);
  // Every page can be reached from the first one.
  for (const QString& page : pages) {
    if (!page.endsWith("/index.html")) {
      EXPECT_TRUE(linkedFromIndex.contains(page)) << page.toStdString();
    }
  }
}

// The formats page names every catalogue entry with its code.
TEST_F(InstalledHelp, DescribesEveryFormat) {
  const QString text = ReadText(HelpDir() + "/formats.html");
  ASSERT_FALSE(text.isEmpty());
  int rows = 0;
  for (const auto& entry : formats::CatalogueEntries()) {
    // The caption is HTML-escaped before matching, so a caption "A & B" must appear in the page as
    // "A &amp; B".
    const QString row = QStringLiteral("<tr><td>%1</td><td>%2</td>")
                            .arg(entry.Code)
                            .arg(QString::fromUtf8(entry.Caption).toHtmlEscaped());
    EXPECT_TRUE(text.contains(row)) << row.toStdString();
    ++rows;
  }
  EXPECT_EQ(rows, 82);
  // Counting every row start in the page also rejects rows that belong to no catalogue entry.
  EXPECT_EQ(text.count(QStringLiteral("<tr><td>")), 82);
}

// The main window's "帮助" menu and F1, on the program's own windows.
TEST_F(InstalledHelp, HelpMenuAndF1InTheProgram) {
  TempDir temp;
  app::SetSettingsFile(QString::fromStdString(temp.File("system.ini")));
  app::WriteSetting("OutPath", "OutPath", QString::fromStdString(temp.Path()));
  OpenerRecorder recorder;
  ScriptedDialogs dialogs;
  {
    app::Program program(dialogs);
    // Points the lock at a file that does not exist, so the startup check passes without showing
    // its prompt.
    app::SetLockFileForTesting(program.Lock(), QString::fromStdString(temp.File("no-lock.ini")));
    app::TForm1& main = program.Main();
    QStringList texts;
    for (QAction* action : main.HelpMenu()->actions())
      if (!action->isSeparator()) texts << action->text();
    const QStringList ours{QStringLiteral("帮助系统?"), QStringLiteral("网上升级..."),
                           QStringLiteral("软件网站"), QStringLiteral("作者联系信箱"),
                           QStringLiteral("关于软件")};
    // Each item must appear after the previous one, though other items may lie between them. A
    // missing item gives indexOf -1, which can never exceed at, since at starts at -1 and only
    // grows.
    qsizetype at = -1;
    for (const QString& text : ours) {
      const qsizetype found = texts.indexOf(text);
      EXPECT_GT(found, at) << text.toStdString();
      at = found;
    }
    EXPECT_EQ(main.HelpSystemAction()->shortcut(), QKeySequence(Qt::Key_F1));

    main.show();
    main.activateWindow();
    // The window must be active so that the F1 key presses reach the shortcut.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    // F1 wherever the focus is.
    for (QWidget* focus :
         {static_cast<QWidget*>(main.TaskList()), static_cast<QWidget*>(main.FolderEdit())}) {
      focus->setFocus();
      // Both focus targets must open the same index page, which is why exactly two identical URLs
      // are expected.
      QTest::keyClick(focus, Qt::Key_F1);
    }
    ASSERT_EQ(recorder.Opened.size(), 2u);
    EXPECT_EQ(recorder.Opened[0], QUrl::fromLocalFile(app::HelpIndexFile()));
    EXPECT_TRUE(QFileInfo(recorder.Opened[0].toLocalFile()).isFile());
    EXPECT_EQ(recorder.Opened[1], recorder.Opened[0]);

    recorder.Opened.clear();
    // Of these five actions, only three reach the opener. The update and about actions open modal
    // windows through the dialog service, which records them under the windows' object names.
    main.HelpSystemAction()->trigger();
    main.UpdateAction()->trigger();
    main.WebsiteAction()->trigger();
    main.MailAction()->trigger();
    main.AboutAction()->trigger();
    ASSERT_EQ(recorder.Opened.size(), 3u);
    EXPECT_EQ(recorder.Opened[0], QUrl::fromLocalFile(app::HelpIndexFile()));
    EXPECT_EQ(recorder.Opened[1], QUrl(app::WebSiteAddress()));
    EXPECT_EQ(recorder.Opened[2], QUrl("mailto:" + app::SupportMailAddress()));
    EXPECT_EQ(dialogs.Texts("ShowModal"), (QStringList{"updateWindow", "aboutWindow"}));
  }
  // Reset after the block, once the program has been destroyed.
  app::SetSettingsFile({});
}

TEST(AboutWindow, ProductLineAndLinks) {
  TempDir temp;
  app::SetSettingsFile(QString::fromStdString(temp.File("system.ini")));
  OpenerRecorder recorder;
  ScriptedDialogs dialogs;
  app::TForm4 about(dialogs);
  // This script runs when ShowModal is called. Its return value, the dialog's result, becomes
  // ShowModal's result.
  dialogs.Modals.push_back([&](QDialog* dialog) {
    dialog->show();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("关于"));
    // The version the package and the update check use.
    EXPECT_EQ(dialog->findChild<QLabel*>("productLabel")->text(),
              QStringLiteral("青梭VODerave ") + QString::fromLatin1(app::kOwnVersion));
    struct Link {
      const char* name;
      QString caption;
    } links[] = {
        {"webSiteLink", QStringLiteral("网址：") + app::WebSiteAddress()},
        {"mailLink", QStringLiteral("联系信箱：") + app::SupportMailAddress()},
        {"desktopSiteLink", QStringLiteral("桌面资源网址：") + app::DesktopSiteAddress()},
    };
    for (const auto& l : links) {
      auto* label = dialog->findChild<QLabel*>(l.name);
      EXPECT_EQ(label->accessibleName(), l.caption);
      // Each link is clicked at x 4 and mid-height. Clicking in list order fixes the order checked
      // in recorder.Opened below.
      QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(4, label->height() / 2));
    }
    // The OK button accepts the dialog, which gives Accepted and hides it.
    QTest::mouseClick(dialog->findChild<QPushButton*>("okButton"), Qt::LeftButton);
    return dialog->result();
  });
  EXPECT_EQ(dialogs.ShowModal(&about), QDialog::Accepted);
  EXPECT_FALSE(about.isVisible());
  ASSERT_EQ(recorder.Opened.size(), 3u);
  EXPECT_EQ(recorder.Opened[0], QUrl(app::WebSiteAddress()));
  EXPECT_EQ(recorder.Opened[1], QUrl("mailto:" + app::SupportMailAddress()));
  EXPECT_EQ(recorder.Opened[2], QUrl(app::DesktopSiteAddress()));
  app::SetSettingsFile({});
}

}  // namespace
