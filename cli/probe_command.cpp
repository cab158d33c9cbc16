#include "commands.h"

void AddProbeCommand(CLI::App&) {}
