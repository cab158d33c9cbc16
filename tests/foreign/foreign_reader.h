#pragma once
// Reading files back with GStreamer's tools, the independent reader of the foreign corpus.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace foreign {
namespace fs = std::filesystem;

inline std::string CorpusDir() {
  const char* dir = std::getenv("VOD_FOREIGN_DIR");
  return dir ? dir : VOD_FOREIGN_DIR_DEFAULT;
}

inline std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs a command; its standard output, and its exit status in status.
inline std::string RunCommand(const std::string& command, int& status) {
  std::string text;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) {
    status = -1;
    return text;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  const int rc = pclose(pipe);
  status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return text;
}

// What gst-discoverer-1.0 -v tells about a file.
struct TReading {
  bool Ok = false;
  double Seconds = -1;
  int Videos = 0, Audios = 0;
  int Width = 0, Height = 0;  // stored size of the first video stream
  double PixelAspect = 1;
  double FrameRate = 0;
  std::string Orientation;  // "image orientation" tag of the first video stream, if any
  // The first video stream's coding as its parser states it ("high", "4:2:0", 8), when it does.
  std::string Profile, ChromaFormat;
  int LumaDepth = 0;
  std::string Text;
  bool SwapsSides() const {
    return Orientation.find("rotate-90") != std::string::npos ||
           Orientation.find("rotate-270") != std::string::npos;
  }
  int UprightWidth() const { return SwapsSides() ? Height : Width; }
  int UprightHeight() const { return SwapsSides() ? Width : Height; }
  double UprightAspect() const {
    const double stored = Height ? PixelAspect * Width / Height : 0;
    return SwapsSides() && stored ? 1 / stored : stored;
  }
  bool HasTag(const std::string& name) const {
    return std::regex_search(Text, std::regex("\\n\\s+" + name + ": \\S"));
  }
};

inline TReading Discover(const std::string& file) {
  TReading reading;
  int status = 0;
  reading.Text = RunCommand("timeout 60 gst-discoverer-1.0 -v " + Quote(file), status);
  std::smatch m;
  if (status != 0 ||
      !std::regex_search(reading.Text, m, std::regex("Duration: (\\d+):(\\d+):([\\d.]+)")))
    return reading;
  reading.Ok = true;
  reading.Seconds = std::stod(m[1]) * 3600 + std::stod(m[2]) * 60 + std::stod(m[3]);
  const std::regex stream("\\n\\s+(video|audio) #\\d+: ");
  for (auto it = std::sregex_iterator(reading.Text.begin(), reading.Text.end(), stream);
       it != std::sregex_iterator(); ++it)
    ++((*it)[1] == "video" ? reading.Videos : reading.Audios);
  // The first video stream's block: from its line to the next stream line.
  const size_t video = reading.Text.find(" video #");
  if (video != std::string::npos) {
    const size_t next =
        std::min(reading.Text.find(" audio #", video), reading.Text.find(" video #", video + 1));
    const std::string block =
        reading.Text.substr(video, next == std::string::npos ? std::string::npos : next - video);
    if (std::regex_search(block, m, std::regex("\\n\\s+Width: (\\d+)")))
      reading.Width = std::stoi(m[1]);
    if (std::regex_search(block, m, std::regex("\\n\\s+Height: (\\d+)")))
      reading.Height = std::stoi(m[1]);
    if (std::regex_search(block, m, std::regex("Pixel aspect ratio: (\\d+)/(\\d+)")) &&
        std::stoi(m[2]))
      reading.PixelAspect = std::stod(m[1]) / std::stod(m[2]);
    if (std::regex_search(block, m, std::regex("Frame rate: (\\d+)/(\\d+)")) && std::stoi(m[2]))
      reading.FrameRate = std::stod(m[1]) / std::stod(m[2]);
    if (std::regex_search(block, m, std::regex("image orientation: (\\S+)")))
      reading.Orientation = m[1];
    if (std::regex_search(block, m, std::regex("profile=\\(string\\)([\\w-]+)")))
      reading.Profile = m[1];
    if (std::regex_search(block, m, std::regex("chroma-format=\\(string\\)([\\d:]+)")))
      reading.ChromaFormat = m[1];
    if (std::regex_search(block, m, std::regex("bit-depth-luma=\\(uint\\)(\\d+)")))
      reading.LumaDepth = std::stoi(m[1]);
  }
  return reading;
}

// The first picture of a file as the independent reader shows it (turned by its track's
// orientation), in grey at a small size.
inline std::vector<unsigned char> UprightPicture(const std::string& file, int width, int height) {
  const fs::path raw =
      fs::path(::testing::TempDir()) / ("picture-" + std::to_string(::getpid()) + ".gray");
  int status = 0;
  RunCommand("timeout 60 gst-launch-1.0 -q filesrc location=" + Quote(file) +
                 " ! decodebin ! videoflip video-direction=auto ! videoconvert ! videoscale ! "
                 "video/x-raw,format=GRAY8,width=" +
                 std::to_string(width) + ",height=" + std::to_string(height) +
                 " ! filesink location=" + Quote(raw.string()),
             status);
  std::ifstream in(raw, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  fs::remove(raw);
  bytes.resize(std::min(bytes.size(), static_cast<size_t>(width) * height));
  return bytes;
}

// The first picture of a file as a player shows it: at its display shape on square pixels, in
// grey, 240 rows high (its width a multiple of 4, as the reader's grey rows are).
struct TShownPicture {
  int Width = 0, Height = 240;
  std::vector<unsigned char> Grey;
  // Width over height of the smallest box around the pixels brighter than level (0: none).
  double ShapeAbove(int level, int* boxWidth = nullptr) const {
    if (Grey.size() < static_cast<size_t>(Width) * Height) return 0;
    int left = Width, right = -1, top = Height, bottom = -1;
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x)
        if (Grey[static_cast<size_t>(y) * Width + x] > level) {
          left = std::min(left, x);
          right = std::max(right, x);
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
    if (boxWidth) *boxWidth = right < 0 ? 0 : right - left + 1;
    return right < 0 ? 0 : static_cast<double>(right - left + 1) / (bottom - top + 1);
  }
};

inline TShownPicture ShownPicture(const std::string& file, const TReading& read) {
  TShownPicture shown;
  if (!read.Width || !read.Height) return shown;
  shown.Width =
      std::max(4, static_cast<int>(std::lround(shown.Height * read.UprightAspect() / 4)) * 4);
  const fs::path raw =
      fs::path(::testing::TempDir()) / ("shown-" + std::to_string(::getpid()) + ".gray");
  int status = 0;
  RunCommand("timeout 60 gst-launch-1.0 -q filesrc location=" + Quote(file) +
                 " ! decodebin ! videoflip video-direction=auto ! videoconvert ! videoscale ! "
                 "video/x-raw,format=GRAY8,pixel-aspect-ratio=1/1,width=" +
                 std::to_string(shown.Width) + ",height=" + std::to_string(shown.Height) +
                 " ! filesink location=" + Quote(raw.string()),
             status);
  std::ifstream in(raw, std::ios::binary);
  shown.Grey.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  fs::remove(raw);
  const size_t size = static_cast<size_t>(shown.Width) * shown.Height;
  if (shown.Grey.size() < size) shown.Grey.clear();
  shown.Grey.resize(shown.Grey.empty() ? 0 : size);
  return shown;
}

// How many pictures the reader decodes from a file.
inline int CountPictures(const std::string& file) {
  const fs::path raw =
      fs::path(::testing::TempDir()) / ("count-" + std::to_string(::getpid()) + ".gray");
  int status = 0;
  RunCommand("timeout 60 gst-launch-1.0 -q filesrc location=" + Quote(file) +
                 " ! decodebin ! video/x-raw ! videoconvert ! videoscale ! "
                 "video/x-raw,format=GRAY8,width=8,height=8 ! filesink location=" +
                 Quote(raw.string()),
             status);
  std::error_code error;
  const auto bytes = fs::file_size(raw, error);
  fs::remove(raw, error);
  return status == 0 && !error ? static_cast<int>(bytes / 64) : -1;
}

inline double MeanDifference(const std::vector<unsigned char>& a,
                             const std::vector<unsigned char>& b) {
  if (a.empty() || a.size() != b.size()) return 255;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(a[i] - b[i]);
  return sum / a.size();
}

}  // namespace foreign
