#include "media/avi_index.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "media/ff.h"
#include "media/wide_name.h"

namespace {

uint32_t LE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool ReadAt(TUnicodeFile& file, int64_t position, uint8_t* buffer, int size) {
  if (UnicodeSeek(file, position, SEEK_SET) != position) return false;
  int done = 0;
  while (done < size) {
    const int n = UnicodeRead(file, buffer + done, size - done);
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

struct TopChunks {
  int64_t MoviSize = -1;  // bytes of the movi list after its type
  int64_t IndexStart = -1;
  int64_t IndexSize = 0;
};

// The top-level chunks of the first RIFF list, up to idx1.
TopChunks WalkRiff(TUnicodeFile& file, int64_t fileSize) {
  TopChunks found;
  int64_t position = 12;
  uint8_t head[12];
  while (position + 8 <= fileSize && found.IndexStart < 0) {
    if (!ReadAt(file, position, head, position + 12 <= fileSize ? 12 : 8)) break;
    const int64_t size = LE32(head + 4);
    if (std::memcmp(head, "LIST", 4) == 0 && std::memcmp(head + 8, "movi", 4) == 0)
      found.MoviSize = size - 4;
    if (std::memcmp(head, "idx1", 4) == 0) {
      found.IndexStart = position;
      found.IndexSize = std::min(size, fileSize - position - 8);
    }
    position += 8 + size + (size & 1);
  }
  return found;
}

// Whether the entries lie inside one movi list and each stream's chunks follow one another.
// Offsets may count from the movi list or from the file's start: only their spread is judged.
bool IndexHoldsTogether(TUnicodeFile& file, const TopChunks& chunks) {
  constexpr int EntrySize = 16;
  constexpr int EntriesPerRead = 4096;
  std::vector<uint8_t> block(EntrySize * EntriesPerRead);
  int64_t last[100];
  std::fill(std::begin(last), std::end(last), -1);
  int64_t low = INT64_MAX, high = -1;
  const int64_t entries = chunks.IndexSize / EntrySize;
  for (int64_t first = 0; first < entries; first += EntriesPerRead) {
    const int count = static_cast<int>(std::min<int64_t>(EntriesPerRead, entries - first));
    if (!ReadAt(file, chunks.IndexStart + 8 + first * EntrySize, block.data(), count * EntrySize))
      return false;
    for (int i = 0; i < count; ++i) {
      const uint8_t* entry = block.data() + i * EntrySize;
      // Chunk ids of stream data are two digits and a kind ("00dc", "01wb"); others are skipped.
      if (entry[0] < '0' || entry[0] > '9' || entry[1] < '0' || entry[1] > '9') continue;
      const int stream = (entry[0] - '0') * 10 + (entry[1] - '0');
      const int64_t offset = LE32(entry + 8);
      const int64_t end = offset + LE32(entry + 12);
      if (offset < last[stream]) return false;
      last[stream] = offset;
      low = std::min(low, offset);
      high = std::max(high, end);
    }
  }
  return high < 0 || high - low <= chunks.MoviSize;
}

}  // namespace

int64_t UntrustedAviIndexStart(TUnicodeFile& file) {
  const int64_t fileSize = UnicodeSeek(file, 0, AVSEEK_SIZE);
  uint8_t head[12];
  if (fileSize < 12 || !ReadAt(file, 0, head, 12) || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "AVI ", 4) != 0)
    return -1;
  const TopChunks chunks = WalkRiff(file, fileSize);
  if (chunks.IndexStart < 0 || chunks.MoviSize < 0) return -1;
  return IndexHoldsTogether(file, chunks) ? -1 : chunks.IndexStart;
}
