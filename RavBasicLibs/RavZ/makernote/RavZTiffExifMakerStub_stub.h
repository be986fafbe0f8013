// The common base of the makers' parsers whose notes are answered from a
// stand-in record (RavZMakerNoteStubRecord_stub.h): the TIFF structure is
// read for real, the maker note is left unparsed (its header check answers
// -1), and each derived parser answers its note values from its class's
// record.  Keys of a record are the maker-note tag numbers where a value is
// one tag, and negative numbers for values the parser derives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZMatrix3.h"
#include "RavZ/foundation/RavZRect.h"
#include "RavZ/makernote/RavZMakerNoteStubRecord_stub.h"
#include "RavZ/makernote/RavZMakerNoteStubValues_stub.h"
#include "RavZ/tiffexif/RavZTiffExifWithMakerNote.h"

class RavZStorage;

class RavZTiffExifMakerStub_stub : public RavZTiffExifWithMakerNote {
 public:
  RavZTiffExifMakerStub_stub() = default;
  RavZTiffExifMakerStub_stub(const RavZTiffExifMakerStub_stub& other) = default;

  // The note is not parsed: no header matches.
  int32_t CheckMakerNoteHeader(const uint8_t* /*bytes*/, int32_t /*length*/) override { return -1; }
  int32_t GetMakerNoteHeaderSize() const override { return 0; }
  int16_t MakeMakerNoteHeader(uint8_t* /*destination*/) override { return 0; }

  // The EXIF Model text (empty when missing), trailing zeros dropped.
  std::string ModelText() const;
  // The first strip offset of IFD n plus the structure's base; -1 when none.
  int64_t FirstStripOffset(int32_t n) const;
  // Camera-data end: not found by these parsers yet.
  static int16_t NoCameraDataEnd(int64_t& end) {
    end = 0;
    return -1;
  }
};

// Record access shared by the parsers: the values of a key as integers,
// 16-bit values, a rectangle (left, top, right, bottom) or doubles.
int16_t RavZStubInts(const RavZMakerNoteStubRecord_stub& r, int32_t key, std::vector<int32_t>& out);
int16_t RavZStubRect(const RavZMakerNoteStubRecord_stub& r, int32_t key, RavZRect& out);
// Nine values from position first of a key as a matrix by rows.
int16_t RavZStubMatrix(const RavZMakerNoteStubRecord_stub& r, int32_t key, size_t first, RavZMatrix3& out);
int16_t RavZStubDoubles(const RavZMakerNoteStubRecord_stub& r, int32_t key, double* out, size_t count);
// Case-insensitive equality of two texts.
bool RavZStubSameText(const std::string& a, const char* b);
