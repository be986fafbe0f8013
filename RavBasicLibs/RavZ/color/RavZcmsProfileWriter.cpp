/*
 * Keeps a profile under construction as a list of tags, each with its own padded copy of the data
 * or a link to another tag's signature. Changes touch only the list; UpdateLayout then turns it
 * into file offsets and a total size, and Save writes header, count, table and data in that same
 * order. The overridden getters answer from the list, so an unsaved profile can be read and
 * compared. Saving needs a header set beforehand.
 */
#include "RavZ/color/RavZcmsProfileWriter.h"

#include <cstring>
#include <new>

#include "RavZ/color/RavZcmsElement.h"
#include "RavZ/color/RavZcmsElementText.h"
#include "RavZ/foundation/RavZStorage.h"

namespace {

// Rounds up to a multiple of 4: 14 gives 16, and 16 stays 16. In 64 bits, a size near 2^32 cannot
// wrap to 0.
uint64_t Padded(uint64_t n) { return (n + 3) & ~uint64_t{3}; }

}  // namespace

// Fills a new buffer first and changes the tag only once everything has succeeded, so a failed
// call leaves the old data in place. The entry keeps the unpadded size, while the buffer includes
// the zeroed padding that Save writes.
bool RavZcmsProfileWriter::TagAdd::SetData(uint32_t signature, RavZcmsElement* element) {
  if (!element) return false;
  const uint32_t s = element->GetSize();
  if (s == 0 || Padded(s) > 0x7FFFFFFFu) return false;
  RavZBuffer<uint8_t> fresh;
  if (!fresh.Alloc(static_cast<int32_t>(Padded(s)), true)) return false;
  std::memset(fresh.GetData(), 0, static_cast<size_t>(Padded(s)));
  if (!element->CopyTo(fresh.GetData(), s)) return false;
  bytes = fresh;
  entry.SetSignature(signature);
  entry.SetSize(s);
  return true;
}

RavZcmsProfileWriter::~RavZcmsProfileWriter() {
  m_tags.RemoveAll();
  m_writerHeader.reset();
}

int16_t RavZcmsProfileWriter::OpenInternal(int32_t) { return 0; }
// Closing drops neither tags nor header, so a built reference still has its content when reopened
// in mode 0.
int16_t RavZcmsProfileWriter::CloseInternal() { return 0; }
HPROFILE RavZcmsProfileWriter::GetSystemHandle() { return nullptr; }
RavZcmsProfileHeader* RavZcmsProfileWriter::GetHeader() { return m_writerHeader.get(); }

RavZcmsProfileWriter::TagAdd* RavZcmsProfileWriter::Tag(uint32_t index) const {
  if (index >= static_cast<uint32_t>(m_tags.GetCount())) return nullptr;
  return m_tags.GetAt(static_cast<int32_t>(index));
}

uint32_t RavZcmsProfileWriter::GetTagCount() { return static_cast<uint32_t>(m_tags.GetCount()); }

uint32_t RavZcmsProfileWriter::GetTagSignature(uint32_t index) {
  const TagAdd* t = Tag(index);
  return t ? t->entry.GetSignature() : 0;
}

// Follows links to the tag that holds the data; an unlinked tag is its own answer. Null for a bad
// index or a link whose target is gone.
RavZcmsProfileWriter::TagAdd* RavZcmsProfileWriter::Resolve(uint32_t index) {
  TagAdd* t = Tag(index);
  // Links only point to tags that existed before them, so the walk ends;
  // the step limit guards against anything else.
  for (uint32_t steps = 0; t && t->entry.m_link != 0; ++steps) {
    const int32_t next = FindTagIndex(t->entry.m_link);
    if (next < 0 || steps > GetTagCount()) return nullptr;
    t = Tag(static_cast<uint32_t>(next));
  }
  return t;
}

const uint8_t* RavZcmsProfileWriter::GetTagData(uint32_t index) {
  const TagAdd* t = Resolve(index);
  return t ? t->bytes.GetData() : nullptr;
}

uint32_t RavZcmsProfileWriter::GetTagSize(uint32_t index) {
  const TagAdd* t = Tag(index);
  if (!t) return 0;
  // A linked tag answers no more than the bytes of the tag it shares.
  const TagAdd* data = Resolve(index);
  // The held count includes padding, so a 14-byte tag in a 16-byte buffer answers 14. If the
  // shared tag was replaced by shorter data, a link's own size is out of date until the next
  // layout, and the held count limits it.
  const uint32_t own = t->entry.GetSize();
  const uint32_t held = data ? static_cast<uint32_t>(data->bytes.GetCount()) : 0;
  return own < held ? own : held;
}

const RavZcmsTagEntry* RavZcmsProfileWriter::GetTagEntry(uint32_t index) const {
  const TagAdd* t = Tag(index);
  return t ? &t->entry : nullptr;
}

RavZcmsTagEntry* RavZcmsProfileWriter::GetTagEntry(uint32_t index) {
  TagAdd* t = Tag(index);
  return t ? &t->entry : nullptr;
}

const uint8_t* RavZcmsProfileWriter::GetTagEntryBytes(uint32_t index) {
  const TagAdd* t = Tag(index);
  return t ? t->entry.m_bytes : nullptr;
}

int16_t RavZcmsProfileWriter::SetHeader(const RavZcmsProfileHeader& header) {
  if (!IsWritable()) return -1;
  m_writerHeader.reset(new (std::nothrow) RavZcmsProfileHeader(header));
  return m_writerHeader ? 0 : -1;
}

// Does not look for an existing tag of the same signature. FindTagIndex returns the first match,
// so a later duplicate is not found by signature; AddTag is the call that replaces.
bool RavZcmsProfileWriter::AppendTag(uint32_t signature, RavZcmsElement* element) {
  if (!IsWritable() || !element || element->GetSize() == 0) return false;
  TagAdd tag;
  if (!tag.SetData(signature, element)) return false;
  return m_tags.AddTail(tag) != nullptr;
}

bool RavZcmsProfileWriter::ReplaceTag(int32_t index, uint32_t signature, RavZcmsElement* element) {
  if (!IsWritable() || !element || element->GetSize() == 0 || index < 0) return false;
  TagAdd* t = Tag(static_cast<uint32_t>(index));
  if (!t || !t->SetData(signature, element)) return false;
  // The tag has its own data now: it no longer shares another's.
  t->entry.m_link = 0;
  return true;
}

// A replaced tag keeps its place in the table, and links to it then reach the new data, because
// they hold a signature and not a position.
bool RavZcmsProfileWriter::AddTag(uint32_t signature, RavZcmsElement* element) {
  if (!IsWritable() || !element || element->GetSize() == 0) return false;
  const int32_t i = FindTagIndex(signature);
  const bool ok = i < 0 ? AppendTag(signature, element) : ReplaceTag(i, signature, element);
  if (!ok) return false;
  // The result is not passed on: without a header the layout fails, yet the tag is stored. Save
  // runs the layout again and does depend on it.
  UpdateLayout();
  return true;
}

bool RavZcmsProfileWriter::LinkTag(uint32_t newSignature, uint32_t existingSignature) {
  if (!IsWritable() || FindTagIndex(newSignature) >= 0) return false;
  const int32_t existing = FindTagIndex(existingSignature);
  if (existing < 0) return false;
  TagAdd tag;
  const RavZcmsTagEntry& from = Tag(static_cast<uint32_t>(existing))->entry;
  // The new tag's own buffer stays empty, so its data must be reached through Resolve. The copied
  // offset and size are provisional until UpdateLayout.
  tag.entry.SetSignature(newSignature);
  tag.entry.SetOffset(from.GetOffset());
  tag.entry.SetSize(from.GetSize());
  tag.entry.m_link = existingSignature;
  return m_tags.AddTail(tag) != nullptr;
}

bool RavZcmsProfileWriter::UpdateLayout() {
  if (!IsWritable() || !m_writerHeader) return false;
  const uint32_t n = GetTagCount();
  // Data starts after the 128-byte header, the 4-byte count and 12 bytes per tag. With the sRGB
  // reference's 17 tags that is 132 + 204 = 336, and as this is always a multiple of 4, padding
  // each size keeps every tag aligned.
  uint64_t p = 132 + 12 * uint64_t{n};
  for (uint32_t i = 0; i < n; ++i) {
    TagAdd* t = Tag(i);
    if (t->entry.m_link != 0) continue;
    if (p > 0x7FFFFFFFu) return false;
    t->entry.SetOffset(static_cast<uint32_t>(p));
    p = Padded(p + t->entry.GetSize());
  }
  if (p > 0x7FFFFFFFu) return false;
  // Links need a second pass, because they copy offsets that are final only once all the data tags
  // have been placed.
  for (uint32_t i = 0; i < n; ++i) {
    TagAdd* t = Tag(i);
    if (t->entry.m_link == 0) continue;
    const TagAdd* data = Resolve(i);
    if (!data) continue;
    t->entry.SetOffset(data->entry.GetOffset());
    t->entry.SetSize(data->entry.GetSize());
  }
  RavZcmsProfileHeader copy(*m_writerHeader);
  // p is now the end of the last padded tag, which is the file size. The limit above keeps it
  // below 2^31, as LoadFromStorage demands.
  copy.SetSize(static_cast<uint32_t>(p));
  return SetHeader(copy) == 0;
}

bool RavZcmsProfileWriter::Save(RavZStorage* storage) {
  if (!storage || !UpdateLayout()) return false;
  // Write takes the count by reference and reports back through it, so a short write counts as
  // failure even with a good status.
  auto write = [storage](const void* src, uint64_t n) {
    LONG count = static_cast<LONG>(n);
    return storage->Write(src, count) == RAVZ_STG_OK && static_cast<uint64_t>(count) == n;
  };
  if (!write(m_writerHeader->GetBytes(), 128)) return false;
  const uint32_t n = GetTagCount();
  uint8_t count[4];
  RavZWriteU32BE(count, n);
  if (!write(count, 4)) return false;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* e = GetTagEntryBytes(i);
    if (!e || !write(e, 12)) return false;
  }
  bool ok = true;
  // Must visit and skip tags exactly as the first pass of UpdateLayout does; otherwise the offsets
  // already written would not match the data.
  for (uint32_t i = 0; i < n && ok; ++i) {
    const TagAdd* t = Tag(i);
    if (t->entry.m_link != 0) continue;
    const uint64_t padded = Padded(t->entry.GetSize());
    // GetTagEntry lets callers alter an entry's size, so the buffer is checked before that many
    // bytes are read from it.
    ok = padded <= static_cast<uint64_t>(t->bytes.GetCount()) && write(t->bytes.GetData(), padded);
  }
  storage->Flush();
  return ok;
}

bool RavZcmsProfileWriter::SetXYZTag(uint32_t signature, const RavZVector3& xyz) {
  if (!IsWritable()) return false;
  RavZcmsElementXYZ element;
  element.SetFromVector(xyz);
  return AddTag(signature, &element);
}

bool RavZcmsProfileWriter::SetWhitePoint(const RavZVector3& v) { return SetXYZTag(RavZcmsSig("wtpt"), v); }
bool RavZcmsProfileWriter::SetBlackPoint(const RavZVector3& v) { return SetXYZTag(RavZcmsSig("bkpt"), v); }
bool RavZcmsProfileWriter::SetRedColorant(const RavZVector3& v) { return SetXYZTag(RavZcmsSig("rXYZ"), v); }
bool RavZcmsProfileWriter::SetGreenColorant(const RavZVector3& v) { return SetXYZTag(RavZcmsSig("gXYZ"), v); }
bool RavZcmsProfileWriter::SetBlueColorant(const RavZVector3& v) { return SetXYZTag(RavZcmsSig("bXYZ"), v); }

// On a linked tag this goes through ReplaceTag, which ends the link: setting green leaves red
// alone. Setting red while green and blue are linked to it changes all three.
bool RavZcmsProfileWriter::SetGammaTag(uint32_t signature, double gamma) {
  if (!IsWritable()) return false;
  RavZcmsElementCurve element;
  element.SetGamma(gamma);
  return AddTag(signature, &element);
}

bool RavZcmsProfileWriter::SetRedGamma(double gamma) { return SetGammaTag(RavZcmsSig("rTRC"), gamma); }
bool RavZcmsProfileWriter::SetGreenGamma(double gamma) { return SetGammaTag(RavZcmsSig("gTRC"), gamma); }
bool RavZcmsProfileWriter::SetBlueGamma(double gamma) { return SetGammaTag(RavZcmsSig("bTRC"), gamma); }

// Sets only the ASCII part; unlike the sRGB reference's descriptions, no ScriptCode text is added.
bool RavZcmsProfileWriter::SetDescription(const RavZString& text) {
  if (!IsWritable()) return false;
  RavZcmsElementTxtDesc element;
  element.SetAscii(text);
  return AddTag(RavZcmsSig("desc"), &element);
}
