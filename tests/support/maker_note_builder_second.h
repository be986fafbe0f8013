// The containers and notes of the second group of makers for the parser and
// input tests, on the maker-note writer (maker_note_builder.h) and with no
// code shared with the parsers:
//  - notes: Epson ("EPSON" header), Fuji ("FUJIFILM" header, note offsets),
//    Mamiya and Verivaz (bare IFDs), the Phase One block;
//  - RAF files (header, JPEG with EXIF, CFA directories, planes and the Fuji
//    raw directory);
//  - Leaf records (tag 0x8606 of IFD 0);
//  - X3F files (header, directory, properties, images, the CAMF section with
//    a plain or coded block) and CAMF block entries.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/maker_note_builder.h"

namespace rav_test {

// "EPSON\0" 1 0, then the IFD; TIFF offsets in the given order.
MakerNote EpsonNote(RavZByteOrder order);
// "FUJIFILM", the IFD's offset 12 (little-endian), then the IFD;
// little-endian, offsets from the note's start.
MakerNote FujiNote();
// A bare IFD at the value's start, TIFF offsets.
MakerNote BareNote(RavZByteOrder order);

// The Phase One block: "IIII" "RawT"... little-endian ("MMMMRaw" + 'T'
// big-endian), the directory's offset at 8, the directory (count, 4 spare
// bytes, 16-byte entries: tag, size code, byte count, value or offset)
// after the values.  Values of more than 4 bytes are stored before it.
struct PhaseOneEntry {
  uint32_t tag = 0;
  uint32_t sizeCode = 4;
  std::vector<uint8_t> bytes;  // in the block's order
};
std::vector<uint8_t> PhaseOneBlock(const std::vector<PhaseOneEntry>& entries, bool bigEndian);
PhaseOneEntry PhaseOneInt(uint32_t tag, int32_t value, bool bigEndian);
PhaseOneEntry PhaseOneFloats(uint32_t tag, const std::vector<float>& values, bool bigEndian);
PhaseOneEntry PhaseOneText(uint32_t tag, const std::string& text);
// A MakerNote whose value is exactly the block (header = the block).
MakerNote PhaseOneNote(const std::vector<uint8_t>& block);

// Leaf records: 52-byte headers ("PKTS" 0 0 0 1, the name in 40 bytes, the
// value length) and values; a record holding records nests them.
struct LeafRecord {
  LeafRecord(std::string n, std::string t, std::vector<LeafRecord> c = {})
      : name(std::move(n)), text(std::move(t)), children(std::move(c)) {}
  std::string name;
  std::string text;                 // the value when no children
  std::vector<LeafRecord> children;
};
std::vector<uint8_t> LeafRecords(const std::vector<LeafRecord>& records, bool bigEndian);

// RAF.  A CFA directory of records (tag, bytes); the file: header (version,
// camera id, the offsets and lengths), the JPEG, the directories and the
// planes.
struct RafRecord {
  uint16_t tag = 0;
  std::vector<uint8_t> bytes;
};
std::vector<uint8_t> RafDirectory(const std::vector<RafRecord>& records);
std::vector<uint8_t> Be16s(const std::vector<uint16_t>& v);
struct RafOptions {
  std::string version = "0201";
  std::string cameraId = "FF392001";
  std::vector<uint8_t> jpeg;  // empty: none (offset 0)
  std::vector<uint8_t> directory;
  std::vector<uint8_t> plane;
  int64_t planeLength = -1;  // -1: the plane's size
  std::vector<uint8_t> secondDirectory;
  std::vector<uint8_t> secondPlane;
  uint32_t cfaFormat = 0;
};
struct RafLayout {
  uint32_t jpeg = 0, directory = 0, plane = 0, secondDirectory = 0, secondPlane = 0;
};
std::vector<uint8_t> RafFile(const RafOptions& options, RafLayout* layout = nullptr);
// The Fuji raw directory at a plane's start: a TIFF header whose IFD 0 tag
// 0xF000 points to an IFD of the given tags; the raw data follows and 0xF007
// / 0xF008 are set to its offset (from the plane's start) and length.
std::vector<uint8_t> FujiRawPlane(const MakerNoteIfd& tags, const std::vector<uint8_t>& data, bool bigEndian);

// X3F.
struct X3FImage {
  uint32_t type = 3;
  uint32_t format = 0;
  uint32_t columns = 0, rows = 0, rowSize = 0;
  bool planeHeader = false;  // format 30's 48 bytes
  std::array<uint16_t, 3> planeStarts{};
  std::array<uint16_t, 14> planeCodes{};
  std::array<uint32_t, 3> planeSizes{};
  std::vector<uint8_t> data;
};
struct X3FCamf {
  uint32_t type = 0;  // 0 plain, 2 scrambled, 4 coded
  std::array<uint32_t, 4> values{};  // type 4: length, samples per row, rows, start value
  std::vector<uint32_t> codes;       // type 4
  std::vector<uint8_t> block;        // the (coded) bytes
};
struct X3FOptions {
  uint32_t columns = 0, rows = 0, rotation = 0;
  std::string wb;
  std::vector<std::pair<std::string, std::string>> properties;
  std::vector<X3FImage> images;
  bool hasCamf = false;
  X3FCamf camf;
};
struct X3FLayout {
  std::vector<uint64_t> imageData;  // per image, its data's offset
  uint64_t camf = 0;
};
std::vector<uint8_t> X3FFile(const X3FOptions& options, X3FLayout* layout = nullptr);
// One CAMF block entry: kind 0 int16, 1 uint16, 3 float, 5 uint32, 6 int32.
std::vector<uint8_t> CamfEntry(const std::string& name, uint32_t kind, const std::vector<uint32_t>& dims,
                               const std::vector<double>& values);

}  // namespace rav_test
