#pragma once
// Switching the computer off at the end of a list. The program asks logind over D-Bus; tests
// put a recording stand-in in its place.
#include <QString>

namespace app {

class PowerOff {
 public:
  virtual ~PowerOff() = default;
  // Asks for the power-off; false with the reason when it is refused or cannot be asked.
  virtual bool Request(QString* error) = 0;
};

// org.freedesktop.login1.Manager.PowerOff on the system bus, interactive (polkit may ask), never
// forced: programs that block the shutdown keep their say and their unsaved work.
class LogindPowerOff : public PowerOff {
 public:
  bool Request(QString* error) override;
};

}  // namespace app
