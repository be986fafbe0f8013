// The common base of the makers' parsers that read their notes for real
// (Fuji, Panasonic, Verivaz, Leaf, Sigma, Mamiya, Phase One, Kodak, Epson):
// the EXIF Model text, strip offsets, typed reads of the note's tags and the
// camera-data end rule shared by the parsers (the largest end the parser
// located, in 64 bits, answered only when the file's byte at that end - 1
// can be read).
//
// The default note form is a bare IFD at the start of the MakerNote value
// whose offsets count from the TIFF header, in the file's byte order; a
// parser whose maker writes a header overrides CheckMakerNoteHeader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RavZ/tiffexif/RavZTiffExifWithMakerNote.h"

class RavZStorage;
class RavZTiffExifTag;

// Case-insensitive equality of two texts (the makers' type and model names).
bool RavZMakerTextEquals(const std::string& a, const char* b);

class RavZTiffExifMakerParser : public RavZTiffExifWithMakerNote {
 public:
  RavZTiffExifMakerParser() = default;
  explicit RavZTiffExifMakerParser(const RavZTiffExif& plain) : RavZTiffExifWithMakerNote(plain) {}
  RavZTiffExifMakerParser(const RavZTiffExifMakerParser& other) = default;

  // A bare note IFD: it starts at the value's first byte.
  int32_t CheckMakerNoteHeader(const uint8_t* bytes, int32_t length) override;
  int32_t GetMakerNoteHeaderSize() const override { return 0; }
  int16_t MakeMakerNoteHeader(uint8_t* /*destination*/) override { return 0; }

  // The EXIF Model text (empty when missing), trailing zeros dropped.
  std::string ModelText() const;
  // The first strip offset of IFD n plus the structure's base; -1 when none.
  int64_t FirstStripOffset(int32_t n) const;

  // A tag (of any IFD) read as its stored type; each fails (false) when the
  // tag is missing (null) or has no values.  Ints takes every integer or
  // rational type (rationals truncated), Doubles every numeric type whose
  // values are finite, Bytes the value's bytes as stored (multi-byte values
  // in native order), Text an ASCII or byte value up to its first zero.
  static bool TagInts(const RavZTiffExifTag* t, std::vector<int64_t>& out);
  static bool TagDoubles(const RavZTiffExifTag* t, std::vector<double>& out);
  static bool TagBytes(const RavZTiffExifTag* t, std::vector<uint8_t>& out);
  static bool TagText(const RavZTiffExifTag* t, std::string& out);
  // The same of the note's tags.
  bool NoteInts(uint16_t tag, std::vector<int64_t>& out) const;
  bool NoteDoubles(uint16_t tag, std::vector<double>& out) const;
  bool NoteBytes(uint16_t tag, std::vector<uint8_t>& out) const;
  bool NoteText(uint16_t tag, std::string& out) const;
  // The first value of a tag, or fallback when missing.
  int64_t NoteInt(uint16_t tag, int64_t fallback) const;

  // The camera-data end: end when it is positive and the storage's byte at
  // end - 1 reads; else -1 (end set to 0).
  static int16_t EndIfReadable(RavZStorage* storage, int64_t candidate, int64_t& end);
  // The TIFF structure's data end (the IFDs, their values and strips) in
  // file positions; -1 when the structure locates none or the last read
  // left out values or IFDs lying past the end of the file.
  int64_t StructureEnd() const;
  // The largest of StructureEnd and the ends of every strip of the main
  // IFDs and SubIFDs and every JPEG the main IFDs locate, in file positions;
  // -1 when the structure's end is not known.
  int64_t LocatedDataEnd() const;

 protected:
  // Reads the IFD at a file position as the note IFD (offsets from base,
  // tolerant of bad entries); a failure leaves the note empty.
  int16_t ReadNoteIFDAt(RavZStorage* storage, int64_t position, bool bigEndian, int32_t base);
  // The IFD that IFD 0's tag points to (an offset from the TIFF header) read
  // as the note IFD; -1 when the tag is missing.
  int16_t ReadNoteIFDOfTag(RavZStorage* storage, uint16_t tag);
  // ColorSpace (40961): 1 gives 1, 65535 gives 2, else (or missing) -1.
  int32_t ExifColorSpaceRule() const;
};
