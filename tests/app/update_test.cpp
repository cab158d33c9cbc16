// The update check against a real HTTP server on 127.0.0.1: version comparison, the description
// file, failures with their reasons, the download link, and the window's states.
#include <gtest/gtest.h>

#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "app/help/product.h"
#include "app/help/update_check.h"
#include "app/help/update_window.h"
#include "app/help/url_opener.h"
#include "app/session/settings.h"
#include "local_http_server.h"
#include "scripted_dialogs.h"
#include "test_support.h"

namespace {

TEST(UpdateVersions, CompareAsNumbers) {
  struct Case {
    const char* a;
    const char* b;
    // An empty order means the comparison refuses the input; otherwise the sign gives a's order
    // against b. "1.63" against "1.100" is -1 because 63 < 100 as numbers, and "1.6" equals
    // "1.6.0".
    std::optional<int> order;
  } cases[] = {
      {"1.63", "1.100", -1}, {"1.100", "1.63", 1},
      {"1.63", "1.63", 0},   {"1.6", "1.6.0", 0},
      {"2", "1.99", 1},      {"1.063", "1.63", 0},
      {" 1.64 ", "1.63", 1}, {"1.63a", "1.63", {}},
      {"", "1.63", {}},      {"1..2", "1.63", {}},
      {"-1.0", "1.63", {}},  {"99999999999999999999.1", "99999999999999999999", 1},
  };
  // The twenty-digit case expects a result, so a part wider than a 64-bit integer must still
  // compare.
  for (const auto& c : cases)
    EXPECT_EQ(app::CompareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

TEST(UpdateDescription, OnlyCompleteDescriptionsWithWebLinks) {
  QString error;
  // The text starts with a UTF-8 byte order mark, ends lines with CR LF and writes the section and
  // key in other cases than the refused cases below, so all three must be accepted.
  auto d = app::ParseUpdateDescription(
      "\xEF\xBB\xBF[Version]\r\nNEW=1.100\r\ndate=2026-12-01\r\nlinks1=https://dl.example/v.tgz\r\n"
      "size=21MB\r\n",
      &error);
  ASSERT_TRUE(d) << error.toStdString();
  EXPECT_EQ(d->New, "1.100");
  EXPECT_EQ(d->Date, "2026-12-01");
  EXPECT_EQ(d->Links1, "https://dl.example/v.tgz");
  EXPECT_EQ(d->Size, "21MB");

  // The reason is a fragment the error must contain: the missing key, or the refused value or
  // scheme.
  struct Case {
    const char* text;
    const char* reason;
  } refused[] = {
      {"[version]\nlinks1=https://a.example/x\n", "new"},
      {"[other]\nnew=2.0\nlinks1=https://a.example/x\n", "new"},
      {"[version]\nnew=2.0\n", "links1"},
      {"[version]\nnew=beta\nlinks1=https://a.example/x\n", "beta"},
      {"[version]\nnew=2.0\nlinks1=file:///etc/passwd\n", "file:///etc/passwd"},
      {"[version]\nnew=2.0\nlinks1=javascript:alert(1)\n", "javascript:"},
      {"[version]\nnew=2.0\nlinks1=/home/user/setup.sh\n", "setup.sh"},
      {"[version]\nnew=2.0\nlinks1=http://\n", "http://"},
      {"<html><body>Not here</body></html>", "new"},
  };
  for (const auto& c : refused) {
    // Cleared each time so a message left by an earlier case cannot satisfy the contains check.
    error.clear();
    EXPECT_FALSE(app::ParseUpdateDescription(c.text, &error)) << c.text;
    EXPECT_TRUE(error.contains(QString::fromUtf8(c.reason))) << error.toStdString();
  }
}

// The window's status texts for a failed check, for no newer version and for a newer version,
// compared exactly.
const QString kFailed = QStringLiteral("连接失败!可能网络忙或没连接到网络...");
const QString kLatest = QStringLiteral("没有检测到新版本,现在使用的为最新版本!");
const QString kFound = QStringLiteral("发现新版本程序,您可以升级下载新版本。");

class UpdateWindowTest : public ::testing::Test {
 protected:
  // The recorder returns true as if the link opened, so a download click only records the URL and
  // starts no browser.
  void SetUp() override {
    app::SetSettingsFile(QString::fromStdString(temp_.File("system.ini")));
    previous_ = app::SetUrlOpener([this](const QUrl& url) {
      opened_.push_back(url);
      return true;
    });
    window_.Fetch().Manager().setProxy(QNetworkProxy::NoProxy);
    window_.SetUpdateAddress(server_.Url());
    window_.show();
  }
  // Undoes SetUp, giving back the previous opener and the default settings file.
  void TearDown() override {
    window_.hide();
    app::SetUrlOpener(previous_);
    app::SetSettingsFile({});
  }

  template <typename T>
  T* Find(const char* name) {
    // A missing widget is recorded as a failure here because EXPECT, unlike ASSERT, may be used in
    // a function that returns a value.
    T* widget = window_.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  QString Status() { return Find<QLabel>("statusLabel")->text(); }
  QStringList Lines() {
    // An empty box yields one empty string, not an empty list.
    return Find<QPlainTextEdit>("messageBox")->toPlainText().split(QLatin1Char('\n'));
  }
  int Progress() { return Find<QProgressBar>("updateProgress")->value(); }
  QPushButton* Check() { return Find<QPushButton>("checkButton"); }
  QPushButton* Download() { return Find<QPushButton>("downloadButton"); }

  // Clicks "检测升级" and waits until the check has ended.
  void RunCheck() {
    QTest::mouseClick(Check(), Qt::LeftButton);
    // Waits up to ten seconds for the fetch to end; qWait(0) then runs queued events so the window
    // has shown the result before the checks read it.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window_.Fetch().Running(); }, 10000));
    QTest::qWait(0);
  }

  // Members are built in this order and destroyed in reverse, so dialogs_ exists before window_
  // uses it and the window goes before the server.
  TempDir temp_;
  ScriptedDialogs dialogs_;
  LocalHttpServer server_;
  app::TForm6 window_{dialogs_};
  app::UrlOpener previous_;
  std::vector<QUrl> opened_;
};

TEST_F(UpdateWindowTest, ShownFreshWithStepsAndButtons) {
  for (const char* name : {"stepsTitle", "step1Label", "step2Label", "step3Label"})
    EXPECT_FALSE(Find<QLabel>(name)->text().isEmpty()) << name;
  EXPECT_EQ(Find<QLabel>("step3Label")->text(),
            QStringLiteral("3.软件更新可能需要30秒--几分钟,这期间请您耐心等待..."));
  EXPECT_EQ(Status(), QStringLiteral("状态信息:"));
  EXPECT_FALSE(Download()->isEnabled());
  EXPECT_TRUE(Check()->isEnabled());
  EXPECT_EQ(Progress(), 0);
  EXPECT_TRUE(Find<QProgressBar>("updateProgress")->isTextVisible());
  EXPECT_EQ(window_.windowTitle(), QStringLiteral("网上升级"));
}

TEST_F(UpdateWindowTest, NewerVersionOffersItsLinkAndOpensIt) {
  server_.Body =
      "[version]\nnew=1.100\ndate=2026-12-01\nlinks1=https://dl.example/voderave-1.100.tar.gz\n"
      "size=21MB\n";
  RunCheck();
  EXPECT_EQ(Status(), kFound);
  EXPECT_EQ(
      Lines(),
      (QStringList{QStringLiteral("发现新版本程序...."), QStringLiteral("软件名称:青梭VODerave"),
                   QStringLiteral("最新版本:1.100"), QStringLiteral("更新日期:2026-12-01"),
                   QStringLiteral("软件大小:21MB"),
                   QStringLiteral("下载链接:https://dl.example/voderave-1.100.tar.gz"), QString(),
                   QStringLiteral("检测完成,您可以点击<开始下载>按钮打开下载最新升级版本。"
                                  "推荐您使用（网际快车）软件下载。")}));
  EXPECT_EQ(Progress(), 100);
  ASSERT_TRUE(Download()->isEnabled());
  EXPECT_TRUE(Check()->isEnabled());
  // One click makes exactly one request, for /update.ini under the server's address.
  ASSERT_EQ(server_.Requests.size(), 1u);
  EXPECT_TRUE(server_.Requests[0].startsWith("GET /update.ini HTTP/1.1"));

  QTest::mouseClick(Download(), Qt::LeftButton);
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0], QUrl("https://dl.example/voderave-1.100.tar.gz"));
  // Opening the link clears the message box.
  EXPECT_TRUE(Find<QPlainTextEdit>("messageBox")->toPlainText().isEmpty());

  // The link stays for the next showing, but "开始下载" waits for a new check.
  window_.hide();
  // A new showing resets the status, the bar and the button but keeps DownloadAddress.
  window_.show();
  EXPECT_FALSE(Download()->isEnabled());
  EXPECT_EQ(Status(), QStringLiteral("状态信息:"));
  EXPECT_EQ(Progress(), 0);
  EXPECT_EQ(window_.DownloadAddress(), "https://dl.example/voderave-1.100.tar.gz");
}

TEST_F(UpdateWindowTest, SameOrOlderVersionIsTheLatest) {
  // Versions equal to or below the running one, "1.063" among them since it equals "1.63" as
  // numbers, all end as latest with no link.
  for (const char* version : {"1.63", "1.063", "1.62", "0.9"}) {
    server_.Body = QByteArray("[version]\nnew=") + version +
                   "\ndate=2010-05-01\nlinks1=http://dl.example/old.exe\nsize=9MB\n";
    RunCheck();
    EXPECT_EQ(Status(), kLatest) << version;
    EXPECT_EQ(Lines(), QStringList{kLatest}) << version;
    EXPECT_EQ(Progress(), 100);
    EXPECT_FALSE(Download()->isEnabled());
  }
  EXPECT_TRUE(window_.DownloadAddress().isEmpty());
}

// Every failure shows the failure text, its reason, leaves the bar at 20 and offers no link.
TEST_F(UpdateWindowTest, FailuresAreReportedWithTheirReason) {
  struct Case {
    const char* name;
    int status;
    QByteArray body;
    const char* reason;
  } cases[] = {
      {"not found", 404, "[version]\nnew=9.0\nlinks1=https://dl.example/x\n", "HTTP 404"},
      {"server error", 500, "", "HTTP 500"},
      {"missing new", 200, "[version]\ndate=2026\nlinks1=https://dl.example/x\n", "new"},
      {"missing links1", 200, "[version]\nnew=9.0\n", "links1"},
      {"malformed", 200, "\x01\x02garbage without sections\n\xff\xfe", "new"},
      {"file link", 200, "[version]\nnew=9.0\nlinks1=file:///etc/passwd\n", "file:///etc/passwd"},
      {"javascript link", 200, "[version]\nnew=9.0\nlinks1=javascript:alert(1)\n", "javascript:"},
      {"too large", 200, QByteArray(70 * 1024, 'x'), "过大"},
  };
  // All cases run in one window, so each check must clear the previous case's lines; the bar stays
  // at 20, the value set on connecting.
  for (const auto& c : cases) {
    server_.Status = c.status;
    server_.Body = c.body;
    RunCheck();
    EXPECT_EQ(Status(), kFailed) << c.name;
    const QStringList lines = Lines();
    ASSERT_EQ(lines.size(), 2) << c.name;
    EXPECT_EQ(lines[0], kFailed);
    EXPECT_TRUE(lines[1].contains(QString::fromUtf8(c.reason)))
        << c.name << ": " << lines[1].toStdString();
    EXPECT_EQ(Progress(), 20) << c.name;
    EXPECT_FALSE(Download()->isEnabled()) << c.name;
    EXPECT_TRUE(Check()->isEnabled()) << c.name;
  }
  EXPECT_TRUE(opened_.empty());
  EXPECT_TRUE(window_.DownloadAddress().isEmpty());
}

TEST_F(UpdateWindowTest, ServerDownFails) {
  // The address is read before Close, so the check goes to a port where nothing listens.
  const QUrl address = server_.Url();
  server_.Close();
  window_.SetUpdateAddress(address);
  RunCheck();
  EXPECT_EQ(Status(), kFailed);
  EXPECT_EQ(Lines().value(0), kFailed);
  EXPECT_TRUE(Lines().value(1).startsWith(QStringLiteral("原因:无法连接升级服务器")));
  EXPECT_EQ(Progress(), 20);
}

TEST_F(UpdateWindowTest, SilentServerTimesOut) {
  server_.Hang = true;
  // A 300 ms timeout keeps the test short; the server's connection count then reaching zero shows
  // the client closed the request.
  window_.Fetch().SetTimeout(300);
  RunCheck();
  EXPECT_EQ(Status(), kFailed);
  EXPECT_TRUE(Lines().value(1).contains(QStringLiteral("超时"))) << Lines().value(1).toStdString();
  EXPECT_TRUE(QTest::qWaitFor([this] { return server_.OpenConnections() == 0; }, 5000));
}

// While a check runs "检测升级" is disabled; hiding the window drops the request and its answer.
TEST_F(UpdateWindowTest, HidingAbortsTheCheckInFlight) {
  server_.Hang = true;
  QTest::mouseClick(Check(), Qt::LeftButton);
  EXPECT_EQ(Status(), QStringLiteral("正在连接软件网站...."));
  EXPECT_EQ(Lines(), QStringList{QStringLiteral("正在连接软件网站,请您耐心等待....")});
  EXPECT_EQ(Progress(), 20);
  EXPECT_FALSE(Check()->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([this] { return !server_.Requests.empty(); }, 5000));
  // The button is disabled, so this click sends nothing; the request count below stays at one.
  QTest::mouseClick(Check(), Qt::LeftButton);  // disabled: no second request
  // Attached after the start so it counts only answers that arrive after the window is hidden.
  QSignalSpy finished(&window_.Fetch(), &app::UpdateFetch::Finished);

  QTest::mouseClick(Find<QPushButton>("backButton"), Qt::LeftButton);
  EXPECT_FALSE(window_.isVisible());
  EXPECT_FALSE(window_.Fetch().Running());
  EXPECT_TRUE(QTest::qWaitFor([this] { return server_.OpenConnections() == 0; }, 5000));
  // Gives a late answer time to be delivered before the count is checked.
  QTest::qWait(50);
  EXPECT_EQ(finished.count(), 0);
  EXPECT_EQ(server_.Requests.size(), 1u);

  // Showing again after the abort offers a fresh check.
  window_.show();
  EXPECT_TRUE(Check()->isEnabled());
  EXPECT_EQ(Status(), QStringLiteral("状态信息:"));
}

TEST(UpdateFetch, RefusesAddressesThatAreNotWeb) {
  app::UpdateFetch fetch;
  QSignalSpy finished(&fetch, &app::UpdateFetch::Finished);
  // A non-web address is still answered through Finished, not by a return value, hence the wait.
  fetch.Start(QUrl("file:///etc/passwd"));
  ASSERT_TRUE(finished.wait(2000));
  const auto result = finished.at(0).at(0).value<app::UpdateResult>();
  EXPECT_FALSE(result.Ok);
  EXPECT_TRUE(result.Error.contains("file:///etc/passwd"));
}

TEST(UpdateFetch, BuildAddressIsWeb) {
  // Each address built into the program passes the same web-link test the description's links must
  // pass; the mail address is only checked for an @.
  EXPECT_TRUE(app::IsWebLink(app::UpdateDescriptionAddress()));
  EXPECT_TRUE(app::IsWebLink(QUrl(app::WebSiteAddress())));
  EXPECT_TRUE(app::IsWebLink(QUrl(app::DesktopSiteAddress())));
  EXPECT_TRUE(app::SupportMailAddress().contains('@'));
}

}  // namespace
