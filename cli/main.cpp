// voderave-cli: the command-line converter on the same engine and catalogue as the windows.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "commands.h"

int CommandExitCode = 0;

std::string SystemText(const std::string& message) {
  static const std::string head = "Error number -";
  const auto at = message.find(head);
  if (at == std::string::npos) return message;
  size_t end = at + head.size();
  int code = 0;
  while (end < message.size() && std::isdigit(static_cast<unsigned char>(message[end])))
    code = code * 10 + (message[end++] - '0');
  static const std::string tail = " occurred";
  if (code <= 0 || code > 4095 || message.compare(end, tail.size(), tail) != 0) return message;
  return message.substr(0, at) + std::strerror(code) + message.substr(end + tail.size());
}

int main(int argc, char** argv) {
  CLI::App app{"青梭VODerave command-line converter"};
  app.require_subcommand(1);
  AddProbeCommand(app);
  AddFormatsCommands(app);
  AddRunCommand(app);
  AddConvertCommand(app);
  AddWatchCommand(app);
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
