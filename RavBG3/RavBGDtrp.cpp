/*
 * Parses an image file whose first byte picks the layout, and hands out its rows through a
 * borrowed file object. ParseHeader fills m_records with one entry for each image, and
 * MeasureBlock chains the blocks, because a block's place follows from the sizes before it.
 * BeginLines picks an image and decodes its runs into m_image, except for kind A, whose pixels
 * ParseHeader has already put there. ReadLine then copies from m_image or fetches the row from the
 * file. The methods share one file position, so they seek before reading, while DecodeRuns goes on
 * from where its caller left it.
 */
#include "RavBG3/RavBGDtrp.h"

#include <cstring>

#include "RavBG3/RavBGImageLimits.h"

using namespace RavBGStatus;

namespace {

int32_t Big16(const uint8_t* p) { return (p[0] << 8) | p[1]; }
// The shifts are unsigned because a top byte of 0x80 or more would not fit a shifted int. The
// final cast restores the sign, so FF FF FF FF gives -1.
int32_t Little32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}
void PutLittle32(uint8_t* p, int32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

// Bytes between the layer record and the pixels: a 40-byte info header, 4 bytes for each palette
// entry and 12 more at 16 or 32 bits. An 8-bit image gives 40 + 4 × 256 = 1064.
int64_t HeaderBytes(int32_t bits, int32_t paletteEntries) {
  return 40 + 4 * int64_t{paletteEntries} + (bits == 16 || bits == 32 ? 12 : 0);
}

// Rows are padded to 4-byte units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 units, so
// 16 bytes.
int64_t Stride(int32_t width, int32_t bits) { return (int64_t{width} * bits + 31) / 32 * 4; }

}  // namespace

RavBGDtrp::~RavBGDtrp() {
  // Closing happens here while this class's overrides still apply; in the base destructor virtual
  // calls would no longer reach them. An exception must not leave a destructor, as that ends the
  // program.
  try {
    if (m_open != 0) Close();
  } catch (...) {
  }
}

// Seek takes a 32-bit offset, so block positions computed in 64 bits are checked before the cast;
// one past INT32_MAX fails without touching the file.
bool RavBGDtrp::SeekTo(int64_t offset) {
  return offset >= 0 && offset <= INT32_MAX && m_fio->Seek(static_cast<int32_t>(offset), 0) == 0;
}

int64_t RavBGDtrp::GetBlockStart(int32_t image) const {
  return ValidImage(image) ? m_records[static_cast<size_t>(image)].blockStart : m_imagesStart;
}

// An unknown code gives 0 bits and does not fail the parse. The image stays in the list, and
// ReadLine refuses it later because its stride is 0.
void RavBGDtrp::SetDepth(Record& record, uint8_t code) {
  switch (code) {
    case 0: record.bits = 1; record.paletteEntries = 2; break;
    case 1: record.bits = 4; record.paletteEntries = 16; break;
    case 2:
    case 3: record.bits = 8; record.paletteEntries = 256; break;
    case 4: record.bits = 24; record.paletteEntries = 0; break;
    default: record.bits = 0; record.paletteEntries = 0; break;
  }
}

// A block that cannot be reached has size 0.
void RavBGDtrp::MeasureBlock(int32_t index) {
  Record& record = m_records[static_cast<size_t>(index)];
  // Needs the previous record already measured, so callers go through the indexes upwards from 0.
  const int64_t start =
      index == 0 ? m_imagesStart
                 : m_records[static_cast<size_t>(index - 1)].blockStart + m_records[static_cast<size_t>(index - 1)].blockSize;
  record.blockStart = start;
  record.blockSize = 0;
  if (!SeekTo(start)) return;
  if (m_fio->Read(record.layer, kLayerRecordBytes, nullptr) == kLayerRecordBytes) {
    // Kind F values above 50 are rewritten in the stored record, so property 19 returns the
    // changed bytes, not those of the file. The comparison is signed, so negative values pass
    // unchanged.
    if (m_kind == 'F') {
      for (const int at : {48, 52}) {
        if (Little32(record.layer + at) > 50) PutLittle32(record.layer + at, -1);
      }
      const int32_t seventh = Little32(record.layer + 56);
      if (seventh > 50) {
        PutLittle32(record.layer + 56, seventh == 1000 ? -2 : seventh == 1001 ? -3 : seventh == 1002 ? -4 : -1);
      }
    }
    record.layerRead = true;
  }
  // Run-coded data has no stored length here, so the groups are counted up to the one with count
  // 0, which is included. Two runs and the ending group give 4 × 3 + 60 = 72 bytes in kind F, and
  // 40 more in kind G.
  if (IsRunCoded(record)) {
    const int64_t runs = start + kLayerRecordBytes + (m_kind == 'G' ? 40 : 0);
    int64_t groups = 0;
    if (SeekTo(runs)) {
      // The scan ends at the ending group or at the end of the file.
      uint8_t group[4];
      while (m_fio->Read(group, 4, nullptr) == 4) {
        ++groups;
        if (group[0] == 0) break;
      }
    }
    record.blockSize = 4 * groups + kLayerRecordBytes + (m_kind == 'G' ? 40 + 4 * int64_t{record.paletteEntries} : 0);
  } else {
    // The size follows from the dimensions alone: 10 × 4 pixels at 8 bits give 12 × 4 + 1064 + 60
    // = 1172 bytes.
    record.blockSize = Stride(record.width, record.bits) * record.height +
                       HeaderBytes(record.bits, record.paletteEntries) + kLayerRecordBytes;
  }
}

// Expects the file to stand at the first group. A group is a count and three colour bytes, stored
// in reverse: 3, 10, 20, 30 writes 30, 20, 10 three times. Returns -1 if the file ends before the
// ending group or a full image.
int32_t RavBGDtrp::DecodeRuns(int32_t width, int32_t height) {
  std::vector<uint8_t>().swap(m_image);
  // Checked before the allocation, since the dimensions come straight from the file.
  if (!RavBGImageAllowed(width, height, 3)) return -1;
  const int64_t pixels = int64_t{width} * height;
  // Pixels that no run reaches stay black.
  m_image.assign(static_cast<size_t>(pixels) * 3, 0);
  size_t at = 0;
  for (;;) {
    uint8_t group[4];
    if (m_fio->Read(group, 4, nullptr) != 4) return -1;
    if (group[0] == 0) return 0;
    for (int32_t i = 0; i < group[0]; ++i) {
      // A run longer than the space left is cut off, and the image counts as complete.
      if (at >= m_image.size()) return 0;
      m_image[at] = group[3];
      m_image[at + 1] = group[2];
      m_image[at + 2] = group[1];
      at += 3;
    }
    if (at >= m_image.size()) return 0;
  }
}

int32_t RavBGDtrp::ParseHeader() {
  m_count = 1;
  m_runLength = false;
  m_currentLine = 0;
  if (m_fio == nullptr) return -1;
  const int32_t seek = m_fio->Seek(0, 0);
  if (seek != 0) return seek;
  uint8_t head[100] = {};
  if (m_fio->Read(head, 1, nullptr) != 1) return -1;
  m_kind = head[0];
  if (m_kind == 'A') {
    if (m_fio->Read(head + 1, 8, nullptr) != 8) return -1;
    m_records.assign(1, Record{});
    Record& record = m_records[0];
    record.width = Big16(head + 5);
    record.height = Big16(head + 7);
    record.bits = 24;
    m_runLength = true;
    // The read position is now 9, right at the first group. Decoding here means a damaged image
    // already fails while the header is parsed.
    return DecodeRuns(record.width, record.height) == 0 ? 0 : -1;
  }
  if (m_kind == 'F') {
    if (m_fio->Read(head + 1, 99, nullptr) != 99) return -1;
    const int32_t n = head[10];
    // Depth codes at 11 to 11 + n must stay before the flag at 99.
    if (11 + n >= 99) return -1;
    // The stored number is one less than the count: head[10] = 2 means three images, with depth
    // codes at 11, 12 and 13.
    m_count = n + 1;
    m_imagesStart = 100;
    // A zero flag turns run coding on, though IsRunCoded applies it to 24-bit images only.
    m_runLength = head[99] == 0;
    m_records.assign(static_cast<size_t>(m_count), Record{});
    for (int32_t i = 0; i < m_count; ++i) {
      Record& record = m_records[static_cast<size_t>(i)];
      record.width = Big16(head + 6);
      record.height = Big16(head + 8);
      SetDepth(record, head[11 + i]);
      MeasureBlock(i);
    }
    return 0;
  }
  if (m_kind == 'G') {
    if (m_fio->Read(head + 1, 9, nullptr) != 9) return -1;
    const int32_t n = Big16(head + 3);
    m_count = n;
    m_runLength = head[2] == 0;
    // The 15-byte entries begin at 10. With n = 2 they fill 10 to 39, and the first block starts
    // at 55.
    m_imagesStart = 25 + 15 * int64_t{n};
    m_records.assign(static_cast<size_t>(n), Record{});
    for (int32_t i = 0; i < n; ++i) {
      uint8_t entry[15];
      if (!SeekTo(10 + 15 * int64_t{i}) || m_fio->Read(entry, 15, nullptr) != 15) return -1;
      Record& record = m_records[static_cast<size_t>(i)];
      // Positions are signed, so FF F6 is -10; width and height are read as unsigned.
      record.x = static_cast<int16_t>(Big16(entry));
      record.y = static_cast<int16_t>(Big16(entry + 2));
      record.width = Big16(entry + 4);
      record.height = Big16(entry + 6);
      SetDepth(record, entry[8]);
    }
    for (int32_t i = 0; i < n; ++i) MeasureBlock(i);
    return 0;
  }
  return -1;
}

// Also drops the pixels of a kind A image, which only ParseHeader can decode again.
void RavBGDtrp::Reset() {
  std::vector<Record>().swap(m_records);
  std::vector<uint8_t>().swap(m_image);
  m_imagesStart = 0;
  m_count = 0;
  ReleaseBuffers();
  m_open = 0;
}

// Leaves m_image alone: BeginLines calls this first, and a kind A image would otherwise lose the
// pixels decoded by ParseHeader.
void RavBGDtrp::ReleaseBuffers() {
  m_currentImage = 0;
  m_currentLine = 0;
  m_reading = 0;
}

int32_t RavBGDtrp::GetImageCount() { return m_open != 0 ? m_count : kNotOpen; }

int32_t RavBGDtrp::GetImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* bits,
                                int32_t* format, int32_t image, int32_t resolution) {
  if (m_open == 0) return kNotOpen;
  if (!ValidImage(image) || resolution < -3 || resolution > 0) return kBadArgument;
  const Record& record = m_records[static_cast<size_t>(image)];
  return RavBGPutImageInfo(width, height, rowBytes, bits, format, record.width, record.height,
                           static_cast<int32_t>(Stride(record.width, record.bits)), record.bits, 0);
}

int32_t RavBGDtrp::GetProperty(int32_t property, void* out, int32_t item, int32_t image, int32_t resolution) {
  return RavBGGuard(kException, [&]() -> int32_t {
    if (resolution < -3 || resolution > 0) return kBadArgument;
    switch (property) {
      case 19: {
        if (m_open == 0 || !ValidImage(image) || out == nullptr) return kBadArgument;
        const Record& record = m_records[static_cast<size_t>(image)];
        // Kind A has no layer record, so it ends here with -1, as does an image whose record was
        // cut short.
        if (!record.layerRead) return -1;
        std::memcpy(out, record.layer, kLayerRecordBytes);
        return 0;
      }
      case 20: {
        if (out == nullptr) return 0;
        int32_t position[2] = {0, 0};
        // Without records, as before opening or in a kind G file with no images, the answer is 0,
        // 0 whatever the index. Kinds A and F also give 0, 0, as only kind G fills x and y.
        if (m_open != 0 && !m_records.empty()) {
          if (!ValidImage(image)) return kBadArgument;
          position[0] = m_records[static_cast<size_t>(image)].x;
          position[1] = m_records[static_cast<size_t>(image)].y;
        }
        std::memcpy(out, position, sizeof position);
        return 0;
      }
      // The count is answered for item 0 only.
      case 2:
        if (item != 0) return kBadArgument;
        [[fallthrough]];
      default: return RavBGAnswerNames(property, out, item, "trp", "TreviaArt[*.trp]");
    }
  });
}

int32_t RavBGDtrp::BeginLines(int32_t image, int32_t resolution) {
  if (m_open == 0) return kNotOpen;
  if (m_reading != 0) return kAlreadyReading;
  if (!ValidImage(image) || resolution < -3 || resolution > 0) return kBadArgument;
  try {
    ReleaseBuffers();
    // Set after ReleaseBuffers, which puts the current image back to 0.
    m_currentImage = image;
    const Record& record = m_records[static_cast<size_t>(image)];
    // Images that are not run-coded need no preparation; ReadLine fetches their rows one at a
    // time.
    if (m_kind != 'A' && IsRunCoded(record)) {
      const int64_t runs = GetBlockStart(image) + kLayerRecordBytes + (m_kind == 'G' ? 40 : 0);
      if (!SeekTo(runs) || DecodeRuns(record.width, record.height) != 0) {
        ReleaseBuffers();
        std::vector<uint8_t>().swap(m_image);
        return -1;
      }
    }
    m_currentLine = 0;
    m_reading = 1;
    return 0;
  } catch (...) {
    ReleaseBuffers();
    return kException;
  }
}

int32_t RavBGDtrp::ReadLine(void* destination) {
  return RavBGGuard(kException, [&]() -> int32_t {
    const int32_t status = CheckReadLine(destination);
    if (status != 0) return status;
    const Record& record = m_records[static_cast<size_t>(m_currentImage)];
    if (m_currentLine < 0 || m_currentLine >= record.height) return kPastEnd;
    if (IsRunCoded(record)) {
      // Decoded rows are packed without padding, so a width of 5 takes 15 bytes here while Stride
      // gives 16.
      const size_t bytes = 3 * static_cast<size_t>(record.width);
      if (m_image.size() < bytes * static_cast<size_t>(record.height)) return -1;
      std::memcpy(destination, m_image.data() + bytes * static_cast<size_t>(m_currentLine), bytes);
    } else {
      const int64_t rowBytes = Stride(record.width, record.bits);
      if (rowBytes <= 0) return kNoCore;
      const int64_t at = GetBlockStart(m_currentImage) + HeaderBytes(record.bits, record.paletteEntries) +
                         kLayerRecordBytes + rowBytes * (record.height - m_currentLine - 1);
      if (at > INT32_MAX) return kIoFailed;
      const int32_t seek = m_fio->Seek(static_cast<int32_t>(at), 0);
      if (seek != 0) return seek;
      if (m_fio->Read(destination, static_cast<uint32_t>(rowBytes), nullptr) != rowBytes) return -1;
    }
    // Reached only after a successful read, so a failed line can be asked for again.
    ++m_currentLine;
    return 0;
  });
}

int32_t RavBGDtrp::SeekLine(int32_t line) {
  // The current record is there only while reading.
  const int32_t last = m_open != 0 && m_reading != 0 ? m_records[static_cast<size_t>(m_currentImage)].height : 0;
  return SeekWithin(line, last);
}

int32_t RavBGDtrp::GetPaletteCount(int32_t image, int32_t resolution) {
  if (m_open == 0) return -1;
  if (!ValidImage(image) || resolution < -3 || resolution > 0) return kBadArgument;
  return m_records[static_cast<size_t>(image)].paletteEntries;
}

int32_t RavBGDtrp::GetPalette(void* destination, int32_t image, int32_t resolution) {
  return RavBGGuard(kException, [&]() -> int32_t {
    if (m_open == 0) return kNotOpen;
    if (!ValidImage(image) || resolution < -3 || resolution > 0 || destination == nullptr) return kBadArgument;
    const int32_t entries = m_records[static_cast<size_t>(image)].paletteEntries;
    if (entries == 0) return 0;
    // The palette follows the 60-byte layer record and the 40-byte info header. The destination
    // must hold 4 bytes for each entry that GetPaletteCount reports.
    const int64_t at = GetBlockStart(image) + 100;
    if (at > INT32_MAX) return kIoFailed;
    const int32_t seek = m_fio->Seek(static_cast<int32_t>(at), 0);
    if (seek != 0) return seek;
    const uint32_t bytes = 4 * static_cast<uint32_t>(entries);
    return m_fio->Read(destination, bytes, nullptr) == bytes ? 0 : -1;
  });
}
