// voderave-cli: the command-line converter on the same engine and catalogue as the windows.
#include <cstdio>
#include <exception>

#include "commands.h"

int CommandExitCode = 0;

int main(int argc, char** argv) {
  CLI::App app{"青梭VODerave command-line converter"};
  app.require_subcommand(1);
  AddProbeCommand(app);
  AddFormatsCommands(app);
  AddRunCommand(app);
  AddConvertCommand(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int rc = app.exit(e);
    return rc == 0 ? 0 : 2;
  } catch (const std::exception& e) {
    // A command that fails outside its own error handling ends with a message, not an abort.
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
  return CommandExitCode;
}
