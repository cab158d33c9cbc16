// The format catalogue window (offscreen, real widgets): the selection → FormatType rule, clicks,
// double clicks, "下一步", "取消", the close box, the modal chain with the option sheet, the page
// and entry kept between adds, the keyboard, and the drawn format icons.
#include "app/choose/catalogue_window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <set>

#include "app/choose/format_icons.h"
#include "app/choose/sheet_window.h"
#include "formats/catalogue.h"
#include "formats/pending_task.h"
#include "scripted_dialogs.h"

namespace {

using formats::SheetRole;

// Shows the dialog as the modal call would, lets the user act, and reports how it ended.
std::function<int(QDialog*)> Drive(std::function<void(QDialog*)> actions) {
  // Each function pushed on dialogs.Modals runs for one modal showing, in order, and its return
  // value is what that showing reports.
  return [actions](QDialog* dialog) {
    // The same window is shown again by later adds, so an accept left over from an earlier showing
    // must not leak into this one.
    dialog->setResult(0);
    dialog->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
    actions(dialog);
    // An action that did not close the dialog fails the test and is read as Rejected, so the chain
    // goes on instead of hanging on an open window.
    if (dialog->isVisible()) {
      ADD_FAILURE() << dialog->objectName().toStdString() << " is still open";
      dialog->hide();
      return static_cast<int>(QDialog::Rejected);
    }
    return dialog->result();
  };
}

template <typename T>
T* Child(QWidget* window, const char* name) {
  // A missing child fails the test with its name, but nullptr is still returned to the caller.
  T* child = window->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(child, nullptr) << name;
  return child;
}

void Click(QWidget* window, const char* button) {
  QTest::mouseClick(Child<QPushButton>(window, button), Qt::LeftButton);
}

QListWidget* List(QWidget* catalogue, int page) {
  // Pages 0 to 3 hold lists named formatList1 to formatList4.
  return Child<QListWidget>(catalogue, QStringLiteral("formatList%1").arg(page + 1).toLatin1());
}

void ClickTab(QWidget* catalogue, int page) {
  QTabBar* bar = Child<QTabWidget>(catalogue, "cataloguePages")->tabBar();
  // Clicks the tab's own centre, as a user would, so the window's tab-change handling runs.
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(page).center());
}

QPoint ItemCentre(QListWidget* list, int row) {
  // Scroll first: a row out of view has its rect outside the viewport, and a click there would hit
  // nothing.
  list->scrollToItem(list->item(row));
  return list->visualItemRect(list->item(row)).center();
}

class Catalogue : public ::testing::Test {
 protected:
  Catalogue() {
    // This source gives the output names checked below; with code 500 it becomes /out/clip.wmv.
    task.SourceFile = "/src/clip.avi";
    formats::ResetPendingTask(task);
  }
  bool Add() {
    return app::ChooseFormatAndSheet(catalogue, sheet, task, "/out", 300'000'000, true);
  }
  QStringList Messages() const { return dialogs.Texts(QStringLiteral("Inform")); }

  // dialogs is declared first, so it is built before both windows that are constructed with it.
  ScriptedDialogs dialogs;
  app::TForm7 catalogue{dialogs};
  app::TForm8 sheet{dialogs};
  formats::PendingTask task;
};

const QString kChooseMessage = QString::fromUtf8(formats::kChooseFormatMessage);

TEST_F(Catalogue, FirstShowSelects500AndNextGoesOnThroughTheSheet) {
  // 500 is the choice before any click. "1" is the catalogue result once Next went on.
  EXPECT_EQ(catalogue.FormatType(), 500);
  int sheetCode = 0;
  dialogs.Modals.push_back(Drive([&](QDialog* d) { Click(d, "nextButton"); }));
  dialogs.Modals.push_back(Drive([&](QDialog* d) {
    sheetCode = sheet.Model().Row() ? sheet.Model().Row()->Code : -1;
    Click(d, "okButton");
  }));
  EXPECT_TRUE(Add());
  EXPECT_EQ(sheetCode, 500);
  EXPECT_EQ(task.FormatType, 500);
  EXPECT_EQ(task.VideoCodec, "wmv2");
  EXPECT_EQ(task.OutputFile, "/out/clip.wmv");
  EXPECT_EQ(catalogue.CatalogueResult(), "1");
  EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(Catalogue, AudioPageWithoutAClickGives200AndACancelledSheetReturnsToTheCatalogue) {
  dialogs.Modals.push_back(Drive([&](QDialog* d) {
    // The audio page, index 3, reports 200 as soon as it is shown, with no click on an entry.
    ClickTab(d, 3);
    EXPECT_EQ(catalogue.FormatType(), 200);
    Click(d, "nextButton");
  }));
  dialogs.Modals.push_back(Drive([&](QDialog* d) {
    EXPECT_EQ(Child<QComboBox>(d, "veList")->currentText(), "该格式无视频");
    Click(d, "cancelButton");
  }));
  dialogs.Modals.push_back(Drive([&](QDialog* d) {
    // Back on the catalogue as it was left.
    EXPECT_EQ(Child<QTabWidget>(d, "cataloguePages")->currentIndex(), 3);
    EXPECT_EQ(catalogue.FormatType(), 200);
    ClickTab(d, 0);
    EXPECT_EQ(catalogue.FormatType(), 500);
    ClickTab(d, 1);
    EXPECT_EQ(catalogue.FormatType(), 100);
    Click(d, "cancelButton");
  }));
  EXPECT_FALSE(Add());
  EXPECT_EQ(catalogue.CatalogueResult(), "2");
  // One add shows the catalogue twice, once on each side of the sheet. The catalogue's cancel then
  // fails the add with result "2".
  EXPECT_EQ(dialogs.Texts(QStringLiteral("ShowModal")),
            (QStringList{"catalogueWindow", "sheetWindow", "catalogueWindow"}));
}

TEST_F(Catalogue, DoubleClickOnAnEntryGoesOn) {
  dialogs.Modals.push_back(Drive([&](QDialog* d) {
    QListWidget* list = List(d, 0);
    // Row 14 of page 0 is code 514, as that page's rows count up from 500. The double click alone
    // goes on to the sheet.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, ItemCentre(list, 14));
  }));
  dialogs.Modals.push_back(Drive([&](QDialog* d) { Click(d, "okButton"); }));
  EXPECT_TRUE(Add());
  EXPECT_EQ(task.FormatType, 514);
  EXPECT_EQ(task.OutputFile, "/out/clip.mp4");
  EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(Catalogue, EmptySpaceLeavesNoFormatAndNextRefusesWithTheMessage) {
  dialogs.Modals.push_back(Drive([&](QDialog* d) {
    ClickTab(d, 3);
    QListWidget* list = List(d, 3);
    // A point 8 pixels in from the viewport's bottom-right corner, checked to hold no entry.
    const QPoint empty(list->viewport()->width() - 8, list->viewport()->height() - 8);
    ASSERT_FALSE(list->indexAt(empty).isValid());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, empty);
    // With no entry under the click, the choice becomes 199, the pending task takes it too, and
    // the choose-format message is shown.
    EXPECT_EQ(catalogue.FormatType(), 199);
    EXPECT_EQ(task.FormatType, 199);
    EXPECT_EQ(Messages(), QStringList{kChooseMessage});
    // "下一步" without a selection stays on the catalogue; so does a double click on nothing.
    Click(d, "nextButton");
    EXPECT_TRUE(d->isVisible());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, empty);
    EXPECT_TRUE(d->isVisible());
    // At least three messages: the click on nothing, Next and the double click each give one.
    EXPECT_GE(Messages().size(), 3);
    for (const QString& message : Messages()) EXPECT_EQ(message, kChooseMessage);
    // A click on an entry makes it the choice.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, ItemCentre(list, 9));
    // Row 9 of page 3 is 209.
    EXPECT_EQ(catalogue.FormatType(), 209);
    Click(d, "cancelButton");
  }));
  EXPECT_FALSE(Add());
  // There is only one showing, because Next never reached the sheet.
  EXPECT_EQ(dialogs.Texts(QStringLiteral("ShowModal")).size(), 1);
}

TEST_F(Catalogue, CloseBoxAndEscapeMeanCancel) {
  // The close box ends the add the same way cancelButton does.
  dialogs.Modals.push_back(Drive([&](QDialog* d) { d->close(); }));
  EXPECT_FALSE(Add());
  EXPECT_EQ(catalogue.CatalogueResult(), "2");

  dialogs.Modals.push_back(Drive([&](QDialog* d) {
    // The result reads "1" again while the window is up, so it is reset on each showing and not
    // kept from the last cancel.
    EXPECT_EQ(catalogue.CatalogueResult(), "1");
    QTest::keyClick(List(d, 0), Qt::Key_Escape);
  }));
  EXPECT_FALSE(Add());
  EXPECT_EQ(catalogue.CatalogueResult(), "2");

  // The sheet's close box goes back to the catalogue, whose close box ends the add.
  dialogs.Modals.push_back(Drive([&](QDialog* d) { Click(d, "nextButton"); }));
  dialogs.Modals.push_back(Drive([&](QDialog* d) { d->close(); }));
  dialogs.Modals.push_back(Drive([&](QDialog* d) { d->close(); }));
  EXPECT_FALSE(Add());
  // 1 + 1 + 3 showings, because the third add showed the catalogue, the sheet and the catalogue.
  EXPECT_EQ(dialogs.Texts(QStringLiteral("ShowModal")).size(), 5);
}

TEST_F(Catalogue, KeyboardChoosesAndEnterGoesOn) {
  dialogs.Modals.push_back(Drive([&](QDialog* d) {
    ClickTab(d, 1);
    QListWidget* list = List(d, 1);
    list->setFocus();
    // Each Right key moves one entry along, so the choice goes from 100 to 102.
    QTest::keyClick(list, Qt::Key_Right);
    QTest::keyClick(list, Qt::Key_Right);
    EXPECT_EQ(catalogue.FormatType(), 102);
    QTest::keyClick(list, Qt::Key_Return);
  }));
  // Return in the sheet's combo box accepts the sheet.
  dialogs.Modals.push_back(
      Drive([&](QDialog* d) { QTest::keyClick(Child<QComboBox>(d, "veList"), Qt::Key_Return); }));
  EXPECT_TRUE(Add());
  EXPECT_EQ(task.FormatType, 102);
}

TEST_F(Catalogue, TabReachesThePagesTheListAndBothButtons) {
  catalogue.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&catalogue));
  QWidget* first = Child<QPushButton>(&catalogue, "nextButton");
  first->setFocus();
  QSet<QWidget*> reached;
  QWidget* focus = first;
  // At most ten Tab presses. The loop stops on coming back to Next, which the last check requires,
  // or when no widget has focus.
  for (int i = 0; i < 10; ++i) {
    QTest::keyClick(focus, Qt::Key_Tab);
    focus = QApplication::focusWidget();
    if (!focus || focus == first) break;
    reached << focus;
  }
  EXPECT_TRUE(reached.contains(Child<QPushButton>(&catalogue, "cancelButton")));
  EXPECT_TRUE(reached.contains(List(&catalogue, 0)));
  EXPECT_TRUE(reached.contains(Child<QTabWidget>(&catalogue, "cataloguePages")->tabBar()));
  EXPECT_EQ(focus, first);
  catalogue.hide();
}

TEST_F(Catalogue, PageAndEntryAreKeptBetweenAdds) {
  dialogs.Modals.push_back(Drive([&](QDialog* d) {
    ClickTab(d, 2);
    QListWidget* list = List(d, 2);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, ItemCentre(list, 20));
    Click(d, "nextButton");
  }));
  dialogs.Modals.push_back(Drive([&](QDialog* d) { Click(d, "okButton"); }));
  ASSERT_TRUE(Add());
  EXPECT_EQ(task.FormatType, 21);
  EXPECT_EQ(task.Target, "vcd");

  formats::ResetPendingTask(task);
  dialogs.Modals.push_back(Drive([&](QDialog* d) {
    // The second add opens on the page and row the first one left.
    EXPECT_EQ(Child<QTabWidget>(d, "cataloguePages")->currentIndex(), 2);
    EXPECT_EQ(List(d, 2)->currentRow(), 20);
    // The reset task already holds 21 while the catalogue is up, so the kept choice is written
    // into the task when the window is shown.
    EXPECT_EQ(task.FormatType, 21);
    Click(d, "nextButton");
  }));
  dialogs.Modals.push_back(Drive([&](QDialog* d) { Click(d, "okButton"); }));
  EXPECT_TRUE(Add());
  EXPECT_EQ(task.FormatType, 21);
}

// Every control of a window has an objectName and an accessible name.
void ExpectNamedControls(QWidget* window) {
  int controls = 0;
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    // Qt's own widgets are skipped: names starting with qt_, and the children inside combo boxes
    // and tab bars.
    const bool internal = widget->objectName().startsWith(QLatin1String("qt_")) ||
                          qobject_cast<QComboBox*>(widget->parentWidget()) ||
                          qobject_cast<QTabBar*>(widget->parentWidget());
    const bool control = qobject_cast<QAbstractButton*>(widget) ||
                         qobject_cast<QComboBox*>(widget) || qobject_cast<QLineEdit*>(widget) ||
                         qobject_cast<QListWidget*>(widget) || qobject_cast<QTabWidget*>(widget);
    if (internal || !control) continue;
    ++controls;
    EXPECT_FALSE(widget->objectName().isEmpty()) << widget->metaObject()->className();
    EXPECT_FALSE(widget->accessibleName().isEmpty()) << widget->objectName().toStdString();
  }
  // More than five, so the check cannot pass by finding nothing.
  EXPECT_GT(controls, 5);
}

TEST_F(Catalogue, ControlsAndEntriesAreNamed) {
  ExpectNamedControls(&catalogue);
  ExpectNamedControls(&sheet);
  const QTabWidget* pages = Child<QTabWidget>(&catalogue, "cataloguePages");
  ASSERT_EQ(pages->count(), 4);
  for (int page = 0; page < 4; ++page) {
    const formats::CataloguePage& data = formats::CataloguePages()[page];
    // Tab titles, entry captions and their order all come from formats::CataloguePages.
    EXPECT_EQ(pages->tabText(page), QString::fromUtf8(data.Title));
    QListWidget* list = List(&catalogue, page);
    ASSERT_EQ(list->count(), static_cast<int>(data.Captions.size()));
    for (int row = 0; row < list->count(); ++row) {
      EXPECT_EQ(list->item(row)->text(), QString::fromUtf8(data.Captions[row]));
      EXPECT_FALSE(list->item(row)->icon().isNull());
    }
  }
  EXPECT_EQ(catalogue.size(), QSize(834, 599));
  EXPECT_EQ(catalogue.windowTitle(), "选择转换格式");
}

TEST(FormatIcons, EveryEntryHasItsOwnIconDrawnAtTheScreensResolution) {
  std::set<QByteArray> seen;
  for (const formats::CatalogueEntry& entry : formats::CatalogueEntries()) {
    SCOPED_TRACE(entry.Code);
    ASSERT_NE(app::FindFormatIcon(entry.Code), nullptr);
    const QIcon icon = app::FormatIcon(entry.Code);
    // Asked for at device pixel ratios 1 and 2, giving 60x60 and 120x120 pixels.
    const QPixmap normal = icon.pixmap(QSize(60, 60), 1.0);
    const QPixmap dense = icon.pixmap(QSize(60, 60), 2.0);
    ASSERT_EQ(normal.size(), QSize(60, 60));
    ASSERT_EQ(dense.size(), QSize(120, 120));
    EXPECT_EQ(dense.devicePixelRatio(), 2.0);
    const QImage one = normal.toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage two = dense.toImage().convertToFormat(QImage::Format_ARGB32);
    // Drawn anew for the dense screen, not the small picture enlarged.
    EXPECT_NE(two, one.scaled(120, 120, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    EXPECT_NE(two, one.scaled(120, 120, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    // Keyed by the raw ARGB32 bytes of the 60x60 image, so two entries with identical icons would
    // count once and fail the size checks.
    seen.insert(QByteArray(reinterpret_cast<const char*>(one.constBits()), one.sizeInBytes()));
  }
  EXPECT_EQ(seen.size(), formats::CatalogueEntries().size());
  EXPECT_EQ(seen.size(), 82u);
}

TEST_F(Catalogue, PictureOfThePageOne) {
  catalogue.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&catalogue));
  const QImage picture = catalogue.grab().toImage();
  // Saved next to the test program's folder to be looked at by eye. A failed save fails the test.
  const QString file = QCoreApplication::applicationDirPath() + "/../catalogue_page1.png";
  ASSERT_TRUE(picture.save(file)) << file.toStdString();
  // The first entry's icon is on it: its name band has the WMV colour somewhere.
  QListWidget* list = List(&catalogue, 0);
  const QRect icon = list->visualItemRect(list->item(0));
  // The item's rect is in viewport coordinates, so it is mapped into the window whose grab the
  // picture is.
  const QPoint origin = list->viewport()->mapTo(&catalogue, icon.topLeft());
  int coloured = 0;
  for (int y = 0; y < icon.height(); ++y)
    for (int x = 0; x < icon.width(); ++x) {
      const QColor c = picture.pixelColor(origin + QPoint(x, y));
      // Strong blue with little red counts, and more than 100 such pixels must lie in the first
      // item's rect.
      if (c.blue() > 150 && c.red() < 80) ++coloured;
    }
  EXPECT_GT(coloured, 100);
  catalogue.hide();
}

}  // namespace
