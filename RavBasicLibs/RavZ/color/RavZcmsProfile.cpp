/*
 * Holds a private copy of an ICC profile's bytes and gives access to its tags. The data class
 * copies a profile out of a storage, and the profile class clones that data object, so later
 * changes to the source do not reach it. Open checks the whole tag table before it publishes any
 * state; lookups work only between Open and Close. Tags are handed out as raw bytes, as copies, or
 * as element objects built from a copy. While a profile is open its base pointer refers to the
 * stored bytes, so replacing the data is refused.
 */
#include "RavZ/color/RavZcmsProfile.h"

#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "RavZ/color/RavZcmsElement.h"
#include "RavZ/color/RavZcmsElementText.h"
#include "RavZ/foundation/RavZByteReader.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/foundation/RavZWideTextBuffer.h"

// --- Profile bytes -----------------------------------------------------------------

RavZcmsProfileData::RavZcmsProfileData(const void* bytes, int32_t length) {
  if (bytes && length > 0) {
    // The browser only wraps the caller's buffer for the length of the load, which copies what it
    // needs.
    RavZStorageMemBrowse browse(bytes, length);
    LoadFromStorage(&browse);
  }
}

RavZcmsProfileData::RavZcmsProfileData(const RavZcmsProfileData& other) {
  if (other.m_storage) {
    // Loading starts at the current position, so the source has to be rewound first.
    other.m_storage->Seek(0, RAVZ_SEEK_SET);
    LoadFromStorage(other.m_storage);
  }
}

RavZcmsProfileData::~RavZcmsProfileData() { ReleaseStorage(); }

void RavZcmsProfileData::ReleaseStorage() {
  if (m_owned) delete m_storage;
  m_storage = nullptr;
  m_owned = false;
}

void RavZcmsProfileData::SwapStorage(RavZcmsProfileData& other) {
  std::swap(m_storage, other.m_storage);
  std::swap(m_owned, other.m_owned);
}

const PROFILE* RavZcmsProfileData::GetSystemProfile() { return nullptr; }
bool RavZcmsProfileData::LoadStandardProfile() { return false; }
const char* RavZcmsProfileData::GetPathName() { return nullptr; }

RavZcmsProfileData* RavZcmsProfileData::Clone() { return new (std::nothrow) RavZcmsProfileData(*this); }

const uint8_t* RavZcmsProfileData::GetBytes() const {
  return m_storage ? static_cast<const uint8_t*>(m_storage->GetBlock()) : nullptr;
}

uint32_t RavZcmsProfileData::GetByteCount() const {
  if (!m_storage || !m_storage->GetBlock()) return 0;
  const LONG n = m_storage->GetSize();
  return n > 0 ? static_cast<uint32_t>(n) : 0;
}

// Copies as many bytes as the profile's own size field states, so 4000 available bytes with a
// stated size of 3144 give a 3144-byte copy. The old storage is released first, so s must not be a
// storage this object owns.
bool RavZcmsProfileData::LoadFromStorage(RavZStorage* s) {
  ReleaseStorage();
  if (!s) return false;
  m_storage = new (std::nothrow) RavZStorageMemory(nullptr, 0);
  if (!m_storage) return false;
  m_owned = true;
  const LONG p = s->GetPosition();
  const int64_t available = int64_t{s->GetSize()} - p;
  if (available <= 4) return false;
  uint8_t head[4];
  LONG got = 4;
  if (s->Read(head, got) != RAVZ_STG_OK || got != 4) return false;
  // The first four bytes hold the profile size, big-endian. Values from 0x80000000 on are refused
  // because they would turn negative as a LONG.
  const uint32_t d = RavZReadU32BE(head);
  bool ok = false;
  // The size field bounds the copy: never more than the bytes present.
  if (d >= 4 && d < 0x80000000u && int64_t{d} <= available &&
      m_storage->SetSize(static_cast<LONG>(d)) == RAVZ_STG_OK) {
    auto* block = static_cast<uint8_t*>(m_storage->GetBlock());
    std::memcpy(block, head, 4);
    LONG rest = static_cast<LONG>(d - 4);
    // Read takes its length by reference, so the requested length is kept to detect a short read.
    const LONG want = rest;
    ok = rest == 0 || (s->Read(block + 4, rest) == RAVZ_STG_OK && rest == want);
  }
  // Puts the source back at its starting position, so it can be loaded again from there.
  s->Seek(p, RAVZ_SEEK_SET);
  // A failed load keeps no bytes, so nothing half-read can be opened.
  if (!ok) m_storage->SetSize(0);
  return ok;
}

// --- Profile ---------------------------------------------------------------------

RavZcmsProfile::RavZcmsProfile() = default;

RavZcmsProfile::RavZcmsProfile(RavZcmsProfileData* data) { SetStorage(data); }

// The copy clones only the data; it starts closed even if the other profile is open.
RavZcmsProfile::RavZcmsProfile(const RavZcmsProfile& other) : RavZObjContents() {
  if (other.m_data) SetStorage(other.m_data);
}

RavZcmsProfile& RavZcmsProfile::operator=(const RavZcmsProfile& other) {
  if (this == &other || m_open) return *this;
  m_tagCount = 0;
  m_base = nullptr;
  m_baseSize = 0;
  m_open = false;
  m_mode = 0;
  if (other.m_data) SetStorage(other.m_data);
  return *this;
}

RavZcmsProfile::~RavZcmsProfile() {
  // The header is built on bytes that belong to the data object, so it goes first.
  m_header.reset();
  m_table.reset();
  ReleaseData();
}

void RavZcmsProfile::ReleaseData() {
  if (m_dataOwned) delete m_data;
  m_data = nullptr;
  m_dataOwned = false;
}

RavZcmsProfile* RavZcmsProfile::Clone() {
  auto* p = new (std::nothrow) RavZcmsProfile();
  if (p && m_data) p->SetStorage(m_data);
  return p;
}

int16_t RavZcmsProfile::Open(int32_t mode) {
  if (m_open) return -1;
  const int16_t status = OpenInternal(mode);
  if (status == 0) SetOpenState(true, mode);
  return status;
}

int16_t RavZcmsProfile::Close() {
  if (!m_open) return -1;
  // CloseInternal refuses to run on a closed profile, so the flag may be cleared only after it.
  const int16_t status = CloseInternal();
  m_open = false;
  return status;
}

int16_t RavZcmsProfile::SetStorage(RavZcmsProfileData* data) {
  if (m_open) return -1;
  // Cloning before the old data is released lets a caller pass in the object already held. With
  // null data or a failed clone the profile ends up without data and the result is -1.
  RavZcmsProfileData* clone = data ? data->Clone() : nullptr;
  ReleaseData();
  if (!clone) return -1;
  m_data = clone;
  m_dataOwned = true;
  return 0;
}

int16_t RavZcmsProfile::OpenInternal(int32_t mode) {
  // Only the low byte of the mode is tested; it has to be 0.
  if (m_open || (mode & 0xFF) != 0) return -1;
  if (!m_data || !m_data->GetStorage()) return -1;
  const RavZByteView bytes(m_data->GetBytes(), m_data->GetByteCount());
  const uint64_t n = bytes.size();
  if (n < 136) return -1;
  uint32_t count = 0;
  if (!bytes.readAt(128, RavZByteOrder::Big, count) || count < 1) return -1;
  // The table follows the 128-byte header and the 4-byte count: 9 tags give t = 132 + 108 = 240,
  // the lowest offset at which tag data may start.
  const uint64_t t = 132 + 12 * uint64_t{count};  // no overflow: count < 2^32
  // Besides requiring data after the table, this bounds the count by the real file size before the
  // loop and the allocation use it.
  if (t >= n) return -1;
  RavZByteReader table(bytes, RavZByteOrder::Big);
  table.seek(132);
  for (uint32_t i = 0; i < count; ++i) {
    table.skip(4);
    const uint64_t o = table.u32be();
    const uint64_t z = table.u32be();
    // Offset and size are widened to 64 bits, so their sum cannot wrap past the check. Tags that
    // overlap or share the same data are accepted.
    if (table.failed() || o < t || o >= n || o + z < t || o + z > n) return -1;
  }
  std::unique_ptr<RavZcmsTagEntry[]> entries(new (std::nothrow) RavZcmsTagEntry[count]);
  if (!entries) return -1;
  // The entries are copies, so changing one through GetTagEntry does not alter the profile's
  // bytes.
  for (uint32_t i = 0; i < count; ++i) bytes.copyAt(132 + 12 * uint64_t{i}, entries[i].m_bytes, 12);
  // Members change only from here on, once nothing can fail, so a refused profile leaves them
  // untouched.
  m_table = std::move(entries);
  m_base = bytes.data();
  m_baseSize = static_cast<uint32_t>(n);
  m_tagCount = count;
  return 0;
}

// Header and entry pointers handed out earlier become invalid here. The data stays, so the profile
// can be opened again.
int16_t RavZcmsProfile::CloseInternal() {
  if (!m_open) return -1;
  m_base = nullptr;
  m_baseSize = 0;
  m_tagCount = 0;
  m_table.reset();
  m_header.reset();
  return 0;
}

HPROFILE RavZcmsProfile::GetSystemHandle() { return nullptr; }

bool RavZcmsProfile::IsValid() { return true; }

const char* RavZcmsProfile::GetPathName() { return m_data ? m_data->GetPathName() : nullptr; }

RavZcmsProfileHeader* RavZcmsProfile::GetHeader() {
  if (!m_open || !m_base || m_baseSize < RavZcmsProfileHeader::kSize) return nullptr;
  // Built on first use and kept until Close; the caller must not delete it.
  if (!m_header) m_header.reset(new (std::nothrow) RavZcmsProfileHeader(m_base));
  return m_header.get();
}

int32_t RavZcmsProfile::FindTagIndex(uint32_t signature) {
  if (!m_open) return -1;
  const uint32_t n = GetTagCount();
  // The first match wins when a signature occurs twice. The upper limit keeps the index within
  // int32_t, where -1 means not found.
  for (uint32_t i = 0; i < n && i < 0x7FFFFFFFu; ++i)
    if (GetTagSignature(i) == signature) return static_cast<int32_t>(i);
  return -1;
}

bool RavZcmsProfile::HasTag(uint32_t signature) { return m_open && FindTagIndex(signature) >= 0; }

uint32_t RavZcmsProfile::GetTagCount() { return m_tagCount; }

uint32_t RavZcmsProfile::GetTagSignature(uint32_t index) {
  if (!m_open || !m_table || index >= m_tagCount) return 0;
  return m_table[index].GetSignature();
}

uint32_t RavZcmsProfile::GetTagSize(uint32_t index) {
  if (!m_open || index >= m_tagCount || !m_table) return 0;
  return m_table[index].GetSize();
}

const uint8_t* RavZcmsProfile::GetTagData(uint32_t index) {
  if (!m_open || index >= m_tagCount || !m_table || !m_base) return nullptr;
  const uint32_t offset = m_table[index].GetOffset();
  if (offset >= m_baseSize) return nullptr;  // checked at open; kept for safety
  return m_base + offset;
}

const RavZcmsTagEntry* RavZcmsProfile::GetTagEntry(uint32_t index) const {
  if (!m_open || index >= m_tagCount || !m_table) return nullptr;
  return &m_table[index];
}

RavZcmsTagEntry* RavZcmsProfile::GetTagEntry(uint32_t index) {
  if (!m_open || index >= m_tagCount || !m_table) return nullptr;
  return &m_table[index];
}

const uint8_t* RavZcmsProfile::GetTagEntryBytes(uint32_t index) {
  // The cast selects the const overload of GetTagEntry.
  const RavZcmsTagEntry* e = static_cast<const RavZcmsProfile*>(this)->GetTagEntry(index);
  return e ? e->m_bytes : nullptr;
}

uint8_t* RavZcmsProfile::GetTagByIndex(int32_t index, uint32_t* size) {
  if (!m_open || index < 0 || static_cast<uint32_t>(index) >= GetTagCount()) return nullptr;
  const uint32_t z = GetTagSize(static_cast<uint32_t>(index));
  // The size is reported even if the tag is empty or the copy fails, but stays untouched for a bad
  // index. A non-null result is a new array that the caller must delete[].
  if (size) *size = z;
  const uint8_t* data = GetTagData(static_cast<uint32_t>(index));
  if (z == 0 || !data) return nullptr;
  uint8_t* copy = new (std::nothrow) uint8_t[z];
  if (!copy) return nullptr;
  std::memcpy(copy, data, z);
  return copy;
}

uint8_t* RavZcmsProfile::FindTag(uint32_t signature, uint32_t* size) {
  if (!m_open) return nullptr;
  const int32_t i = FindTagIndex(signature);
  return i >= 0 ? GetTagByIndex(i, size) : nullptr;
}

// Takes over the copy in every case: it ends up in the element or is deleted here. On failure the
// container is left alone.
int16_t RavZcmsProfile::MakeElement(uint8_t* copy, uint32_t size, ElementContainer& element) {
  if (!copy) return -1;
  RavZcmsElement* e = RavZcmsCreateElement(copy, size);
  // An element may decline its bytes; a text element, for one, does not take fewer than 12.
  // Comparing pointers shows who owns the copy and prevents both a leak and a double delete.
  if (!e || e->GetData() != copy) delete[] copy;  // the element did not take the copy
  if (!e) return -1;
  element.SetObject(e);
  return 0;
}

int16_t RavZcmsProfile::GetElement(uint32_t signature, ElementContainer& element) {
  if (!m_open) return -1;
  uint32_t size = 0;
  uint8_t* copy = FindTag(signature, &size);
  return MakeElement(copy, size, element);
}

int16_t RavZcmsProfile::GetElementByIndex(int32_t index, ElementContainer& element) {
  if (!m_open) return -1;
  uint32_t size = 0;
  uint8_t* copy = GetTagByIndex(index, &size);
  return MakeElement(copy, size, element);
}

bool RavZcmsProfile::GetText(uint32_t signature, RavZString& out) {
  if (!m_open || !HasTag(signature)) return false;
  ElementContainer holder;
  if (GetElement(signature, holder) != 0) return false;
  RavZcmsElement* e = holder.GetObject();
  // The casts go by the element's class, not by the signature asked for, since a tag's signature
  // does not fix the type of its data. For other classes the result is false and out is unchanged.
  if (auto* desc = dynamic_cast<RavZcmsElementTxtDesc*>(e)) {
    out = desc->GetAscii();
    return true;
  }
  if (auto* text = dynamic_cast<RavZcmsElementText*>(e)) {
    const char* t = text->GetText();
    out = t ? t : "";
    return true;
  }
  return false;
}

RavZString RavZcmsProfile::GetDescription() {
  RavZString result;
  if (!m_open) return result;
  ElementContainer holder;
  if (GetElement(RavZcmsSig("desc"), holder) != 0) return result;
  RavZcmsElement* e = holder.GetObject();
  if (auto* desc = dynamic_cast<RavZcmsElementTxtDesc*>(e)) return desc->GetAscii();
  if (auto* mluc = dynamic_cast<RavZcmsElementMultiUnicode*>(e)) {
    unsigned short* w = mluc->FindString(0x656E);  // "en", any country
    // Falls back to the first record when there is no English one or its string cannot be read;
    // with no records this gives null too.
    if (!w) w = mluc->GetString(0);
    if (!w) return result;
    std::string ansi;
    if (RavZWideToBytes(ansi, w, true, -1)) result = ansi.c_str();
    // GetString and FindString return new arrays, so the text is freed here whether or not the
    // conversion worked.
    delete[] w;
  }
  return result;
}
