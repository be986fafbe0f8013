/*
 * Maps 16-bit three-channel pixels through a cubic table of nodes with trilinear interpolation.
 * RavZColor3DLut unpacks its nodes from a compressed chunk stream, and RavZColor3DMapping scales
 * pixels to the node grid, blends the eight surrounding nodes and scales the result back to the
 * caller's maximum. Mul chains two mappings into one table by sending the nodes of the first
 * through the second. A cache key identifies the outcome, either derived from the table id or set
 * explicitly.
 */
#include "RavZ/color/RavZColor3DMapping.h"

#include <algorithm>
#include <cstring>

#include "RavZ/foundation/RavZHuffmanChunkFile.h"
#include "RavZ/foundation/RavZStorageReadBuffer.h"

RavZColor3DLut::RavZColor3DLut() {
  // Zeroed so that a table never loaded maps everything to black.
  if (m_nodes.Alloc(kNodeCount, true)) std::memset(m_nodes.GetData(), 0, sizeof(_RAVZPIXEL48) * kNodeCount);
}

int16_t RavZColor3DLut::Load(RavZStorage* storage) {
  if (!storage) return -1;
  RavZStorageMemoryWrite sink;
  bool bigEndian = false;
  int32_t subKey = 0;
  int16_t st = RavZHuffmanReadChunkFile(storage, &sink, kChunkKey, -1, &bigEndian, &subKey, true);
  if (st != 0) return st;
  // Parse reads from the current position, which the unpacking has left behind the data it wrote.
  st = sink.Seek(0, RAVZ_SEEK_SET);
  if (st != 0) return st;
  st = Parse(&sink, bigEndian);
  if (st != 0) return st;
  // The id is taken over only after a successful parse, because GetCacheKey uses it to stand for
  // the nodes.
  m_tableId = subKey;
  return 0;
}

int16_t RavZColor3DLut::Parse(RavZStorage* storage, bool bigEndian) {
  if (!storage || !HasNodes()) return -1;
  const int64_t size = storage->GetSize();
  const int64_t pos = storage->GetPosition();
  constexpr int64_t kNeed = int64_t{2} * kNodeCount + 12;
  if (size < 0 || pos < 0 || size - pos < kNeed) return -1;
  // Read into a temporary: a failed parse leaves the table as it was.
  RavZBufferRAVZPIXEL48 nodes;
  if (!nodes.Alloc(kNodeCount, true)) return -1;
  _RAVZPIXEL48* n = nodes.GetData();
  RavZStorageReadBuffer reader(storage);
  const int order = bigEndian ? 1 : 0;
  for (int d = 0; d < 3; ++d) {
    int32_t dim = 0;
    // The node index arithmetic in Map is fixed to kNodesPerAxis, so a table of another size is
    // refused.
    if (reader.ReadInt32(dim, order) != 0 || dim != kNodesPerAxis) return -1;
  }
  for (int c = 0; c < 3; ++c) {
    // The channels are stored one after another, each as differences that start again from 0.
    // Stored values 5, 10, 65533 give 5, 15, 12, the last one by wrapping at 65536.
    uint16_t value = 0;
    for (int32_t i = 0; i < kNodeCount; ++i) {
      uint16_t delta = 0;
      if (reader.ReadUInt16(delta, order) != 0) return -1;
      value = static_cast<uint16_t>(value + delta);  // modulo 65536
      n[i].ch[c] = value;
    }
  }
  std::memcpy(m_nodes.GetData(), n, sizeof(_RAVZPIXEL48) * kNodeCount);
  return 0;
}

RavZColor3DMapping::RavZColor3DMapping(uint16_t maximum) : m_maximum(maximum) {
  m_table.SetObject(new (std::nothrow) RavZColor3DLut());
}

int16_t RavZColor3DMapping::Load(RavZStorage* storage) {
  RavZColor3DLut* t = m_table.Get();
  return t ? t->Load(storage) : int16_t{-1};
}

int16_t RavZColor3DMapping::Map(const _RAVZPIXEL48* in, _RAVZPIXEL48* out, int32_t count, bool tableUnits) const {
  return Map(in, out, count, tableUnits ? static_cast<uint16_t>(kTableUnits) : m_maximum);
}

int16_t RavZColor3DMapping::Map(const _RAVZPIXEL48* in, _RAVZPIXEL48* out, int32_t count, uint16_t maximum) const {
  if (count <= 0 || !in || !out) return 0;
  const RavZColor3DLut* t = m_table.Get();
  const _RAVZPIXEL48* v = t ? t->GetNodes() : nullptr;
  // Without nodes the output is still defined: it is zeroed and the status is -1.
  if (!v) {
    std::memset(static_cast<void*>(out), 0, sizeof(_RAVZPIXEL48) * static_cast<size_t>(count));
    return -1;
  }
  // A maximum of 0 would divide by zero; it counts as 1.
  const uint32_t M = std::max<uint32_t>(maximum, 1);
  constexpr int32_t kRow = kNodesPerAxis;
  constexpr int32_t kPlane = kNodesPerAxis * kNodesPerAxis;
  for (int32_t i = 0; i < count; ++i) {
    uint32_t c[3];
    uint32_t idx[3];
    uint32_t f[3];
    for (int k = 0; k < 3; ++k) {
      c[k] = std::min<uint32_t>(in[i].ch[k], M);
      // Position on the axis in 1/256 steps: the high part is the node index, the low 8 bits the
      // weight of the next node. A channel at M gives kSteps * 256, hence index kSteps with weight
      // 0.
      const uint32_t u = (kSteps * c[k] * 256u) / M;
      idx[k] = u >> 8;
      f[k] = u & 255u;
    }
    const _RAVZPIXEL48* base = v + (idx[2] * kPlane + idx[1] * kRow + idx[0]);
    const uint32_t g0 = 256 - f[0], g1 = 256 - f[1], g2 = 256 - f[2];
    uint16_t result[3];
    for (int k = 0; k < 3; ++k) {
      uint64_t B[2];
      for (int b = 0; b < 2; ++b) {
        // The four nodes around the pixel in plane b: q[0] and q[1] along the first axis, then the
        // same pair one row on.
        const _RAVZPIXEL48* q = base + b * kPlane;
        const uint64_t A0 = uint64_t{q[0].ch[k]} * g0 + uint64_t{q[1].ch[k]} * f[0];
        const uint64_t A1 = uint64_t{q[kRow].ch[k]} * g0 + uint64_t{q[kRow + 1].ch[k]} * f[0];
        // Each of the two blends multiplies by weights that sum to 256, so the shift by 16 returns
        // to node units. The third blend below needs only 8 bits.
        B[b] = (A0 * g1 + A1 * f[1]) >> 16;
      }
      const uint64_t value = (B[0] * g2 + B[1] * f[2]) >> 8;
      // Rescales from table units to the caller's range; with M equal to kTableUnits the value
      // stays as it is. The clamp that follows guards the narrowing to 16 bits.
      const uint64_t o = (uint64_t{M} * value) / kTableUnits;
      result[k] = static_cast<uint16_t>(std::min<uint64_t>(o, 65535));
    }
    // All inputs of this pixel have been read by now, so out may be the same array as in.
    out[i].ch[0] = result[0];
    out[i].ch[1] = result[1];
    out[i].ch[2] = result[2];
  }
  return 0;
}

int16_t RavZColor3DMapping::Mul(const RavZColor3DMapping& first, const RavZColor3DMapping& second) {
  RavZColor3DLut* mine = m_table.Get();
  const RavZColor3DLut* src = first.m_table.Get();
  if (!mine || !src || !mine->HasNodes() || !src->HasNodes()) return -1;
  // Node values are in table units, hence the flag. first may be this mapping, since pixels are
  // converted one by one, but second must use another table, as its nodes are read while these are
  // written.
  int16_t st = second.Map(src->GetNodes(), mine->GetNodes(), kNodeCount, true);
  if (st != 0) return st;
  RavZCacheManKey k1;
  RavZCacheManKey k2;
  st = first.GetCacheKey(&k1);
  if (st != 0) return st;
  st = second.GetCacheKey(&k2);
  if (st != 0) return st;
  // The combined key is first's followed by second's. It has to be set explicitly because the
  // table id of this mapping does not change with the new nodes.
  k1.AddKey(k2);
  return SetCacheKey(&k1);
}

int16_t RavZColor3DMapping::GetCacheKey(RavZCacheManKey* key) const {
  if (!key) return -1;
  // A key that was set takes precedence over the one derived from the table id.
  if (m_key.IsSet()) {
    *key = m_key;
    return 0;
  }
  RavZCacheManKey fresh;
  const RavZColor3DLut* t = m_table.Get();
  fresh.AddInt32(static_cast<uint32_t>(t ? t->m_tableId : 0));
  *key = fresh;
  return 0;
}

int16_t RavZColor3DMapping::SetCacheKey(const RavZCacheManKey* key) {
  // A null or unset key therefore clears the stored one, and GetCacheKey goes back to the table
  // id.
  m_key = RavZCacheManKey();
  if (key && key->IsSet()) m_key = *key;
  return 0;
}
