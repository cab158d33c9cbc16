#pragma once
// Every modal question the windows ask goes through one DialogService: message boxes, file and
// folder choosers, confirmations, the power-off countdown and the modal showing of our own
// windows. The program uses WidgetDialogService; tests pass a scripted fake that records each
// request and answers from a queue, so no test ever blocks in a nested event loop.
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

class QDialog;
class QWidget;

namespace ui {

enum class MessageIcon { Information, Warning, Error, Question };

class DialogService {
 public:
  virtual ~DialogService() = default;

  // One existing file; empty when cancelled. filter uses Qt's "Name (*.a *.b);;…" form; the
  // dialog opens with its first entry selected.
  virtual QString ChooseFile(QWidget* parent, const QString& caption, const QString& filter) = 0;
  // Several existing files; empty when cancelled.
  virtual QStringList ChooseFiles(QWidget* parent, const QString& caption,
                                  const QString& filter) = 0;
  // A file to write, starting at suggested; empty when cancelled.
  virtual QString ChooseSaveFile(QWidget* parent, const QString& caption,
                                 const QString& suggested) = 0;
  // An existing folder; empty when cancelled.
  virtual QString ChooseFolder(QWidget* parent, const QString& caption, const QString& start) = 0;
  // A message with one OK button.
  virtual void Inform(QWidget* parent, const QString& caption, const QString& text,
                      MessageIcon icon = MessageIcon::Information) = 0;
  // The same with the detail behind the message (a library's reason) as the box's tool tip.
  virtual void InformWithDetail(QWidget* parent, const QString& caption, const QString& text,
                                const QString& /*detail*/,
                                MessageIcon icon = MessageIcon::Information) {
    Inform(parent, caption, text, icon);
  }
  // A yes/no question; true for yes.
  virtual bool Confirm(QWidget* parent, const QString& caption, const QString& text) = 0;
  // A notice to agree to: OK (the default) and Cancel with an information icon; true for OK.
  virtual bool ConfirmOkCancel(QWidget* parent, const QString& caption, const QString& text) {
    return Confirm(parent, caption, text);
  }
  // Closes the confirmation open now, as if it was cancelled (the question no longer applies);
  // nothing when none is open.
  virtual void CloseQuestion() {}
  // A countdown of `seconds` with a cancel button; true when it ran out, false when cancelled.
  virtual bool Countdown(QWidget* parent, const QString& caption, const QString& text,
                         int seconds) = 0;
  // Shows one of our own windows modally and returns its result code (QDialog::exec's value).
  virtual int ShowModal(QDialog* dialog) = 0;

  // The folder the open dialogs start in, updated to the folder of each choice; the program keeps
  // it across runs through OpenFolderChosen.
  QString OpenFolder;
  std::function<void(const QString& folder)> OpenFolderChosen;
  // Makes folder the open dialogs' next start (a folder chosen to add whole).
  void RememberFolder(const QString& folder);

 protected:
  void RememberOpenFolder(const QString& chosenFile);
};

// Where folder choosers start: the desktop folder (XDG_DESKTOP_DIR, the user's configured desktop),
// else the home folder.
QString DesktopFolder();

// The real thing: QMessageBox, QFileDialog, QDialog::exec.
class WidgetDialogService : public DialogService {
 public:
  QString ChooseFile(QWidget* parent, const QString& caption, const QString& filter) override;
  QStringList ChooseFiles(QWidget* parent, const QString& caption, const QString& filter) override;
  QString ChooseFolder(QWidget* parent, const QString& caption, const QString& start) override;
  QString ChooseSaveFile(QWidget* parent, const QString& caption,
                         const QString& suggested) override;
  void Inform(QWidget* parent, const QString& caption, const QString& text,
              MessageIcon icon) override;
  void InformWithDetail(QWidget* parent, const QString& caption, const QString& text,
                        const QString& detail, MessageIcon icon) override;
  bool Confirm(QWidget* parent, const QString& caption, const QString& text) override;
  bool ConfirmOkCancel(QWidget* parent, const QString& caption, const QString& text) override;
  void CloseQuestion() override;
  bool Countdown(QWidget* parent, const QString& caption, const QString& text,
                 int seconds) override;
  int ShowModal(QDialog* dialog) override;

 private:
  // The confirmation open now (CloseQuestion closes it).
  QPointer<QMessageBox> question_;
};

}  // namespace ui
