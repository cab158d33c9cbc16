// Adding one file to a list, as both front ends do: refusals, the naming rules against files on
// disk and names of the list, and no output that replaces a source.
#include "formats/add_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "component/zivavuzov.h"
#include "formats/sheet_model.h"
#include "test_support.h"

using namespace formats;

namespace {

class AddFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadConversionLibraries();
    Out = Temp.File("out");
    std::filesystem::create_directories(Out);
  }

  std::string Copy(const std::string& clip, const std::string& name) {
    const std::string target = Temp.File(name);
    std::filesystem::copy_file(MediaFile(clip), target,
                               std::filesystem::copy_options::overwrite_existing);
    return target;
  }

  // The AVI sheet (or another format's) with its defaults, confirmed for one file (single) or
  // several.
  PendingTask Sheet(const std::string& source, AddKind kind, const std::string& folder,
                    int format = 510) {
    PendingTask task;
    ResetPendingTask(task);
    task.FormatType = format;
    task.SourceFile = source;
    OptionSheet sheet;
    sheet.PrepareForAdd(kind == AddKind::SingleFile);
    sheet.Fill(task, folder, std::nullopt);
    EXPECT_FALSE(sheet.Confirm(task).has_value());
    return task;
  }

  AddedFile Add(const std::string& source, AddKind kind, ExistingFileChoice choice,
                const std::string& folder = {}, int format = 510) {
    const std::string target = folder.empty() ? Out : folder;
    AddFileRequest request;
    request.Source = source;
    request.Kind = kind;
    request.OutputFolder = target;
    request.Choice = choice;
    request.Claimed = [this](const std::string& name) { return Claimed.count(name) > 0; };
    request.OtherSources = &Sources;
    ComponentAddSink sink(Component);
    const int before = Component.TaskCount();
    AddedFile added =
        AddFile(Sheet(source, kind, target, format), request, Component.Probe(), sink);
    // A refused file leaves no task behind; an added one has its task at the end.
    EXPECT_EQ(Component.TaskCount(), before + (added ? 1 : 0));
    if (added) {
      EXPECT_EQ(sink.Task, before);
      Claimed.insert(added.Name);
    }
    return added;
  }

  TempDir Temp;
  std::string Out;
  TZIvavuZOV Component;
  std::set<std::string> Claimed;
  std::vector<std::string> Sources;
};

TEST_F(AddFileTest, RefusalsSayWhy) {
  std::ofstream(Temp.File("notes.avi")) << "not a media file\n";
  struct Case {
    std::string Source;
    AddRefusal Refusal;
    const char* Text;
    int Format = 510;
  } cases[] = {
      {Temp.Path(), AddRefusal::IsFolder, "这是一个文件夹，不是文件"},
      {Temp.File("missing.avi"), AddRefusal::NoSuchFile, "文件不存在"},
      {Temp.File("notes.avi"), AddRefusal::NotMedia, "无法识别的音频或视频文件！"},
      // MP3 from pictures without sound: nothing to convert.
      {MediaFile("video_only.mkv"), AddRefusal::NoSound, "源文件没有声音，不能转换为音频格式", 200},
  };
  for (const Case& c : cases) {
    const AddedFile added =
        Add(c.Source, AddKind::SeveralFiles, ExistingFileChoice::AutoRename, {}, c.Format);
    EXPECT_EQ(added.Refusal, c.Refusal) << c.Source;
    EXPECT_EQ(AddRefusalText(added).rfind(c.Text, 0), 0u) << AddRefusalText(added);
  }
}

TEST_F(AddFileTest, NamesAvoidFilesOnDiskAndNamesOfTheList) {
  const std::string clip = Copy("mpeg4_mp3.avi", "clip.mpg");
  std::ofstream(Out + "/clip.avi") << "x";
  AddedFile added = Add(clip, AddKind::SingleFile, ExistingFileChoice::AutoRename);
  ASSERT_TRUE(added) << AddRefusalText(added);
  EXPECT_EQ(added.Name, Out + "/clip(New_1).avi");
  EXPECT_EQ(added.UnnumberedName, Out + "/clip.avi");
  EXPECT_EQ(added.Input.FileName, clip);
  EXPECT_EQ(added.Output.FileName, added.Name);
  EXPECT_EQ(added.Output.VideoCodec, "mpeg4");
  // Overwrite replaces the file on disk but never a name of the list.
  added = Add(clip, AddKind::SeveralFiles, ExistingFileChoice::Overwrite);
  ASSERT_TRUE(added);
  EXPECT_EQ(added.Name, Out + "/clip.avi");
  EXPECT_TRUE(added.UnnumberedName.empty());
  added = Add(clip, AddKind::SeveralFiles, ExistingFileChoice::Overwrite);
  EXPECT_EQ(added.Name, Out + "/clip(New_2).avi");
  EXPECT_EQ(Component.TaskCount(), 3);
}

TEST_F(AddFileTest, NoOutputReplacesASourceOfTheList) {
  // An AVI converted to AVI in its own folder, overwriting: the output would be its source.
  const std::string own = Copy("mpeg4_mp3.avi", "own.avi");
  AddedFile added = Add(own, AddKind::SeveralFiles, ExistingFileChoice::Overwrite, Temp.Path());
  EXPECT_EQ(added.Refusal, AddRefusal::OverwritesSource);
  EXPECT_EQ(AddRefusalText(added), "输出文件会覆盖源文件: " + own);
  // Renaming numbers around it instead.
  added = Add(own, AddKind::SeveralFiles, ExistingFileChoice::AutoRename, Temp.Path());
  ASSERT_TRUE(added);
  EXPECT_EQ(added.Name, Temp.File("own(New_1).avi"));

  // Another source of the list under the output's name.
  const std::string other = Copy("mpeg4_mp3.avi", "out/other.avi");
  Sources = {other};
  added =
      Add(Copy("h264_aac.mp4", "other.mp4"), AddKind::SeveralFiles, ExistingFileChoice::Overwrite);
  EXPECT_EQ(added.Refusal, AddRefusal::OverwritesSource);
  EXPECT_EQ(std::filesystem::file_size(other), std::filesystem::file_size(own));
}

}  // namespace
