/*
 * Implements the scripted DialogService. Every call appends a DialogRequest recording its kind,
 * caption and text. Answers come from queues the test fills: an unanswered file, file list or
 * folder choice returns an empty value, while Confirm and Countdown default to true.
 */
#include "scripted_dialogs.h"

#include <utility>

namespace {
// Returns a copy of the front and removes it. An empty queue gives the fallback, so unscripted
// calls do not fail.
template <typename T>
T Pop(std::deque<T>& queue, T fallback) {
  if (queue.empty()) return fallback;
  T value = queue.front();
  queue.pop_front();
  return value;
}
}  // namespace

QString ScriptedDialogs::ChooseSaveFile(QWidget*, const QString& caption,
                                        const QString& suggested) {
  // ChooseSaveFile and ChooseFile share the Files queue, so answers must be queued in the order
  // the two are called.
  Requests.push_back({"ChooseSaveFile", caption, suggested, {}});
  return Pop(Files, QString());
}

QString ScriptedDialogs::ChooseFile(QWidget*, const QString& caption, const QString& filter) {
  Requests.push_back({"ChooseFile", caption, filter, {}});
  return Pop(Files, QString());
}

QStringList ScriptedDialogs::ChooseFiles(QWidget*, const QString& caption, const QString& filter) {
  Requests.push_back({"ChooseFiles", caption, filter, {}});
  return Pop(FileLists, QStringList());
}

QString ScriptedDialogs::ChooseFolder(QWidget*, const QString& caption, const QString& start) {
  Requests.push_back({"ChooseFolder", caption, start, {}});
  return Pop(Folders, QString());
}

void ScriptedDialogs::Inform(QWidget*, const QString& caption, const QString& text,
                             ui::MessageIcon) {
  Requests.push_back({"Inform", caption, text, {}});
}

void ScriptedDialogs::InformWithDetail(QWidget*, const QString& caption, const QString& text,
                                       const QString& detail, ui::MessageIcon) {
  Requests.push_back({"Inform", caption, text, detail});
}

bool ScriptedDialogs::Confirm(QWidget*, const QString& caption, const QString& text) {
  Requests.push_back({"Confirm", caption, text, {}});
  // std::exchange clears the hook before it runs. The hook therefore runs once and may set a new
  // one, and it always runs before the answer is popped.
  if (WhileConfirming) std::exchange(WhileConfirming, nullptr)();
  return Pop(Confirms, true);
}

void ScriptedDialogs::CloseQuestion() { Requests.push_back({"CloseQuestion", {}, {}, {}}); }

bool ScriptedDialogs::Countdown(QWidget*, const QString& caption, const QString& text, int) {
  Requests.push_back({"Countdown", caption, text, {}});
  return Pop(Countdowns, true);
}

// The request records the dialog's title and objectName. The handler is taken off the queue before
// it runs, so a handler can queue more handlers for nested modals.
int ScriptedDialogs::ShowModal(QDialog* dialog) {
  Requests.push_back({"ShowModal", dialog->windowTitle(), dialog->objectName(), {}});
  if (Modals.empty()) return QDialog::Rejected;
  auto handler = std::move(Modals.front());
  Modals.pop_front();
  return handler(dialog);
}

// Inform and InformWithDetail are both recorded as kind "Inform", so Texts("Inform") lists both.
QStringList ScriptedDialogs::Texts(const QString& kind) const {
  QStringList out;
  for (const auto& r : Requests)
    if (r.Kind == kind) out << r.Text;
  return out;
}
