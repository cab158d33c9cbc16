// The option sheet window (offscreen, real widgets) over the sheet model: the shared confirmation
// cases picked in its lists, the encoder-changed refresh, the audio-only state, the cut boxes and
// their messages, "预览视频", the keyboard, and a picture of the sheet for code 514.
#include "app/choose/sheet_window.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "../formats/confirm_cases.h"
#include "app/help/url_opener.h"
#include "formats/catalogue.h"
#include "formats/option_resolution.h"
#include "formats/pending_task.h"
#include "formats/sheet_model.h"
#include "scripted_dialogs.h"

namespace {

using formats::SheetRole;

// Looks up a descendant widget by its object name. A missing name is reported with EXPECT, so the
// test goes on and the null pointer goes back to the caller.
template <typename T>
T* Child(QWidget* window, const QString& name) {
  T* child = window->findChild<T*>(name);
  EXPECT_NE(child, nullptr) << name.toStdString();
  return child;
}

// Builds the list's object name from the role's code in lower case plus "List". For example, a
// role whose code is "VE" maps to "veList".
QComboBox* List(QWidget* sheet, SheetRole role) {
  return Child<QComboBox>(
      sheet, QString::fromLatin1(formats::RoleInfo(role).Code).toLower() + QStringLiteral("List"));
}

// Collects the item texts in index order, so that comparisons with QStringList also check the
// order.
QStringList Items(QComboBox* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
  return items;
}

// Opens the list, moves to the item and takes it with Enter, as a user does.
void PickInList(QComboBox* list, const char* label) {
  // findText gives -1 for a missing label, and this ASSERT then stops. A fatal gtest assertion
  // returns only from this helper, not from the calling test.
  const int index = list->findText(QString::fromUtf8(label));
  ASSERT_GE(index, 0) << label;
  // The popup is opened and exposed before any key goes to it, so Return reaches a shown view, as
  // with a user.
  list->showPopup();
  QAbstractItemView* view = list->view();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
  view->setCurrentIndex(view->model()->index(index, 0));
  // Return in the open popup takes the current index and closes the popup. The two checks that
  // follow prove both.
  QTest::keyClick(view, Qt::Key_Return);
  ASSERT_FALSE(view->isVisible());
  ASSERT_EQ(list->currentText(), QString::fromUtf8(label));
}

// Cut boxes are found by their fixed object names, such as "startHoursBox" or "stopSecondsBox".
QLineEdit* CutBox(QWidget* sheet, const char* name) {
  return Child<QLineEdit>(sheet, QString::fromLatin1(name));
}

// Replaces a cut box's text by typing.
void Type(QLineEdit* box, const char* text) {
  // Ctrl+A selects the whole text and Backspace clears it. The new text is then typed key by key,
  // so the box's validator sees each character. An empty text leaves the box empty.
  box->setFocus();
  QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(box, Qt::Key_Backspace);
  QTest::keyClicks(box, QString::fromLatin1(text));
}

// One sheet window is reused by every Show in a test. Each Show resets the task and refills the
// lists, so later showings start from the table, not from earlier picks.
class Sheet : public ::testing::Test {
 protected:
  // Shows the sheet for one add, as the catalogue's "下一步" does.
  void Show(int code, bool singleFile = true,
            std::optional<int64_t> duration = confirmcases::kDuration) {
    // PrepareForAdd must come before Fill. Fill gets the reset task, the output folder and the
    // source duration.
    formats::ResetPendingTask(task);
    task.FormatType = code;
    task.SourceFile = confirmcases::kSource;
    sheet.PrepareForAdd(singleFile);
    sheet.Fill(task, confirmcases::kOutputFolder, duration);
    // QDialog result 0 is Rejected. Setting it before each showing means that a later Accepted can
    // only come from this showing.
    sheet.setResult(0);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
  }
  void Click(const char* button) {
    QTest::mouseClick(Child<QAbstractButton>(&sheet, QString::fromLatin1(button)), Qt::LeftButton);
  }
  // Inform texts add up over the whole test unless dialogs.Requests is cleared, as the cut cases
  // do before each showing.
  QStringList Messages() const { return dialogs.Texts(QStringLiteral("Inform")); }
  void TearDown() override {
    sheet.hide();
    sheet.Release();
  }

  // dialogs is declared before sheet because members are built in declaration order and the sheet
  // takes dialogs in its constructor.
  ScriptedDialogs dialogs;
  app::TForm8 sheet{dialogs};
  // The tests read the confirmed choices back from this task after okButton.
  formats::PendingTask task;
};

// The same table the sheet model's tests confirm: the window must give the same PendingTask.
TEST_F(Sheet, ConfirmResolvesThePickedLabelsLikeTheModel) {
  // Every shared case runs in the same window. SCOPED_TRACE puts the case name on any failure
  // inside the loop.
  for (const confirmcases::ConfirmCase& c : confirmcases::Cases()) {
    SCOPED_TRACE(c.Name);
    Show(c.Code);
    for (const auto& [role, label] : c.Picks) PickInList(List(&sheet, role), label);
    // Filter indices start at zero but the box names start at one, so index 0 clicks "filterBox1".
    for (size_t box : c.Filters)
      QTest::mouseClick(Child<QCheckBox>(&sheet, QStringLiteral("filterBox%1").arg(box + 1)),
                        Qt::LeftButton);
    Click("okButton");
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    confirmcases::ExpectResolved(c.Expected, task);
    // A confirm that matches the model must pass without any message.
    EXPECT_TRUE(Messages().isEmpty());
    sheet.hide();
  }
}

TEST_F(Sheet, ShowsTheFormatsListsSourceAndProposedName) {
  Show(508);
  EXPECT_EQ(sheet.windowTitle(), "选项设置");
  // The sheet shows at a fixed 613 by 647 size. The picture test checks the same size.
  EXPECT_EQ(sheet.size(), QSize(613, 647));
  EXPECT_EQ(Child<QLineEdit>(&sheet, "sourceBox")->text(), "/src/clip.avi");
  EXPECT_EQ(Child<QLineEdit>(&sheet, "outputBox")->text(), "/out/clip.3gp");
  EXPECT_EQ(Items(List(&sheet, SheetRole::CH)), QStringList{"单声道"});
  EXPECT_EQ(Items(List(&sheet, SheetRole::SR)), QStringList{"8000"});
  EXPECT_EQ(List(&sheet, SheetRole::FR)->currentText(), "12");
  EXPECT_EQ(List(&sheet, SheetRole::VOL)->currentText(), "音量保持不变");
  // For code 508 every role list is a fixed, non-editable list showing up to 30 items, and all of
  // them are enabled.
  for (const formats::SheetRoleInfo& info : formats::SheetRoles()) {
    QComboBox* list = List(&sheet, info.Role);
    EXPECT_FALSE(list->isEditable());
    EXPECT_EQ(list->maxVisibleItems(), 30);
    EXPECT_TRUE(list->isEnabled()) << info.Code;
  }
}

TEST_F(Sheet, ChangingTheEncoderRefreshesTheDependentList) {
  Show(101);
  // Picking the encoder rebuilds the RS list in place, with "176*144" selected.
  PickInList(List(&sheet, SheetRole::VE), "Divx 视频压缩器");
  EXPECT_EQ(Items(List(&sheet, SheetRole::RS)),
            (QStringList{"128*96", "176*144", "352*288", "740*567"}));
  EXPECT_EQ(List(&sheet, SheetRole::RS)->currentText(), "176*144");

  Show(2);
  PickInList(List(&sheet, SheetRole::VE), "Mjpeg 视频压缩器");
  EXPECT_EQ(List(&sheet, SheetRole::VB)->count(), 15);
  EXPECT_EQ(List(&sheet, SheetRole::VB)->currentText(), "3000 kbps(高质量)");
  // A new showing rebuilds every list from the table.
  Show(2);
  EXPECT_EQ(List(&sheet, SheetRole::VB)->count(), 8);
  EXPECT_EQ(List(&sheet, SheetRole::VB)->currentText(), "528 kbps(中等质量)");
}

TEST_F(Sheet, AudioOnlyFormatsDisableTheVideoControls) {
  // Code 209 disables the video roles and all three filter boxes, while the audio roles stay
  // enabled.
  Show(209);
  for (SheetRole role : {SheetRole::VE, SheetRole::VB, SheetRole::RS, SheetRole::FR, SheetRole::AS})
    EXPECT_FALSE(List(&sheet, role)->isEnabled()) << formats::RoleInfo(role).Code;
  for (SheetRole role :
       {SheetRole::AE, SheetRole::AB, SheetRole::SR, SheetRole::CH, SheetRole::VOL})
    EXPECT_TRUE(List(&sheet, role)->isEnabled()) << formats::RoleInfo(role).Code;
  for (int i = 1; i <= 3; ++i)
    EXPECT_FALSE(Child<QCheckBox>(&sheet, QStringLiteral("filterBox%1").arg(i))->isEnabled());
  EXPECT_EQ(List(&sheet, SheetRole::AB)->currentText(), "7.4");
}

TEST_F(Sheet, CutChecksAndTheirMessages) {
  // Start and Length are milliseconds. The first case runs from 0:00:10 to 0:01:00, giving a start
  // of 10000 and a length of 60000 - 10000 = 50000. The last case has empty boxes read as zero,
  // with 5 s to 300 s, giving 5000 and 295000.
  struct Case {
    const char* Boxes[6];  // start h m s, stop h m s
    const char* Message;   // nullptr: accepted
    int64_t Start, Length;
  };
  const Case cases[] = {
      {{"00", "00", "10", "00", "01", "00"}, nullptr, 10000, 50000},
      {{"00", "00", "00", "00", "05", "01"}, formats::kCutStopTooLateMessage, 0, 0},
      {{"00", "02", "00", "00", "01", "00"}, formats::kCutStartNotBeforeStopMessage, 0, 0},
      {{"0", "75", "0", "2", "0", "0"}, formats::kCutStopTooLateMessage, 0, 0},
      {{"", "", "5", "", "", "300"}, nullptr, 5000, 295000},
  };
  const char* names[] = {"startHoursBox", "startMinutesBox", "startSecondsBox",
                         "stopHoursBox",  "stopMinutesBox",  "stopSecondsBox"};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Boxes[2]) + "-" + c.Boxes[4] + ":" + c.Boxes[5]);
    // Only this case's messages must be counted, so the recorded requests are cleared first.
    dialogs.Requests.clear();
    Show(1);
    // The stop boxes begin at the source duration's minutes, "05". A stop of 0:05:01 is therefore
    // too late.
    EXPECT_EQ(CutBox(&sheet, "stopMinutesBox")->text(), "05");
    EXPECT_FALSE(CutBox(&sheet, "startHoursBox")->isEnabled());
    QTest::mouseClick(Child<QCheckBox>(&sheet, "cutCheck"), Qt::LeftButton);
    EXPECT_TRUE(CutBox(&sheet, "startHoursBox")->isEnabled());
    for (int i = 0; i < 6; ++i) Type(CutBox(&sheet, names[i]), c.Boxes[i]);
    // A refused confirm must leave the task's cut mode as it was, with CutStart still -1.
    const std::string modeBefore = task.CutMode;
    Click("okButton");
    if (c.Message) {
      EXPECT_EQ(Messages(), QStringList{QString::fromUtf8(c.Message)});
      // A refused cut keeps the sheet open, so the user can correct the boxes.
      EXPECT_TRUE(sheet.isVisible());
      EXPECT_EQ(task.CutMode, modeBefore);
      EXPECT_EQ(task.CutStart, -1);
    } else {
      EXPECT_TRUE(Messages().isEmpty());
      EXPECT_FALSE(sheet.isVisible());
      EXPECT_EQ(task.CutMode, formats::kCutModeSelect);
      EXPECT_EQ(task.CutStart, c.Start);
      EXPECT_EQ(task.CutLength, c.Length);
      // Empty boxes read "00".
      EXPECT_FALSE(CutBox(&sheet, "startHoursBox")->text().isEmpty());
    }
    sheet.hide();
  }
}

TEST_F(Sheet, CutBoxesTakeDigitsOnly) {
  Show(1);
  QTest::mouseClick(Child<QCheckBox>(&sheet, "cutCheck"), Qt::LeftButton);
  QLineEdit* box = CutBox(&sheet, "startMinutesBox");
  Type(box, "1a2");
  // Typing "1a2" drops only the letter and gives one message. Each of "-", "." and " " adds one
  // more, for 4 in all.
  EXPECT_EQ(box->text(), "12");
  EXPECT_EQ(Messages(), QStringList{QString::fromUtf8(formats::kDigitsOnlyMessage)});
  for (const char* key : {"-", ".", " "}) QTest::keyClicks(box, QString::fromLatin1(key));
  EXPECT_EQ(box->text(), "12");
  EXPECT_EQ(Messages().size(), 4);

  // Pasted text: all digits or nothing.
  box->selectAll();
  QApplication::clipboard()->setText(QStringLiteral("4x"));
  // A pasted "4x" is refused whole: the selected "12" stays and the count goes to 5.
  QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(box->text(), "12");
  EXPECT_EQ(Messages().size(), 5);
  QApplication::clipboard()->setText(QStringLiteral("45"));
  box->selectAll();
  QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(box->text(), "45");
  box->insert(QStringLiteral("时"));  // anything else that inserts text meets the validator
  EXPECT_EQ(box->text(), "45");

  // Tab leaves the box without a message.
  QTest::keyClick(box, Qt::Key_Tab);
  // Leaving by Tab adds no message, and the sheet model already holds the box's "45".
  EXPECT_NE(QApplication::focusWidget(), box);
  EXPECT_EQ(Messages().size(), 5);
  EXPECT_EQ(sheet.Model().CutBoxText(formats::CutBox::StartMinutes), "45");

  // Several files at once: no cut.
  sheet.hide();
  // A showing for several files disables and unchecks the cut.
  Show(1, false);
  EXPECT_FALSE(Child<QCheckBox>(&sheet, "cutCheck")->isEnabled());
  EXPECT_FALSE(Child<QCheckBox>(&sheet, "cutCheck")->isChecked());
}

TEST_F(Sheet, PreviewOpensTheSourceWithTheDesktop) {
  QList<QUrl> opened;
  // SetUrlOpener returns the previous opener. It is restored straight after the click because this
  // lambda refers to the local list opened.
  const app::UrlOpener previous = app::SetUrlOpener([&](const QUrl& url) {
    opened << url;
    return true;
  });
  Show(514);
  Click("previewButton");
  app::SetUrlOpener(previous);
  EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile("/src/clip.avi")});
  // Preview leaves the sheet open.
  EXPECT_TRUE(sheet.isVisible());
}

TEST_F(Sheet, KeyboardReachesEveryControlEnterConfirmsEscapeCancels) {
  Show(514);
  QWidget* first = Child<QWidget>(&sheet, "sourceBox");
  first->setFocus();
  QSet<QString> reached;
  QWidget* focus = first;
  // Tab is pressed at most 60 times. The walk stops when focus is gone or back at sourceBox, so a
  // focus cycle that never returns there still ends.
  for (int i = 0; i < 60; ++i) {
    QTest::keyClick(focus, Qt::Key_Tab);
    focus = QApplication::focusWidget();
    if (!focus || focus == first) break;
    reached << focus->objectName();
  }
  for (const formats::SheetRoleInfo& info : formats::SheetRoles())
    EXPECT_TRUE(reached.contains(QString::fromLatin1(info.Code).toLower() + "List")) << info.Code;
  for (const char* name : {"filterBox1", "filterBox2", "filterBox3", "cutCheck", "previewButton",
                           "okButton", "cancelButton"})
    EXPECT_TRUE(reached.contains(QString::fromLatin1(name))) << name;

  // Escape on a closed list rejects the whole sheet. Return on a list, below, accepts it with the
  // defaults, for example VideoCodec "mpeg4" for code 514.
  QTest::keyClick(List(&sheet, SheetRole::RS), Qt::Key_Escape);
  EXPECT_FALSE(sheet.isVisible());
  EXPECT_EQ(sheet.result(), QDialog::Rejected);

  Show(514);
  QTest::keyClick(List(&sheet, SheetRole::AE), Qt::Key_Return);
  EXPECT_FALSE(sheet.isVisible());
  EXPECT_EQ(sheet.result(), QDialog::Accepted);
  EXPECT_EQ(task.VideoCodec, "mpeg4");
}

TEST_F(Sheet, ATypedAspectPickWinsOverTheSourcesShape) {
  Show(514);
  // Picking the item that is already selected still counts as the user's choice. A showing with no
  // pick leaves AspectChosen false.
  PickInList(List(&sheet, SheetRole::AS), "普通视频4:3模式");  // the preselected item, on purpose
  Click("okButton");
  EXPECT_TRUE(task.AspectChosen);
  Show(514);
  Click("okButton");
  EXPECT_FALSE(task.AspectChosen);
}

// The aspect item of the source's own shape is preselected at every frame size; a shape that fits
// neither item is said beside the list (its own shape kept, or black bars in a fixed frame). A
// kept frame size keeps the source's rate too.
TEST_F(Sheet, TheSourcesShapeIsPreselectedAndAShapeThatFitsNeitherIsSaid) {
  // Works like Show, but also passes the source's aspect, and does not reset the result.
  const auto fill = [this](double sourceAspect) {
    formats::ResetPendingTask(task);
    task.FormatType = 514;
    task.SourceFile = confirmcases::kSource;
    sheet.PrepareForAdd(true);
    sheet.Fill(task, confirmcases::kOutputFolder, confirmcases::kDuration, sourceAspect);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
  };
  QComboBox* aspect = List(&sheet, SheetRole::AS);
  QComboBox* rate = List(&sheet, SheetRole::FR);
  QLabel* note = Child<QLabel>(&sheet, QStringLiteral("aspectNote"));

  // 1280/720 is about 1.78, which fits the 16:9 item. A kept frame size keeps the source's rate,
  // 640*480 sets it to "25", and going back restores the kept rate, confirmed as an empty
  // FrameRate.
  fill(1280.0 / 720);
  EXPECT_EQ(aspect->currentText(), "宽屏视频16:9模式");
  EXPECT_EQ(rate->currentText(), formats::kKeepFrameRate);
  EXPECT_FALSE(note->isVisible());
  PickInList(List(&sheet, SheetRole::RS), "640*480");
  EXPECT_EQ(aspect->currentText(), "宽屏视频16:9模式");
  EXPECT_EQ(rate->currentText(), "25");
  PickInList(List(&sheet, SheetRole::RS), "保持原分辨率");
  EXPECT_EQ(aspect->currentText(), "宽屏视频16:9模式");
  EXPECT_EQ(rate->currentText(), formats::kKeepFrameRate);
  Click("okButton");
  EXPECT_EQ(task.Aspect, "16:9");
  EXPECT_FALSE(task.AspectChosen);
  EXPECT_EQ(task.FrameRate, "");

  // 9/16 = 0.5625 fits neither item. The note first says the shape is kept, then says bars at a
  // fixed 640*480, and it hides on the user's own pick.
  fill(9.0 / 16);  // a phone's portrait clip
  EXPECT_TRUE(note->isVisible());
  EXPECT_EQ(note->text(), formats::kAspectKeptNote);
  PickInList(List(&sheet, SheetRole::RS), "640*480");
  EXPECT_EQ(note->text(), formats::kAspectBarsNote);
  PickInList(aspect, "宽屏视频16:9模式");  // the user's own pick stretches, and says nothing
  EXPECT_FALSE(note->isVisible());
  Click("okButton");
  EXPECT_TRUE(task.AspectChosen);
}

TEST_F(Sheet, PictureOfTheSheetFor514) {
  Show(514);
  const QImage picture = sheet.grab().toImage();
  // The grabbed image is in device pixels, so the expected size is the logical 613 by 647 times
  // the device pixel ratio. The picture is saved one folder above the test binary.
  EXPECT_EQ(picture.size(), QSize(613, 647) * picture.devicePixelRatio());
  const QString file = QCoreApplication::applicationDirPath() + "/../sheet_514.png";
  EXPECT_TRUE(picture.save(file)) << file.toStdString();
}

}  // namespace
