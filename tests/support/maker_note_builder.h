// Writes camera makers' notes and containers for the parser tests, with no
// code shared with the parsers:
//  - MakerNote: a note IFD (nested IFDs allowed) behind any maker's header
//    bytes, in either byte order, its offsets counting from the file's TIFF
//    header, from the note's start or from a TIFF header embedded in the
//    note;
//  - MakerFile: a TIFF or JPEG/EXIF file with Make, Model, an Exif IFD, sub-
//    IFDs and strips (on RavTestTiffBuilder) carrying such a note;
//  - WithMakerNote: the note put into a TIFF file built elsewhere (the raw
//    container writers), the file's IFDs left where they are;
//  - CiffHeap: a Canon CIFF heap file with records, inline records and
//    nested heaps;
//  - MrwFile: the Minolta block file around a TIFF structure.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "RavZ/foundation/RavZByteReader.h"
#include "support/RavTestTiffBuilder.h"

namespace rav_test {

// One IFD of a note: tags of any TIFF type and IFDs nested under a tag.
class MakerNoteIfd {
 public:
  void setBytes(uint16_t tag, const std::vector<uint8_t>& v, RavTestTiffType type = RavTestTiffType::Undefined);
  void setAscii(uint16_t tag, const std::string& text);
  void setShorts(uint16_t tag, const std::vector<uint16_t>& v);
  void setSShorts(uint16_t tag, const std::vector<int16_t>& v);
  void setLongs(uint16_t tag, const std::vector<uint32_t>& v);
  void setSLongs(uint16_t tag, const std::vector<int32_t>& v);
  void setRationals(uint16_t tag, const std::vector<std::pair<uint32_t, uint32_t>>& v);
  void setSRationals(uint16_t tag, const std::vector<std::pair<int32_t, int32_t>>& v);
  void setFloats(uint16_t tag, const std::vector<float>& v);
  void remove(uint16_t tag);
  // An IFD nested under tag: its offset is the tag's value (type Long or
  // Ifd), or it is the tag's value itself (type Undefined, the count its
  // bytes).
  MakerNoteIfd& addSubIfd(uint16_t tag, RavTestTiffType type = RavTestTiffType::Long);
  bool has(uint16_t tag) const;

  struct Entry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    std::vector<uint64_t> values;  // one per value (two per rational)
    std::shared_ptr<MakerNoteIfd> sub;
  };
  const std::vector<Entry>& entries() const { return m_entries; }

 private:
  Entry& put(uint16_t tag, uint16_t type, uint32_t count, std::vector<uint64_t> values);
  std::vector<Entry> m_entries;
};

// Where a note's offsets count from.
enum class NoteOffsets : uint8_t {
  Tiff,      // the file's TIFF header
  Note,      // the note's first byte
  Embedded,  // a TIFF header written at `embeddedAt` inside the note
};

struct MakerNote {
  std::vector<uint8_t> header;  // bytes before the IFD (or before the embedded TIFF header)
  RavZByteOrder order = RavZByteOrder::Little;
  NoteOffsets offsets = NoteOffsets::Tiff;
  MakerNoteIfd ifd;
  // Bytes after the IFDs, their position within the note found by tailAt().
  std::vector<uint8_t> tail;

  // The note's bytes when it starts at notePosition (from the TIFF header).
  std::vector<uint8_t> serialize(uint64_t notePosition) const;
  // Where the tail starts within the note.
  uint64_t tailAt() const;

  // Header forms.
  static MakerNote Canon(RavZByteOrder order);   // no header, TIFF offsets
  static MakerNote Nikon(RavZByteOrder order);   // "Nikon\0" 2.10, embedded TIFF header
  static MakerNote OlympusOld(RavZByteOrder order);  // "OLYMP\0" 1 0, TIFF offsets
  static MakerNote OlympusNew(RavZByteOrder order);  // "OLYMPUS\0" + order + 3 0, note offsets
  static MakerNote OmSystem(RavZByteOrder order);    // "OM SYSTEM\0\0\0" + order + 4 0, note offsets
  static MakerNote Minolta(RavZByteOrder order);  // no header, TIFF offsets
  static MakerNote Sony(RavZByteOrder order);     // "SONY DSC \0\0\0", TIFF offsets
};

// A TIFF (or JPEG/EXIF) file with Make and Model in IFD0, an Exif IFD with
// the MakerNote, and room for further tags through the builder.
class MakerFile {
 public:
  MakerFile(const std::string& make, const std::string& model, RavZByteOrder order = RavZByteOrder::Little);
  RavTestTiffBuilder& tiff() { return m_tiff; }
  RavTestTiffBuilder::IfdId ifd0() const { return m_ifd0; }
  RavTestTiffBuilder::IfdId exif() const { return m_exif; }
  // The note (none when not set).
  void setNote(const MakerNote& note) { m_note = note; m_hasNote = true; }
  // The TIFF file; the note's position is found by a first build.
  std::vector<uint8_t> build();
  // The same structure inside a JPEG's APP1 "Exif" segment (SOI, APP1, EOI).
  std::vector<uint8_t> buildJpeg();
  // Offset of the note within the TIFF structure after build().
  uint64_t noteAt() const { return m_noteAt; }

 private:
  RavTestTiffBuilder m_tiff;
  RavTestTiffBuilder::IfdId m_ifd0 = 0;
  RavTestTiffBuilder::IfdId m_exif = 0;
  MakerNote m_note;
  bool m_hasNote = false;
  uint64_t m_noteAt = 0;
};

// The note put into a TIFF file whose TIFF header is at byte 0: a new Exif
// IFD (the old one's entries and the MakerNote, replacing any) is appended
// with the note, and IFD0's Exif pointer is patched (IFD0 is moved to the
// end, the header or the old place patched, when it has none).  Every other
// byte of the file stays where it was.
std::vector<uint8_t> WithMakerNote(const std::vector<uint8_t>& file, const MakerNote& note);
// Where WithMakerNote placed the note (from the last call on this thread).
uint64_t LastMakerNoteAt();

// A CIFF heap: records whose data lies in the heap, inline records (at most
// 8 bytes, the 0x4000 storage kind) and nested heaps.
class CiffHeap {
 public:
  void add(uint16_t tag, const std::vector<uint8_t>& data);
  void addInline(uint16_t tag, const std::vector<uint8_t>& data);
  CiffHeap& addHeap(uint16_t tag);
  // Zero bytes placed before the records (to pad a heap).
  void setMinimumSize(uint32_t size) { m_minimum = size; }
  // The heap's bytes (records, then the record table and its offset).
  std::vector<uint8_t> bytes() const;
  // Position within the heap of record i's data after bytes().
  uint32_t dataAt(size_t i) const { return i < m_at.size() ? m_at[i] : 0; }

 private:
  struct Record {
    uint16_t tag = 0;
    std::vector<uint8_t> data;
    bool inlineData = false;
    std::shared_ptr<CiffHeap> heap;
  };
  std::vector<Record> m_records;
  uint32_t m_minimum = 0;
  mutable std::vector<uint32_t> m_at;
};
// A CRW file: "II", header length 26, "HEAPCCDR", version 1.2, the heap.
std::vector<uint8_t> CiffFile(const CiffHeap& heap);
// Little-endian helpers of CIFF records.
std::vector<uint8_t> Le16s(const std::vector<uint16_t>& v);
std::vector<uint8_t> Le32s(const std::vector<uint32_t>& v);

// An MRW file: "\0MRM" and the block-area length, the PRD block (sensor
// height and width, image height and width, 12 or 16 bits), a WBG block when
// given, a TTW block holding the TIFF structure and the raw data after the
// block area.
struct MrwOptions {
  uint16_t sensorWidth = 0;
  uint16_t sensorHeight = 0;
  uint16_t imageWidth = 0;
  uint16_t imageHeight = 0;
  uint8_t dataBits = 12;
  uint8_t pixelBits = 12;
  std::vector<uint8_t> wbgScales;   // 4 bytes; empty: no WBG block
  std::vector<uint16_t> wbgLevels;  // 4 values
  std::vector<uint8_t> ttw;         // the TIFF structure (big-endian)
  std::vector<uint8_t> raw;
};
std::vector<uint8_t> MrwFile(const MrwOptions& options);

}  // namespace rav_test
