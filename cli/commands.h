#pragma once
// Each subcommand of voderave-cli registers itself on the application and returns the exit code
// through the callback it installs.
#include <CLI/CLI.hpp>

// Set by a subcommand's callback; main returns it.
extern int CommandExitCode;

void AddProbeCommand(CLI::App& app);
void AddFormatsCommands(CLI::App& app);
void AddRunCommand(CLI::App& app);
void AddConvertCommand(CLI::App& app);
void AddWatchCommand(CLI::App& app);

// A message with the libraries' "Error number -N occurred" replaced by the system's own text for
// that error ("Permission denied", "Is a directory").
std::string SystemText(const std::string& message);
