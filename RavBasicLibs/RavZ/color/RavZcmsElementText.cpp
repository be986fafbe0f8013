/*
 * Reads, edits and prints the three ICC text tag types. The plain text and multi-language elements
 * work directly on the tag's bytes. The description element attaches a record to its tag from byte
 * 8 on; the first successful edit moves that record into memory of its own and leaves the tag's
 * bytes as they were. From then on size and copying follow the owned record instead of the tag.
 * Reads go through bounded views, so the getters can be used on a tag that IsValid refuses.
 */
#include "RavZ/color/RavZcmsElementText.h"

#include <cstring>
#include <new>
#include <string>

#include "RavZ/color/RavZcmsElementTextFormat.h"
#include "RavZ/foundation/RavZWideTextBuffer.h"

using Profile = RavZcmsProfile;

namespace {

// Record sizes above this are refused before anything is allocated.
constexpr uint64_t kMaxRecord = 0x7FFFFFF0u;

// Bytes [offset, offset + count) of view up to the first zero, or up to the
// view's end.
RavZString BoundedText(const RavZByteView& view, uint64_t offset, uint64_t count) {
  // An offset at or past the end gives an empty text. Clamping against the bytes left, instead of
  // adding offset and count, cannot overflow: in a 10-byte view, offset 8 with count 20 reads 2
  // bytes at most.
  if (offset >= view.size()) return RavZString();
  const uint64_t avail = view.size() - offset;
  if (count > avail) count = avail;
  const char* p = reinterpret_cast<const char*>(view.data() + offset);
  const void* zero = std::memchr(p, 0, count);
  const uint64_t n = zero ? static_cast<uint64_t>(static_cast<const char*>(zero) - p) : count;
  // The bytes may have no zero after them, so the string supplies the terminator that c_str needs.
  std::string s(p, n);
  return RavZString(s.c_str());
}

}  // namespace

// --- "text" -------------------------------------------------------------------

Profile::RavZcmsElementText::RavZcmsElementText(uint8_t* bytes, uint32_t size) {
  if (!bytes)
    MakeOwn(12, RavZcmsSig("text"));
  else if (size > 11)
    Take(bytes, size);
}

bool Profile::RavZcmsElementText::IsValid() {
  return m_data && m_size > 8 && std::memchr(m_data + 8, 0, m_size - 8) != nullptr;
}

void Profile::RavZcmsElementText::SetText(const char* text) {
  if (!text) return;
  const size_t len = std::strlen(text);
  // Rounds the 8 leading bytes plus text and terminator up to a multiple of 4: length 3 needs 8 +
  // 4 = 12 exactly, while length 5 needs 14 and gets 16.
  const uint64_t n = 12 + (uint64_t{len} & ~uint64_t{3});
  if (n > kMaxRecord) return;
  if (!MakeOwn(static_cast<uint32_t>(n), RavZcmsSig("text"))) return;
  std::memcpy(m_data + 8, text, len + 1);
}

const char* Profile::RavZcmsElementText::GetText() const {
  if (!m_data || m_size <= 8) return nullptr;
  // A terminated text is returned in place; otherwise a terminated copy is kept in the element.
  // Either way the pointer belongs to the element, and the caller must not free it.
  if (std::memchr(m_data + 8, 0, m_size - 8)) return reinterpret_cast<const char*>(m_data + 8);
  m_textCopy = BoundedText(View(), 8, m_size - 8);
  return m_textCopy;
}

bool Profile::RavZcmsElementText::Dump(RavZString& text) {
  const char* t = GetText();
  return FinishDump(text, t ? t : "");
}

// --- Text description record ------------------------------------------------------

void RavZcmsValueTextDescription::Attach(const uint8_t* record, uint64_t bytes) {
  Release();
  // The const is cast away only to share one pointer with owned records. The editing methods
  // switch to an owned body before they write, so attached bytes stay unchanged.
  m_body = const_cast<uint8_t*>(record);
  m_bodySize = record ? bytes : 0;
  m_owned = false;
}

// Leaves the record empty, so a second call does nothing.
void RavZcmsValueTextDescription::Release() {
  if (m_owned) delete[] m_body;
  m_body = nullptr;
  m_bodySize = 0;
  m_owned = false;
}

uint32_t RavZcmsValueTextDescription::U32(uint64_t offset) const {
  uint32_t v = 0;
  Body().readAt(offset, RavZByteOrder::Big, v);
  return v;
}

RavZString RavZcmsValueTextDescription::GetAscii() const {
  const uint32_t a = GetAsciiCount();
  if (!m_body || a == 0) return RavZString();
  return BoundedText(Body(), 4, a);
}

uint32_t RavZcmsValueTextDescription::GetUnicodeLanguage() const { return U32(UnicodeAt()); }

// The count follows the 4-byte ASCII count, the ASCII text and the 4-byte language: for an ASCII
// count of 6 it is at 14 and the characters start at 18.
uint32_t RavZcmsValueTextDescription::RawUnicodeCount() const { return U32(uint64_t{GetAsciiCount()} + 8); }

uint32_t RavZcmsValueTextDescription::GetUnicodeCount() const {
  // A record may end after its ASCII text (short tags of cameras' profiles):
  // the Unicode part counts only when its characters lie in the record.
  const uint32_t u = RawUnicodeCount();
  // Only this count is checked. ScriptAt uses the stored one, so a count too large for the record
  // puts the ScriptCode part past the end instead of on top of the Unicode bytes.
  return Body().contains(uint64_t{GetAsciiCount()} + 12, 2 * uint64_t{u}) ? u : 0;
}

uint32_t RavZcmsValueTextDescription::GetScriptCode() const {
  uint16_t v = 0;
  Body().readAt(ScriptAt(), RavZByteOrder::Big, v);
  return v;
}

uint8_t RavZcmsValueTextDescription::GetScriptCount() const {
  uint8_t v = 0;
  Body().readAt(ScriptAt() + 2, RavZByteOrder::Big, v);
  return v;
}

RavZString RavZcmsValueTextDescription::GetScriptText() const {
  const uint8_t n = GetScriptCount();
  if (n == 0) return RavZString();
  // The field is 67 bytes wide whatever the count byte says; a count of 200 still reads 67 at
  // most.
  return BoundedText(Body(), ScriptAt() + 3, n < 67 ? n : 67);
}

uint64_t RavZcmsValueTextDescription::GetSize() const {
  if (!m_body) return 0;
  // The 70 bytes are the ScriptCode code (2), count (1) and text field (67). This is the size the
  // counts call for, and an attached record may be shorter.
  return CalcSize(-1, -1) + 70;
}

uint64_t RavZcmsValueTextDescription::CalcSize(int64_t a, int64_t u) const {
  const uint64_t aa = a < 0 ? GetAsciiCount() : static_cast<uint64_t>(a);
  const uint64_t uu = u < 0 ? GetUnicodeCount() : static_cast<uint64_t>(u);
  return aa + 2 * uu + 12;
}

bool RavZcmsValueTextDescription::Create(uint32_t a, uint32_t u) {
  Release();
  const uint64_t size = uint64_t{a} + 2 * uint64_t{u} + 82;
  if (size > kMaxRecord) return false;
  // The zero fill makes both texts, the language and the ScriptCode part empty, so only the two
  // counts need writing.
  uint8_t* body = new (std::nothrow) uint8_t[size]();
  if (!body) return false;
  RavZWriteU32BE(body, a);
  RavZWriteU32BE(body + a + 8, u);
  m_body = body;
  m_bodySize = size;
  m_owned = true;
  return true;
}

// Builds the new record completely before releasing the old one, so a failure leaves the record as
// it was. The old ASCII text is not carried over; SetAscii fills it in afterwards. Going from
// ASCII count 6 to 10 with 3 Unicode characters moves the language from 10 to 14 and the
// ScriptCode part from 24 to 28, and the size grows from 94 to 98.
bool RavZcmsValueTextDescription::ResizeAscii(uint32_t a) {
  const uint32_t u = m_body ? GetUnicodeCount() : 0;
  const uint64_t size = uint64_t{a} + 2 * uint64_t{u} + 82;
  if (size > kMaxRecord) return false;
  uint8_t* body = new (std::nothrow) uint8_t[size]();
  if (!body) return false;
  RavZWriteU32BE(body, a);
  if (m_body) {
    const RavZByteView old = Body();
    // Unicode language, count and text; ScriptCode code, count and text.
    old.copyAt(UnicodeAt(), body + uint64_t{a} + 4, 8 + 2 * uint64_t{u});
    old.copyAt(ScriptAt(), body + uint64_t{a} + 2 * uint64_t{u} + 12, 70);
  }
  // The copy above also brought the stored count along. Writing the checked one replaces a count
  // whose characters did not fit in the old record.
  RavZWriteU32BE(body + a + 8, u);
  Release();
  m_body = body;
  m_bodySize = size;
  m_owned = true;
  return true;
}

void RavZcmsValueTextDescription::SetAscii(const char* text) {
  if (!text || !*text) {
    ResizeAscii(0);
    return;
  }
  const size_t len = std::strlen(text);
  if (len + 1 > kMaxRecord) return;
  // The stored count includes the terminator, so "abcd" is stored with count 5. The text must not
  // point into this record, because an owned body is freed before the copy.
  if (ResizeAscii(static_cast<uint32_t>(len + 1))) std::memcpy(m_body + 4, text, len + 1);
}

bool RavZcmsValueTextDescription::SetScriptText(const char* text) {
  // The count includes the terminator and is capped at the field width: an 80-character text is
  // stored as 66 characters and a zero, with count 67.
  size_t count = (text && *text) ? std::strlen(text) + 1 : 0;
  if (count > 67) count = 67;
  if (!m_body && !Create(0, 0)) return false;
  if (!m_owned) {
    // Own a copy of the whole attached record before changing it.
    const uint64_t size = GetSize();
    if (size > kMaxRecord || !Body().contains(0, size)) return false;
    uint8_t* body = new (std::nothrow) uint8_t[size];
    if (!body) return false;
    std::memcpy(body, m_body, size);
    // The previous pointer is not deleted, since this branch runs only when the record does not
    // own it.
    m_body = body;
    m_bodySize = size;
    m_owned = true;
  }
  const uint64_t at = ScriptAt();
  // The copy is sized by the checked Unicode count while ScriptAt uses the stored one, so the
  // position can still lie past the end and has to be tested.
  if (!Body().contains(at, 70)) return false;
  m_body[at + 2] = static_cast<uint8_t>(count);
  std::memset(m_body + at + 3, 0, 67);
  if (count > 1) std::memcpy(m_body + at + 3, text, count - 1);
  return true;
}

// --- "desc" --------------------------------------------------------------------

Profile::RavZcmsElementTxtDesc::RavZcmsElementTxtDesc(uint8_t* bytes, uint32_t size) {
  if (bytes && size > 15) {
    Take(bytes, size);
    Attach(bytes + 8, size - 8);
  }
}

// The record's own destructor calls Release again and finds nothing left to free.
Profile::RavZcmsElementTxtDesc::~RavZcmsElementTxtDesc() { RavZcmsValueTextDescription::Release(); }

uint32_t Profile::RavZcmsElementTxtDesc::GetSize() {
  // The 8 bytes are the type signature and reserved field that precede the record in a tag.
  if (OwnsBody()) return static_cast<uint32_t>(RavZcmsValueTextDescription::GetSize() + 8);
  return m_size;
}

bool Profile::RavZcmsElementTxtDesc::CopyTo(uint8_t* buffer, uint32_t length) {
  if (!OwnsBody()) return RavZcmsElement::CopyTo(buffer, length);
  const uint32_t size = GetSize();
  if (!buffer || length < size) return false;
  // An edited tag keeps its original first 8 bytes; an element made without bytes gets the
  // signature and a zero field.
  if (m_data && m_size >= 8) {
    std::memcpy(buffer, m_data, 8);
  } else {
    RavZWriteU32BE(buffer, RavZcmsSig("desc"));
    RavZWriteU32BE(buffer + 4, 0);
  }
  std::memcpy(buffer + 8, m_body, size - 8);
  return true;
}

bool Profile::RavZcmsElementTxtDesc::IsValid() {
  if (OwnsBody()) return true;
  if (!HasBody()) return m_data == nullptr;
  // The ASCII text must lie in the tag; the Unicode and ScriptCode parts
  // after it are read only where they fit.
  const uint64_t size = m_size;
  // The 12 bytes are the 8 before the record and the 4-byte ASCII count.
  return size >= 12 && uint64_t{GetAsciiCount()} + 12 <= size;
}

bool Profile::RavZcmsElementTxtDesc::Dump(RavZString& text) {
  std::string s;
  const RavZString ascii = GetAscii();
  RavZcmsAppendF(s, "%d bytes\r\n%s\r\nUnicode LangCode=%08lX length=%d\r\nScript code=%08lX length=%d\r\n",
                 static_cast<int>(RavZcmsValueTextDescription::GetSize()), static_cast<const char*>(ascii),
                 static_cast<unsigned long>(GetUnicodeLanguage()), static_cast<int>(GetUnicodeCount()),
                 static_cast<unsigned long>(GetScriptCode()), static_cast<int>(GetScriptCount()));
  return FinishDump(text, s);
}

// --- "mluc" --------------------------------------------------------------------

Profile::RavZcmsElementMultiUnicode::RavZcmsElementMultiUnicode(uint8_t* bytes, uint32_t size) {
  if (!bytes)
    MakeOwn(16, RavZcmsSig("mluc"));
  else if (size > 15)
    Take(bytes, size);
}

bool Profile::RavZcmsElementMultiUnicode::IsValid() {
  if (!m_data) return false;
  const uint64_t size = m_size;
  const uint64_t n = GetRecordCount();
  // String offsets count from the start of the tag and must lie behind the record table. With 2
  // records t is 40: in a 50-byte tag a 10-byte string at 40 passes, and one at 44 fails because
  // it would end at 54.
  const uint64_t t = 16 + 12 * n;
  if (t > size) return false;
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t length = U32(16 + 12 * i + 4);
    const uint64_t offset = U32(16 + 12 * i + 8);
    if (offset < t || offset >= size || offset + length < t || offset + length > size) return false;
  }
  return true;
}

uint32_t Profile::RavZcmsElementMultiUnicode::GetLanguage(uint32_t index) const {
  return U16(16 + 12 * uint64_t{index});
}

uint32_t Profile::RavZcmsElementMultiUnicode::GetCountry(uint32_t index) const {
  return U16(16 + 12 * uint64_t{index} + 2);
}

unsigned short* Profile::RavZcmsElementMultiUnicode::GetString(uint32_t index, uint32_t* length) const {
  if (!m_data || index >= GetRecordCount()) return nullptr;
  const uint64_t at = 16 + 12 * uint64_t{index};
  const uint32_t bytes = U32(at + 4);
  const uint32_t offset = U32(at + 8);
  // Reports the stored byte count, not characters, and does so even when the string then proves
  // empty or unreadable.
  if (length) *length = bytes;
  RavZByteView text;
  if (bytes == 0 || !View().trySub(offset, bytes, text)) return nullptr;
  // An odd last byte is dropped, so 7 bytes give 3 units. The extra zeroed unit ends the string.
  const uint64_t units = bytes / 2;
  unsigned short* out = new (std::nothrow) unsigned short[units + 1]();
  if (!out) return nullptr;
  RavZByteReader reader(text, RavZByteOrder::Big);
  for (uint64_t i = 0; i < units; ++i) out[i] = reader.u16be();
  return out;
}

unsigned short* Profile::RavZcmsElementMultiUnicode::FindString(uint32_t language, uint32_t* length) const {
  const uint32_t n = GetRecordCount();
  // The range test stops at the first record that does not fit, so a huge stored count cannot keep
  // the loop going. The country is ignored and the first language match decides, even if its
  // string is unreadable.
  for (uint32_t i = 0; i < n && View().contains(16 + 12 * uint64_t{i}, 12); ++i)
    if (GetLanguage(i) == language) return GetString(i, length);
  return nullptr;
}

bool Profile::RavZcmsElementMultiUnicode::Dump(RavZString& text) {
  std::string s;
  const uint32_t n = GetRecordCount();
  RavZcmsAppendF(s, "total %d Language\r\n", static_cast<int>(n));
  for (uint32_t i = 0; i < n && View().contains(16 + 12 * uint64_t{i}, 12); ++i) {
    const uint32_t lang = GetLanguage(i);
    const uint32_t country = GetCountry(i);
    // Each code packs two letters, high byte first: 0x656E prints as "en".
    RavZcmsAppendF(s, "%d: %c%c / %c%c (%d bytes)\r\n", static_cast<int>(i + 1), static_cast<char>(lang >> 8),
                   static_cast<char>(lang), static_cast<char>(country >> 8), static_cast<char>(country),
                   static_cast<int>(U32(16 + 12 * uint64_t{i} + 4)));
    unsigned short* w = GetString(i);
    if (w) {
      std::string ansi;
      if (RavZWideToBytes(ansi, w, true, -1)) s += ansi;
      s += "\r\n";
      delete[] w;
    }
  }
  return FinishDump(text, s);
}
