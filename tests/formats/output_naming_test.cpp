// Output names: the single-file rule, the several-files rule, "(New_N)" and the restart rule.
#include "formats/output_naming.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "formats/pending_task.h"
#include "formats/sheet_model.h"
#include "test_support.h"

using namespace formats;

namespace {

void Touch(const std::string& name) { std::ofstream(name) << "x"; }

}  // namespace

TEST(OutputNaming, SingleFileNumbersExistingNames) {
  TempDir dir;
  Touch(dir.File("clip.avi"));
  Touch(dir.File("clip(New_1).avi"));
  // The sheet proposes the name from the source clip.mpg and an AVI format.
  PendingTask task;
  task.FormatType = 1;
  task.SourceFile = "/src/clip.mpg";
  OptionSheet sheet;
  sheet.Fill(task, dir.Path(), 1'000'000);
  EXPECT_EQ(SingleFileOutputName(task.OutputFile, ExistingFileChoice::AutoRename),
            dir.File("clip(New_2).avi"));
  EXPECT_EQ(SingleFileOutputName(task.OutputFile, ExistingFileChoice::Overwrite),
            dir.File("clip.avi"));
  EXPECT_EQ(SingleFileOutputName(dir.File("other.avi"), ExistingFileChoice::AutoRename),
            dir.File("other.avi"));
}

TEST(OutputNaming, SeveralFilesTakeTheExtensionOnly) {
  TempDir dir;
  Touch(dir.File("b.avi"));
  // The sheet ran once for the batch, with the source of an earlier add.
  const std::string outputFile = "/elsewhere/earlier_PAL.avi";
  struct Case {
    const char* Source;
    ExistingFileChoice Choice;
    const char* Expected;
  };
  const Case cases[] = {
      {"/src/a.rmvb", ExistingFileChoice::AutoRename, "a.avi"},
      {"/media/b.rm", ExistingFileChoice::AutoRename, "b(New_1).avi"},
      {"/media/b.rm", ExistingFileChoice::Overwrite, "b.avi"},
      {"/media/noext", ExistingFileChoice::AutoRename, "noext.avi"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SeveralFilesOutputName(dir.Path(), c.Source, outputFile, c.Choice),
              dir.File(c.Expected))
        << c.Source;
}

TEST(OutputNaming, InjectedPredicateAndNamesWithoutExtension) {
  const std::set<std::string> existing = {"/o/x", "/o/x(New_1)", "/o/y.avi"};
  const FileExistsPredicate exists = [&](const std::string& name) {
    return existing.count(name) > 0;
  };
  EXPECT_EQ(UniqueOutputName("/o/x", ExistingFileChoice::AutoRename, exists), "/o/x(New_2)");
  EXPECT_EQ(UniqueOutputName("", ExistingFileChoice::AutoRename, exists), "");
  // A folder that claims every name exists still gives an answer.
  const std::string name = UniqueOutputName("/o/y.avi", ExistingFileChoice::AutoRename,
                                            [](const std::string&) { return true; });
  EXPECT_TRUE(name.starts_with("/o/y(New_")) << name;
}

TEST(OutputNaming, RestartRenumbersInTheCurrentFolder) {
  const std::set<std::string> existing = {"/new/x.avi", "/new/x(New_1).avi"};
  const FileExistsPredicate exists = [&](const std::string& name) {
    return existing.count(name) > 0;
  };
  struct Case {
    const char* Stored;
    ExistingFileChoice Choice;
    const char* Expected;
  };
  const Case cases[] = {
      {"/old/y(New_1).avi", ExistingFileChoice::AutoRename, "/new/y.avi"},
      {"/old/x(New_3).avi", ExistingFileChoice::AutoRename, "/new/x(New_2).avi"},
      {"/old/x(New_3).avi", ExistingFileChoice::Overwrite, "/new/x.avi"},
      {"/old/x.avi", ExistingFileChoice::AutoRename, "/new/x.avi"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RestartOutputName("/new", c.Stored, c.Choice, exists), c.Expected) << c.Stored;
}

// A long run names its files as the one-by-one rules do, with the names given in the run and the
// disk as the predicate, while looking at the disk about once per file instead of once per
// earlier file of the same name.
TEST(OutputNaming, RunOfFiveThousandNamesMatchesTheRulesWithFewLooksAtTheDisk) {
  std::set<std::string> disk = {"/o/a.mp4", "/o/a(New_1).mp4", "/o/a(New_3).mp4",
                                "/o/b(New_2).mp4", "/o/c.mp4"};
  for (int n = 5; n < 400; n += 7) disk.insert("/o/a(New_" + std::to_string(n) + ").mp4");
  long diskLooks = 0;
  TRunOutputNames run([&](const std::string& name) {
    ++diskLooks;
    return disk.count(name) > 0;
  });
  std::set<std::string> given;
  const FileExistsPredicate takenOrOnDisk = [&](const std::string& name) {
    return given.count(name) > 0 || disk.count(name) > 0;
  };
  const char* const sources[] = {"/s1/a.wav", "/s2/a.flac", "/s/b.wav", "/s/c.wav", "/s/d.wav"};
  for (int i = 0; i < 5000; ++i) {
    const std::string source = sources[i % 7 < 4 ? 0 : (i % 5)];
    const auto choice = i % 11 == 0 ? ExistingFileChoice::Overwrite : ExistingFileChoice::AutoRename;
    const std::string expected = SeveralFilesOutputName("/o", source, "x.mp4", choice, takenOrOnDisk);
    const std::string name = run.SeveralFiles("/o", source, "x.mp4", choice);
    ASSERT_EQ(name, expected) << "file " << i;
    given.insert(name);
    run.Take(name);
  }
  EXPECT_EQ(run.Count(), given.size());
  EXPECT_LT(diskLooks, 3 * 5000 + 1000);

  // A name given back is chosen again by the next search, as the rules would.
  run.Release("/o/a(New_2).mp4");
  given.erase("/o/a(New_2).mp4");
  EXPECT_EQ(run.SeveralFiles("/o", "/s/a.wav", "x.mp4", ExistingFileChoice::AutoRename),
            SeveralFilesOutputName("/o", "/s/a.wav", "x.mp4", ExistingFileChoice::AutoRename,
                                   takenOrOnDisk));
  EXPECT_EQ(run.SingleFile("/o/a.mp4", ExistingFileChoice::AutoRename), "/o/a(New_2).mp4");
}
