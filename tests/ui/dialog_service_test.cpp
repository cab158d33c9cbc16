// The open dialogs of the real dialog service: Qt's file dialog lists every entry of the filter
// it is given and opens with the first one selected.
#include "ui/dialog_service.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <functional>

namespace {

struct Seen {
  QStringList Filters;
  QString Selected;
};

// Runs open, which shows a modal file dialog; the dialog is read and cancelled from the event
// loop it runs.
Seen WhileOpen(const std::function<void()>& open) {
  Seen seen;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    seen.Filters = dialog->nameFilters();
    seen.Selected = dialog->selectedNameFilter();
    dialog->reject();
  });
  poll.start(20);
  open();
  return seen;
}

TEST(DialogService, OpenDialogsShowEveryFilterEntryWithTheFirstSelected) {
  const QString filter =
      QStringLiteral("媒体 (*.mov *.MOV *.mp3 *.MP3);;所有的文件 (*);;AVI (*.avi *.AVI)");
  ui::WidgetDialogService dialogs;
  const Seen one =
      WhileOpen([&] { EXPECT_TRUE(dialogs.ChooseFile(nullptr, "打开", filter).isEmpty()); });
  const Seen several =
      WhileOpen([&] { EXPECT_TRUE(dialogs.ChooseFiles(nullptr, "打开", filter).isEmpty()); });
  for (const Seen& seen : {one, several}) {
    EXPECT_EQ(seen.Filters, filter.split(";;"));
    EXPECT_EQ(seen.Selected, filter.section(";;", 0, 0));
  }
}

}  // namespace
