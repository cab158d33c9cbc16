#pragma once
// Whether the windows can open: called by main() before the QApplication exists, so a machine
// without a display gets one clear line instead of the toolkit's abort.
#include <string>

namespace app {

// Empty when a display (or a display-less Qt platform chosen by QT_QPA_PLATFORM) is available;
// otherwise why not, in one line.
std::string NoDisplayReason();

}  // namespace app
