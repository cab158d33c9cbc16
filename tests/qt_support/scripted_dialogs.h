#pragma once
// A DialogService for window tests: records every request and answers from queues the test
// fills. ShowModal runs the next scripted handler on the dialog (which may click its buttons)
// and returns the dialog's result; with no handler left it returns QDialog::Rejected.
#include <QDialog>
#include <QStringList>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "ui/dialog_service.h"

struct DialogRequest {
  QString Kind;  // "ChooseFile", "ChooseFiles", "ChooseFolder", "Inform", "Confirm", "Countdown",
                 // "ShowModal"
  QString Caption;
  QString Text;    // message text, filter, start folder, or the dialog's objectName
  QString Detail;  // a message's detail (its tool tip)
};

class ScriptedDialogs : public ui::DialogService {
 public:
  std::vector<DialogRequest> Requests;
  std::deque<QString> Files;          // answers of ChooseFile
  std::deque<QStringList> FileLists;  // answers of ChooseFiles
  std::deque<QString> Folders;        // answers of ChooseFolder
  std::deque<bool> Confirms;          // answers of Confirm (default true when empty)
  // Runs while a confirmation is open (the window goes on meanwhile), before its answer.
  std::function<void()> WhileConfirming;
  std::deque<bool> Countdowns;  // answers of Countdown (default true when empty)
  // Handlers for ShowModal in order; each returns the result code to report.
  std::deque<std::function<int(QDialog*)>> Modals;

  QString ChooseFile(QWidget*, const QString& caption, const QString& filter) override;
  QStringList ChooseFiles(QWidget*, const QString& caption, const QString& filter) override;
  QString ChooseFolder(QWidget*, const QString& caption, const QString& start) override;
  // Answers from Files, like ChooseFile.
  QString ChooseSaveFile(QWidget*, const QString& caption, const QString& suggested) override;
  void Inform(QWidget*, const QString& caption, const QString& text, ui::MessageIcon icon) override;
  void InformWithDetail(QWidget*, const QString& caption, const QString& text,
                        const QString& detail, ui::MessageIcon icon) override;
  bool Confirm(QWidget*, const QString& caption, const QString& text) override;
  void CloseQuestion() override;
  bool Countdown(QWidget*, const QString& caption, const QString& text, int seconds) override;
  int ShowModal(QDialog* dialog) override;

  // The texts of every request of one kind, in order.
  QStringList Texts(const QString& kind) const;
};
