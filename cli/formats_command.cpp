#include "commands.h"

void AddFormatsCommands(CLI::App&) {}
