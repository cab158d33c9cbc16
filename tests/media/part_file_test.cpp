// Temporary output names: hidden, of this process, the extension last and within the system's
// name limit; their pattern; and the move to the final name that never replaces what it must not.
#include "media/part_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "test_support.h"

namespace {

std::string Pid() { return std::to_string(static_cast<long>(getpid())); }

void Write(const std::string& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

std::string Read(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PartFile, NamesAreHiddenOursAndKeepTheExtension) {
  EXPECT_EQ(media::PartFileName("/out/clip.mp4"), "/out/.clip.voderave-part-" + Pid() + ".mp4");
  EXPECT_EQ(media::PartFileName("clip"), ".clip.voderave-part-" + Pid());
  EXPECT_EQ(media::PartFileName("/out/.hidden"), "/out/..hidden.voderave-part-" + Pid());
  // A name at the limit is shortened (between whole characters), never past 255 bytes.
  std::string stem;
  while (stem.size() < 250) stem += "视";
  const std::string part = media::PartFileName("/out/" + stem + ".mp4");
  const std::string name = part.substr(5);
  EXPECT_LE(name.size(), 255u);
  EXPECT_EQ(name.substr(name.size() - 4), ".mp4");
  EXPECT_EQ(name.substr(1, 3), "视");
  EXPECT_EQ(media::PartFileOwner(name), static_cast<long>(getpid()));

  struct Case {
    const char* Name;
    long Owner;
  } cases[] = {
      {".clip.voderave-part-42.mp4", 42}, {".clip.voderave-part-42", 42},
      {"clip.voderave-part-42.mp4", 0},   {".clip.voderave-part-.mp4", 0},
      {".clip.voderave-part-4x.mp4", 0},  {".clip.voderave-part-42.mp4.bak.x", 0},
      {".voderave-part-42.mp4", 0},       {".clip.mp4", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(media::PartFileOwner(c.Name), c.Owner) << c.Name;
}

TEST(PartFile, TheMoveReplacesNoLinkAndOnlyARegularFileWhenAsked) {
  TempDir dir;
  const std::string part = dir.File(".a.voderave-part-1.mp4");
  const std::string final = dir.File("a.mp4");
  Write(part, "new");
  // A free name.
  EXPECT_EQ(media::MovePartFile(part, final, false), "");
  EXPECT_EQ(Read(final), "new");
  // A name taken by a file: kept unless replacing a regular file was asked for.
  Write(part, "newer");
  EXPECT_NE(media::MovePartFile(part, final, false), "");
  EXPECT_EQ(Read(final), "new");
  EXPECT_EQ(media::MovePartFile(part, final, true), "");
  EXPECT_EQ(Read(final), "newer");
  // A link (dangling or not) is never replaced nor written through.
  const std::string link = dir.File("b.mp4");
  ASSERT_EQ(symlink(dir.File("elsewhere.mp4").c_str(), link.c_str()), 0);
  Write(part, "x");
  EXPECT_NE(media::MovePartFile(part, link, true), "");
  struct stat info;
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_NE(lstat(dir.File("elsewhere.mp4").c_str(), &info), 0);
  EXPECT_EQ(Read(part), "x");
}

}  // namespace
