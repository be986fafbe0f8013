// One TIFF tag held in memory: number, type, count, values in native byte
// order, and where the values lay in the file.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZByteReader.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/tiffexif/RavZTiffExifBasicFunctions.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZBufferRavZTiffExifRational.h"
#include "RavZ/foundation/RavZString.h"

// One pair of a tag-name table; a table ends with a pair of tag 0.
struct RavZTiffExifTagName {
  uint16_t tag;
  const char* name;
};

// The IPTC-NAA tag, whose values are kept byte for byte as in the file.
constexpr uint16_t RAVZ_TAG_IPTC_NAA = 33723;

// The largest value block a tag can hold: count x size below 2^31.
constexpr uint64_t RAVZ_TIFF_MAX_VALUE_BYTES = 0x7FFFFFFFu;

class RavZTiffExifTag : public RavZTiffExifBasicFunctions, public RavZTiffExifTypeDefine, public RavZStorageTools {
 public:
  RavZTiffExifTag() = default;
  RavZTiffExifTag(const RavZTiffExifTag& other) { Assign(other); }
  RavZTiffExifTag& operator=(const RavZTiffExifTag& other) {
    Assign(other);
    return *this;
  }
  virtual ~RavZTiffExifTag() = default;
  virtual void Assign(const RavZTiffExifTag& other);

  // --- Fields ---------------------------------------------------------------
  uint16_t GetTagNumber() const { return m_tag; }
  uint32_t GetType() const { return m_type; }
  uint32_t GetCount() const { return m_count; }
  uint32_t GetValuePosition() const { return m_valuePosition; }
  void SetValuePosition(uint32_t position) { m_valuePosition = position; }
  int32_t GetFileEntryIndex() const { return m_fileEntryIndex; }
  void SetFileEntryIndex(int32_t index) { m_fileEntryIndex = index; }
  bool HasValueBytes() const { return m_values.GetValidCount() > 0; }
  // Count x type size in 64 bits; 0 for an unknown type.
  uint64_t GetValueByteSize() const;
  // The loaded value bytes (native order), empty while not loaded.
  RavZByteView GetValueBytes() const;

  // --- Loading ----------------------------------------------------------------
  // Fills the tag from a 12-byte entry (at least 12 bytes in the view).
  int16_t ReadEntry(RavZByteView entry, uint32_t entryPosition, bool bigEndian);
  // Loads count values of the tag's type from a file image.
  int16_t SetValueFromBytes(RavZByteView bytes, bool bigEndian);
  // True when values are still to be loaded; offset and byte size out.
  bool GetValueLocation(uint32_t& offset, uint32_t& byteSize) const;

  // --- Typed getters ----------------------------------------------------------
  int16_t GetBYTE(RavZBufferINT8U& out) const;
  int16_t GetASCII(RavZString& out) const;
  int16_t GetSHORT(RavZBufferINT16U& out) const;
  int16_t GetLONG(RavZBufferINT32U& out) const;
  int16_t GetRATIONAL(RavZBufferRavZTiffExifRational& out) const;
  int16_t GetSBYTE(RavZBufferINT8S& out) const;
  int16_t GetUNDEFINED(RavZBufferINT8U& out) const;
  int16_t GetSSHORT(RavZBufferINT16S& out) const;
  int16_t GetSLONG(RavZBufferINT32S& out) const;
  int16_t GetSRATIONAL(RavZBufferRavZTiffExifSrational& out) const;
  int16_t GetFLOAT(RavZBufferFLT32& out) const;
  int16_t GetDOUBLE(RavZBufferFLT64& out) const;

  // --- Converting getters -----------------------------------------------------
  int16_t GetLONGArray(RavZBufferINT32U& out) const;
  // The value's bytes as a file of the byte order holds them, whatever the
  // type: the form of a block that writers type as they please (IPTC, XMP,
  // ICC, image resources).  -1 without loaded values.
  int16_t GetFileBytes(RavZBufferINT8U& out, bool bigEndian) const;
  int16_t GetDoubleArray(RavZBufferFLT64& out) const;
  int16_t GetValue(int32_t& out, uint32_t index) const;
  int16_t GetDoubleValue(double& out, uint32_t index) const;

  // --- Setters ----------------------------------------------------------------
  int16_t SetBYTE(uint16_t tag, const uint8_t* bytes, int32_t count);
  int16_t SetBYTE(uint16_t tag, const RavZBufferINT8U& bytes);
  int16_t SetBYTEValue(uint16_t tag, uint8_t value);
  int16_t SetASCII(uint16_t tag, const char* text);
  int16_t SetASCIIFromString(uint16_t tag, const RavZString& text);
  int16_t SetSHORT(uint16_t tag, const uint16_t* values, int32_t count);
  int16_t SetSHORT(uint16_t tag, const RavZBufferINT16U& values);
  int16_t SetSHORTValue(uint16_t tag, uint16_t value);
  int16_t SetLONG(uint16_t tag, const uint32_t* values, int32_t count);
  int16_t SetLONG(uint16_t tag, const RavZBufferINT32U& values);
  int16_t SetLONGValue(uint16_t tag, uint32_t value);
  int16_t SetRATIONAL(uint16_t tag, const RavZBufferRavZTiffExifRational& values);
  int16_t SetRATIONALValue(uint16_t tag, uint32_t numerator, uint32_t denominator);
  int16_t SetUNDEFINED(uint16_t tag, const uint8_t* bytes, int32_t count);
  int16_t SetUNDEFINED(uint16_t tag, const RavZBufferINT8U& bytes);
  int16_t SetSSHORT(uint16_t tag, const int16_t* values, int32_t count);
  int16_t SetSSHORT(uint16_t tag, const RavZBufferINT16S& values);
  int16_t SetSRATIONAL(uint16_t tag, const RavZBufferRavZTiffExifSrational& values);
  int16_t SetSRATIONALValue(uint16_t tag, int32_t numerator, int32_t denominator);
  // ASCII "YYYY:MM:DD hh:mm:ss" of the current local time.
  int16_t SetDateTimeNow(uint16_t tag);

  // --- Writing ------------------------------------------------------------------
  // Serialised size (count x size, plus one pad byte when odd) and, with a
  // destination of at least that size, the values in the chosen order.
  int16_t WriteValueBytes(uint8_t* destination, uint32_t* size, bool bigEndian) const;
  bool IsValueOutsideEntry(uint32_t* size) const;
  int16_t WriteEntry(uint8_t entry[12], uint32_t valueOffset, bool bigEndian) const;
  // True for a tag with values that were never loaded (count above 0, a
  // valid type, no value bytes): such a tag is left out when writing.
  bool IsUnloaded() const;

  // --- Text -----------------------------------------------------------------------
  int16_t Dump(RavZString& text, const RavZTiffExifTagName* table) const;
  // The name of a tag: the table's, else the default table's, else null.
  static const char* FindTagName(uint16_t tag, const RavZTiffExifTagName* table);
  static const RavZTiffExifTagName* GetDefaultTagNameTable();

 private:
  // Sets number, type and count and copies count x size native bytes.
  int16_t SetRaw(uint16_t tag, uint32_t type, const void* values, int32_t count);
  template <class T, class B>
  int16_t GetTyped(B& out, uint32_t type) const;

  uint16_t m_tag = 0;
  uint32_t m_type = 0;
  uint32_t m_count = 0;
  uint32_t m_valuePosition = 0;
  int32_t m_fileEntryIndex = -1;
  RavZBufferINT8U m_values;
};
