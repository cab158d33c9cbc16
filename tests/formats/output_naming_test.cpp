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
