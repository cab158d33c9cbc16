/*
 * Supplies the program's standard dialogs: file and folder pickers, message boxes, yes/no and
 * OK/cancel questions, a cancellable countdown and a plain modal runner. DialogService keeps
 * OpenFolder, the folder of the last file picked for opening, and reports each change of it
 * through OpenFolderChosen. The open-file pickers on WidgetDialogService start in that folder and
 * update it, while the save-file and folder pickers take their start from the caller and leave it
 * alone. Each question box is stored in question_ while it runs, so CloseQuestion can dismiss it
 * from elsewhere.
 */
#include "ui/dialog_service.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>

namespace ui {

// An empty name means the picker was cancelled, so the remembered folder stays as it was.
void DialogService::RememberOpenFolder(const QString& chosenFile) {
  if (chosenFile.isEmpty()) return;
  RememberFolder(QFileInfo(chosenFile).absolutePath());
}

// The callback fires only on a real change; picking a second file from the same folder changes
// nothing and notifies nobody.
void DialogService::RememberFolder(const QString& folder) {
  if (folder.isEmpty() || folder == OpenFolder) return;
  OpenFolder = folder;
  if (OpenFolderChosen) OpenFolderChosen(folder);
}

namespace {

// An empty result lets the file dialog pick its own starting place when the remembered folder is
// unset or no longer exists.
QString StartFolder(const QString& folder) {
  return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

}  // namespace

QString WidgetDialogService::ChooseFile(QWidget* parent, const QString& caption,
                                        const QString& filter) {
  // The first filter becomes the selected one; "Videos (*.mp4);;All (*)" gives "Videos (*.mp4)".
  QString first = filter.section(QStringLiteral(";;"), 0, 0);
  const QString file =
      QFileDialog::getOpenFileName(parent, caption, StartFolder(OpenFolder), filter, &first);
  RememberOpenFolder(file);
  return file;
}

QString WidgetDialogService::ChooseSaveFile(QWidget* parent, const QString& caption,
                                            const QString& suggested) {
  // The suggested name is passed as the dialog's directory argument and OpenFolder is not used or
  // updated.
  return QFileDialog::getSaveFileName(parent, caption, suggested);
}

QStringList WidgetDialogService::ChooseFiles(QWidget* parent, const QString& caption,
                                             const QString& filter) {
  QString first = filter.section(QStringLiteral(";;"), 0, 0);
  const QStringList files =
      QFileDialog::getOpenFileNames(parent, caption, StartFolder(OpenFolder), filter, &first);
  // Only the first file's folder is remembered, because all the names come from a single dialog
  // and so share one folder.
  if (!files.isEmpty()) RememberOpenFolder(files.first());
  return files;
}

// Unlike ChooseFiles, the chosen folder is not remembered here.
QString WidgetDialogService::ChooseFolder(QWidget* parent, const QString& caption,
                                          const QString& start) {
  return QFileDialog::getExistingDirectory(parent, caption, start);
}

void WidgetDialogService::Inform(QWidget* parent, const QString& caption, const QString& text,
                                 MessageIcon icon) {
  InformWithDetail(parent, caption, text, QString(), icon);
}

void WidgetDialogService::InformWithDetail(QWidget* parent, const QString& caption,
                                           const QString& text, const QString& detail,
                                           MessageIcon icon) {
  QMessageBox box(parent);
  box.setWindowTitle(caption);
  box.setText(text);
  // The detail text shows only as the box's tooltip; an empty detail leaves no tooltip.
  box.setToolTip(detail);
  switch (icon) {
    case MessageIcon::Information:
      box.setIcon(QMessageBox::Information);
      break;
    case MessageIcon::Warning:
      box.setIcon(QMessageBox::Warning);
      break;
    case MessageIcon::Error:
      box.setIcon(QMessageBox::Critical);
      break;
    case MessageIcon::Question:
      box.setIcon(QMessageBox::Question);
      break;
  }
  box.exec();
}

bool WidgetDialogService::Confirm(QWidget* parent, const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
  // No is the default, so pressing Enter declines.
  box.setDefaultButton(QMessageBox::No);
  // CloseQuestion uses this pointer to reject the running box, which makes Confirm return false.
  question_ = &box;
  return box.exec() == QMessageBox::Yes;
}

// Rejecting counts as neither Yes nor OK, so the waiting Confirm or ConfirmOkCancel returns false.
void WidgetDialogService::CloseQuestion() {
  if (question_) question_->reject();
}

bool WidgetDialogService::Countdown(QWidget* parent, const QString& caption, const QString& text,
                                    int seconds) {
  QProgressDialog dialog(parent);
  dialog.setWindowTitle(caption);
  dialog.setCancelButtonText(QStringLiteral("取消"));
  // The bar counts elapsed seconds, so it fills as the count falls to zero.
  dialog.setRange(0, seconds);
  dialog.setMinimumDuration(0);
  // Without these two the dialog would hide or reset itself when the bar reached its maximum,
  // before the timer callback accepts it.
  dialog.setAutoClose(false);
  dialog.setAutoReset(false);
  // text must carry a %1 marker for the count; with seconds 5 the label reads 5, then 4, 3, 2, 1,
  // 0 once a second while the bar shows 1 to 5.
  int left = seconds;
  dialog.setLabelText(text.arg(left));
  QTimer tick;
  // The lambda captures locals by reference; that holds because the timer and dialog both die when
  // this function returns.
  QObject::connect(&tick, &QTimer::timeout, &dialog, [&] {
    --left;
    dialog.setLabelText(text.arg(left));
    dialog.setValue(seconds - left);
    if (left <= 0) dialog.accept();
  });
  tick.start(1000);
  // True only when the count reached zero; the cancel button, Escape or closing the window reject
  // and give false.
  return dialog.exec() == QDialog::Accepted && left <= 0;
}

bool WidgetDialogService::ConfirmOkCancel(QWidget* parent, const QString& caption,
                                          const QString& text) {
  QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Ok | QMessageBox::Cancel,
                  parent);
  box.setDefaultButton(QMessageBox::Ok);
  box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
  box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
  question_ = &box;
  return box.exec() == QMessageBox::Ok;
}

// Tries the XDG_DESKTOP_DIR variable first, then Qt's desktop location, accepting the first
// absolute path that is an existing folder; if neither qualifies the home folder is used.
QString DesktopFolder() {
  for (const QString& folder : {qEnvironmentVariable("XDG_DESKTOP_DIR"),
                                QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)})
    if (!folder.isEmpty() && QDir::isAbsolutePath(folder) && QFileInfo(folder).isDir())
      return QDir::cleanPath(folder);
  return QDir::homePath();
}

// Returns exec's code, such as QDialog::Accepted or Rejected, unchanged.
int WidgetDialogService::ShowModal(QDialog* dialog) { return dialog->exec(); }

}  // namespace ui
