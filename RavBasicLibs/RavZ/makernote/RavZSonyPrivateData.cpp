// Descrambling and parsing of the Sony private IFD.
#include "RavZ/makernote/RavZSonyPrivateData.h"

#include <utility>

namespace {

// Bytes of one value of a TIFF type; 0 for a type the block may not hold.
uint32_t SonyTypeSize(uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
  }
}

}  // namespace

void RavZSonyDescramble(uint8_t* bytes, uint64_t length, uint32_t key) {
  if (!bytes) return;
  uint32_t pad[128];
  for (int p = 0; p < 4; ++p) {
    key = key * 48828125u + 1u;
    pad[p] = key;
  }
  // This must come before the loop, because pad[4] already mixes in the finished pad[3]: it is
  // (pad[0] ^ pad[2]) << 1 with the top bit of pad[1] ^ pad[3] below it.
  pad[3] = pad[3] << 1 | (pad[0] ^ pad[2]) >> 31;
  for (int p = 4; p < 127; ++p) pad[p] = (pad[p - 4] ^ pad[p - 2]) << 1 | (pad[p - 3] ^ pad[p - 1]) >> 31;
  uint32_t p = 127;
  for (uint64_t at = 0; at + 4 <= length; at += 4, ++p) {
    // The pad works as a ring of 128 words. The first pass (p = 127) XORs pad[0] with pad[64] and
    // fills slot 127, which the seeding leaves unset and no earlier pass reads.
    const uint32_t word = pad[(p + 1) & 127] ^ pad[(p + 65) & 127];
    pad[p & 127] = word;
    bytes[at] ^= static_cast<uint8_t>(word >> 24);
    bytes[at + 1] ^= static_cast<uint8_t>(word >> 16);
    bytes[at + 2] ^= static_cast<uint8_t>(word >> 8);
    bytes[at + 3] ^= static_cast<uint8_t>(word);
  }
}

bool RavZSonyPrivateTags::Parse(std::vector<uint8_t> block, uint64_t blockOffset, RavZByteOrder order) {
  Clear();
  m_order = order;
  const RavZByteView view(block.data(), block.size());
  RavZByteReader r(view, order);
  const uint16_t count = r.u16();
  uint64_t table = 0;
  if (r.failed() || count == 0 || !RavZArrayFits(2, count, 12, view.size(), table)) return false;
  for (uint16_t i = 0; i < count; ++i) {
    const uint16_t tag = r.u16();
    const uint16_t type = r.u16();
    const uint32_t n = r.u32();
    const uint32_t field = r.u32();
    if (r.failed()) return false;
    const uint32_t size = SonyTypeSize(type);
    Entry e;
    // Skipping is possible here because all 12 bytes of the entry are already read, so the reader
    // stands at the next one.
    if (size == 0 || n == 0 || !RavZCheckedMul(n, size, e.size)) continue;
    e.type = type;
    e.count = n;
    // After the first entry the reader is at 2 + 12 = 14, so its value field is at 10. Values of
    // up to 4 bytes lie there.
    e.at = r.position() - 4;  // the value field itself
    if (e.size > 4) {
      // A smaller offset would wrap around in the unsigned subtraction below.
      if (field < blockOffset) continue;
      e.at = field - blockOffset;
    }
    if (!view.contains(e.at, e.size)) continue;
    // For a repeated tag the first usable entry stays, as emplace does not overwrite.
    m_tags.emplace(tag, e);
  }
  m_block = std::move(block);
  return true;
}

void RavZSonyPrivateTags::Clear() {
  m_tags.clear();
  m_block.clear();
}

const RavZSonyPrivateTags::Entry* RavZSonyPrivateTags::Find(uint16_t tag) const {
  const auto it = m_tags.find(tag);
  return it == m_tags.end() ? nullptr : &it->second;
}

bool RavZSonyPrivateTags::Shorts(uint16_t tag, std::vector<int16_t>& out) const {
  const Entry* e = Find(tag);
  if (!e || (e->type != 3 && e->type != 8)) return false;
  RavZByteView value;
  if (!RavZByteView(m_block.data(), m_block.size()).trySub(e->at, e->size, value)) return false;
  RavZByteReader r(value, m_order);
  out.assign(e->count, 0);
  return r.readArray(out.data(), out.size());
}
