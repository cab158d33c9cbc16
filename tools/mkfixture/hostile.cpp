// Hostile files: damaged copies of good clips and files that only pretend to be media, written
// into <folder>/hostile/ after the clips. Deterministic; each file is written when missing.
#include "hostile.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace mkfixture {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void Write(const fs::path& file, const Bytes& bytes) {
  const fs::path part = file.string() + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + part.string());
  }
  fs::rename(part, file);
}

Bytes Truncated(Bytes bytes, int percent) {
  bytes.resize(bytes.size() * static_cast<size_t>(percent) / 100);
  return bytes;
}

// Every 251st byte after the first 4 KiB inverted: headers parse, the payload is noise.
Bytes BitFlipped(Bytes bytes) {
  for (size_t i = 4096; i < bytes.size(); i += 251) bytes[i] ^= 0xFF;
  return bytes;
}

void PutLE32(Bytes& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
uint32_t GetLE32(const Bytes& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
  return v;
}

size_t Find(const Bytes& bytes, const char* tag, size_t from = 0) {
  const size_t n = std::strlen(tag);
  for (size_t i = from; i + n <= bytes.size(); ++i)
    if (std::memcmp(bytes.data() + i, tag, n) == 0) return i;
  throw std::runtime_error(std::string("no ") + tag + " chunk");
}

// A WAV whose RIFF and data sizes claim almost 4 GiB.
Bytes HugeDeclaredSize(Bytes wav) {
  PutLE32(wav, 4, 0xFFFFFFF0u);
  PutLE32(wav, Find(wav, "data") + 4, 0xFFFFFFE0u);
  return wav;
}

// An AVI whose index entries point a gigabyte past the end of the file.
Bytes IndexPastEnd(Bytes avi) {
  const size_t idx = Find(avi, "idx1");
  const uint32_t size = GetLE32(avi, idx + 4);
  for (size_t entry = idx + 8; entry + 16 <= idx + 8 + size && entry + 16 <= avi.size();
       entry += 16)
    PutLE32(avi, entry + 8, GetLE32(avi, entry + 8) + 0x40000000u);
  return avi;
}

uint32_t GetBE32(const Bytes& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | bytes[at + i];
  return v;
}
void PutBE32(Bytes& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// Adds shift to every chunk offset (stco) in the boxes between begin and end.
void ShiftChunkOffsets(Bytes& bytes, size_t begin, size_t end, uint32_t shift) {
  static const char* const containers[] = {"moov", "trak", "mdia", "minf", "stbl"};
  for (size_t box = begin; box + 8 <= end;) {
    const uint32_t size = GetBE32(bytes, box);
    if (size < 8 || box + size > end) throw std::runtime_error("bad box in mp4");
    for (const char* name : containers)
      if (std::memcmp(bytes.data() + box + 4, name, 4) == 0)
        ShiftChunkOffsets(bytes, box + 8, box + size, shift);
    if (std::memcmp(bytes.data() + box + 4, "stco", 4) == 0) {
      const uint32_t count = GetBE32(bytes, box + 12);
      for (uint32_t i = 0; i < count && box + 20 + 4 * i <= box + size; ++i)
        PutBE32(bytes, box + 16 + 4 * i, GetBE32(bytes, box + 16 + 4 * i) + shift);
    }
    box += size;
  }
}

// A download that stopped halfway: the MP4's header (moov) moved before its data, as files for
// the web are written, then the data cut in half. The header still gives the whole length.
Bytes PartialDownload(const Bytes& mp4) {
  const auto topBox = [&](const char* type) {
    for (size_t box = 0; box + 8 <= mp4.size(); box += GetBE32(mp4, box)) {
      if (std::memcmp(mp4.data() + box + 4, type, 4) == 0) return box;
      if (GetBE32(mp4, box) < 8) break;
    }
    throw std::runtime_error(std::string("no top-level ") + type + " box");
  };
  const size_t moov = topBox("moov");
  const size_t mdat = topBox("mdat");
  const size_t ftypEnd = GetBE32(mp4, 0);
  const uint32_t moovSize = GetBE32(mp4, moov);
  if (!(ftypEnd <= mdat && mdat < moov)) throw std::runtime_error("unexpected mp4 layout");
  Bytes header(mp4.begin() + static_cast<long>(moov),
               mp4.begin() + static_cast<long>(moov + moovSize));
  ShiftChunkOffsets(header, 0, header.size(), moovSize);
  Bytes out(mp4.begin(), mp4.begin() + static_cast<long>(ftypEnd));
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), mp4.begin() + static_cast<long>(ftypEnd),
             mp4.begin() + static_cast<long>(mdat + 8 + GetBE32(mp4, mdat) / 2));
  return out;
}

}  // namespace

int WriteHostileFiles(const fs::path& folder) {
  const fs::path out = folder / "hostile";
  fs::create_directories(out);
  const Bytes mp4 = Read(folder / "h264_aac.mp4");
  const Bytes avi = Read(folder / "mpeg4_mp3.avi");
  const Bytes wav = Read(folder / "tone48k.wav");
  const std::string text = "These are the minutes of Tuesday's meeting, not a movie.\n";
  const struct {
    const char* Name;
    Bytes Content;
  } files[] = {
      {"truncated_10.mp4", Truncated(mp4, 10)},
      {"truncated_50.avi", Truncated(avi, 50)},
      {"truncated_90.mp4", Truncated(mp4, 90)},
      {"bitflipped.avi", BitFlipped(avi)},
      {"empty.mp4", {}},
      {"text.mp4", Bytes(text.begin(), text.end())},
      {"huge_size.wav", HugeDeclaredSize(wav)},
      {"index_past_end.avi", IndexPastEnd(avi)},
      {"partial_download.mp4", PartialDownload(mp4)},
  };
  int written = 0;
  for (const auto& file : files) {
    if (fs::exists(out / file.Name)) continue;
    Write(out / file.Name, file.Content);
    ++written;
  }
  return written;
}

}  // namespace mkfixture
