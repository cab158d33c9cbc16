/*
 * Tests TFFmpegLoader, the one shared loader that opens library sets from a configured folder or
 * the default search, binds their entry points into the ff:: pointers and keeps a text of the last
 * failure. The fixture unloads the player's set and clears the path before and after each test, so
 * a test sees only what it loads itself. Folders are built from links to the system's copies,
 * broken links, junk files or a stub library to drive each failure text.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "media/ff.h"
#include "media/loader.h"
#include "platform/files.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// A LibAV folder of links to the system's copies of the conversion set (and optionally a few
// replacements).
void LinkSystemLibraries(const TempDir& dir, TLibraryKind skip, bool skipOne) {
  // The links take the same file names the loader will look for, since both come from the shared
  // instance.
  TFFmpegLoader& loader = TFFmpegLoader::Instance();
  for (TLibraryKind kind : {TLibraryKind::LibAVCodec, TLibraryKind::LibAVFilter,
                            TLibraryKind::LibAVFormat, TLibraryKind::LibAVUtil,
                            TLibraryKind::LibSwScale, TLibraryKind::LibSwResample}) {
    // With skipOne set, the folder is one library short, which the failing-set test relies on.
    if (skipOne && kind == skip) continue;
    const std::string name = loader.GetLibraryFileName(kind);
    // The link's target is not checked here, so a missing system copy shows up only when the set
    // is loaded.
    fs::create_symlink("/usr/lib/x86_64-linux-gnu/" + name, dir.File(name));
  }
}

// The loading tests start with nothing loaded whatever ran before them in this program, and
// leave nothing loaded from their folders (later tests load from the default search again).
class Loader : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    TFFmpegLoader& loader = TFFmpegLoader::Instance();
    // The player's set is the widest one these tests load, so unloading it undoes what any earlier
    // test bound.
    loader.UnloadLibs(PlayerLibraries);
    // An empty path puts the loader back on the default search.
    loader.SetLibraryPath("");
  }
};

}  // namespace

// File names carry the major version from the headers the tests were compiled against. LibMSVCRT
// maps to the C library here, and LibAVDevice belongs to neither set.
TEST_F(Loader, FileNamesFollowTheHeadersMajorVersions) {
  TFFmpegLoader& loader = TFFmpegLoader::Instance();
  EXPECT_EQ(loader.GetLibraryFileName(TLibraryKind::LibAVCodec),
            "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR));
  EXPECT_EQ(loader.GetLibraryFileName(TLibraryKind::LibAVUtil),
            "libavutil.so." + std::to_string(LIBAVUTIL_VERSION_MAJOR));
  EXPECT_EQ(loader.GetLibraryFileName(TLibraryKind::LibMSVCRT), "libc.so.6");
  EXPECT_FALSE(PlayerLibraries.Contains(TLibraryKind::LibAVDevice));
  EXPECT_FALSE(ConversionLibraries.Contains(TLibraryKind::LibAVDevice));
}

TEST_F(Loader, LoadsTheConversionSetFromTheLibraryFolderOnce) {
  TempDir dir;
  LinkSystemLibraries(dir, TLibraryKind::LibAVCodec, false);
  const std::string cwd = platform::GetCurrentDirW();
  const std::string path = platform::GetEnvW("PATH");
  TFFmpegLoader& loader = TFFmpegLoader::Instance();
  loader.SetLibraryPath(dir.Path());
  ASSERT_TRUE(loader.LoadLibs(ConversionLibraries)) << loader.GetLastErrMsg();
  EXPECT_TRUE(loader.AreLoaded(ConversionLibraries));
  EXPECT_FALSE(loader.IsLoaded(TLibraryKind::LibAVDevice));
  // Loading must leave the working directory and PATH as they were.
  EXPECT_EQ(platform::GetCurrentDirW(), cwd);
  EXPECT_EQ(platform::GetEnvW("PATH"), path);
  ASSERT_NE(ff::avcodec_version, nullptr);
  // avcodec_version packs the major version above bit 16, so the shift leaves only the major
  // number.
  EXPECT_EQ(ff::avcodec_version() >> 16, unsigned(LIBAVCODEC_VERSION_MAJOR));

  void* handle = loader.Handle(TLibraryKind::LibAVFormat);
  // Loading a set that is already loaded succeeds without reopening it: the handle stays the same.
  ASSERT_TRUE(loader.LoadLibs(ConversionLibraries));
  EXPECT_EQ(loader.Handle(TLibraryKind::LibAVFormat), handle);

  // The player's set adds the filter library and SDL.
  ASSERT_TRUE(loader.LoadLibs(PlayerLibraries)) << loader.GetLastErrMsg();
  // The wider player set keeps the libraries that were already bound and adds its own.
  EXPECT_EQ(loader.Handle(TLibraryKind::LibAVFormat), handle);
  EXPECT_TRUE(loader.IsLoaded(TLibraryKind::LibSDL));
}

// With libavformat absent, the error names the folder's libavformat file, and every library of the
// set, including those opened before the failure, ends up unloaded with its pointers back to null.
TEST_F(Loader, AFolderMissingOneLibraryUnloadsTheWholeSet) {
  TempDir dir;
  LinkSystemLibraries(dir, TLibraryKind::LibAVFormat, true);
  TFFmpegLoader& loader = TFFmpegLoader::Instance();
  loader.SetLibraryPath(dir.Path());
  EXPECT_FALSE(loader.LoadLibs(ConversionLibraries));
  const std::string error = loader.GetLastErrMsg();
  // rfind(prefix, 0) == 0 is a starts-with test.
  EXPECT_EQ(error.rfind("Load library " + dir.Path() + "/libavformat.so.", 0), 0u) << error;
  EXPECT_FALSE(loader.IsLoaded(TLibraryKind::LibAVCodec));
  EXPECT_FALSE(loader.IsLoaded(TLibraryKind::LibAVFilter));
  EXPECT_EQ(loader.Handle(TLibraryKind::LibAVCodec), nullptr);
  EXPECT_EQ(ff::avcodec_open2, nullptr);
}

// The preview's set failing (here its filter library missing from the folder) unloads only what
// that call loaded: the conversion libraries loaded before stay bound for the jobs using them.
TEST_F(Loader, ASetThatFailsKeepsWhatWasLoadedBeforeIt) {
  TFFmpegLoader& loader = TFFmpegLoader::Instance();
  // Loaded through the default search, because Reset cleared the path.
  ASSERT_TRUE(loader.LoadLibs(ConversionLibraries)) << loader.GetLastErrMsg();
  TempDir dir;
  // An empty folder, so nothing of the player's set can be found in it.
  loader.SetLibraryPath(dir.Path());
  EXPECT_FALSE(loader.LoadLibs(PlayerLibraries));
  EXPECT_NE(loader.GetLastErrMsg().find("libavfilter.so."), std::string::npos)
      << loader.GetLastErrMsg();
  EXPECT_TRUE(loader.AreLoaded(ConversionLibraries));
  // The earlier set's pointers stay bound.
  EXPECT_NE(ff::avcodec_open2, nullptr);
  EXPECT_FALSE(loader.IsLoaded(TLibraryKind::LibAVFilter));
  EXPECT_FALSE(loader.IsLoaded(TLibraryKind::LibSDL));
}

// A broken link and a text file under a library's name both fail to load. For the link only the
// "Load library " prefix is checked; for the junk file the text names the file followed by "
// error: ".
TEST_F(Loader, BrokenLinkAndForeignFileGiveLoadLibraryTexts) {
  TempDir dir;
  TFFmpegLoader& loader = TFFmpegLoader::Instance();
  // The link's target is never created.
  fs::create_symlink(dir.File("nowhere.so"), dir.File("libswscale.so.6"));
  {
    FILE* junk = std::fopen(dir.File("libswresample.so.4").c_str(), "w");
    std::fputs("not a library", junk);
    std::fclose(junk);
  }
  loader.SetLibraryPath(dir.Path());
  EXPECT_FALSE(loader.LoadLib(TLibraryKind::LibSwScale));
  EXPECT_EQ(loader.GetLastErrMsg().rfind("Load library ", 0), 0u) << loader.GetLastErrMsg();
  EXPECT_FALSE(loader.LoadLib(TLibraryKind::LibSwResample));
  EXPECT_NE(loader.GetLastErrMsg().find("libswresample.so.4 error: "), std::string::npos)
      << loader.GetLastErrMsg();
}

TEST_F(Loader, ALibraryLackingAnEntryPointNamesIt) {
  TempDir dir;
  TFFmpegLoader& loader = TFFmpegLoader::Instance();
  // The stub opens under the real swscale name but lacks sws_scale. The error names that function
  // with "@" and the file name, and the library is left unloaded with null pointers.
  fs::copy_file(STUB_SWSCALE_PATH, dir.File(loader.GetLibraryFileName(TLibraryKind::LibSwScale)));
  loader.SetLibraryPath(dir.Path());
  EXPECT_FALSE(loader.LoadLib(TLibraryKind::LibSwScale));
  const std::string expected =
      "Load function sws_scale@" + loader.GetLibraryFileName(TLibraryKind::LibSwScale) + " error: ";
  EXPECT_EQ(loader.GetLastErrMsg().rfind(expected, 0), 0u) << loader.GetLastErrMsg();
  EXPECT_FALSE(loader.IsLoaded(TLibraryKind::LibSwScale));
  EXPECT_EQ(ff::sws_getContext, nullptr);
}

TEST_F(Loader, MissingDataSymbolUsesTheVariableText) {
  void* slot = nullptr;
  // The third field marks the entry as a data symbol, so the failure text reads "Load variable"
  // rather than "Load function".
  const TEntryBinding entries[] = {{"no_such_table_here", &slot, true}};
  TFFmpegLoader& loader = TFFmpegLoader::Instance();
  loader.SetLibraryPath("");
  // The C library opens from the default search, giving a real handle that has no such symbol.
  ASSERT_TRUE(loader.LoadLib(TLibraryKind::LibMSVCRT));
  try {
    // BindEntries reports a missing symbol by throwing std::runtime_error, not by returning false.
    TFFmpegLoader::BindEntries("libc.so.6", loader.Handle(TLibraryKind::LibMSVCRT), entries, 1);
    // Reached only if BindEntries returns instead of throwing.
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Load variable no_such_table_here@libc.so.6 error: ", 0),
              0u);
  }
}
