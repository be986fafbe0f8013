// The engine's ICC profile reader.
//
// RavZcmsProfileData holds a private copy of a profile's bytes, exactly as
// long as the profile's own size field says.  RavZcmsProfile opens it
// (header, tag count and tag table checked so that every tag lies inside the
// bytes), and answers the header, the tags' raw bytes and typed tag elements
// made by the element factory (RavZcmsElement.h).  The reader is lenient: it
// does not look at the file signature, the version, the device class or the
// colour spaces; callers read those from the header.
//
// Profile bytes are hostile.  Every read of them goes through the
// bounds-checked byte reader, and every size is checked in 64 bits.
//
// The tag element classes are nested in RavZcmsProfile and declared in
// RavZcmsElement.h, RavZcmsElementText.h and RavZcmsElementLut.h.
#pragma once

#include <cstdint>
#include <memory>

#include "RavZ/color/RavZcmsProfileHeader.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZString.h"
#include "platform/rav_icm.h"

class RavZStorage;
class RavZStorageMemory;

// The bytes of one profile.
class RavZcmsProfileData {
 public:
  RavZcmsProfileData() = default;
  // Copies the profile at the start of the caller's block (its size field
  // bounds the copy); a failed load leaves no bytes.
  RavZcmsProfileData(const void* bytes, int32_t length);
  RavZcmsProfileData(const RavZcmsProfileData& other);
  RavZcmsProfileData& operator=(const RavZcmsProfileData&) = delete;
  virtual ~RavZcmsProfileData();

  // The platform's description of the profile (null here).
  virtual const PROFILE* GetSystemProfile();
  // Loads the platform's standard sRGB profile (false here).
  virtual bool LoadStandardProfile();
  // The file path the bytes came from (null here).
  virtual const char* GetPathName();
  virtual RavZcmsProfileData* Clone();

  // Reads one profile from s's position: its first four bytes give its size
  // d, which must be at least 4, below 2^31 and no more than the bytes
  // available; then exactly d bytes are held.  s is put back where it was
  // once the size was read.  False (no bytes held) otherwise.
  bool LoadFromStorage(RavZStorage* s);

  RavZStorageMemory* GetStorage() const { return m_storage; }
  // Exchanges the held bytes with other's.
  void SwapStorage(RavZcmsProfileData& other);
  // The held bytes and their count (null and 0 without).
  const uint8_t* GetBytes() const;
  uint32_t GetByteCount() const;

 protected:
  void ReleaseStorage();

  RavZStorageMemory* m_storage = nullptr;
  bool m_owned = false;
};

// One tag-table entry.  Signature, offset and size are kept in file
// (big-endian) form so that the 12 bytes can be written back unchanged.
struct RavZcmsTagEntry {
  uint8_t m_bytes[12] = {};
  uint32_t m_link = 0;  // native signature of the tag whose data this one shares

  uint32_t GetSignature() const { return RavZReadU32BE(m_bytes); }
  uint32_t GetOffset() const { return RavZReadU32BE(m_bytes + 4); }
  uint32_t GetSize() const { return RavZReadU32BE(m_bytes + 8); }
  void SetSignature(uint32_t v) { RavZWriteU32BE(m_bytes, v); }
  void SetOffset(uint32_t v) { RavZWriteU32BE(m_bytes + 4, v); }
  void SetSize(uint32_t v) { RavZWriteU32BE(m_bytes + 8, v); }
};

class RavZcmsProfile : public RavZObjContents {
 public:
  class RavZcmsElement;
  class RavZcmsElementXYZ;
  class RavZcmsElementCurve;
  class RavZcmsElementParametricCurve;
  class RavZcmsElementSignature;
  class RavZcmsElementMeasurement;
  class RavZcmsElementView;
  class RavZcmsElementDateTime;
  class RavZcmsElementUI32Array;
  class RavZcmsElementUI8Array;
  class RavZcmsElementUI16Array;
  class RavZcmsElementFixed16Array;
  class RavZcmsElementU16Fixed16Array;
  class RavZcmsElementS15Fixed16Array;
  class RavZcmsElementProfileSequenceDesc;
  class RavZcmsElementScreening;
  class RavZcmsElementNamedColor2;
  class RavZcmsElementCrdInfo;
  class RavZcmsElementUcrBg;
  class RavZcmsElementText;
  class RavZcmsElementTxtDesc;
  class RavZcmsElementMultiUnicode;
  class RavZcmsElementLut;
  class RavZcmsElementLut16;
  class RavZcmsElementLut8;
  using ElementContainer = RavZObjContainer<RavZcmsElement>;

  RavZcmsProfile();
  // Holds a clone of data (required).
  explicit RavZcmsProfile(RavZcmsProfileData* data);
  RavZcmsProfile(const RavZcmsProfile& other);
  // Nothing while this profile is open; otherwise closed state and a clone
  // of the other's data.
  RavZcmsProfile& operator=(const RavZcmsProfile& other);
  ~RavZcmsProfile() override;

  // A new closed plain reader over a clone of the data.
  virtual RavZcmsProfile* Clone();
  // -1 when open already; else OpenInternal's status (0 opens).
  virtual int16_t Open(int32_t mode);
  // -1 when not open; else CloseInternal's status.
  virtual int16_t Close();
  // -1 while open; else holds a clone of data (0), -1 without one.
  virtual int16_t SetStorage(RavZcmsProfileData* data);
  virtual int16_t OpenInternal(int32_t mode);
  virtual int16_t CloseInternal();
  virtual HPROFILE GetSystemHandle();
  virtual bool IsValid();
  virtual const char* GetPathName();
  virtual RavZcmsProfileHeader* GetHeader();
  virtual bool HasTag(uint32_t signature);
  virtual uint32_t GetTagCount();
  virtual uint32_t GetTagSignature(uint32_t index);
  virtual int16_t GetElement(uint32_t signature, ElementContainer& element);
  virtual bool GetText(uint32_t signature, RavZString& out);
  virtual int16_t GetElementByIndex(int32_t index, ElementContainer& element);
  // A new copy (delete[] by the caller) of the tag's bytes, or null.
  virtual uint8_t* FindTag(uint32_t signature, uint32_t* size);
  virtual uint8_t* GetTagByIndex(int32_t index, uint32_t* size);
  // The tag's bytes in place (GetTagSize of them), valid until Close.
  virtual const uint8_t* GetTagData(uint32_t index);
  virtual uint32_t GetTagSize(uint32_t index);
  virtual const RavZcmsTagEntry* GetTagEntry(uint32_t index) const;
  virtual RavZcmsTagEntry* GetTagEntry(uint32_t index);
  virtual const uint8_t* GetTagEntryBytes(uint32_t index);

  // First index of the signature, -1 when absent or closed.
  int32_t FindTagIndex(uint32_t signature);
  // The "desc" tag's text ("desc": its ASCII text; "mluc": the English
  // record, else the first, in the ANSI code page, empty when a character
  // does not map).
  RavZString GetDescription();

  bool IsOpen() const { return m_open; }
  uint8_t GetOpenMode() const { return m_mode; }
  RavZcmsProfileData* GetData() const { return m_data; }

  // Classification against the built-in references (RavZcmsProfileCompare.cpp).
  bool IsSameColorSpaces(RavZcmsProfile* other);
  bool IsSameXYZ(uint32_t signature, RavZcmsProfile* other);
  bool IsSameCurve(uint32_t signature, RavZcmsProfile* other);
  bool IsSRGB();
  bool IsAdobeRGB();

 protected:
  void SetOpenState(bool open, int32_t mode) {
    m_open = open;
    m_mode = static_cast<uint8_t>(mode);
  }
  void ReleaseData();

  uint32_t m_tagCount = 0;
  const uint8_t* m_base = nullptr;
  uint32_t m_baseSize = 0;
  RavZcmsProfileData* m_data = nullptr;
  bool m_dataOwned = false;
  std::unique_ptr<RavZcmsTagEntry[]> m_table;
  std::unique_ptr<RavZcmsProfileHeader> m_header;
  bool m_open = false;
  uint8_t m_mode = 0;

 private:
  int16_t MakeElement(uint8_t* copy, uint32_t size, ElementContainer& element);
};
