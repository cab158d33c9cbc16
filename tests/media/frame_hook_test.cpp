/*
 * Tests that frame-hook modules load, are refused or are shared as the code expects. AddFrameHook
 * takes an argv whose first entry is a module path and whose remaining entries go to that module.
 * It returns 0 on success and -22, -2 or -1 on failure, logging exactly one error line. The
 * fixture collects error-level log lines and keeps each argument vector alive for the duration of
 * the call. The marker module's call counters live for the whole process, so each test compares
 * differences against a reading taken at its start.
 */
#include "media/frame_hook.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/log_router.h"
#include "platform/files.h"
#include "test_support.h"

namespace {

// Calls made into the marker module so far (the module stays loaded for the whole process).
struct MarkerCounts {
  // These counters are cumulative for the process, so tests subtract a reading taken earlier.
  int Configures = 0, Processes = 0, Releases = 0;
  int64_t Pts = 0;
};
MarkerCounts ReadMarkerCounts() {
  using Reader = void(int*, int*, int*, int64_t*);
  MarkerCounts counts;
  void* handle = FrameHookModuleHandle(MARKER_HOOK_PATH);
  // If the module was never loaded there is nothing to read, so all counts are zero.
  if (!handle) return counts;
  // HookCounts is looked up in the module itself; if it is missing, the counts stay zero.
  auto* read = reinterpret_cast<Reader*>(dlsym(handle, "HookCounts"));
  if (read) read(&counts.Configures, &counts.Processes, &counts.Releases, &counts.Pts);
  return counts;
}

class FrameHook : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadConversionLibraries();
    // Only lines at or below llError are kept; each failing case expects exactly one.
    TFFLogger::Get().OnLog = [this](void*, unsigned, TLogLevel level, const std::string& msg) {
      if (level <= llError) errors.push_back(msg);
    };
  }
  // Clearing the callback stops later log lines from reaching a lambda that captured this
  // destroyed fixture.
  void TearDown() override { TFFLogger::Get().OnLog = nullptr; }

  int Add(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Moving the vector keeps its element buffer, so the argv pointers into the strings stay valid
    // after the move.
    keep.push_back(std::move(args));
    // argc leaves out the trailing nullptr.
    return AddFrameHook(list, static_cast<int>(keep.back().size()), argv.data());
  }

  TFrameHookList list;
  std::vector<std::string> errors;
  std::vector<std::vector<std::string>> keep;
};

}  // namespace

TEST_F(FrameHook, AcceptsOrRefusesModulesWithTheReturnCodeAndMessage) {
  struct Case {
    std::vector<std::string> Args;
    int Result;
    std::string Error;  // the logged line, or a part of the system's text
  };
  const std::string missing = "/nonexistent/libno_such_hook.so";
  // Two refusals are -22: the marker module given no argument, or a non-numeric one. Two are -2:
  // the invert module given an argument it has no Configure for, and a library without Process. A
  // missing file or an empty name gives -1.
  const Case cases[] = {
      {{MARKER_HOOK_PATH, "7"}, 0, ""},
      {{MARKER_HOOK_PATH}, -22, std::string("Failed to Configure ") + MARKER_HOOK_PATH},
      {{MARKER_HOOK_PATH, "x"}, -22, std::string("Failed to Configure ") + MARKER_HOOK_PATH},
      {{INVERT_HOOK_PATH}, 0, ""},
      {{INVERT_HOOK_PATH, "1"},
       -2,
       std::string("Failed to find Configure entrypoint in ") + INVERT_HOOK_PATH},
      {{STUB_SWSCALE_PATH},
       -2,
       std::string("Failed to find Process entrypoint in ") + STUB_SWSCALE_PATH},
      {{missing}, -1, missing},
      {{""}, -1, "Cannot load a frame hook module without a name"},
  };
  size_t accepted = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args[0] + " with " + std::to_string(c.Args.size() - 1) + " argument(s)");
    errors.clear();
    EXPECT_EQ(Add(c.Args), c.Result);
    if (c.Result == 0) {
      ++accepted;
      EXPECT_TRUE(errors.empty());
    } else {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_NE(errors[0].find(c.Error), std::string::npos) << errors[0];
    }
    // A refused add leaves the list unchanged, so the size tracks only the accepted rows.
    EXPECT_EQ(list.Entries.size(), accepted);
  }
  // Zero arguments, or a null module name, is refused with -2 and adds nothing.
  EXPECT_EQ(AddFrameHook(list, 0, nullptr), -2);
  char* noName[] = {nullptr};
  EXPECT_EQ(AddFrameHook(list, 1, noName), -2);
  EXPECT_EQ(list.Entries.size(), accepted);
}

// The same module twice: loaded once, two entries each with its own configuration, run in list
// order; the current directory and PATH are left alone.
TEST_F(FrameHook, SameModuleTwiceLoadsOnceWithTwoEntries) {
  const std::string cwd = platform::GetCurrentDirW();
  const std::string path = platform::GetEnvW("PATH");
  const MarkerCounts before = ReadMarkerCounts();

  ASSERT_EQ(Add({MARKER_HOOK_PATH, "7"}), 0);
  void* handle = FrameHookModuleHandle(MARKER_HOOK_PATH);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(Add({MARKER_HOOK_PATH, "9"}), 0);
  ASSERT_EQ(Add({INVERT_HOOK_PATH}), 0);
  EXPECT_EQ(FrameHookModuleHandle(MARKER_HOOK_PATH), handle);
  ASSERT_EQ(list.Entries.size(), 3u);
  // Each marker entry gets its own context but shares the module's Process; the invert entry,
  // lacking Configure, has a null context.
  EXPECT_NE(list.Entries[0].Context, list.Entries[1].Context);
  EXPECT_EQ(list.Entries[0].Process, list.Entries[1].Process);
  EXPECT_EQ(list.Entries[2].Context, nullptr);
  EXPECT_EQ(platform::GetCurrentDirW(), cwd);
  EXPECT_EQ(platform::GetEnvW("PATH"), path);

  // An 8×2 BGR24 picture of zeros: the markers write 2, 7, 9, then everything is inverted.
  std::vector<uint8_t> pixels(2 * 24, 0);
  TFrameHookPicture picture{{pixels.data()}, {24}};
  // Hooks run in list order, so the inversion sees the marker bytes already written.
  ProcessFrameHooks(list, picture, AV_PIX_FMT_BGR24, 8, 2, 1234567);
  std::vector<uint8_t> expected(2 * 24, 0xFF);
  expected[0] = static_cast<uint8_t>(~2);
  expected[1] = static_cast<uint8_t>(~7);
  expected[2] = static_cast<uint8_t>(~9);
  EXPECT_EQ(pixels, expected);

  MarkerCounts after = ReadMarkerCounts();
  // Only the two marker entries are configured and processed; the invert entry does not touch
  // these counters.
  EXPECT_EQ(after.Configures - before.Configures, 2);
  EXPECT_EQ(after.Processes - before.Processes, 2);
  EXPECT_EQ(after.Pts, 1234567);

  ReleaseFrameHooks(list);
  EXPECT_TRUE(list.Empty());
  after = ReadMarkerCounts();
  // ReleaseFrameHooks releases each marker entry once, giving two releases.
  EXPECT_EQ(after.Releases - before.Releases, 2);

  // A list releases its entries when it goes away; the module stays loaded.
  {
    TFrameHookList scoped;
    std::string module = MARKER_HOOK_PATH, tag = "3";
    char* argv[] = {module.data(), tag.data(), nullptr};
    ASSERT_EQ(AddFrameHook(scoped, 2, argv), 0);
  }
  // The third release comes from the scoped list's destructor; the module handle is unchanged
  // afterwards.
  EXPECT_EQ(ReadMarkerCounts().Releases - before.Releases, 3);
  EXPECT_EQ(FrameHookModuleHandle(MARKER_HOOK_PATH), handle);
}
