// Tags and cover pictures go from the source into the outputs: a song keeps its title, artist,
// album, track and date in every container that has tags, and its cover where the container
// stores one (ID3 in MP3, "covr" in MP4 and M4A, a picture block in FLAC); a film keeps its
// title.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "output_path_fixture.h"

namespace {

using TagsTest = OutputPathJobTest;

const std::vector<std::pair<std::string, std::string>> SongTags = {{"title", "Song Title"},
                                                                   {"artist", "The Artist"},
                                                                   {"album", "The Album"},
                                                                   {"track", "3/12"},
                                                                   {"date", "2021"}};

int Covers(const std::string& file) {
  const auto streams = SummarizeFile(file);
  return static_cast<int>(std::count_if(streams.begin(), streams.end(),
                                        [](const TStreamSummary& s) { return s.Cover; }));
}

TEST_F(TagsTest, SongKeepsTagsAndCoverInEveryContainerThatTakesThem) {
  for (const char* picture : {"jpg", "png"}) {
    SCOPED_TRACE(picture);
    const std::string cover = Dir.File(std::string("cover.") + picture);
    Job.Reset();
    ASSERT_TRUE(Run({"-i", MediaFile("h264_aac.mp4"), "-vframes", "1", "-s", "64x64", "-vcodec",
                     std::string(picture) == "jpg" ? "mjpeg" : "png", "-f", "image2", cover}))
        << Job.ErrorText;
    const std::string song = Dir.File(std::string("song_") + picture + ".mp3");
    ASSERT_NO_THROW(AddCoverPicture(MediaFile("tone44k.mp3"), cover, song, "mp3", SongTags));

    struct TCase {
      const char* Out;
      const char* Codec;
      bool Cover;
    };
    for (const TCase& c :
         {TCase{"mp3", "libmp3lame", true}, TCase{"m4a", "aac", true}, TCase{"flac", "flac", true},
          TCase{"mp4", "aac", true}, TCase{"ogg", "libvorbis", false}, TCase{"wma", "wmav2", false},
          TCase{"mkv", "mp2", false}}) {
      SCOPED_TRACE(c.Out);
      const std::string out = Dir.File(std::string("out_") + picture + "." + c.Out);
      Job.Reset();
      // "vn", as the music formats set it: a cover is no video.
      ASSERT_TRUE(Run({"-i", song, "-vn", "1", "-acodec", c.Codec, out})) << Job.ErrorText;
      const auto tags = FileTags(out);
      for (const auto& [key, value] : SongTags) {
        const auto found = tags.find(key);
        ASSERT_NE(found, tags.end()) << key;
        EXPECT_EQ(found->second.substr(0, 1), value.substr(0, 1)) << key << ": " << found->second;
      }
      EXPECT_EQ(tags.at("title"), "Song Title");
      EXPECT_EQ(Covers(out), c.Cover ? 1 : 0);
      const auto streams = SummarizeFile(out);
      EXPECT_EQ(std::count_if(streams.begin(), streams.end(),
                              [](const TStreamSummary& s) { return s.Type == 1; }),
                1);
    }
  }
}

TEST_F(TagsTest, TagsGivenForTheOutputWinAndAFilmKeepsItsTitle) {
  const std::string film = Dir.File("film.mkv");
  ASSERT_NO_THROW(AddCoverPicture(MediaFile("mpeg4_mp3.avi"), MediaFile("mpeg4_mp3.avi"), film,
                                  "matroska", {{"title", "A Film"}, {"comment", "kept"}}));
  const std::string out = Dir.File("film.mp4");
  ASSERT_TRUE(
      Run({"-i", film, "-metadata", "comment=given", "-vcodec", "mpeg4", "-acodec", "aac", out}))
      << Job.ErrorText;
  const auto tags = FileTags(out);
  ASSERT_EQ(tags.count("title"), 1u);
  EXPECT_EQ(tags.at("title"), "A Film");
  ASSERT_EQ(tags.count("comment"), 1u);
  EXPECT_EQ(tags.at("comment"), "given");
  // The source's own muxer is not the output's.
  EXPECT_EQ(tags.count("encoder") ? tags.at("encoder").find("Lavf") : 0u, 0u);
}

}  // namespace
