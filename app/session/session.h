#pragma once
// What lives as long as the program and is not a widget: the conversion component, the log
// router, and the state kept in the settings file (the output folder, the skin, the snapshot
// folder and type, the run choices of "设置", the open dialogs' folder, the main window's place).
// Program makes one before the first window; windows receive it, show its state and hand changes to
// it, never to one another's fields.
#include <QByteArray>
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

  // The start-up steps: the output folder, the snapshot type, the skin, the run choices, the
  // open dialogs' folder and the window's place from the settings file, the output folder's and the
  // snapshot type's fallbacks written back. False with *error when no output folder can be made
  // (the folder is then empty and the other steps still ran).
  bool Load(QString* error);

  // The folder outputs are written to ("~/Video_Directory" unless chosen otherwise).
  const QString& OutputFolder() const { return outputFolder_; }
  // A folder chosen by the user: used at once, and kept in the settings file when it exists.
  void SetOutputFolder(const QString& folder);
  // Writes the output folder to the settings file when it names an existing folder.
  void SaveOutputFolder();

  // The skin code ("skin1" … "skin18", key "SetSkin" of section "skin"); empty when none is
  // stored. Any stored text is kept as it is: an unknown code gives the default look.
  const QString& Skin() const { return skin_; }
  // A skin chosen by the user: stored at once, then skinChanged.
  void SetSkin(const QString& code);

  // The snapshot picture type, one of kSnapshotTypes (section "SnapShot", key "Picture"); a
  // stored value that is none of them was replaced by the first at Load.
  const QString& SnapshotType() const { return snapshotType_; }
  // Another type of kSnapshotTypes: used and stored at once (anything else is ignored).
  void SetSnapshotType(const QString& type);
  // The folder snapshots go to, made when missing: the chosen one (key "Dir"), else
  // ~/Video_Directory/快照, which is then stored. Empty with *error when it cannot be made.
  QString SnapshotFolder(QString* error = nullptr);
  // A folder chosen by the user: used and stored when it exists (anything else is ignored).
  void SetSnapshotFolder(const QString& folder);

  // The run choices of "设置" (section "RunChoices"): files converted at the same time (1 … 10,
  // key "Files") and the CPU-use item (0 "闲置时进行" … 3 "正常转换", key "CpuUse"). Stored
  // values out of range keep the defaults, one file and "正常转换".
  int SimultaneousFiles() const { return simultaneousFiles_; }
  int CpuUse() const { return cpuUse_; }
  // Choices confirmed by the user: used by the next start and stored at once (values out of range
  // are ignored).
  void SetRunChoices(int simultaneousFiles, int cpuUse);

  // The folder the open dialogs start in (section "OpenDialog", key "Folder"); a new one is
  // stored at once.
  const QString& OpenFolder() const { return openFolder_; }
  void SetOpenFolder(const QString& folder);
  // The main window's place and size as Qt saves them (section "Window", key "Geometry",
  // base64); empty when none is stored.
  const QByteArray& WindowGeometry() const { return windowGeometry_; }
  void SetWindowGeometry(const QByteArray& geometry);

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
  void skinChanged(const QString& code);
  // A line of the media libraries' log ("#thread.level: text"), on the main thread.
  void logLine(const QString& line);

 private:
  bool LoadOutputFolder(QString* error);
  void UseOutputFolder(const QString& folder);
  void LoadSnapshotSettings();
  void LoadRunChoices();

  std::unique_ptr<TFFLogger> logger_;
  std::unique_ptr<TZIvavuZOV> component_;
  QString outputFolder_;
  QString skin_;
  QString snapshotFolder_;  // as stored; empty for the default folder
  QString snapshotType_;
  int simultaneousFiles_ = 1;
  int cpuUse_ = 3;
  QString openFolder_;
  QByteArray windowGeometry_;
  std::vector<std::function<void()>> closeSteps_;
  std::vector<std::function<bool()>> closeChecks_;
  bool shutDown_ = false;
};

}  // namespace app
