// The engine's own maker note: "RAVMAKERNOTE000\0", a TIFF-like header
// ("II"/"MM", 0x1234, IFD offset counted from byte 16) and one IFD holding the
// version (tag 1) and the developed parameters (tag 256).  Offsets inside the
// note count from byte 16 of the note, so the note can be moved unchanged.
#pragma once

#include <cstdint>

#include "RavZ/tiffexif/RavZTiffExifWithMakerNote.h"

class RavZTiffExifRAV : public RavZTiffExifWithMakerNote {
 public:
  // Length of the header this class writes: signature and TIFF-like header.
  static constexpr int32_t kHeaderLength = 24;

  RavZTiffExifRAV();
  explicit RavZTiffExifRAV(const RavZTiffExif& plain);
  RavZTiffExifRAV(const RavZTiffExifRAV& other);

  // Offset of the note IFD within the note (offset field + 16), -1 when the
  // bytes are no engine note or the IFD's entry count lies outside them.
  static int32_t CheckHeader(const uint8_t* bytes, int32_t length, bool* bigEndian);
  static const RavZTiffExifTagName* GetDefaultTagNames();

  int32_t GetClassType() const override { return 300; }
  RavZTiffExif* Dup() const override;

  int32_t CheckMakerNoteHeader(const uint8_t* bytes, int32_t length) override;
  int32_t GetMakerNoteHeaderSize() const override;
  int16_t MakeMakerNoteHeader(uint8_t* destination) override;
  int32_t GetMakerNoteOffsetBase(int32_t tiffBase, uint32_t valuePosition) const override;
  int16_t SetTagNameTable(const RavZTiffExifTagName* table) override;

  virtual int16_t CopyFrom(const RavZTiffExifRAV& other);
  virtual int32_t GetVersion() const;
  virtual int16_t SetVersion(int32_t version);
  virtual int16_t GetDevelopedParameter(RavZBufferINT8U* out) const;
  virtual int16_t SetDevelopedParameter(const uint8_t* bytes, int32_t count);

  // The IFD position found by the last successful header check (24 after
  // construction).  Notes are always written with the 24-byte header.
  int32_t GetReadHeaderLength() const { return m_headerLength; }

 private:
  int32_t m_headerLength = kHeaderLength;
};
