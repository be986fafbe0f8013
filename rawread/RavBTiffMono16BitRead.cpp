/*
 * Reads a single-channel TIFF row by row through RavBGDtiffv34 and hands out 16-bit samples. Open
 * sizes the row buffers, requires the maker note through CheckMakerNote and only then starts line
 * reading; ReadLine moves down one row per call until Close. All rows share one sample buffer, so
 * a row must be used or copied before the next call, and RavBRawReadKorvel scales that same buffer
 * in place.
 */
#include "rawread/RavBTiffMono16BitRead.h"

#include <cstring>
#include <vector>

#include "RavBG3/RavBTiffStructure.h"
#include "RavZ/foundation/RavZBGFio.h"
#include "RavZ/foundation/RavZByteReader.h"
#include "RavZ/foundation/RavZString.h"

namespace {

constexpr uint16_t kMonoMakerNoteTag = 37500;
constexpr int32_t kMonoPixel16 = 263;
constexpr int32_t kMonoPixel12 = 264;

const RavBTiffIFDEntry* MonoFindEntry(const RavBTiffIFD& ifd, uint16_t tag) {
  for (const RavBTiffIFDEntry& e : ifd.entries)
    if (e.tag == tag) return &e;
  return nullptr;
}

// `n` bytes of a BYTE entry of the note IFD (values past four bytes at an
// offset from the note's start); false when they do not lie inside it.
bool MonoEntryBytes(const RavBTiffIFD& ifd, uint16_t tag, uint32_t minCount, RavZByteView note, uint32_t n,
                    uint8_t* out) {
  const RavBTiffIFDEntry* e = MonoFindEntry(ifd, tag);
  // The count must exceed minCount, so a caller passes one less than it reads: 8 for 9 bytes. With
  // more than four BYTE values the field holds an offset, not the bytes themselves.
  if (!e || e->type != 1 || e->count <= minCount) return false;
  return note.copyAt(e->valueOrOffset, out, n);
}

}  // namespace

RavBTiffMono16BitRead::~RavBTiffMono16BitRead() {
  if (m_open) Close();
}

int16_t RavBTiffMono16BitRead::Open(RavZStorage* storage, int32_t* width, int32_t* height, const RavZRect* crop,
                                    int32_t* originX, int32_t* originY) {
  if (crop) return -1;
  if (originX) *originX = 0;
  if (originY) *originY = 0;
  if (!storage) return -1;
  // The reader works on the file's path; on this platform the storage's own
  // file may stay open beside the decoder's.
  RavZString path;
  if (const int16_t st = storage->GetPathName(path); st != 0) return st;
  // An earlier file is closed only once the new storage has given its path, so a refusal above
  // leaves that file open.
  if (m_open) Close();
  Attach(storage);

  int16_t st = 0;
  m_tiff.reset(new (std::nothrow) RavBGDtiffv34(static_cast<const char*>(path)));
  int32_t rowBytes = 0, format = -1;
  // Both sides are bounded here, before the width goes into the byte counts and buffer sizes
  // below.
  if (!m_tiff || m_tiff->Open() != 0 ||
      m_tiff->GetImageInfo(&m_width, &m_height, &rowBytes, &m_bits, &format, 0, 0) != 0 || m_width < 1 ||
      m_height < 1 || m_width > kRavBRawReadMaxSide || m_height > kRavBRawReadMaxSide || rowBytes < 1) {
    st = -1;
  } else if (format == kMonoPixel16 && m_bits == 16) {
    // The decoder delivers whole rows of the line size.
    if (rowBytes < m_width * 2 || !m_samples.AllocWithRetry((rowBytes + 1) / 2, true, -1)) st = -1;
  } else if (format == kMonoPixel12 && m_bits == 12) {
    // m_packed takes the decoder's whole row, while m_samples needs just one value per pixel after
    // unpacking.
    if (rowBytes < RavBRawReadPackedBytes(m_width, 12) || !m_samples.AllocWithRetry(m_width, true, -1) ||
        !m_packed.AllocWithRetry(rowBytes, true, -1))
      st = -1;
  } else {
    st = -1;
  }
  if (st == 0) st = CheckMakerNote(path);
  if (st == 0 && m_tiff->BeginLines(0, -1) != 0) st = -1;
  if (st != 0) {
    m_open = true;  // so that Close frees what was made
    Close();
    // Whatever st held, the answer is -1; only a GetPathName failure passes its own status on.
    return -1;
  }
  m_rowsRead = 0;
  m_open = true;
  return GetSize(width, height);
}

// Reads the note through a second handle on the file. m_record is set only after both entries are
// copied, so a failure leaves it null.
int16_t RavBTiffMono16BitRead::CheckMakerNote(const char* path) {
  m_record.reset();
  RavZBGFio fio;
  if (fio.OpenRead(path) != 0) return -1;
  RavBTiffStructure structure;
  RavBTiffReadStructure(structure, &fio);
  const RavBTiffIFDEntry* e = MonoFindEntry(structure.exif, kMonoMakerNoteTag);
  if (!e) e = MonoFindEntry(structure.ifd0, kMonoMakerNoteTag);
  if (!e || e->type != 7 || e->count == 0 || e->valueOrOffset == 0) return -1;
  // The note's bytes lie inside the file: nothing is allocated for a count
  // the file cannot hold.
  const uint64_t fileSize = fio.GetSize();
  if (!RavZRangeFits(e->valueOrOffset, e->count, fileSize)) return -1;
  std::vector<uint8_t> note;
  try {
    note.assign(e->count, 0);
  } catch (...) {
    return -1;
  }
  if (fio.Seek(static_cast<int32_t>(e->valueOrOffset), 0) != 0 ||
      fio.Read(note.data(), e->count, nullptr) != e->count)
    return -1;
  const RavZByteView view(note.data(), note.size());
  const bool big = structure.header.byteOrder == kRavBTiffBig;
  uint16_t one = 0;
  // The size test comes first so that the compare and the read of bytes 6 and 7 stay inside the
  // note.
  if (note.size() < 8 || std::memcmp(note.data(), "KORVEL", 6) != 0 ||
      !view.readAt(6, big ? RavZByteOrder::Big : RavZByteOrder::Little, one) || one != 1)
    return -1;
  RavZByteView ifdBytes;
  RavBTiffIFD ifd;
  // The directory is parsed from note byte 8, but its value offsets count from note byte 0, so
  // MonoEntryBytes gets the whole view.
  if (!view.trySubFrom(8, ifdBytes) || RavBTiffParseIFD(ifd, ifdBytes, structure.header.byteOrder) != 1) return -1;
  auto record = std::make_unique<std::array<uint8_t, kRecordBytes>>();
  // Tag 1 fills record bytes 0 to 8 and tag 2 bytes 9 to 24.
  if (!MonoEntryBytes(ifd, 1, 8, view, 9, record->data()) || !MonoEntryBytes(ifd, 2, 15, view, 16, record->data() + 9))
    return -1;
  m_record = std::move(record);
  return 0;
}

int16_t RavBTiffMono16BitRead::Close() {
  if (!m_open) return -1;
  if (m_tiff) {
    m_tiff->EndLines();
    m_tiff->Close();
  }
  m_tiff.reset();
  m_samples.Free();
  m_packed.Free();
  m_record.reset();
  m_open = false;
  Release();
  return 0;
}

uint16_t* RavBTiffMono16BitRead::ReadLine() {
  if (!m_open) return m_samples.GetData();
  // m_open stays true after the last row, so GetSize still answers and Close still frees the
  // buffers.
  if (m_rowsRead >= m_height) {
    m_tiff->EndLines();
    m_tiff->Close();
    return nullptr;
  }
  if (m_bits == 12) {
    if (m_tiff->ReadLine(m_packed.GetData()) != 0) return nullptr;
    RavBRawReadUnpack12(m_packed.GetData(), m_samples.GetData(), m_width);
  } else if (m_tiff->ReadLine(m_samples.GetData()) != 0) {
    return nullptr;
  }
  ++m_rowsRead;
  return m_samples.GetData();
}

int16_t RavBTiffMono16BitRead::GetSize(int32_t* width, int32_t* height) {
  if (!m_open) return -1;
  if (width) *width = m_width;
  if (height) *height = m_height;
  return 0;
}

uint16_t* RavBRawReadKorvel::ReadLine() {
  uint16_t* line = RavBTiffMono16BitRead::ReadLine();
  if (!line) return nullptr;
  int32_t width = 0;
  GetSize(&width, nullptr);
  // The largest 12-bit sample, 4095, becomes 65520 and still fits. The base call refills the row
  // each time, so the scaling is applied once.
  for (int32_t x = 0; x < width; ++x) line[x] = static_cast<uint16_t>(line[x] * 16);
  return line;
}
