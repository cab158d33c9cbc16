#pragma once
// Connects the conversion list and its run control to the main window's controls: the list
// view, the tool bar, the list buttons, the folder group, the run choices, the status bar, the
// log window, and the catalogue → option sheet chain of every add. Keeps the list in a file
// beside the settings file and shows it again when the window is first shown.
#include <QObject>
#include <QString>

#include "formats/pending_task.h"

namespace app {

class RunController;
class RunStatusWidget;
class Session;
class TForm1;
class TForm7;
class TForm8;
class TaskListController;

class ListRunWiring : public QObject {
  Q_OBJECT
 public:
  ListRunWiring(Session& session, TForm1& main, TForm7& catalogue, TForm8& sheet);
  ~ListRunWiring() override;

  TaskListController& List() { return *list_; }
  RunController& Run() { return *run_; }
  formats::PendingTask& Pending() { return pending_; }
  RunStatusWidget& Status() { return *status_; }

  // The kept list: "tasklist.json" beside the settings file.
  static QString ListFile();

 private:
  formats::PendingTask pending_;
  TaskListController* list_;
  RunController* run_;
  RunStatusWidget* status_;
};

}  // namespace app
