/*
 * Turns a description of IFDs, tags, strips and blobs into TIFF bytes in two stages. The setters
 * store values already encoded in the file's byte order, with zeros standing in for offsets not
 * known yet. build() then lays everything out in one forward walk and goes back to fill in each
 * offset once its target has a place. The positions stay in the IFDs, entries and blob list, where
 * the offset queries read them until the next build.
 */
#include "support/RavTestTiffBuilder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

constexpr uint16_t kStripOffsets = 273;
constexpr uint16_t kStripByteCounts = 279;

// Pads to an even size: 13 bytes become 14, and 14 stay 14.
void Align(std::vector<uint8_t>& out) {
  if (out.size() & 1) out.push_back(0);
}

}  // namespace

uint32_t RavTestTiffTypeSize(uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
  }
}

RavTestTiffBuilder::RavTestTiffBuilder(RavZByteOrder order) : m_order(order) {}

RavTestTiffBuilder::IfdId RavTestTiffBuilder::addIfd() {
  m_ifds.emplace_back();
  const IfdId id = m_ifds.size() - 1;
  // SIZE_MAX means that the main chain is still empty. The id need not be 0 then, because sub-IFDs
  // share m_ifds.
  if (m_lastMain == SIZE_MAX) {
    m_firstMain = id;
  } else {
    m_ifds[m_lastMain].next = id;
  }
  m_lastMain = id;
  return id;
}

// Inserts into a linked list: with A followed by C, adding B after A gives A, B, C.
RavTestTiffBuilder::IfdId RavTestTiffBuilder::addChainedIfd(IfdId previous) {
  m_ifds.emplace_back();
  const IfdId id = m_ifds.size() - 1;
  const size_t oldNext = m_ifds.at(previous).next;
  m_ifds[previous].next = id;
  m_ifds[id].next = oldNext;
  // Without moving the tail, the next addIfd() would overwrite the link to this IFD and drop it
  // from the chain.
  if (previous == m_lastMain) m_lastMain = id;
  return id;
}

RavTestTiffBuilder::IfdId RavTestTiffBuilder::addSubIfd(IfdId parent, uint16_t tag, RavTestTiffType type) {
  m_ifds.emplace_back();
  const IfdId id = m_ifds.size() - 1;
  Entry& e = entry(parent, tag);
  // A new entry, or one that held plain values, starts over as an IFD pointer; one that already
  // points to IFDs keeps its children and gains another.
  if (e.target != Target::Ifd) {
    e = Entry{};
    e.tag = tag;
    e.target = Target::Ifd;
  }
  e.type = static_cast<uint16_t>(type);
  e.targets.push_back(id);
  e.count = static_cast<uint32_t>(e.targets.size());
  // Four zero bytes per child reserve room for its offset. One child fits the value field; with a
  // second the 8 bytes go out of line.
  e.payload.assign(e.targets.size() * 4, 0);
  return id;
}

// Finds the tag's entry or appends one, which keeps tags unique within an IFD. The reference holds
// only until another entry is added to or removed from the same IFD; an unknown IFD throws from
// at().
RavTestTiffBuilder::Entry& RavTestTiffBuilder::entry(IfdId ifd, uint16_t tag) {
  std::vector<Entry>& entries = m_ifds.at(ifd).entries;
  for (Entry& e : entries) {
    if (e.tag == tag) return e;
  }
  entries.emplace_back();
  entries.back().tag = tag;
  return entries.back();
}

// Unlike entry() this adds nothing and reports an unknown IFD or tag as null, which the offset
// queries turn into kNone.
const RavTestTiffBuilder::Entry* RavTestTiffBuilder::findEntry(IfdId ifd, uint16_t tag) const {
  if (ifd >= m_ifds.size()) return nullptr;
  for (const Entry& e : m_ifds[ifd].entries) {
    if (e.tag == tag) return &e;
  }
  return nullptr;
}

void RavTestTiffBuilder::setValues(IfdId ifd, uint16_t tag, RavTestTiffType type, uint32_t count,
                                   std::vector<uint8_t> payload) {
  Entry& e = entry(ifd, tag);
  // Resetting the whole entry also clears its target, so a tag that once carried a strip, blob or
  // IFD offset is not patched over by the next build. Its place in the list stays, which matters
  // when tags are not sorted.
  e = Entry{};
  e.tag = tag;
  e.type = static_cast<uint16_t>(type);
  e.count = count;
  e.payload = std::move(payload);
}

void RavTestTiffBuilder::put16(std::vector<uint8_t>& out, uint16_t v) const {
  const size_t at = out.size();
  out.resize(at + 2);
  set16(out, at, v);
}

void RavTestTiffBuilder::put32(std::vector<uint8_t>& out, uint32_t v) const {
  const size_t at = out.size();
  out.resize(at + 4);
  set32(out, at, v);
}

// The two halves have to follow the byte order too: 0x0000000100000002 is written as 1 then 2 in
// big-endian, and as 2 then 1 in little-endian.
void RavTestTiffBuilder::put64(std::vector<uint8_t>& out, uint64_t v) const {
  if (m_order == RavZByteOrder::Big) {
    put32(out, static_cast<uint32_t>(v >> 32));
    put32(out, static_cast<uint32_t>(v));
  } else {
    put32(out, static_cast<uint32_t>(v));
    put32(out, static_cast<uint32_t>(v >> 32));
  }
}

void RavTestTiffBuilder::set16(std::vector<uint8_t>& out, uint64_t at, uint16_t v) const {
  if (m_order == RavZByteOrder::Big) {
    out.at(at) = static_cast<uint8_t>(v >> 8);
    out.at(at + 1) = static_cast<uint8_t>(v);
  } else {
    out.at(at) = static_cast<uint8_t>(v);
    out.at(at + 1) = static_cast<uint8_t>(v >> 8);
  }
}

// Overwrites four bytes that must already exist; at() throws beyond the end. 0x01020304 becomes 01
// 02 03 04 in big-endian and 04 03 02 01 in little-endian.
void RavTestTiffBuilder::set32(std::vector<uint8_t>& out, uint64_t at, uint32_t v) const {
  for (int i = 0; i < 4; ++i) {
    const int shift = m_order == RavZByteOrder::Big ? 24 - 8 * i : 8 * i;
    out.at(at + i) = static_cast<uint8_t>(v >> shift);
  }
}

void RavTestTiffBuilder::setBytes(IfdId ifd, uint16_t tag, const std::vector<uint8_t>& values,
                                  RavTestTiffType type) {
  setValues(ifd, tag, type, static_cast<uint32_t>(values.size()), values);
}

void RavTestTiffBuilder::setAscii(IfdId ifd, uint16_t tag, const std::string& text) {
  std::vector<uint8_t> p(text.begin(), text.end());
  p.push_back(0);
  // The count includes the NUL, so a text of four letters has count 5 and already goes out of
  // line.
  const uint32_t count = static_cast<uint32_t>(p.size());
  setValues(ifd, tag, RavTestTiffType::Ascii, count, std::move(p));
}

void RavTestTiffBuilder::setShorts(IfdId ifd, uint16_t tag, const std::vector<uint16_t>& values) {
  std::vector<uint8_t> p;
  for (uint16_t v : values) put16(p, v);
  setValues(ifd, tag, RavTestTiffType::Short, static_cast<uint32_t>(values.size()), std::move(p));
}

void RavTestTiffBuilder::setLongs(IfdId ifd, uint16_t tag, const std::vector<uint32_t>& values) {
  std::vector<uint8_t> p;
  for (uint32_t v : values) put32(p, v);
  setValues(ifd, tag, RavTestTiffType::Long, static_cast<uint32_t>(values.size()), std::move(p));
}

void RavTestTiffBuilder::setSShorts(IfdId ifd, uint16_t tag, const std::vector<int16_t>& values) {
  std::vector<uint8_t> p;
  // The cast keeps the two's complement bits: -2 is written as 0xFFFE.
  for (int16_t v : values) put16(p, static_cast<uint16_t>(v));
  setValues(ifd, tag, RavTestTiffType::SShort, static_cast<uint32_t>(values.size()), std::move(p));
}

void RavTestTiffBuilder::setSLongs(IfdId ifd, uint16_t tag, const std::vector<int32_t>& values) {
  std::vector<uint8_t> p;
  for (int32_t v : values) put32(p, static_cast<uint32_t>(v));
  setValues(ifd, tag, RavTestTiffType::SLong, static_cast<uint32_t>(values.size()), std::move(p));
}

void RavTestTiffBuilder::setRationals(IfdId ifd, uint16_t tag,
                                      const std::vector<std::pair<uint32_t, uint32_t>>& values) {
  std::vector<uint8_t> p;
  for (const auto& v : values) {
    put32(p, v.first);
    put32(p, v.second);
  }
  // The count is in pairs, not in 32-bit words: one rational has count 1 and 8 bytes.
  setValues(ifd, tag, RavTestTiffType::Rational, static_cast<uint32_t>(values.size()), std::move(p));
}

void RavTestTiffBuilder::setSRationals(IfdId ifd, uint16_t tag,
                                       const std::vector<std::pair<int32_t, int32_t>>& values) {
  std::vector<uint8_t> p;
  for (const auto& v : values) {
    put32(p, static_cast<uint32_t>(v.first));
    put32(p, static_cast<uint32_t>(v.second));
  }
  setValues(ifd, tag, RavTestTiffType::SRational, static_cast<uint32_t>(values.size()), std::move(p));
}

void RavTestTiffBuilder::setFloats(IfdId ifd, uint16_t tag, const std::vector<float>& values) {
  std::vector<uint8_t> p;
  for (float v : values) {
    uint32_t bits;
    // Copies the bit pattern, so 1.0f goes out as 0x3F800000 in the file's byte order.
    std::memcpy(&bits, &v, 4);
    put32(p, bits);
  }
  setValues(ifd, tag, RavTestTiffType::Float, static_cast<uint32_t>(values.size()), std::move(p));
}

void RavTestTiffBuilder::setDoubles(IfdId ifd, uint16_t tag, const std::vector<double>& values) {
  std::vector<uint8_t> p;
  for (double v : values) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    put64(p, bits);
  }
  setValues(ifd, tag, RavTestTiffType::Double, static_cast<uint32_t>(values.size()), std::move(p));
}

void RavTestTiffBuilder::setIfdOffsets(IfdId ifd, uint16_t tag, const std::vector<uint32_t>& offsets) {
  std::vector<uint8_t> p;
  for (uint32_t v : offsets) put32(p, v);
  setValues(ifd, tag, RavTestTiffType::Ifd, static_cast<uint32_t>(offsets.size()), std::move(p));
}

void RavTestTiffBuilder::setRaw(IfdId ifd, uint16_t tag, uint16_t type, uint32_t count,
                                const std::vector<uint8_t>& payload) {
  // The enum has a fixed 16-bit underlying type, so the cast carries any type number through,
  // including those that no enumerator names.
  setValues(ifd, tag, static_cast<RavTestTiffType>(type), count, payload);
}

void RavTestTiffBuilder::removeTag(IfdId ifd, uint16_t tag) {
  std::vector<Entry>& entries = m_ifds.at(ifd).entries;
  entries.erase(std::remove_if(entries.begin(), entries.end(), [tag](const Entry& e) { return e.tag == tag; }),
                entries.end());
}

void RavTestTiffBuilder::setStrips(IfdId ifd, const std::vector<std::vector<uint8_t>>& strips,
                                   RavTestTiffType type) {
  if (type != RavTestTiffType::Short && type != RavTestTiffType::Long)
    throw std::invalid_argument("strip offsets are Short or Long");
  m_ifds.at(ifd).strips = strips;
  const uint32_t n = static_cast<uint32_t>(strips.size());
  const size_t width = RavTestTiffTypeSize(static_cast<uint16_t>(type));

  std::vector<uint8_t> counts;
  for (const auto& s : strips) {
    if (width == 2) {
      // The cast below would wrap: a strip of 65536 bytes would be counted as 0.
      if (s.size() > 0xFFFF) throw std::invalid_argument("strip too large for Short byte counts");
      put16(counts, static_cast<uint16_t>(s.size()));
    } else {
      put32(counts, static_cast<uint32_t>(s.size()));
    }
  }
  setValues(ifd, kStripByteCounts, type, n, std::move(counts));
  // The array has its final size now, so the layout is settled before the offsets are known;
  // writeIfd() overwrites the zeros.
  setValues(ifd, kStripOffsets, type, n, std::vector<uint8_t>(n * width, 0));
  // Must follow setValues(), which resets the target.
  entry(ifd, kStripOffsets).target = Target::Strip;
}

RavTestTiffBuilder::BlobId RavTestTiffBuilder::addBlob(const std::vector<uint8_t>& bytes) {
  m_blobs.push_back(bytes);
  return m_blobs.size() - 1;
}

void RavTestTiffBuilder::setBlob(BlobId blob, const std::vector<uint8_t>& bytes) {
  if (blob >= m_blobs.size()) throw std::invalid_argument("no such blob");
  m_blobs[blob] = bytes;
}

void RavTestTiffBuilder::setBlobOffsetTag(IfdId ifd, uint16_t tag, BlobId blob, RavTestTiffType type) {
  const uint32_t width = RavTestTiffTypeSize(static_cast<uint16_t>(type));
  // setPointer() writes only these two widths.
  if (width != 2 && width != 4) throw std::invalid_argument("blob offsets are 16 or 32 bits");
  setValues(ifd, tag, type, 1, std::vector<uint8_t>(width, 0));
  Entry& e = entry(ifd, tag);
  e.target = Target::Blob;
  e.targets = {blob};
}

void RavTestTiffBuilder::putBytes(uint64_t offset, const std::vector<uint8_t>& bytes) {
  m_puts.emplace_back(offset, bytes);
}

void RavTestTiffBuilder::patchU16(uint64_t offset, uint16_t value) {
  std::vector<uint8_t> b;
  // The value is encoded here and queued as plain bytes, so build() needs no byte order when it
  // applies it.
  put16(b, value);
  putBytes(offset, b);
}

void RavTestTiffBuilder::patchU32(uint64_t offset, uint32_t value) {
  std::vector<uint8_t> b;
  put32(b, value);
  putBytes(offset, b);
}

// Overwrites slot `index` of the entry's value array, whose place (valueAt) must already be known.
// The third offset of a Short array goes to valueAt + 4, that of a Long array to valueAt + 8.
void RavTestTiffBuilder::setPointer(std::vector<uint8_t>& out, const Entry& e, size_t index,
                                    uint64_t value) const {
  const uint32_t width = RavTestTiffTypeSize(e.type);
  if (width == 2) {
    // Refuses rather than cuts: 0x10010 would otherwise be stored as 0x0010 and point elsewhere.
    if (value > 0xFFFF) throw std::length_error("offset does not fit a Short");
    set16(out, e.valueAt + index * 2, static_cast<uint16_t>(value));
  } else {
    if (value > 0xFFFFFFFFu) throw std::length_error("offset does not fit 32 bits");
    set32(out, e.valueAt + index * 4, static_cast<uint32_t>(value));
  }
}

// Writes an IFD and its followers, and returns where the first one landed for the header or the
// parent's tag. Each link is filled in only after the next IFD is written, since that one's place
// depends on all that the current IFD puts behind itself.
uint64_t RavTestTiffBuilder::writeChain(std::vector<uint8_t>& out, IfdId first) {
  const uint64_t firstAt = writeIfd(out, first);
  IfdId current = first;
  while (m_ifds[current].next != SIZE_MAX) {
    const IfdId next = m_ifds[current].next;
    const uint64_t at = writeIfd(out, next);
    set32(out, m_ifds[current].nextAt, static_cast<uint32_t>(at));
    current = next;
  }
  return firstAt;
}

uint64_t RavTestTiffBuilder::writeIfd(std::vector<uint8_t>& out, IfdId id) {
  Ifd& ifd = m_ifds[id];
  if (m_sortTags) {
    // Sorts the stored entries themselves, so the order in which tags were set is gone after such
    // a build.
    std::stable_sort(ifd.entries.begin(), ifd.entries.end(),
                     [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
  }
  Align(out);
  ifd.at = out.size();
  put16(out, static_cast<uint16_t>(ifd.entries.size()));
  for (Entry& e : ifd.entries) {
    e.entryAt = out.size();
    put16(out, e.tag);
    put16(out, e.type);
    put32(out, e.count);
    const size_t valueField = out.size();
    out.resize(out.size() + 4, 0);
    // Short values sit at the start of the field and zeros fill the rest: a single big-endian
    // Short 1 gives 00 01 00 00.
    if (e.payload.size() <= 4) {
      std::copy(e.payload.begin(), e.payload.end(), out.begin() + valueField);
      e.valueAt = valueField;
    }
  }
  // An IFD takes 2 + 12 n + 4 bytes. With 3 entries at offset 8 the link is at 46 and the first
  // out-of-line value at 50.
  ifd.nextAt = out.size();
  put32(out, 0);

  // Out-of-line values.
  for (Entry& e : ifd.entries) {
    if (e.payload.size() <= 4) continue;
    Align(out);
    e.valueAt = out.size();
    // The value field follows the tag (2 bytes), type (2) and count (4).
    set32(out, e.entryAt + 8, static_cast<uint32_t>(e.valueAt));
    out.insert(out.end(), e.payload.begin(), e.payload.end());
  }
  // Sub-IFDs, each with its own chain.
  for (size_t i = 0; i < ifd.entries.size(); ++i) {
    if (m_ifds[id].entries[i].target != Target::Ifd) continue;
    const std::vector<size_t> children = m_ifds[id].entries[i].targets;
    for (size_t c = 0; c < children.size(); ++c) {
      // writeChain() appends the child with everything below it; the offset then goes back into
      // the slot reserved in this entry.
      const uint64_t at = writeChain(out, children[c]);
      setPointer(out, m_ifds[id].entries[i], c, at);
    }
  }
  // Strips.
  Ifd& self = m_ifds[id];
  self.stripAt.clear();
  for (const auto& strip : self.strips) {
    Align(out);
    self.stripAt.push_back(out.size());
    out.insert(out.end(), strip.begin(), strip.end());
  }
  // The strips belong to the IFD, not to the tag. If the offsets tag was removed or replaced, they
  // are still written but no entry is patched.
  for (const Entry& e : self.entries) {
    if (e.target != Target::Strip) continue;
    for (size_t s = 0; s < self.stripAt.size(); ++s) setPointer(out, e, s, self.stripAt[s]);
  }
  return self.at;
}

std::vector<uint8_t> RavTestTiffBuilder::build() {
  // Forgets the last layout, so an IFD that this build does not reach, such as one whose parent
  // tag was removed, reports kNone.
  for (Ifd& ifd : m_ifds) {
    ifd.at = ifd.nextAt = kNone;
    ifd.stripAt.clear();
    for (Entry& e : ifd.entries) e.entryAt = e.valueAt = kNone;
  }
  std::vector<uint8_t> out;
  out.push_back(m_order == RavZByteOrder::Big ? 'M' : 'I');
  out.push_back(out[0]);
  put16(out, 42);
  // Room for IFD0's offset; it stays 0 when there is no main IFD.
  put32(out, 0);
  out.insert(out.end(), m_headerExtra.begin(), m_headerExtra.end());
  if (m_firstMain != SIZE_MAX) set32(out, 4, static_cast<uint32_t>(writeChain(out, m_firstMain)));

  m_blobAt.clear();
  for (const auto& blob : m_blobs) {
    Align(out);
    m_blobAt.push_back(out.size());
    out.insert(out.end(), blob.begin(), blob.end());
  }
  for (const Ifd& ifd : m_ifds) {
    for (const Entry& e : ifd.entries) {
      // Blob places are known only now. An entry without valueAt lies in an IFD that was not
      // written, so it has no slot to fill.
      if (e.target == Target::Blob && e.valueAt != kNone) setPointer(out, e, 0, m_blobAt.at(e.targets.at(0)));
    }
  }

  for (const auto& put : m_puts) {
    // A put of 4 bytes at 120 in a file of 100 bytes grows it to 124, with zeros from 100 to 119.
    if (out.size() < put.first + put.second.size()) out.resize(put.first + put.second.size(), 0);
    std::copy(put.second.begin(), put.second.end(), out.begin() + static_cast<ptrdiff_t>(put.first));
  }
  if (m_cutAt != kNone && m_cutAt < out.size()) out.resize(m_cutAt);
  return out;
}

bool RavTestTiffBuilder::writeFile(const std::string& path) {
  const std::vector<uint8_t> bytes = build();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose() comes first in the expression, so the file is closed even after a short write, and a
  // failure while flushing counts as well.
  return std::fclose(f) == 0 && ok;
}

uint64_t RavTestTiffBuilder::ifdOffset(IfdId ifd) const { return ifd < m_ifds.size() ? m_ifds[ifd].at : kNone; }

uint64_t RavTestTiffBuilder::nextLinkOffset(IfdId ifd) const {
  return ifd < m_ifds.size() ? m_ifds[ifd].nextAt : kNone;
}

uint64_t RavTestTiffBuilder::entryOffset(IfdId ifd, uint16_t tag) const {
  const Entry* e = findEntry(ifd, tag);
  return e ? e->entryAt : kNone;
}

uint64_t RavTestTiffBuilder::valueOffset(IfdId ifd, uint16_t tag) const {
  const Entry* e = findEntry(ifd, tag);
  return e ? e->valueAt : kNone;
}

uint64_t RavTestTiffBuilder::blobOffset(BlobId blob) const { return blob < m_blobAt.size() ? m_blobAt[blob] : kNone; }

uint64_t RavTestTiffBuilder::stripOffset(IfdId ifd, size_t strip) const {
  if (ifd >= m_ifds.size() || strip >= m_ifds[ifd].stripAt.size()) return kNone;
  return m_ifds[ifd].stripAt[strip];
}
