/*
 * Reads the directory skeleton of a TIFF stream into plain records. The header is read first,
 * because the byte order it yields is needed to decode everything after it; IFD0 then supplies the
 * offsets of the next IFD and of the EXIF IFD. An IFD is loaded into memory in one piece and
 * parsed there, so the parser works on a byte view and needs no stream.
 */
#include "RavBG3/RavBTiffStructure.h"

#include <new>

namespace {

constexpr uint16_t kExifTag = 34665;
constexpr uint16_t kLongType = 4;
constexpr uint32_t kEntryBytes = 12;

bool OrderOf(uint32_t byteOrder, RavZByteOrder& order) {
  if (byteOrder == kRavBTiffLittle) {
    order = RavZByteOrder::Little;
    return true;
  }
  if (byteOrder == kRavBTiffBig) {
    order = RavZByteOrder::Big;
    return true;
  }
  return false;
}

}  // namespace

uint16_t RavBTiffReadU16(uint32_t byteOrder, RavZByteReader& in) {
  RavZByteOrder order;
  uint16_t value = 0;
  // The value is taken as little-endian and swapped afterwards for "MM". Since the bytes are
  // consumed before the order is checked, an unknown order answers 0 but still moves the reader
  // on.
  if (!in.readIn(RavZByteOrder::Little, value)) return 0;
  if (!OrderOf(byteOrder, order)) return 0;
  return order == RavZByteOrder::Big ? __builtin_bswap16(value) : value;
}

uint32_t RavBTiffReadU32(uint32_t byteOrder, RavZByteReader& in) {
  RavZByteOrder order;
  uint32_t value = 0;
  if (!in.readIn(RavZByteOrder::Little, value)) return 0;
  if (!OrderOf(byteOrder, order)) return 0;
  return order == RavZByteOrder::Big ? __builtin_bswap32(value) : value;
}

int32_t RavBTiffReadHeader(RavBTiffHeader& header, RavZBGFioBase* fio) {
  if (fio == nullptr || fio->Seek(0, 0) != 0) return 0;
  uint8_t bytes[8] = {};
  if (fio->Read(bytes, 8, nullptr) != 8) return 0;
  RavZByteReader in(bytes, 8);
  // Both markers read the same in either byte order.
  header.byteOrderRead = RavBTiffReadU16(header.byteOrder, in);
  // The order the caller left in the header serves only to read the marker; from here the marker
  // found in the stream takes its place.
  header.byteOrder = header.byteOrderRead;
  header.magic = RavBTiffReadU16(header.byteOrder, in);
  header.ifd0Offset = RavBTiffReadU32(header.byteOrder, in);
  return 1;
}

int32_t RavBTiffParseIFD(RavBTiffIFD& ifd, RavZByteView bytes, uint32_t byteOrder) {
  RavZByteReader in(bytes);
  ifd.byteOrder = byteOrder;
  ifd.entries.clear();
  ifd.nextOffset = 0;
  ifd.entryCount = RavBTiffReadU16(byteOrder, in);
  if (in.failed()) {
    ifd.entryCount = 0;
    return 0;
  }
  // Only whole 12-byte entries are taken: if the count says 3 but 30 bytes remain, 30 / 12 = 2
  // entries are kept and the answer is 0. This also keeps a large count from allocating more
  // records than the bytes can fill.
  const uint64_t whole = in.remaining() / kEntryBytes;
  const uint16_t count = static_cast<uint16_t>(whole < ifd.entryCount ? whole : ifd.entryCount);
  try {
    ifd.entries.resize(count);
  } catch (const std::bad_alloc&) {
    ifd.entryCount = 0;
    return 0;
  }
  for (RavBTiffIFDEntry& entry : ifd.entries) {
    entry.byteOrder = byteOrder;
    entry.tag = RavBTiffReadU16(byteOrder, in);
    entry.type = RavBTiffReadU16(byteOrder, in);
    entry.count = RavBTiffReadU32(byteOrder, in);
    entry.valueOrOffset = RavBTiffReadU32(byteOrder, in);
  }
  // Compared before entryCount is overwritten with the number of entries really parsed. For a cut
  // IFD the next offset is not read and stays 0.
  const bool complete = count == ifd.entryCount;
  ifd.entryCount = count;
  if (!complete) return 0;
  ifd.nextOffset = RavBTiffReadU32(byteOrder, in);
  return in.failed() ? 0 : 1;
}

int32_t RavBTiffReadIFD(RavBTiffIFD& ifd, RavZBGFioBase* fio, uint32_t offset, uint32_t byteOrder) {
  // The stream seeks with a signed offset, so anything above INT32_MAX is refused before the cast.
  if (fio == nullptr || offset > INT32_MAX || fio->Seek(static_cast<int32_t>(offset), 0) != 0) return 0;
  uint8_t countBytes[2] = {};
  if (fio->Read(countBytes, 2, nullptr) != 2) return 0;
  RavZByteReader countIn(countBytes, 2);
  const uint32_t count = RavBTiffReadU16(byteOrder, countIn);
  // Back to the start, because the parser expects the count in front of the entries. With 3
  // entries the read below is 2 + 36 + 4 = 42 bytes.
  if (fio->Seek(static_cast<int32_t>(offset), 0) != 0) return 0;
  // One read of the whole IFD: at most 2 + 12 * 65535 + 4 bytes.
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(2 + kEntryBytes * count + 4);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  const uint32_t got = fio->Read(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr);
  // A short read is parsed too, so that its whole entries are kept, but the answer is still 0.
  const int32_t parsed = RavBTiffParseIFD(ifd, RavZByteView(bytes.data(), got), byteOrder);
  return got == bytes.size() ? parsed : 0;
}

const RavBTiffIFDEntry* RavBTiffGetEntry(const RavBTiffIFD& ifd, int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(ifd.entries.size())) return nullptr;
  return &ifd.entries[static_cast<size_t>(index)];
}

int32_t RavBTiffReadStructure(RavBTiffStructure& structure, RavZBGFioBase* fio) {
  try {
    if (RavBTiffReadHeader(structure.header, fio) == 0) return 0;
    const uint32_t order = structure.header.byteOrder;
    if (RavBTiffReadIFD(structure.ifd0, fio, structure.header.ifd0Offset, order) == 0) return 0;
    // A failure here ends the work before the EXIF IFD is looked for.
    if (structure.ifd0.nextOffset != 0 &&
        RavBTiffReadIFD(structure.ifd1, fio, structure.ifd0.nextOffset, order) == 0) {
      return 0;
    }
    uint32_t exifOffset = 0;
    for (const RavBTiffIFDEntry& entry : structure.ifd0.entries) {
      // A pointer of another type or with offset 0 is passed over and does not cancel one found
      // earlier.
      if (entry.tag == kExifTag && entry.type == kLongType && entry.valueOrOffset != 0) {
        exifOffset = entry.valueOrOffset;
      }
    }
    if (exifOffset != 0 && RavBTiffReadIFD(structure.exif, fio, exifOffset, order) == 0) return 0;
    return 1;
  } catch (...) {
    return 0;
  }
}
