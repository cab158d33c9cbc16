#pragma once
// The settings file "system.ini", read and written one key per access with the "Error" rule:
// a value that is empty or "Error" is "not set". The file lives beside the executable, or in
// $XDG_CONFIG_HOME/voderave/ (~/.config/voderave/) when the program's folder is not writable or
// the program is installed (its files in ../share/voderave).
// Also finds the files shipped beside the program (skins, help, sounds).
#include <QString>
#include <functional>

namespace app {

// The settings file in use. Tests point it elsewhere with SetSettingsFile.
QString SettingsFile();
void SetSettingsFile(const QString& file);
bool SettingsFileExists();

// The stored value, or an empty string when not set.
QString ReadSetting(const QString& section, const QString& key);
// Stores the value at once; false when the file cannot be written (or is there and cannot be
// read: it is never replaced then). The first failure of a run is handed to the handler below.
bool WriteSetting(const QString& section, const QString& key, const QString& value);

// Empty when the settings file can be read or does not exist yet; else a message naming the
// file and the reason. Its settings then read as not set: the run goes on with the defaults.
QString SettingsProblem();
// Told once per run, with a message naming the file and the reason, when a setting cannot be
// stored; the value stays in use for the run.
void SetSettingsWriteProblemHandler(std::function<void(const QString& message)> handler);

// A file or folder shipped with the program ("skins", "help/index.html", "sounds/cam.wav"):
// beside the executable first, then ../share/voderave/ (the installed layout). Returns the path
// beside the executable when neither exists. Tests may set the folder with SetResourceRoot.
QString ResourcePath(const QString& relative);
void SetResourceRoot(const QString& folder);

}  // namespace app
