// The program's shell: start-up with and without a settings file, the output folder, skins on
// every window, the tool bar and its hints, the log and run-choices windows, closing while files
// convert, and the display check.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QToolBar>
#include <QToolButton>
#include <QTranslator>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include "app/choose/catalogue_window.h"
#include "app/choose/sheet_window.h"
#include "app/help/about_window.h"
#include "app/help/update_window.h"
#include "app/list/open_filters.h"
#include "app/lock/lock_window.h"
#include "app/look/skins.h"
#include "app/look/theme_files.h"
#include "app/preview/info_window.h"
#include "app/run/run_choices_dialog.h"
#include "app/session/session.h"
#include "app/session/settings.h"
#include "app/shell/display_check.h"
#include "app/shell/log_window.h"
#include "app/shell/main_window.h"
#include "app/shell/program.h"
#include "component/zivavuzov.h"
#include "media/log_router.h"
#include "output_probe.h"
#include "platform/ini.h"
#include "scripted_dialogs.h"
#include "test_support.h"
#include "ui/image_button.h"
#include "ui/picture_area.h"
#include "ui/skin_manager.h"
#include "ui/task_list_model.h"

// Readable QString values in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// Sets an environment variable for the scope and restores the old value.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Home = QString::fromStdString(Temp.File("home"));
    QDir().mkpath(Home);
    home_ = std::make_unique<ScopedEnv>("HOME", Home.toLocal8Bit().constData());
    Ini = QString::fromStdString(Temp.File("system.ini"));
    app::SetSettingsFile(Ini);
  }
  void TearDown() override {
    program_.reset();
    app::SetSettingsFile(QString());
    app::SetResourceRoot(QString());
  }

  app::Program& Start() {
    program_.reset();
    program_ = std::make_unique<app::Program>(Dialogs);
    return *program_;
  }
  app::TForm1& Main() { return program_->Main(); }
  app::Session& State() { return program_->TheSession(); }
  QString Setting(const char* section, const char* key) {
    return app::ReadSetting(QString::fromUtf8(section), QString::fromUtf8(key));
  }
  void Set(const char* section, const char* key, const QString& value) {
    ASSERT_TRUE(app::WriteSetting(QString::fromUtf8(section), QString::fromUtf8(key), value));
  }
  // Theme files are read from a folder of our own holding only this one.
  void UseThemeFile(const char* name, const char* text) {
    const QString root = QString::fromStdString(Temp.File("resources"));
    QDir().mkpath(root + "/skins");
    QFile file(root + "/skins/" + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    app::SetResourceRoot(root);
  }

  TempDir Temp;
  QString Home;
  QString Ini;
  ScriptedDialogs Dialogs;
  std::unique_ptr<app::Program> program_;

 private:
  std::unique_ptr<ScopedEnv> home_;
};

TEST_F(ShellTest, FirstRunCreatesTheOutputFolderWritesTheDefaultsAndAppliesNoSkin) {
  ASSERT_FALSE(QFileInfo::exists(Ini));
  Start();
  const QString folder = Home + "/Video_Directory";
  EXPECT_TRUE(QFileInfo(folder).isDir());
  EXPECT_EQ(Setting("OutPath", "OutPath"), folder);
  EXPECT_EQ(State().OutputFolder(), folder);
  EXPECT_EQ(Main().FolderEdit()->text(), folder);
  EXPECT_TRUE(Main().FolderEdit()->isReadOnly());
  EXPECT_EQ(Setting("SnapShot", "Picture"), "BMP");
  EXPECT_EQ(Setting("skin", "SetSkin"), "");  // nothing written for the skin
  EXPECT_TRUE(Main().styleSheet().isEmpty());
  EXPECT_EQ(Main().property("skin").toString(), "");
  EXPECT_TRUE(Dialogs.Requests.empty());
}

TEST_F(ShellTest, StoredOutputFolderIsCreatedOrFallsBack) {
  struct Case {
    QString Stored;
    bool Used;  // the stored folder is used; otherwise ~/Video_Directory replaces it
  };
  const QString nested = QString::fromStdString(Temp.File("a/b/c"));
  const std::vector<Case> cases = {
      {nested, true},                                     // created with its parents
      {QStringLiteral("/dev/null/out"), false},           // cannot exist: a file in the way
      {QStringLiteral("relative/out"), false},            // not an absolute folder
      {QStringLiteral("/proc/no-such-disk/out"), false},  // a place nobody can create
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Stored.toStdString());
    QFile::remove(Ini);
    Set("OutPath", "OutPath", c.Stored);
    Start();
    const QString expected = c.Used ? c.Stored : Home + "/Video_Directory";
    EXPECT_EQ(State().OutputFolder(), expected);
    EXPECT_EQ(Main().FolderEdit()->text(), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    EXPECT_EQ(Setting("OutPath", "OutPath"), expected);
  }
  // A settings file without the key: the single default folder is created and written.
  QFile::remove(Ini);
  Set("skin", "SetSkin", "other");
  QDir(Home + "/Video_Directory").removeRecursively();
  Start();
  EXPECT_EQ(Setting("OutPath", "OutPath"), Home + "/Video_Directory");
  EXPECT_TRUE(QFileInfo(Home + "/Video_Directory").isDir());
}

TEST_F(ShellTest, UncreatableDefaultFolderIsReportedAndStartGoesOn) {
  // HOME is a file: neither the stored folder nor the default can be made.
  const QString file = QString::fromStdString(Temp.File("plainfile"));
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  ScopedEnv home("HOME", file.toLocal8Bit().constData());
  Start();
  EXPECT_TRUE(State().OutputFolder().isEmpty());
  EXPECT_TRUE(Main().FolderEdit()->text().isEmpty());
  ASSERT_EQ(Dialogs.Texts("Inform").size(), 1);
  EXPECT_TRUE(Dialogs.Texts("Inform")[0].contains("Video_Directory"));
  EXPECT_EQ(Setting("SnapShot", "Picture"), "BMP");  // the later start-up steps still ran
}

// A settings file that cannot be read (here a folder in its place) is said at start, naming the
// file and the reason, and left as it is; the run goes on with the defaults, and the first
// change that cannot be stored is said once.
TEST_F(ShellTest, SettingsThatCannotBeReadOrWrittenAreSaidNotReset) {
  ASSERT_TRUE(QDir().mkpath(Ini));
  Start();
  ASSERT_EQ(Dialogs.Texts("Inform").size(), 1);
  const QString said = Dialogs.Texts("Inform")[0];
  EXPECT_TRUE(said.contains("无法读取设置文件 " + Ini)) << said.toStdString();
  EXPECT_TRUE(said.contains(QString::fromLocal8Bit(std::strerror(EISDIR)))) << said.toStdString();
  EXPECT_EQ(State().OutputFolder(), Home + "/Video_Directory");  // the default, in memory
  State().SetSkin("skin4");
  State().SetSkin("skin7");
  ASSERT_EQ(Dialogs.Texts("Inform").size(), 2);
  EXPECT_TRUE(Dialogs.Texts("Inform")[1].contains("无法保存设置到文件 " + Ini));
  EXPECT_EQ(State().Skin(), "skin7");
  EXPECT_TRUE(QFileInfo(Ini).isDir());
  EXPECT_TRUE(QDir(Ini).isEmpty());
}

TEST_F(ShellTest, AChosenOutputFolderIsShownAndKeptOnlyWhenItExists) {
  Start();
  State().SetOutputFolder(QString::fromStdString(Temp.Path()));
  EXPECT_EQ(Main().FolderEdit()->text(), QString::fromStdString(Temp.Path()));
  EXPECT_EQ(Setting("OutPath", "OutPath"), QString::fromStdString(Temp.Path()));
  State().SetOutputFolder(QString::fromStdString(Temp.File("missing")));
  EXPECT_EQ(Main().FolderEdit()->text(), QString::fromStdString(Temp.File("missing")));
  EXPECT_EQ(Setting("OutPath", "OutPath"), QString::fromStdString(Temp.Path()));
}

TEST_F(ShellTest, SavedSkinCodesAreHonouredExactly) {
  const std::vector<std::pair<QString, QString>> cases = {
      {"skin17", "skin17"},  // only from the file: royale
      {"skin1", "skin1"},    // built-in MacOS
      {"skin18", "skin18"}, {"other", ""}, {"SKIN1", ""}, {"Skin2", ""},
  };
  for (const auto& [stored, applied] : cases) {
    SCOPED_TRACE(stored.toStdString());
    Set("skin", "SetSkin", stored);
    Start();
    EXPECT_EQ(Main().property("skin").toString(), applied);
    EXPECT_EQ(Main().styleSheet().isEmpty(), applied.isEmpty());
  }
}

TEST_F(ShellTest, SkinMenuOffersSeventeenEntriesInOrderAndAChoiceReachesLaterWindows) {
  Start();
  const QStringList expected = {
      "微软MSN皮肤",     "冬天的色彩皮肤", "WMP10皮肤",    "WinXP标准皮肤",    "Protein样式皮肤",
      "RealOne风格皮肤", "深蓝色皮肤",     "蓝色玻璃皮肤", "Vista风格皮肤",    "Mac苹果皮肤",
      "深绿色皮肤",      "桔红色皮肤",     "绿色玻璃皮肤", "时尚蓝色blue皮肤", "时尚的Cyan皮肤",
      "运动黑色皮肤",    "XP绿色皮肤",     "默认外观"};
  QStringList captions;
  for (QAction* action : Main().SkinMenu()->actions())
    if (!action->isSeparator()) captions << action->text();
  EXPECT_EQ(captions, expected);

  // Secondary windows shown before the choice keep their look until shown again.
  app::TForm4& about = program_->About();
  about.show();
  EXPECT_EQ(about.property("skin").toString(), "");
  about.hide();

  QAction* deepBlue = Main().SkinMenu()->findChild<QAction*>("skinAction_skin7");
  ASSERT_NE(deepBlue, nullptr);
  deepBlue->trigger();
  EXPECT_EQ(State().Skin(), "skin7");
  EXPECT_EQ(Setting("skin", "SetSkin"), "skin7");
  EXPECT_EQ(Main().property("skin").toString(), "skin7");
  EXPECT_TRUE(deepBlue->isChecked());

  for (QDialog* window : std::initializer_list<QDialog*>{
           &program_->About(), &program_->Update(), &program_->Catalogue(), &program_->Sheet(),
           &program_->Info(), &Main().LogWindow(), &Main().RunChoices()}) {
    SCOPED_TRACE(window->objectName().toStdString());
    window->show();
    EXPECT_EQ(window->property("skin").toString(), "skin7");
    window->hide();
  }
  // A theme-file entry; the next start on the same settings file comes back with it.
  Main().SkinMenu()->findChild<QAction*>("skinAction_skin15")->trigger();
  EXPECT_EQ(State().Skin(), "skin15");
  EXPECT_EQ(Main().property("skin").toString(), "skin15");
  EXPECT_EQ(Setting("skin", "SetSkin"), "skin15");
  Start();
  EXPECT_EQ(State().Skin(), "skin15");
  EXPECT_EQ(Main().property("skin").toString(), "skin15");
  EXPECT_TRUE(Main().SkinMenu()->findChild<QAction*>("skinAction_skin15")->isChecked());
  EXPECT_FALSE(Main().SkinMenu()->findChild<QAction*>("skinAction_skin7")->isChecked());
  program_->Catalogue().show();
  EXPECT_EQ(program_->Catalogue().property("skin").toString(), "skin15");
  program_->Catalogue().hide();
  // "默认外观" goes back to the program's own look, also at the next start.
  QAction* plain = Main().SkinMenu()->findChild<QAction*>("skinAction_other");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->text(), "默认外观");
  plain->trigger();
  EXPECT_EQ(Setting("skin", "SetSkin"), "other");
  EXPECT_EQ(Main().property("skin").toString(), "");
  EXPECT_TRUE(Main().styleSheet().isEmpty());
  Start();
  EXPECT_TRUE(Main().SkinMenu()->findChild<QAction*>("skinAction_other")->isChecked());
  EXPECT_TRUE(Main().styleSheet().isEmpty());
}

TEST_F(ShellTest, MissingOrBrokenThemeFileFallsBackToNoSkinWithAStatusHint) {
  UseThemeFile(
      "msn.sui",
      "[skin]\nname=broken\n[colours]\nchunk=#12345\n[sheet]\nQWidget { color: @chunk; }\n");
  for (const char* code : {"skin2", "skin3"}) {  // broken file, missing file
    SCOPED_TRACE(code);
    Set("skin", "SetSkin", code);
    Start();
    EXPECT_EQ(Main().property("skin").toString(), "");
    EXPECT_TRUE(Main().styleSheet().isEmpty());
    EXPECT_TRUE(Main().StatusHint().contains("皮肤")) << Main().StatusHint().toStdString();
  }
  // Built-in styles do not depend on the files.
  Main().ChooseSkin("skin4");
  EXPECT_EQ(Main().property("skin").toString(), "skin4");
}

TEST(SkinThemeFormat, RefusesBrokenThemesWithAReason) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"[palette]\nWindow=#ffffff\n[sheet]\nQWidget{}\n", "[skin] must come first"},
      {"[skin]\nname=x\n", "no [sheet]"},
      {"[skin]\nname=x\n[sheet]\n   \n", "no [sheet]"},
      {"[skin]\n[palette]\nWindow=#xyz\n[sheet]\nQWidget{}\n", "not a colour"},
      {"[skin]\n[palette]\nWindoww=#ffffff\n[sheet]\nQWidget{}\n", "unknown palette role"},
      {"[skin]\n[colours]\na=#ffffff\n[sheet]\nQWidget { color: @b; }\n", "unknown colour @b"},
      {"[skin]\n[sheet]\nQWidget { color: red;\n", "unbalanced"},
      {"[skin]\n[sheet]\nQWidget { color: red; } /* open\n", "unbalanced"},
      {"[skin]\n[mystery]\n[sheet]\nQWidget{}\n", "unknown section"},
      {"[skin]\njunk\n[sheet]\nQWidget{}\n", "expected key=value"},
  };
  for (const auto& [text, reason] : cases) {
    SCOPED_TRACE(text);
    ui::SkinTheme theme;
    QString error;
    EXPECT_FALSE(ui::ParseSkinTheme(QString::fromUtf8(text), &theme, &error));
    EXPECT_TRUE(error.contains(QString::fromUtf8(reason))) << error.toStdString();
  }
  ui::SkinTheme theme;
  QString error;
  ASSERT_TRUE(ui::ParseSkinTheme(
      "# comment\n[skin]\nname=ok\n[palette]\nWindow=#102030\nDisabled.Text=#808080\n"
      "[colours]\nchunk=#ff0000\nchunky=#00ff00\n[sheet]\n# kept\nQProgressBar::chunk { "
      "background: "
      "@chunk; } QWidget { color: @chunky; }\n",
      &theme, &error))
      << error.toStdString();
  EXPECT_EQ(theme.Name, "ok");
  EXPECT_EQ(theme.Palette.color(QPalette::Active, QPalette::Window), QColor("#102030"));
  EXPECT_EQ(theme.Palette.color(QPalette::Disabled, QPalette::Text), QColor("#808080"));
  EXPECT_TRUE(theme.StyleSheet.contains("background: #ff0000;"));
  EXPECT_TRUE(theme.StyleSheet.contains("color: #00ff00;"));
  EXPECT_TRUE(theme.StyleSheet.contains("# kept"));
}

// A small shared text standing in for the compiled-in one, to show how a theme fills it.
const char* kShared =
    "# shared\n[palette]\nWindow=@window\nText=@text\n[sheet]\n"
    "QPushButton { background: $fill(@button, @button2); border: $border solid @window;\n"
    "  border-radius: $radius; }\n";

TEST(SkinThemeFiles, ThemeFilesFillTheSharedSheetWithTheirValues) {
  const QString colours =
      "[colours]\nwindow=#102030\ntext=#405060\nbutton=#aa0000\nbutton2=#00aa00\n";
  struct Case {
    const char* skin;
    const char* expected;  // in the composed sheet, or the reason it is refused
    bool ok;
  };
  const std::vector<Case> cases = {
      {"name=a\nradius=4px\nborder=2px\nfills=flat\n",
       "background: #aa0000; border: 2px solid #102030;\n  border-radius: 4px;", true},
      {"name=a\nradius=0px\nborder=1px\nfills=gradient\n",
       "qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #aa0000, stop:1 #00aa00)", true},
      {"name=a\nborder=1px\nfills=flat\n", "[skin] needs a value for radius", false},
      {"name=a\nradius=1px\nborder=1px\nfills=glossy\n", "fills=flat or fills=gradient", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.skin);
    QString composed, error;
    const bool ok = app::ComposeTheme(QStringLiteral("[skin]\n") + c.skin + colours, kShared,
                                      &composed, &error);
    ASSERT_EQ(ok, c.ok) << error.toStdString();
    if (!ok) {
      EXPECT_TRUE(error.contains(c.expected)) << error.toStdString();
      continue;
    }
    ui::SkinTheme theme;
    ASSERT_TRUE(ui::ParseSkinTheme(composed, &theme, &error)) << error.toStdString();
    EXPECT_TRUE(theme.StyleSheet.contains(c.expected)) << theme.StyleSheet.toStdString();
    // The palette is the shared one, in the theme's colours.
    EXPECT_EQ(theme.Palette.color(QPalette::Active, QPalette::Window), QColor("#102030"));
    EXPECT_EQ(theme.Palette.color(QPalette::Active, QPalette::Text), QColor("#405060"));
  }
  // A colour the shared palette names must be in [colours].
  QString composed, error;
  EXPECT_FALSE(app::ComposeTheme(
      "[skin]\nname=a\nradius=1px\nborder=1px\nfills=flat\n[colours]\nwindow=#fff\n", kShared,
      &composed, &error));
  EXPECT_TRUE(error.contains("text")) << error.toStdString();
}

// A colour a theme leaves out takes its fall-back from the shared [colours] (also through an
// earlier fall-back); a colour the theme gives is its own.
TEST(SkinThemeFiles, ColoursLeftOutTakeTheirFallBacks) {
  const char* shared =
      "[colours]\nbasetext=@text\nmenutext=@basetext\nmenu=@base\n[palette]\nText=@basetext\n"
      "[sheet]\nQMenu { background: @menu; color: @menutext; }\n";
  const QString skin = "[skin]\nname=a\nradius=1px\nborder=1px\nfills=flat\n[colours]\n";
  struct Case {
    QString Colours;
    const char* Sheet;
    const char* Text;  // the palette's Text
  };
  const std::vector<Case> cases = {
      {"text=#111111\nbase=#222222\n", "background: #222222; color: #111111;", "#111111"},
      {"text=#111111\nbasetext=#333333\nbase=#222222\n", "background: #222222; color: #333333;",
       "#333333"},
      {"text=#111111\nbase=#222222\nmenu=#444444\nmenutext=#555555\n",
       "background: #444444; color: #555555;", "#111111"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Colours.toStdString());
    QString composed, error;
    ASSERT_TRUE(app::ComposeTheme(skin + c.Colours, shared, &composed, &error))
        << error.toStdString();
    ui::SkinTheme theme;
    ASSERT_TRUE(ui::ParseSkinTheme(composed, &theme, &error)) << error.toStdString();
    EXPECT_TRUE(theme.StyleSheet.contains(c.Sheet)) << theme.StyleSheet.toStdString();
    EXPECT_EQ(theme.Palette.color(QPalette::Active, QPalette::Text), QColor(c.Text));
  }
  // A fall-back without its source leaves the colour missing.
  QString composed, error;
  ui::SkinTheme theme;
  ASSERT_TRUE(app::ComposeTheme(skin + "text=#111111\n", shared, &composed, &error));
  EXPECT_FALSE(ui::ParseSkinTheme(composed, &theme, &error));
  EXPECT_TRUE(error.contains("@menu")) << error.toStdString();
}

// A user's theme file with a sheet and palette of its own is used as written.
TEST_F(ShellTest, ThemeFileWithItsOwnSheetIsUsedAsWritten) {
  UseThemeFile("winter.sui",
               "[skin]\nname=mine\nradius=30px\nfills=gradient\n[palette]\nWindow=#123456\n"
               "[colours]\nedge=#fedcba\n[sheet]\nQPushButton { border: 3px solid @edge; }\n");
  Set("skin", "SetSkin", "skin18");
  Start();
  EXPECT_EQ(Main().property("skin").toString(), "skin18");
  EXPECT_EQ(Main().styleSheet().trimmed(), "QPushButton { border: 3px solid #fedcba; }");
  EXPECT_EQ(Main().palette().color(QPalette::Active, QPalette::Window), QColor("#123456"));
}

// Pixels of a window with one control of each kind, rendered under a skin.
QImage RenderProbe(const QString& code, QProgressBar** barOut = nullptr) {
  auto* window = new QWidget;
  window->setObjectName("probeWindow");
  window->resize(300, 200);
  auto* bar = new QProgressBar(window);
  bar->setGeometry(10, 10, 280, 24);
  bar->setRange(0, 100);
  bar->setValue(100);
  bar->setTextVisible(false);
  auto* button = new QPushButton("按钮", window);
  button->setGeometry(10, 50, 120, 30);
  auto* edit = new QLineEdit("文字", window);
  edit->setGeometry(140, 50, 150, 30);
  auto* table = new QTableView(window);
  table->setGeometry(10, 90, 280, 100);
  app::ApplySkinCode(window, code);
  window->ensurePolished();
  const QImage image = window->grab().toImage();
  if (barOut) *barOut = bar;
  delete window;
  return image;
}

TEST(Skins, EveryCodeLoadsAndEachLooksDifferent) {
  ASSERT_EQ(app::SkinTable().size(), 18u);
  std::map<QString, QImage> pictures;
  for (const app::SkinEntry& entry : app::SkinTable()) {
    SCOPED_TRACE(entry.Code.toStdString());
    QWidget window;
    ASSERT_TRUE(app::ApplySkinCode(&window, entry.Code));
    EXPECT_FALSE(window.styleSheet().isEmpty());
    pictures[entry.Code] = RenderProbe(entry.Code);
  }
  const QImage plain = RenderProbe("other");
  for (auto a = pictures.begin(); a != pictures.end(); ++a) {
    EXPECT_NE(a->second, plain) << a->first.toStdString() << " looks like no skin";
    for (auto b = std::next(a); b != pictures.end(); ++b)
      EXPECT_NE(a->second, b->second) << a->first.toStdString() << " = " << b->first.toStdString();
  }
}

// The theme of one skin of the table, from its file or the built-in resource.
void LoadTheme(const app::SkinEntry& entry, ui::SkinTheme& theme) {
  const QString file = entry.Builtin.isEmpty()
                           ? app::ResourcePath(entry.File)
                           : QStringLiteral(":/skins/builtin/%1.sui").arg(entry.Builtin);
  QString error;
  ASSERT_TRUE(app::LoadThemeFile(file, &theme, &error)) << error.toStdString();
}

TEST(Skins, ProgressChunkTakesTheSkinsColour) {
  // The middle of a full bar is painted with the skin's chunk colours (between @chunk and
  // @chunk2 for glossy skins).
  for (const app::SkinEntry& entry : app::SkinTable()) {
    SCOPED_TRACE(entry.Code.toStdString());
    ui::SkinTheme theme;
    ASSERT_NO_FATAL_FAILURE(LoadTheme(entry, theme));
    const QColor a = theme.Colours.value("chunk");
    const QColor b = theme.Colours.value("chunk2", a);
    const QColor pixel = RenderProbe(entry.Code).pixelColor(150, 22);
    auto between = [](int x, int p, int q) {
      return x >= std::min(p, q) - 12 && x <= std::max(p, q) + 12;
    };
    EXPECT_TRUE(between(pixel.red(), a.red(), b.red()) &&
                between(pixel.green(), a.green(), b.green()) &&
                between(pixel.blue(), a.blue(), b.blue()))
        << pixel.name().toStdString() << " not within " << a.name().toStdString() << " … "
        << b.name().toStdString();
  }
}

TEST(Skins, CheckBoxesShowTheirStateInEverySkin) {
  // The middle of a check box's indicator: the skin's accent when checked, its base when not.
  for (const app::SkinEntry& entry : app::SkinTable()) {
    SCOPED_TRACE(entry.Code.toStdString());
    ui::SkinTheme theme;
    ASSERT_NO_FATAL_FAILURE(LoadTheme(entry, theme));
    for (bool checked : {true, false}) {
      QWidget window;
      window.resize(200, 40);
      auto* box = new QCheckBox("选项", &window);
      box->setGeometry(10, 10, 180, 20);
      box->setChecked(checked);
      app::ApplySkinCode(&window, entry.Code);
      window.ensurePolished();
      QStyleOptionButton option;
      option.initFrom(box);
      const QRect indicator =
          box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
      const QImage image = box->grab().toImage();
      const QColor pixel = image.pixelColor(indicator.center());
      const QColor expected = theme.Colours.value(checked ? "accent" : "base");
      EXPECT_LE(std::abs(pixel.red() - expected.red()) +
                    std::abs(pixel.green() - expected.green()) +
                    std::abs(pixel.blue() - expected.blue()),
                30)
          << (checked ? "checked " : "unchecked ") << pixel.name().toStdString() << " vs "
          << expected.name().toStdString();
    }
  }
}

TEST_F(ShellTest, MainWindowLayoutCaptionsAndStartStates) {
  Start();
  app::TForm1& w = Main();
  EXPECT_EQ(w.windowTitle(), "青梭VODerave");
  // The designed size is the default and the smallest; the window can grow.
  EXPECT_EQ(w.size(), QSize(851, 588));
  EXPECT_EQ(w.minimumSize(), QSize(851, 588));
  EXPECT_GT(w.maximumSize().width(), 4000);

  // Tool bar: captions in order and enabled states.
  const std::vector<std::pair<QString, bool>> toolBar = {{"       添加      ", true},
                                                         {"移除", false},
                                                         {"清空", false},
                                                         {"转换", false},
                                                         {"暂停", false},
                                                         {"停止", false},
                                                         {"设置", true},
                                                         {"皮肤", true},
                                                         {"帮助", true}};
  std::vector<std::pair<QString, bool>> seen;
  for (QAction* action : w.ToolBar()->actions()) {
    if (auto* button = qobject_cast<QToolButton*>(w.ToolBar()->widgetForAction(action)))
      seen.emplace_back(button->text(), button->isEnabled());
  }
  EXPECT_EQ(seen, toolBar);
  QStringList addEntries;
  for (QAction* a : w.AddButton()->menu()->actions()) addEntries << a->text();
  EXPECT_EQ(addEntries, QStringList({"添加一个视频文件", "添加多个视频文件", "添加文件夹…"}));
  QStringList helpEntries;
  for (QAction* a : w.HelpMenu()->actions()) helpEntries << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(helpEntries, QStringList({"帮助系统?", "网上升级...", "-", "软件网站", "作者联系信箱",
                                      "-", "日志", "-", "关于软件"}));
  EXPECT_EQ(w.HelpSystemAction()->shortcut(), QKeySequence(Qt::Key_F1));

  // Preview group.
  EXPECT_EQ(w.PictureArea()->size(), QSize(313, 190));
  const QStringList tips = {"播放", "暂停", "停止", "声音/静音", "捕捉快照", "快照设置"};
  QStringList got;
  for (ui::ImageButton* b : {w.PlayButton(), w.PreviewPauseButton(), w.PreviewStopButton(),
                             w.MuteButton(), w.SnapshotButton(), w.SnapshotSettingsButton()})
    got << b->toolTip();
  EXPECT_EQ(got, tips);
  EXPECT_EQ(w.SeekBar()->orientation(), Qt::Horizontal);

  // List group.
  EXPECT_EQ(w.TaskList()->objectName(), "taskList");
  QStringList headers;
  for (int c = 0; c < w.TaskList()->model()->columnCount(); ++c)
    headers << w.TaskList()->model()->headerData(c, Qt::Horizontal).toString();
  EXPECT_EQ(headers, QStringList({"序号", "视频源文件", "源格式", "目标格式", "当前时间",
                                  "转换进度", "状态", "输出文件"}));
  QStringList listButtons;
  for (QPushButton* b : {w.MoveUpButton(), w.MoveDownButton(), w.ListRemoveButton(),
                         w.ListClearButton(), w.InfoButton()})
    listButtons << b->text();
  EXPECT_EQ(listButtons, QStringList({"上移", "下移", "移除", "清空", "信息"}));

  // Folder group and the two lists.
  EXPECT_EQ(w.BrowseButton()->text(), "浏览...");
  EXPECT_EQ(w.OpenFolderButton()->text(), "打开");
  auto items = [](QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
  };
  EXPECT_EQ(items(w.IfExistsBox()), QStringList({"自动生成相应的新文件名", "直接覆盖该文件"}));
  EXPECT_EQ(w.IfExistsBox()->currentIndex(), 0);
  EXPECT_EQ(items(w.AfterListBox()),
            QStringList({"无任何操作", "直接关闭计算机", "打开文件夹查看转换的文件"}));
  EXPECT_EQ(w.AfterListBox()->currentIndex(), 2);

  // Run choices: one file, "正常转换".
  EXPECT_EQ(State().SimultaneousFiles(), 1);
  EXPECT_EQ(State().CpuUse(), 3);
  EXPECT_EQ(items(w.RunChoices().SimultaneousBox()).size(), 10);
  EXPECT_EQ(items(w.RunChoices().SimultaneousBox()).last(), "10个文件");
  EXPECT_EQ(items(w.RunChoices().CpuUseBox()),
            QStringList({"闲置时进行", "CPU占用最低", "CPU占用一般", "正常转换"}));
}

TEST_F(ShellTest, ToolBarHintsStayInTheStatusBar) {
  Start();
  app::TForm1& w = Main();
  w.show();
  const std::vector<std::pair<QToolButton*, QString>> hints = {
      {w.AddButton(), "添加要转换的视频音频文件"}, {w.RemoveButton(), "从列表中删除选中的文件"},
      {w.ClearButton(), "清空转换列表"},           {w.StartButton(), "开始转换视频"},
      {w.PauseButton(), "暂停视频转换"},           {w.StopButton(), "停止视频转换"},
      {w.SkinButton(), "更换软件外观皮肤"},        {w.HelpButton(), "软件帮助"}};
  for (const auto& [button, hint] : hints) {
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(button, &enter);
    EXPECT_EQ(w.StatusHint(), hint);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_EQ(w.StatusHint(), hint);  // stays until replaced
  }
  w.ShowStatusHint("快照已保存");
  EXPECT_EQ(w.StatusHint(), "快照已保存");
}

TEST_F(ShellTest, LogWindowKeepsFramedLinesUntilTheUserClearsThem) {
  Start();
  app::TForm1& w = Main();
  w.AppendFramedLog("装入成功.");
  w.AppendFramedLog("***文件打开失败 x");
  w.AppendLog("#12.3: plain");
  EXPECT_EQ(w.LogLines(),
            QStringList({"", "装入成功.", "", "", "***文件打开失败 x", "", "#12.3: plain"}));
  QPlainTextEdit* text = w.LogWindow().Text();
  EXPECT_EQ(text->document()->blockCount(), 7);
  // The error line is marked in red, the others are not.
  const QTextBlock error = text->document()->findBlockByNumber(4);
  EXPECT_EQ(error.text(), "***文件打开失败 x");
  EXPECT_EQ(error.charFormat().foreground().color(), QColor(200, 0, 0));
  EXPECT_NE(text->document()->findBlockByNumber(1).charFormat().foreground().color(),
            QColor(200, 0, 0));

  // The menu entry opens it without a modal loop; "清空" empties it.
  w.LogAction()->trigger();
  EXPECT_TRUE(w.LogWindow().isVisible());
  QTest::mouseClick(w.LogWindow().ClearButton(), Qt::LeftButton);
  EXPECT_TRUE(w.LogLines().isEmpty());
  EXPECT_TRUE(text->toPlainText().isEmpty());
  w.AppendLog("next");
  EXPECT_EQ(text->toPlainText(), "next");
  QTest::mouseClick(w.LogWindow().CloseButton(), Qt::LeftButton);
  EXPECT_FALSE(w.LogWindow().isVisible());
  EXPECT_EQ(w.LogLines(), QStringList({"next"}));
}

TEST_F(ShellTest, LogRouterLinesReachTheLog) {
  Start();
  State().Logger().Log(nullptr, llError, "library says no");
  ASSERT_FALSE(Main().LogLines().isEmpty());
  EXPECT_TRUE(Main().LogLines().last().startsWith("#"));
  EXPECT_TRUE(Main().LogLines().last().endsWith(".3: library says no"));
}

// The run choices of "设置" are the session's: the dialog shows them, "确定" hands a change to the
// session, which keeps it for the next start, "取消" changes nothing, and a start converts as
// many files at once and at the CPU use chosen.
TEST_F(ShellTest, RunChoicesAreTheSessionsKeptAcrossStartsAndUsedByARun) {
  Set("OutPath", "OutPath", QString::fromStdString(Temp.File("out")));
  Start();
  auto choose = [](int files, int cpu, bool ok, std::pair<int, int>* shown = nullptr) {
    return [=](QDialog* dialog) {
      auto* d = static_cast<app::TRunChoicesDialog*>(dialog);
      if (shown)
        *shown = {d->SimultaneousBox()->currentIndex() + 1, d->CpuUseBox()->currentIndex()};
      d->SimultaneousBox()->setCurrentIndex(files - 1);
      d->CpuUseBox()->setCurrentIndex(cpu);
      QTest::mouseClick(ok ? d->OkButton() : d->CancelButton(), Qt::LeftButton);
      return d->result();
    };
  };
  std::pair<int, int> shown;
  Dialogs.Modals.push_back(choose(2, 1, true, &shown));
  QTest::mouseClick(Main().SettingsButton(), Qt::LeftButton);
  EXPECT_EQ(shown, std::make_pair(1, 3));  // the defaults: one file, "正常转换"
  EXPECT_EQ(State().SimultaneousFiles(), 2);
  EXPECT_EQ(State().CpuUse(), 1);
  Dialogs.Modals.push_back(choose(10, 0, false, &shown));
  QTest::mouseClick(Main().SettingsButton(), Qt::LeftButton);
  EXPECT_EQ(shown, std::make_pair(2, 1));
  EXPECT_EQ(State().SimultaneousFiles(), 2);
  EXPECT_EQ(State().CpuUse(), 1);
  ASSERT_EQ(Dialogs.Requests.size(), 2u);
  EXPECT_EQ(Dialogs.Requests[0].Caption, "设置");

  // The next start on the same settings file has them, and its run uses them.
  Start();
  EXPECT_EQ(State().SimultaneousFiles(), 2);
  EXPECT_EQ(State().CpuUse(), 1);
  Dialogs.Modals.push_back(choose(2, 1, false, &shown));
  QTest::mouseClick(Main().SettingsButton(), Qt::LeftButton);
  EXPECT_EQ(shown, std::make_pair(2, 1));
  Main().show();
  auto goOn = [](QDialog* dialog) {
    dialog->show();
    const char* button = dialog->objectName() == "catalogueWindow" ? "nextButton" : "okButton";
    QTest::mouseClick(dialog->findChild<QPushButton*>(button), Qt::LeftButton);
    return dialog->result();
  };
  Dialogs.Modals = {goOn, goOn};
  QStringList files;
  for (const char* name : {"a.mp4", "b.mp4", "c.mp4"}) {
    files << QString::fromStdString(Temp.File(name));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(MediaFile("long60.mp4")), files.last()));
  }
  Dialogs.FileLists.push_back(files);
  Main().AddManyFilesAction()->trigger();
  QAbstractItemModel* rows = Main().TaskList()->model();
  ASSERT_EQ(rows->rowCount(), 3);
  const int stateColumn = ui::TaskListModel::StateColumn;
  int mostAtOnce = 0;
  QObject::connect(rows, &QAbstractItemModel::dataChanged, [&] {
    int converting = 0;
    for (int row = 0; row < rows->rowCount(); ++row)
      converting += rows->index(row, stateColumn).data().toString() == "转换中...";
    mostAtOnce = std::max(mostAtOnce, converting);
  });
  Main().AfterListBox()->setCurrentIndex(0);
  State().Component().SetProgressInterval(50);  // every converting row reports soon
  QTest::mouseClick(Main().StartButton(), Qt::LeftButton);
  EXPECT_EQ(State().Component().ThreadPriority.load(), static_cast<TThreadPriority>(1));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Main().StartButton()->isEnabled(); }, 60000));
  for (int row = 0; row < 3; ++row)
    EXPECT_EQ(rows->index(row, stateColumn).data().toString(), "完成") << row;
  EXPECT_EQ(mostAtOnce, 2);

  // Values that are not choices keep the defaults.
  program_.reset();
  Set("RunChoices", "Files", "11");
  Set("RunChoices", "CpuUse", "x");
  Start();
  EXPECT_EQ(State().SimultaneousFiles(), 1);
  EXPECT_EQ(State().CpuUse(), 3);
}

TEST(OpenFilters, TheTableBecomesQtFiltersThatMatchAnyCase) {
  const QString text = app::OpenFilterText();
  EXPECT_TRUE(text.startsWith("所有支持的文件类型|*.AVI;*.ASF;"));
  EXPECT_TRUE(text.endsWith("DV视频文件 (*.dv;*.dif)|*.dv;*.dif|"));
  const QStringList entries = app::OpenDialogFilter().split(";;");
  ASSERT_EQ(entries.size(), 20);
  EXPECT_TRUE(entries[0].startsWith("所有支持的文件类型 (*.avi *.AVI *.asf *.ASF "));
  EXPECT_TRUE(entries[0].contains(" *.flac *.FLAC ") && entries[0].contains(" *.qt *.QT)"));
  EXPECT_EQ(entries[0].count("*.m4v "), 1);  // the repeated pattern appears once
  EXPECT_EQ(entries[1], "所有的文件 (*)");
  EXPECT_EQ(entries[2], "AVI文件 (*.avi *.AVI)");
  EXPECT_EQ(entries[19], "DV视频文件 (*.dv *.DV *.dif *.DIF)");
  // Every pattern in both letter cases: names as cameras and phones write them show under the
  // first entry, which the dialogs open with.
  const auto shows = [&](int entry, const QString& name) {
    const QString patterns = entries[entry].section('(', -1).chopped(1);
    for (const QString& pattern : patterns.split(' '))
      if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern))
              .match(name)
              .hasMatch())
        return true;
    return false;
  };
  for (const char* name : {"IMG_0001.MOV", "clip.mov", "VIDEO.3GP", "VTS_01_1.VOB", "song.MP3"})
    EXPECT_TRUE(shows(0, name)) << name;
  EXPECT_TRUE(shows(1, "anything.xyz"));
}

// Qt draws the buttons of message boxes and of its own file dialog; without its Chinese texts a
// question of this program offered "Yes" and "No" and the open dialog "Open" and "Cancel".
TEST(ChineseQtTexts, MessageBoxAndFileDialogButtonsSpeakChinese) {
  ASSERT_TRUE(app::UseChineseQtTexts());
  EXPECT_TRUE(app::UseChineseQtTexts());  // a second call installs nothing twice
  QMessageBox box;
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok);
  EXPECT_TRUE(box.button(QMessageBox::Yes)->text().startsWith("是"))
      << box.button(QMessageBox::Yes)->text().toStdString();
  EXPECT_TRUE(box.button(QMessageBox::No)->text().startsWith("否"));
  EXPECT_TRUE(box.button(QMessageBox::Ok)->text().startsWith("确定"));
  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  QStringList texts;
  for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) texts << button->text();
  EXPECT_TRUE(texts.join('|').contains("打开")) << texts.join('|').toStdString();
  EXPECT_TRUE(texts.join('|').contains("取消"));
  // Later tests of this program meet Qt's texts as they were.
  delete qApp->findChild<QTranslator*>("chineseQtTexts", Qt::FindDirectChildrenOnly);
  QMessageBox after;
  after.setStandardButtons(QMessageBox::Yes);
  EXPECT_FALSE(after.button(QMessageBox::Yes)->text().startsWith("是"));
}

TEST(DisplayCheck, RefusesWithoutADisplayAndAcceptsDisplaylessPlatforms) {
  {
    ScopedEnv platform("QT_QPA_PLATFORM", nullptr);
    ScopedEnv display("DISPLAY", nullptr);
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    EXPECT_NE(app::NoDisplayReason().find("DISPLAY"), std::string::npos);
  }
  {
    ScopedEnv platform("QT_QPA_PLATFORM", nullptr);
    ScopedEnv display("DISPLAY", ":987");  // nobody serves it
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    EXPECT_NE(app::NoDisplayReason().find(":987"), std::string::npos);
  }
  {
    ScopedEnv platform("QT_QPA_PLATFORM", "xcb");
    ScopedEnv display("DISPLAY", "garbage");
    EXPECT_FALSE(app::NoDisplayReason().empty());
  }
  {
    ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    ScopedEnv display("DISPLAY", nullptr);
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    EXPECT_EQ(app::NoDisplayReason(), "");
  }
}

// Every control a user can reach has an objectName and an accessible name, in every window.
TEST_F(ShellTest, EveryControlOfEveryWindowIsNamed) {
  Start();
  std::vector<QWidget*> windows = {&Main(),
                                   &program_->About(),
                                   &program_->Lock(),
                                   &program_->Update(),
                                   &program_->Catalogue(),
                                   &program_->Sheet(),
                                   &program_->Info(),
                                   &Main().LogWindow(),
                                   &Main().RunChoices()};
  for (QWidget* window : windows) {
    SCOPED_TRACE(window->objectName().toStdString());
    EXPECT_FALSE(window->objectName().isEmpty());
    EXPECT_FALSE(window->accessibleName().isEmpty());
    std::vector<QWidget*> controls;
    for (auto* w : window->findChildren<QAbstractButton*>()) controls.push_back(w);
    for (auto* w : window->findChildren<QComboBox*>()) controls.push_back(w);
    for (auto* w : window->findChildren<QLineEdit*>()) controls.push_back(w);
    for (auto* w : window->findChildren<QSlider*>()) controls.push_back(w);
    for (auto* w : window->findChildren<QAbstractItemView*>()) controls.push_back(w);
    for (auto* w : window->findChildren<QMenu*>()) controls.push_back(w);
    for (QWidget* control : controls) {
      if (control->window() != window) continue;  // another window's, walked with it
      // Parts that Qt builds inside a control (a combo box's popup list, a line edit of a
      // spin box, a view's corner button) are named by their owner.
      if (control->objectName().startsWith("qt_") ||
          control->parentWidget()->inherits("QComboBox") ||
          control->parentWidget()->inherits("QComboBoxPrivateContainer") ||
          control->parentWidget()->inherits("QAbstractSpinBox") ||
          control->parentWidget()->inherits("QTabBar") ||
          control->parentWidget()->inherits("QAbstractItemView"))
        continue;
      SCOPED_TRACE(control->metaObject()->className());
      EXPECT_FALSE(control->objectName().isEmpty()) << control->accessibleName().toStdString();
      EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
    }
    for (QMenu* menu : window->findChildren<QMenu*>())
      for (QAction* action : menu->actions())
        if (!action->isSeparator() && !action->menu()) {
          EXPECT_FALSE(action->objectName().isEmpty() || action->text().isEmpty())
              << menu->objectName().toStdString() << ": " << action->text().toStdString();
        }
  }
}

TEST_F(ShellTest, ClosingWhileFilesConvertStopsAndWaitsAndKeepsThePartialOutputPlayable) {
  LoadConversionLibraries();
  Start();
  app::TForm1& w = Main();
  w.show();
  TZIvavuZOV& component = State().Component();
  const std::string output = Temp.File("partial.mkv");
  const int task = component.AddTask(MediaFile("long60.mp4"));
  ASSERT_GE(task, 0) << component.LastErrMsg();
  ASSERT_TRUE(component.SetOutputFile(task, output)) << component.LastErrMsg();
  int progress = 0;
  std::atomic<int> terminated{0};  // end reports come on the component's delivery thread
  component.OnProgress = [&](TZIvavuZOV*, PProgressInfo) { ++progress; };
  component.OnTerminate = [&](TZIvavuZOV*, const TTerminateInfo&) { ++terminated; };
  component.SetProgressInterval(50);
  component.StartTask(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return progress > 0; }, 20000));
  ASSERT_TRUE(component.Working());
  EXPECT_TRUE(w.close());
  EXPECT_TRUE(State().IsShutDown());
  EXPECT_TRUE(component.AllDone());  // every worker has ended
  EXPECT_FALSE(component.OnProgress);
  EXPECT_FALSE(component.OnTerminate);
  EXPECT_FALSE(State().Logger().OnLog);
  // Workers never wait for the window: a quick conversion may have ended (and reported) before
  // the close came; nothing reaches a handler after it.
  const int seenProgress = progress;
  const int seenEnds = terminated;
  QTest::qWait(200);
  EXPECT_EQ(progress, seenProgress);
  EXPECT_EQ(terminated.load(), seenEnds);
  // Kept under a name that says it is unfinished, never as a part under the output's own name
  // (a small conversion may have ended, and passed its check, before the close came).
  const std::string unfinished = Temp.File("partial(未完成).mkv");
  const bool stopped = QFile::exists(QString::fromStdString(unfinished));
  EXPECT_NE(stopped, QFile::exists(QString::fromStdString(output)));
  const auto summary = outputprobe::SummariseFile(stopped ? unfinished : output);
  ASSERT_TRUE(summary.Opened);
  if (!stopped) EXPECT_NEAR(summary.Duration, 60.0, 1.0);
  ASSERT_FALSE(summary.Streams.empty());
  EXPECT_GT(summary.Streams[0].Packets, 0);
}

TEST_F(ShellTest, CloseStepsRunInOrderAndOnlyOnce) {
  Start();
  QStringList order;
  State().AddCloseStep([&] { order << "first"; });
  State().AddCloseStep([&] { order << "second"; });
  Main().close();
  State().Shutdown();
  EXPECT_EQ(order, QStringList({"first", "second"}));
}

// Pictures of the main window under three skins for the README (build/screenshots/), and under
// two with flat fills (one with wider borders) to compare the skins' looks between builds.
TEST_F(ShellTest, WritesScreenshotsOfTheMainWindow) {
  const QString folder = QCoreApplication::applicationDirPath() + "/../screenshots";
  QDir().mkpath(folder);
  for (const char* code : {"skin4", "skin7", "skin2", "skin5", "skin13"}) {
    Set("skin", "SetSkin", code);
    Start();
    Main().show();
    Main().ShowStatusHint("添加要转换的视频音频文件");
    QApplication::processEvents();
    const QImage picture = Main().grab().toImage();
    EXPECT_EQ(picture.size(), QSize(851, 588) * Main().devicePixelRatio());
    EXPECT_TRUE(picture.save(QStringLiteral("%1/main_%2.png").arg(folder, code)));
    // The smallest size and the size a 1366 × 768 screen gives a maximized window (the offscreen
    // screen is smaller than the window).
    for (const auto& [size, name] :
         {std::pair{QSize(851, 588), "min"}, std::pair{QSize(1366, 740), "max"}}) {
      Main().resize(size);
      QApplication::processEvents();
      EXPECT_TRUE(Main().grab().toImage().save(
          QStringLiteral("%1/main_%2_%3.png").arg(folder, code, QLatin1String(name))));
    }
    Main().resize(851, 588);
    // The secondary windows with tabs, lists, check boxes and edit boxes under the same skin.
    for (QDialog* window :
         std::initializer_list<QDialog*>{&program_->Catalogue(), &program_->Sheet()}) {
      window->show();
      QApplication::processEvents();
      EXPECT_TRUE(window->grab().toImage().save(
          QStringLiteral("%1/%2_%3.png").arg(folder, window->objectName(), code)));
      window->hide();
    }
  }
}

}  // namespace
