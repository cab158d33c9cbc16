/*
 * Each routine copies the input bytes into a memfd-backed MemoryFile, gives its /proc/self/fd name
 * to the probe, the conversion engine or the player, and drives that component through its normal
 * opening path, discarding every result. Prepare must succeed first, since it binds the libraries
 * and silences their log. ConvertBytes writes into a second memory file, so nothing reaches disk.
 * RunOnFile reads a whole file and dispatches on the routine name. It returns false for an
 * unreadable file or an unknown name.
 */
#include "fuzz/routines.h"

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "component/av_probe.h"
#include "engine/custom_ffmpeg.h"
#include "media/loader.h"
#include "media/log_router.h"
#include "player/rerureda.h"
#include "player/video_output.h"

namespace fuzz {
namespace {

// A file in memory, reachable by name while it lives.
class MemoryFile {
 public:
  // The loop resumes after partial writes and stops on an error or a zero-byte write, which leaves
  // a shorter file. With size 0 the file stays empty. The final lseek rewinds the descriptor to
  // the first byte.
  MemoryFile(const char* name, const uint8_t* data, size_t size) {
    fd_ = ::memfd_create(name, 0);
    if (fd_ < 0) return;
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(fd_, data + done, size - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::lseek(fd_, 0, SEEK_SET);
  }
  ~MemoryFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  bool Ok() const { return fd_ >= 0; }
  // The name refers to the descriptor only within this process and only while this object lives.
  std::string Name() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_ = -1;
};

}  // namespace

// Returns false when loading fails, leaving the log settings untouched.
bool Prepare(bool withPlayer) {
  TFFmpegLoader& loader = TFFmpegLoader::Instance();
  if (!loader.LoadLibs(withPlayer ? PlayerLibraries : ConversionLibraries)) return false;
  TFFLogger& logger = TFFLogger::Get();
  logger.TriggerEventInMainThread = false;
  logger.SetLogLevel(llQuiet);
  return true;
}

void ProbeBytes(const uint8_t* data, size_t size) {
  MemoryFile file("probe-input", data, size);
  if (!file.Ok()) return;
  TAVProbe probe;
  if (!probe.Open(file.Name())) return;
  probe.GetFileStreamInfo();
  // Every stream index is asked for both audio and video details, so the getters also run on
  // streams of the other kind.
  for (int i = 0; i < probe.StreamCount(); ++i) {
    probe.GetAudioStreamInfo(i);
    probe.GetVideoStreamInfo(i);
  }
  probe.ReportText();
  probe.Close();
}

void ConvertBytes(const uint8_t* data, size_t size) {
  MemoryFile input("job-input", data, size);
  MemoryFile output("job-output", nullptr, 0);
  if (!input.Ok() || !output.Ok()) return;
  TCustomFFmpeg job(4);
  job.Reset();
  try {
    // Every other input is cut from a start position (read from the key picture before it).
    if (size % 2) job.SetOption("ss", "0.3");
    // Options follow command-line order: "ss" is set before the input opens, and the output
    // options are set before the output opens.
    if (!job.OpenInputFile(input.Name())) return;
    job.SetOption("t", "0.5");
    job.SetOption("f", "avi");
    job.SetOption("vcodec", "mpeg4");
    job.SetOption("s", "64x48");
    job.SetOption("acodec", "mp2");
    job.SetOption("ar", "22050");
    job.SetOption("ac", "1");
    // A negative result means the output could not be opened.
    if (job.OpenOutputFile(output.Name()) < 0) return;
    job.Start(false);
  } catch (const std::exception&) {
    // A refusal is an answer, not a finding.
  }
}

void PlayBytes(const uint8_t* data, size_t size) {
  MemoryFile file("player-input", data, size);
  if (!file.Ok()) return;
  player::TMemoryVideoOutput output(player::TOutputSize{64, 48});
  player::TRERureda player;
  player.TriggerEventInMainThread = false;
  player.DisableAudio = true;
  if (player.Open(file.Name(), &output, true)) {
    // Polls every 2 ms until the first picture arrives, the player reaches its end state, or two
    // seconds pass.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (output.Pictures() == 0 && player.CurrentState() != player::psEnd &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    int64_t pts = 0;
    // The frame is read once to run that path; the pts is discarded.
    player.CurrentFrame(pts);
  }
  // Stop runs even when Open failed.
  player.Stop(true);
}

bool RunOnFile(const std::string& routine, const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return false;
  // Reads the whole file as raw bytes; an empty file gives an empty vector and still runs the
  // routine.
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  if (routine == "probe")
    ProbeBytes(bytes.data(), bytes.size());
  else if (routine == "job")
    ConvertBytes(bytes.data(), bytes.size());
  else if (routine == "player")
    PlayBytes(bytes.data(), bytes.size());
  else
    return false;
  return true;
}

}  // namespace fuzz
