#pragma once
// What lives as long as the program and is not a widget: the conversion component, the log
// router, and the state kept in the settings file (the output folder; the snapshot folder and
// type). Program makes one before the first window; windows receive it and read the program's
// state here, never from one another's fields.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TFFLogger;
class TZIvavuZOV;

namespace app {

class Session : public QObject {
  Q_OBJECT
 public:
  Session();
  ~Session() override;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  TZIvavuZOV& Component() { return *component_; }
  TFFLogger& Logger() { return *logger_; }

  // The start-up steps: the output folder and the snapshot type from the settings file, with
  // their fallbacks written back. False with *error when no output folder can be made (the
  // folder is then empty and the other steps still ran).
  bool Load(QString* error);

  // The folder outputs are written to ("~/Video_Directory" unless chosen otherwise).
  const QString& OutputFolder() const { return outputFolder_; }
  // A folder chosen by the user: used at once, and kept in the settings file when it exists.
  void SetOutputFolder(const QString& folder);
  // Writes the output folder to the settings file when it names an existing folder.
  void SaveOutputFolder();

  // Runs before the close steps below (closing the main window or ending the program): the
  // preview stops its player, the list is kept. Handlers run in the order they were added.
  void AddCloseStep(std::function<void()> step);
  // Asked before the main window closes; one that answers false keeps it open (a conversion
  // the user chose to go on with).
  void AddCloseCheck(std::function<bool()> check);
  bool MayClose() const;
  // The close steps, the component's handlers detached, Stop(true), the log router's handler
  // detached. Runs once.
  void Shutdown();
  bool IsShutDown() const { return shutDown_; }

 signals:
  void outputFolderChanged(const QString& folder);
  // A line of the media libraries' log ("#thread.level: text"), on the main thread.
  void logLine(const QString& line);

 private:
  bool LoadOutputFolder(QString* error);
  void UseOutputFolder(const QString& folder);

  std::unique_ptr<TFFLogger> logger_;
  std::unique_ptr<TZIvavuZOV> component_;
  QString outputFolder_;
  std::vector<std::function<void()>> closeSteps_;
  std::vector<std::function<bool()>> closeChecks_;
  bool shutDown_ = false;
};

}  // namespace app
