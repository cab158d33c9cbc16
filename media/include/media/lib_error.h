#pragma once
// Texts for the libraries' error codes, as shown to the user when a file cannot be opened or
// written. Shared by the probe, the engine's input and output opening and the player.
#include <string>

// The text for one library error code; "Error number %d occurred" for codes without a text.
std::string LibErrorText(int code);
// fileName + ": " + LibErrorText(code).
std::string FormatLibError(const std::string& fileName, int code);
// A fault of the machine rather than of the file (a full disk or quota, too many open files, no
// memory left): the file may be fine, and a message must not blame it.
bool IsMachineFault(int code);
