#pragma once
// Turns a QTableView into the conversion list: the model's columns with grid lines, one whole row
// selected at a time, 20-pixel rows, the progress cells painted by ProgressDelegate, Tab passing
// on to the next control, and files accepted when they are dropped on it from a file manager.
class QTableView;

namespace ui {

class TaskListModel;
class ProgressDelegate;

// Sets the model and the delegate on the view and returns the delegate (owned by the view).
ProgressDelegate* SetUpTaskListView(QTableView* view, TaskListModel* model);

}  // namespace ui
