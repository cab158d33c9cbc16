#pragma once
// The program's seven windows, created at start in their fixed order (main window first) and
// kept for the whole run. main.cpp makes one; window tests make one with a scripted dialog
// service.
#include <QString>
#include <QStringList>
#include <memory>

namespace ui {
class DialogService;
}

namespace app {

class TForm1;
class TForm4;
class TForm5;
class TForm6;
class TForm7;
class TForm8;
class TForm9;
class PreviewPane;
class ListRunWiring;
class Session;

// The interface font: a CJK font when one is installed, so the Chinese texts render the same
// everywhere. Called once after the QApplication exists.
void UseInterfaceFont();
// Qt's own texts (the buttons of message boxes, the file and folder dialogs) in Chinese like the
// program's, from Qt's translations; false when they are not installed (the texts stay English).
// Called once after the QApplication exists; the translator lives as long as the application.
bool UseChineseQtTexts();

class Program {
 public:
  explicit Program(ui::DialogService& dialogs);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  Session& TheSession() { return *session_; }
  TForm1& Main() { return *main_; }
  TForm4& About() { return *about_; }
  TForm5& Lock() { return *lock_; }
  TForm6& Update() { return *update_; }
  TForm7& Catalogue() { return *catalogue_; }
  TForm8& Sheet() { return *sheet_; }
  TForm9& Info() { return *info_; }
  ui::DialogService& Dialogs() { return dialogs_; }
  PreviewPane& Preview() { return *preview_; }
  // The conversion list and its run control on the main window (owned by the main window).
  ListRunWiring& ListRun() { return *listRun_; }

  // "信息" and a double click on a row: probes the source with the component's probe and shows
  // the information window. Does nothing for an empty or vanished file.
  void ShowMediaInfo(const QString& source);
  // Files given on a command line (this start's or a later one's): the window comes to the front
  // and adds them through the catalogue, as several files.
  void TakeFiles(const QStringList& files);

 private:
  void ConnectPreviewAndInfo();

  ui::DialogService& dialogs_;
  // Made first and destroyed last: every window and controller may use it.
  std::unique_ptr<Session> session_;
  std::unique_ptr<TForm1> main_;
  std::unique_ptr<TForm4> about_;
  std::unique_ptr<TForm5> lock_;
  std::unique_ptr<TForm6> update_;
  std::unique_ptr<TForm7> catalogue_;
  std::unique_ptr<TForm8> sheet_;
  std::unique_ptr<TForm9> info_;
  std::unique_ptr<PreviewPane> preview_;
  ListRunWiring* listRun_ = nullptr;
};

}  // namespace app
