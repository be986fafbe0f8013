// ICC text tag elements: plain text ("text"), the version 2 text
// description ("desc": ASCII, Unicode and ScriptCode texts in one record)
// and the multi-localised Unicode text ("mluc").
//
// Every count read from the bytes is checked against the bytes in 64 bits,
// and every text ends at its count even when its terminator is missing.
#pragma once

#include <cstdint>

#include "RavZ/color/RavZcmsElement.h"

class RavZcmsProfile::RavZcmsElementText : public RavZcmsElement {
 public:
  // Takes bytes when size > 11; without bytes an empty text of 12 bytes.
  RavZcmsElementText(uint8_t* bytes = nullptr, uint32_t size = 0);
  bool Dump(RavZString& text) override;
  // Data present, size > 8 and a zero byte among bytes 8 .. size - 1.
  bool IsValid() override;
  // New bytes of 12 + (length & ~3): the text and its zero at 8.
  void SetText(const char* text);
  // The text at 8 (ending at the tag's end); null without data.
  const char* GetText() const;

 private:
  mutable RavZString m_textCopy;
};

// The text description record (the "desc" tag from offset 8 on), attached
// to a tag's bytes or owned.  Record: ASCII count a, ASCII text, Unicode
// language, Unicode count u, 2u bytes, ScriptCode code (16-bit), ScriptCode
// count (8-bit), 67 ScriptCode bytes; a + 2u + 82 bytes.
class RavZcmsValueTextDescription {
 public:
  RavZcmsValueTextDescription() = default;
  RavZcmsValueTextDescription(const RavZcmsValueTextDescription&) = delete;
  RavZcmsValueTextDescription& operator=(const RavZcmsValueTextDescription&) = delete;
  ~RavZcmsValueTextDescription() { Release(); }

  // Points at a record of bytes readable bytes, not owned.
  void Attach(const uint8_t* record, uint64_t bytes);
  void Release();

  // The ASCII text, ending at its count (empty for count 0 or no body).
  RavZString GetAscii() const;
  uint32_t GetAsciiCount() const { return U32(0); }
  uint32_t GetUnicodeLanguage() const;
  // 0 when the record ends before the Unicode characters it counts.
  uint32_t GetUnicodeCount() const;
  uint32_t GetScriptCode() const;
  uint8_t GetScriptCount() const;
  // The ScriptCode text, ending at its count (at most 67).
  RavZString GetScriptText() const;
  // a + 2u + 82, in 64 bits.
  uint64_t GetSize() const;
  // a + 2u + 12 with -1 standing for the current count.
  uint64_t CalcSize(int64_t a, int64_t u) const;
  bool Create(uint32_t a, uint32_t u);
  bool ResizeAscii(uint32_t a);
  void SetAscii(const char* text);
  bool SetScriptText(const char* text);

  bool HasBody() const { return m_body != nullptr; }
  bool OwnsBody() const { return m_owned; }

 protected:
  RavZByteView Body() const { return RavZByteView(m_body, m_bodySize); }
  uint32_t U32(uint64_t offset) const;
  // Offsets of the parts after the ASCII text, in 64 bits.
  uint64_t UnicodeAt() const { return uint64_t{GetAsciiCount()} + 4; }
  uint64_t ScriptAt() const { return uint64_t{GetAsciiCount()} + 2 * uint64_t{RawUnicodeCount()} + 12; }
  // The Unicode count as stored.
  uint32_t RawUnicodeCount() const;

  uint8_t* m_body = nullptr;
  uint64_t m_bodySize = 0;
  bool m_owned = false;
};

class RavZcmsProfile::RavZcmsElementTxtDesc : public RavZcmsElement,
                                              public RavZcmsValueTextDescription,
                                              public RavZEndianBig {
 public:
  // Takes bytes when size > 15 and attaches the record at 8.
  RavZcmsElementTxtDesc(uint8_t* bytes = nullptr, uint32_t size = 0);
  ~RavZcmsElementTxtDesc() override;
  uint32_t GetSize() override;
  bool Dump(RavZString& text) override;
  bool CopyTo(uint8_t* buffer, uint32_t length) override;
  // An attached record's ASCII text must lie inside the tag: 12 <= size and
  // a + 12 <= size (64 bits); the parts after it are read where they fit.
  bool IsValid() override;
};

class RavZcmsProfile::RavZcmsElementMultiUnicode : public RavZcmsElement {
 public:
  // Takes bytes when size > 15; without bytes 16 bytes of no records.
  RavZcmsElementMultiUnicode(uint8_t* bytes = nullptr, uint32_t size = 0);
  bool Dump(RavZString& text) override;
  // t = 16 + 12n <= size, and every record's string inside [t, size].
  bool IsValid() override;
  uint32_t GetRecordCount() const { return U32(8); }
  uint32_t GetLanguage(uint32_t index) const;
  uint32_t GetCountry(uint32_t index) const;
  // New zero-terminated UTF-16 text in native order (delete[] by the
  // caller), or null.
  unsigned short* GetString(uint32_t index, uint32_t* length = nullptr) const;
  unsigned short* FindString(uint32_t language, uint32_t* length = nullptr) const;
};
