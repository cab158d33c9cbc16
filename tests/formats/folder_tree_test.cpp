// Whole folders: which files of a tree are taken, in which order, and where their outputs go.
#include "formats/folder_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/open_filter.h"
#include "test_support.h"

using namespace formats;

namespace {

const std::vector<std::string> kPatterns = {"*.AVI", "*.mov", "*.MP4", "*.m4v"};

// Parent folders are created first, so nested names such as "a/b/c.mov" work.
void Touch(const std::string& name) {
  std::filesystem::create_directories(std::filesystem::path(name).parent_path());
  std::ofstream(name) << "x";
}

}  // namespace

TEST(FolderTree, PatternsMatchInEitherLetterCase) {
  struct Case {
    const char* Name;
    bool Matches;
  };
  const Case cases[] = {
      {"/a/clip.avi", true},   {"/a/CLIP.AVI", true}, {"IMG_0001.MOV", true},
      {"x.m4v", true},         {"X.M4V", true},       {"clip.Avi", false},
      {"clip.avi.txt", false}, {"avi", false},        {"/a.avi/notes", false},
  };
  // Only the final name's suffix counts: "/a.avi/notes" and a bare "avi" fail.
  for (const Case& c : cases) EXPECT_EQ(MatchesOpenPattern(c.Name, kPatterns), c.Matches) << c.Name;
  EXPECT_TRUE(MatchesOpenPattern("any.thing", {"*.*"}));
  // The open dialog's supported types, written in one case in its table, are taken in both.
  const std::vector<std::string> supported = SupportedFilePatterns();
  for (const char* name : {"IMG_0001.MOV", "clip.mov", "VTS_01_1.VOB", "song.flac", "SONG.FLAC",
                           "movie.MKV", "phone.3gp", "x.M4V", "a.qt", "cam.DV"})
    EXPECT_TRUE(MatchesOpenPattern(name, supported)) << name;
  for (const char* name : {"notes.txt", "cover.jpg", "clip.mp4.part", "Thumbs.db"})
    EXPECT_FALSE(MatchesOpenPattern(name, supported)) << name;
}

TEST(FolderTree, NestedMediaInPathOrderWithoutHiddenOrLoops) {
  TempDir dir;
  const std::string root = dir.File("card");
  for (const char* name : {"b.MP4", "a/x.avi", "a/b/c.mov", "a/b/notes.txt", ".hidden/h.mp4",
                           "a/._c.mov", "a/b/d.MOV", "z/deep/er/e.avi"})
    Touch(root + "/" + name);
  // A link back up the tree, a link to a folder outside it and one to a folder inside it.
  std::filesystem::create_directory_symlink("..", root + "/a/loop");
  Touch(dir.File("elsewhere/far.mp4"));
  std::filesystem::create_directory_symlink(dir.File("elsewhere"), root + "/outside");
  std::filesystem::create_directory_symlink(root + "/z", root + "/zz");
  std::filesystem::create_symlink(root + "/missing.mp4", root + "/dangling.mp4");
  // A pipe named like a video would block whoever opens it.
  ASSERT_EQ(mkfifo((root + "/pipe.mp4").c_str(), 0600), 0);

  // Expected order is plain path order. The hidden folder, "._" files, the loop, the duplicate
  // link zz, the dangling link, the pipe and notes.txt are absent, while the outside link is
  // followed. The trailing slash on the root does not double in the results.
  const FolderFiles found = FindMediaFiles(root + "/", kPatterns);
  EXPECT_TRUE(found.Error.empty()) << found.Error;
  const std::vector<std::string> expected = {
      root + "/a/b/c.mov", root + "/a/b/d.MOV",       root + "/a/x.avi",
      root + "/b.MP4",     root + "/outside/far.mp4", root + "/z/deep/er/e.avi",
  };
  EXPECT_EQ(found.Files, expected);
}

TEST(FolderTree, AFolderThatCannotBeWalkedIsReported) {
  TempDir dir;
  Touch(dir.File("file.mp4"));
  // A file passed as the root gives "is not a folder", and a missing path gives the system's "No
  // such file" text.
  EXPECT_NE(FindMediaFiles(dir.File("file.mp4"), kPatterns).Error.find("is not a folder"),
            std::string::npos);
  EXPECT_NE(FindMediaFiles(dir.File("absent"), kPatterns).Error.find("No such file"),
            std::string::npos);
  Touch(dir.File("tree/closed/a.mp4"));
  Touch(dir.File("tree/open.mp4"));
  // Mode 0 makes the folder unreadable to a normal user. It is restored before any check so the
  // temporary folder can still be removed.
  chmod(dir.File("tree/closed").c_str(), 0);
  const FolderFiles found = FindMediaFiles(dir.File("tree"), kPatterns);
  chmod(dir.File("tree/closed").c_str(), 0755);
  // The superuser reads every folder.
  if (geteuid() != 0) {
    // The walk continues past the unreadable folder and records it in Unreadable.
    EXPECT_EQ(found.Files, std::vector<std::string>{dir.File("tree/open.mp4")});
    EXPECT_EQ(found.Unreadable.size(), 1u);
  }
}

TEST(FolderTree, OutputFoldersMirrorTheTree) {
  struct Case {
    const char* Root;
    const char* Source;
    const char* Expected;
  };
  // Trailing slashes and a "." in the root do not change the result, and a source outside the root
  // lands in the root's own name, /out/cam.
  const Case cases[] = {
      {"/media/cam", "/media/cam/a/b/c.mov", "/out/cam/a/b"},
      {"/media/cam/", "/media/cam/c.mov", "/out/cam"},
      {"/media/./cam", "/media/cam/a/c.mov", "/out/cam/a"},
      {"/media/cam", "/elsewhere/c.mov", "/out/cam"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MirroredOutputFolder("/out/", c.Root, c.Source), c.Expected) << c.Source;
  // The mirrored part starts with the root's last name, "cam".
  EXPECT_EQ(MirroredSubfolder("/media/cam", "/media/cam/a/b/c.mov"), "cam/a/b");
  // The root "/" has no name, so the source's folder goes directly under /out.
  EXPECT_EQ(MirroredOutputFolder("/out", "/", "/a/c.mov"), "/out/a");
}
