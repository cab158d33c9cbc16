// mkfixture [--bench] <folder>: writes the test clips of clip_table.cpp into <folder>.
// A stamp file records the generator version; with a matching stamp, clips that exist are kept,
// otherwise every clip is written anew. Exits 1 with a message on stderr on any failure.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "clip.h"
#include "hostile.h"
#include "media/loader.h"
#include "media/log_router.h"

namespace fs = std::filesystem;

namespace {

// Raise whenever a clip's content or the clip list changes.
constexpr int GeneratorVersion = 3;
constexpr const char* StampName = ".mkfixture-stamp";

// The text compared byte for byte with the stamp file, e.g. "mkfixture 3\n" while GeneratorVersion
// is 3.
std::string StampText() { return "mkfixture " + std::to_string(GeneratorVersion) + "\n"; }

// A missing or unreadable stamp reads as empty text, so it never matches and the caller rewrites
// every clip.
bool StampMatches(const fs::path& folder) {
  std::ifstream in(folder / StampName);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text == StampText();
}

// Exit code 2 for bad arguments keeps them apart from failures, which exit with 1.
int Usage() {
  std::fprintf(stderr, "usage: mkfixture [--bench] <folder>\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool bench = false;
  std::string folderArg;
  // --bench may appear anywhere; exactly one argument not starting with '-' is the folder, and a
  // second folder or any other option ends in the usage message.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--bench")
      bench = true;
    else if (!arg.empty() && arg[0] != '-' && folderArg.empty())
      folderArg = arg;
    else
      return Usage();
  }
  if (folderArg.empty()) return Usage();
  const fs::path folder(folderArg);

  TFFLogger& logger = TFFLogger::Get();
  logger.TriggerEventInMainThread = false;
  logger.SetLogLevel(llError);
  logger.OnLog = [](void*, unsigned, TLogLevel, const std::string& line) {
    std::fprintf(stderr, "mkfixture: library: %s\n", line.c_str());
  };
  TFFmpegLoader& loader = TFFmpegLoader::Instance();
  // Failing here returns before the folder is created or any file is touched.
  if (!loader.LoadLibs(ConversionLibraries)) {
    std::fprintf(stderr, "mkfixture: cannot load the media libraries: %s\n",
                 loader.GetLastErrMsg().c_str());
    return 1;
  }

  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "mkfixture: cannot create %s: %s\n", folder.c_str(),
                 error.message().c_str());
    return 1;
  }
  const bool keepExisting = StampMatches(folder);
  // The stamp is removed first, so a run that stops partway leaves no stamp vouching for the old
  // clips; each removal's error is ignored.
  if (!keepExisting) {
    fs::remove(folder / StampName, error);
    for (const mkfixture::TClipSpec& clip : mkfixture::ClipTable())
      fs::remove(folder / clip.Name, error);
    fs::remove_all(folder / "hostile", error);  // made from the clips: made anew with them
  }

  const auto start = std::chrono::steady_clock::now();
  int written = 0;
  for (const mkfixture::TClipSpec& clip : mkfixture::ClipTable()) {
    // Bench clips are skipped unless --bench was given; clips already present are kept.
    if (clip.Bench && !bench) continue;
    const fs::path path = folder / clip.Name;
    if (fs::exists(path)) continue;
    // The clip is written under a .part name and renamed only when complete, so an interrupted
    // write never leaves a file that the exists check would keep.
    const fs::path part = path.string() + ".part";
    const auto clipStart = std::chrono::steady_clock::now();
    try {
      mkfixture::WriteClip(clip, part.string());
      fs::rename(part, path);
    } catch (const std::exception& e) {
      // Returning here also skips writing the stamp, so the next run starts over.
      fs::remove(part, error);
      std::fprintf(stderr, "mkfixture: %s: %s\n", clip.Name, e.what());
      return 1;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - clipStart;
    std::printf("mkfixture: wrote %s (%.2f s)\n", clip.Name, took.count());
    ++written;
  }
  try {
    written += mkfixture::WriteHostileFiles(folder);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mkfixture: hostile files: %s\n", e.what());
    return 1;
  }
  // Reached only when every clip and hostile file succeeded; a failed stamp write goes unchecked.
  std::ofstream(folder / StampName) << StampText();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  // The count includes the hostile files as well as the clips.
  std::printf("mkfixture: %d clip(s) written, %s up to date (%.2f s)\n", written, folder.c_str(),
              took.count());
  return 0;
}
