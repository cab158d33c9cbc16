#pragma once
// The process's audio library: started once, shared by the player and the snapshot sound, each
// opening devices of its own.
#include <string>

namespace player {

// Starts the audio library once per process; driverName empty lets the library choose.
// A later call with another driver name while no device is open restarts it with that driver.
// False with the library's text in error.
bool StartAudio(const std::string& driverName, std::string* error = nullptr);

// Plays a WAV file on a device of its own and returns at once; the device is closed when the
// sound has played. False (reason in error) when the file cannot be read or no device opens.
bool PlayWaveFile(const std::string& fileName, std::string* error = nullptr);

}  // namespace player
