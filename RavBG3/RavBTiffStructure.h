// Minimal TIFF structure reader: the 8-byte header, IFD0, IFD1 (when IFD0
// names a next IFD) and the EXIF IFD (the last EXIF pointer of IFD0 wins),
// kept as plain records.  Nothing else is followed: callers read the values
// they need themselves.  Each IFD is read with one bounded read; a failed
// seek or a short read answers 0 and keeps what was read before (the entries
// of a cut IFD that came whole included).
#pragma once

#include <cstdint>
#include <vector>

#include "RavZ/foundation/RavZBGFio.h"
#include "RavZ/foundation/RavZByteReader.h"

constexpr uint32_t kRavBTiffLittle = 0x4949;  // "II"
constexpr uint32_t kRavBTiffBig = 0x4D4D;     // "MM"

struct RavBTiffHeader {
  uint32_t byteOrder = kRavBTiffLittle;
  uint16_t byteOrderRead = kRavBTiffLittle;
  uint16_t magic = 42;
  uint32_t ifd0Offset = 8;
};

struct RavBTiffIFDEntry {
  uint32_t byteOrder = kRavBTiffLittle;
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  // The entry's four value bytes as one unsigned value in its byte order.
  uint32_t valueOrOffset = 0;
};

struct RavBTiffIFD {
  uint32_t byteOrder = kRavBTiffLittle;
  uint16_t entryCount = 0;
  std::vector<RavBTiffIFDEntry> entries;
  uint32_t nextOffset = 0;
};

struct RavBTiffStructure {
  RavBTiffHeader header;
  RavBTiffIFD ifd0;
  RavBTiffIFD exif;
  RavBTiffIFD ifd1;
};

// Values in a record's byte order; 0 for any order but "II" and "MM" (and
// when the bytes end).
uint16_t RavBTiffReadU16(uint32_t byteOrder, RavZByteReader& in);
uint32_t RavBTiffReadU32(uint32_t byteOrder, RavZByteReader& in);

int32_t RavBTiffReadHeader(RavBTiffHeader& header, RavZBGFioBase* fio);
int32_t RavBTiffReadIFD(RavBTiffIFD& ifd, RavZBGFioBase* fio, uint32_t offset, uint32_t byteOrder);
// Parses an IFD from its bytes (count, entries, next offset); 1, or 0 when
// the bytes end early (the entries that came whole are kept).
int32_t RavBTiffParseIFD(RavBTiffIFD& ifd, RavZByteView bytes, uint32_t byteOrder);
// Entry `index`, or null outside 0 .. count - 1.
const RavBTiffIFDEntry* RavBTiffGetEntry(const RavBTiffIFD& ifd, int32_t index);
// 1 when header, IFD0 and the IFDs it names were read; 0 otherwise.
int32_t RavBTiffReadStructure(RavBTiffStructure& structure, RavZBGFioBase* fio);
