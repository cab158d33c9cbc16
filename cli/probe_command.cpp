// voderave-cli probe FILE: prints the media probe's report of one file.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "commands.h"
#include "component/av_probe.h"
#include "media/loader.h"
#include "platform/files.h"

namespace {

// Loads the libraries from the LibAV folder beside the program, opens the file and prints its
// report. Each failure prints the bare message and returns 1.
int RunProbe(const std::string& fileName) {
  TFFmpegLoader& loader = TFFmpegLoader::Instance();
  loader.SetLibraryPath(platform::ExeDirW() + "LibAV");
  if (!loader.LoadLibs(ConversionLibraries)) {
    std::fprintf(stderr, "%s\n", loader.GetLastErrMsg().c_str());
    return 1;
  }
  TAVProbe probe;
  // Open can both throw and return false; both end with exit code 1.
  try {
    if (!probe.Open(fileName)) {
      std::fprintf(stderr, "%s\n", probe.LastErrMsg().c_str());
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  // The report's lines end with CR LF; a terminal wants LF.
  std::string report = probe.ReportText();
  std::string text;
  text.reserve(report.size());
  for (char c : report)
    if (c != '\r') text += c;
  std::fputs(text.c_str(), stdout);
  return 0;
}

}  // namespace

void AddProbeCommand(CLI::App& app) {
  CLI::App* command =
      app.add_subcommand("probe", "Describe a media file: container, streams, metadata");
  // Shared so the string that the parser fills stays alive for the callback.
  auto fileName = std::make_shared<std::string>();
  command->add_option("FILE", *fileName, "The media file")->required();
  command->callback([fileName] { CommandExitCode = RunProbe(*fileName); });
}
