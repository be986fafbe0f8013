/*
 * Blends a line of 4-byte source pixels into a destination line, with the mode bits of the blend
 * object choosing one rule for the whole line. BlendLine sends the table groups through GroupLoop
 * to GroupPixel, which works from 256 x 256 lookups and the weight of the source alpha; mark and
 * crop groups go to LinePixel, which works from mark bits, a rectangle and a 256-byte map. The
 * scaled entry points use DivideBy to map each destination column back to a source column.
 * CompositeRGBA computes the two plain alpha modes itself and passes the others to BlendLine.
 * Tables are checked before a pixel loop starts, so a refused call leaves the destination
 * untouched.
 */
#include "RavZ/foundation/RavZBlendKernels.h"

#include "RavZ/foundation/RavZRandom.h"
#include "RavZ/foundation/RavZReciprocal.h"

namespace {

constexpr int64_t kFull = RAVZ_BLEND_FULL_WEIGHT;

// The tables one kernel call reads, checked once per call.
struct Tables {
  const uint8_t* t[3] = {nullptr, nullptr, nullptr};
  const int32_t* a = nullptr;
  const uint8_t* m = nullptr;
};

// Asks for 65536 bytes per channel, one for each pair of destination and source values, so the
// kernels can index without further tests. After false, tb may be partly filled and must not be
// used.
bool ChannelTables(const RavZBlend* blend, Tables& tb) {
  for (int k = 0; k < 3; ++k) {
    if (!blend->m_channel[k].HasData(65536)) return false;
    tb.t[k] = blend->m_channel[k].GetData();
  }
  tb.a = blend->GetAlphaWeights();
  return tb.a != nullptr;
}

// An empty rectangle counts as none, so the line then follows the rule without a rectangle.
bool RectApplies(const RavZBlend* blend) {
  return (blend->m_mode & RAVZ_BLEND_RECT) && !blend->m_rect.IsEmpty();
}

bool IsWhite(const uint8_t* c) { return c[0] == 255 && c[1] == 255 && c[2] == 255; }

// Exact quotient x / n for 0 <= x < 2^32 from the cached reciprocal.
inline int64_t DivideBy(int64_t x, const RavZReciprocal& r) {
  const int64_t n = r.GetDivisor();
  // This is only an estimate: the loops below move q until q * n <= x < (q + 1) * n, so rounding
  // in the reciprocal cannot reach the result. n must be positive. With x = 36 and n = 10 the
  // result is 3.
  int64_t q = (x * r.GetReciprocal()) >> 31;
  while (q * n > x) --q;
  while ((q + 1) * n <= x) ++q;
  return q;
}

inline uint8_t Weighted(const uint8_t* t, int32_t d, int32_t s, int64_t f, int64_t g) {
  // The destination value selects the table row and the source value the column: d = 2, s = 3
  // reads entry 515. The weights have 23 fraction bits, so a table value of 100 over d = 50, with
  // f and g both 2^22, gives 75.
  return static_cast<uint8_t>((t[(d * 256 + s) & 0xFFFF] * f + d * g) >> 23);
}

// Colour keys: true when a replacement colour was written.
bool ApplyKeys(const RavZBlend* b, const uint8_t* s, uint8_t* out) {
  const uint8_t* key = b->m_keyColour;
  const uint8_t* fl = b->m_keyFlags;
  if (fl[0]) {
    // With flag 2 set, one channel strictly above its key is enough; with it clear, all three must
    // reach theirs. Against key (100, 100, 100), pixel (120, 50, 50) passes only the first form.
    if (fl[2]) {
      if (s[0] > key[0] || s[1] > key[1] || s[2] > key[2]) {
        CopyColour4(out, b->m_replacement1);
        return true;
      }
    } else {
      if (s[0] >= key[0] && s[1] >= key[1] && s[2] >= key[2]) {
        CopyColour4(out, b->m_replacement1);
        return true;
      }
      // The range is tried only with flag 2 clear and after the key test has failed.
      if (fl[4]) {
        const uint8_t* lo = b->m_rangeLow;
        const uint8_t* hi = b->m_rangeHigh;
        const bool allBelow = s[0] < lo[0] && s[1] < lo[1] && s[2] < lo[2];
        const bool allAbove = s[0] >= hi[0] && s[1] >= hi[1] && s[2] >= hi[2];
        // Only a pixel wholly below or wholly at or above the limits escapes. With limits 10 and
        // 20 in each channel, (5, 30, 30) is neither and is replaced.
        if (!allBelow && !allAbove) {
          CopyColour4(out, b->m_replacement3);
          return true;
        }
      }
    }
  }
  if (fl[1]) {
    const uint8_t th = b->m_threshold;
    // Flag 3 switches from "all channels at or below" to "one channel strictly below". With a
    // threshold of 50, (50, 50, 50) fires only when the flag is clear.
    const bool fire = fl[3] ? (s[0] < th || s[1] < th || s[2] < th)
                            : (s[0] <= th && s[1] <= th && s[2] <= th);
    if (fire) {
      CopyColour4(out, b->m_replacement2);
      return true;
    }
  }
  return false;
}

// One pixel of the groups 0x1000..0x7000 into out (byte 3 from d unless a key
// replacement writes it).  rowZero: the dissolve takes T[s] (line kernels).
inline void GroupPixel(const RavZBlend* b, const Tables& tb, int32_t group, const uint8_t* s,
                       const uint8_t* d, uint8_t* out, bool rowZero) {
  // The weight is read before out is written, and each channel below reads d[k] before storing
  // out[k], so out and d may be the same pixel.
  const int64_t f = tb.a[s[3]];
  const int64_t g = kFull - f;
  out[3] = d[3];
  switch (group) {
    case RAVZ_BLEND_KEYS:
      if (ApplyKeys(b, s, out)) return;
      [[fallthrough]];
    case RAVZ_BLEND_NORMAL:
      for (int k = 0; k < 3; ++k) out[k] = Weighted(tb.t[k], d[k], s[k], f, g);
      return;
    case RAVZ_BLEND_PRESCALED:
      // The weight scales the source before the lookup, and the table value is stored without a
      // further mix with d. For s = 200 and f = 2^22 the column is 100.
      for (int k = 0; k < 3; ++k) out[k] = tb.t[k][(d[k] * 256 + ((s[k] * f) >> 23)) & 0xFFFF];
      return;
    case RAVZ_BLEND_INVERTED:
      for (int k = 0; k < 3; ++k) {
        out[k] = tb.t[k][(d[k] * 256 + (((255 - s[k]) * f) >> 23)) & 0xFFFF];
      }
      return;
    case RAVZ_BLEND_FADED:
      for (int k = 0; k < 3; ++k) {
        // The source moves towards 255 as its weight falls: s = 55 with g = 2^22 looks up column
        // 55 + 100 = 155.
        out[k] = tb.t[k][(d[k] * 256 + s[k] + (((255 - s[k]) * g) >> 23)) & 0xFFFF];
      }
      return;
    case RAVZ_BLEND_DISSOLVE: {
      const int64_t a8 = (f * 255) >> 23;
      // One draw serves all three channels, so a pixel is replaced or kept as a whole.
      const int32_t r = RavZRand();
      const bool replace = r * 255 / RAVZ_RAND_MAX < a8;
      for (int k = 0; k < 3; ++k) {
        out[k] = replace ? (rowZero ? tb.t[k][s[k]] : s[k]) : d[k];
      }
      return;
    }
    case RAVZ_BLEND_THRESHOLD: {
      const uint8_t th = b->m_threshold;
      // A pixel dark in all three channels is inverted outright, without table or weight.
      // Otherwise only channels above their key are inverted before the weighted mix: 200 against
      // key 128 enters as 55.
      if (s[0] < th && s[1] < th && s[2] < th) {
        for (int k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>(255 - s[k]);
        return;
      }
      for (int k = 0; k < 3; ++k) {
        const int32_t sk = s[k] > b->m_keyColour[k] ? 255 - s[k] : s[k];
        out[k] = Weighted(tb.t[k], d[k], sk, f, g);
      }
      return;
    }
    default:
      for (int k = 0; k < 3; ++k) out[k] = d[k];
      return;
  }
}

void MarkRule(const RavZBlend* b, uint8_t* out, const uint8_t* s) {
  uint8_t m[4];
  static const uint8_t kWhite[3] = {255, 255, 255};
  // The key bits count only when the key colour is not white. With just those enabled, a source
  // byte 3 of 0x40 inverts channel 0 alone, turning 60 into 195.
  BuildMarkMasks(b->m_threshold != 0, KeyDiffers(b, kWhite), b->m_markFlag != 0, m);
  CopyColour4(out, s);
  // m[3] is the union of the channel masks, so a pixel without an enabled mark skips the loop.
  if (s[3] & m[3]) {
    for (int k = 0; k < 3; ++k) {
      if (m[k] & s[3]) out[k] = static_cast<uint8_t>(255 - s[k]);
    }
  }
}

inline void Mapped(const uint8_t* map, const uint8_t* s, uint8_t* d) {
  d[0] = map[s[0]];
  d[1] = map[s[1]];
  d[2] = map[s[2]];
}

inline void Inverted(const uint8_t* s, uint8_t* d) {
  for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>(255 - s[k]);
}

// Mark and crop groups at target (x, y), written into d.
inline void LinePixel(const RavZBlend* b, int32_t group, bool rect, const uint8_t* map,
                      const uint8_t* s, uint8_t* d, int32_t x, int32_t y) {
  const RavZRect& r = b->m_rect;
  // Right and bottom are exclusive: left = 10 and right = 20 cover columns 10 to 19.
  const bool inside = rect && y >= r.top && y < r.bottom && x >= r.left && x < r.right;
  if (group == RAVZ_BLEND_CROP) {
    // The map is read only when rect is true, here and below; callers must therefore refuse a
    // rectangle without a map.
    if (rect && !inside) {
      Mapped(map, s, d);
    } else {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    }
    return;
  }
  if (!rect) {
    // This path also copies byte 3 of the source; the other paths of this function leave d[3]
    // alone.
    MarkRule(b, d, s);
    return;
  }
  if (!inside) {
    Mapped(map, s, d);
    return;
  }
  const bool thresholded = b->m_threshold != 0;
  const bool white = IsWhite(b->m_keyColour);
  if (!thresholded && white) {
    Mapped(map, s, d);
    return;
  }
  // Inside the rectangle an unmarked pixel keeps what the destination already holds, rather than
  // taking the source.
  if (s[3] == 0) return;
  if (thresholded && (s[3] & 0x80)) {
    Inverted(s, d);
    return;
  }
  for (int k = 0; k < 3; ++k) d[k] = s[k];
  if (!white) {
    if (s[3] & 0x40) d[0] = static_cast<uint8_t>(255 - s[0]);
    if (s[3] & 0x20) d[1] = static_cast<uint8_t>(255 - s[1]);
    if (s[3] & 0x10) d[2] = static_cast<uint8_t>(255 - s[2]);
  }
}

bool IsKnownGroup(int32_t group) { return group >= RAVZ_BLEND_NORMAL && group <= RAVZ_BLEND_CROP; }

template <int32_t Group>
void GroupLoop(const RavZBlend* b, const Tables& tb, const uint8_t* s, uint8_t* d, int32_t count) {
  // The group is a template constant, so the switch in GroupPixel can be settled at compile time
  // instead of per pixel.
  for (int32_t i = 0; i < count; ++i, s += 4, d += 4) GroupPixel(b, tb, Group, s, d, d, true);
}

}  // namespace

void BuildMarkMasks(bool all, bool key, bool mark, uint8_t masks[4]) {
  // Each channel mask gets one bit per enabled kind and masks[3] gets their union. With all three
  // kinds enabled the masks are 0xC8, 0xA4, 0x92 and 0xFE.
  const uint8_t base = all ? 0x80 : 0;
  masks[0] = masks[1] = masks[2] = masks[3] = base;
  if (key) {
    masks[0] |= 0x40;
    masks[1] |= 0x20;
    masks[2] |= 0x10;
    masks[3] |= 0x70;
  }
  if (mark) {
    masks[0] |= 0x08;
    masks[1] |= 0x04;
    masks[2] |= 0x02;
    masks[3] |= 0x0E;
  }
}

bool KeyDiffers(const RavZBlend* blend, const uint8_t* colour) {
  const uint8_t* k = blend->m_keyColour;
  return k[0] != colour[0] || k[1] != colour[1] || k[2] != colour[2];
}

void MarkPixel(const RavZBlend* blend, uint8_t* out, const uint8_t* source) {
  MarkRule(blend, out, source);
}

void MarkLine(const RavZBlend* blend, const uint8_t* source, uint8_t* destination, int32_t count) {
  if (!blend || !source || !destination) return;
  for (int32_t i = 0; i < count; ++i) MarkRule(blend, destination + 4 * i, source + 4 * i);
}

void MarkScaledLine(const RavZBlend* blend, const uint8_t* source, int32_t sourceWidth,
                    uint8_t* destination, int32_t destinationWidth, int32_t count) {
  if (!blend || !source || !destination || sourceWidth <= 0 || destinationWidth <= 0) return;
  // Keeping j below destinationWidth keeps the source index below sourceWidth: widths 4 and 10
  // give 36 / 10 = 3 for j = 9, the last source pixel.
  if (count > destinationWidth) count = destinationWidth;
  const RavZReciprocal r(destinationWidth);
  for (int32_t j = 0; j < count; ++j) {
    const int64_t at = DivideBy(int64_t{j} * sourceWidth, r);
    MarkRule(blend, destination + 4 * j, source + 4 * at);
  }
}

void BlendPixel(const RavZBlend* blend, uint8_t* out, const uint8_t* source,
                const uint8_t* destination) {
  if (!out || !destination) return;
  const int32_t group = blend ? (blend->m_mode & RAVZ_BLEND_GROUP_MASK) : 0;
  Tables tb;
  // ChannelTables stands last because it dereferences blend, which the first test has shown to be
  // non-null. Each rejected case yields the destination colour.
  if (!blend || !source || (blend->m_mode & RAVZ_BLEND_COLOUR_FAMILY) ||
      group < RAVZ_BLEND_NORMAL || group > RAVZ_BLEND_KEYS || !ChannelTables(blend, tb)) {
    CopyColour4(out, destination);
    return;
  }
  // Passing false makes a dissolved pixel take the raw source value, where the line kernels look
  // it up in row 0.
  GroupPixel(blend, tb, group, source, destination, out, false);
}

bool BlendLine(const RavZBlend* blend, const uint8_t* source, uint8_t* destination, int32_t count,
               int32_t xOrigin, int32_t row) {
  if (!blend || !source || !destination) return false;
  // The colour family runs only on a blend whose mode was never set; such a
  // blend has no tables, so the destination stays as it is.
  if (blend->m_mode & RAVZ_BLEND_COLOUR_FAMILY) return true;
  const int32_t group = blend->m_mode & RAVZ_BLEND_GROUP_MASK;
  if (!IsKnownGroup(group)) return false;
  if (group == RAVZ_BLEND_MARKS || group == RAVZ_BLEND_CROP) {
    const bool rect = RectApplies(blend);
    const uint8_t* map = blend->m_map.HasData(256) ? blend->m_map.GetData() : nullptr;
    if (rect && !map) return false;
    for (int32_t i = 0; i < count; ++i) {
      LinePixel(blend, group, rect, map, source + 4 * i, destination + 4 * i, xOrigin + i, row);
    }
    return true;
  }
  Tables tb;
  if (!ChannelTables(blend, tb)) return false;
  switch (group) {
    case RAVZ_BLEND_NORMAL: GroupLoop<RAVZ_BLEND_NORMAL>(blend, tb, source, destination, count); break;
    case RAVZ_BLEND_PRESCALED: GroupLoop<RAVZ_BLEND_PRESCALED>(blend, tb, source, destination, count); break;
    case RAVZ_BLEND_INVERTED: GroupLoop<RAVZ_BLEND_INVERTED>(blend, tb, source, destination, count); break;
    case RAVZ_BLEND_FADED: GroupLoop<RAVZ_BLEND_FADED>(blend, tb, source, destination, count); break;
    case RAVZ_BLEND_DISSOLVE: GroupLoop<RAVZ_BLEND_DISSOLVE>(blend, tb, source, destination, count); break;
    case RAVZ_BLEND_THRESHOLD: GroupLoop<RAVZ_BLEND_THRESHOLD>(blend, tb, source, destination, count); break;
    // KEYS arrives here; the mark and crop groups returned above.
    default: GroupLoop<RAVZ_BLEND_KEYS>(blend, tb, source, destination, count); break;
  }
  return true;
}

int32_t BlendScaledLine(const RavZBlend* blend, const RavZBlendScaledLineRecord* rec) {
  if (!blend || !rec || !rec->source || !rec->destination || !IsLineMode(blend)) return 0;
  // The sum is taken in 64 bits so that a large first column plus count cannot wrap and pass the
  // test.
  if (rec->destinationWidth <= 0 || rec->sourceWidth <= 0 || rec->firstColumn < 0 ||
      rec->count < 0 || int64_t{rec->firstColumn} + rec->count > rec->destinationWidth) {
    return 0;
  }
  const int32_t group = blend->m_mode & RAVZ_BLEND_GROUP_MASK;
  const bool rect = RectApplies(blend);
  const uint8_t* map = blend->m_map.HasData(256) ? blend->m_map.GetData() : nullptr;
  if (rect && !map) return 0;
  const RavZReciprocal r(rec->destinationWidth);
  for (int32_t j = 0; j < rec->count; ++j) {
    // The column counts from the start of the full scaled line, while destination and xOrigin
    // belong to the first pixel written. With firstColumn = 3, j = 4 and widths 4 to 8, column 7
    // reads source pixel 28 / 8 = 3.
    const int64_t at = DivideBy((int64_t{j} + rec->firstColumn) * rec->sourceWidth, r);
    LinePixel(blend, group, rect, map, rec->source + 4 * at, rec->destination + 4 * int64_t{j},
              rec->xOrigin + j, rec->row);
  }
  return 1;
}

bool IsLineMode(const RavZBlend* blend) { return blend && blend->IsLineMode(); }

int32_t CompositeRGBA(const RavZBlend* blend, const uint8_t* source, uint8_t* destination,
                      int32_t count) {
  if (!source || !destination) return 0;
  const int32_t mode = blend ? blend->m_mode : RAVZ_BLEND_OPAQUE;
  if (mode != RAVZ_BLEND_OPAQUE && mode != RAVZ_BLEND_OPACITY) {
    const int32_t group = mode & RAVZ_BLEND_GROUP_MASK;
    Tables tb;
    const bool needsTables = !(mode & RAVZ_BLEND_COLOUR_FAMILY) && group >= RAVZ_BLEND_NORMAL &&
                             group <= RAVZ_BLEND_KEYS;
    // The tables are tested here so that their absence returns 0 before BlendLine runs.
    if (needsTables && !ChannelTables(blend, tb)) return 0;
    // Origin and row are 0, so a blend rectangle is measured from the first pixel of this line.
    BlendLine(blend, source, destination, count, 0, 0);
    return 1;
  }
  const int32_t* alpha = blend ? blend->GetAlphaWeights() : nullptr;
  if (blend && !alpha) return 0;
  RavZReciprocal r;
  // No pixel that reaches the comparison has a negative o, so the first one computes its scale.
  int64_t lastO = -1;
  uint64_t scale = 0;
  for (int32_t i = 0; i < count; ++i, source += 4, destination += 4) {
    const int64_t as = source[3];
    const int64_t ad = destination[3];
    // Without a blend the weight is the source alpha itself (opacity 255).
    const int64_t a = alpha ? (alpha[as] * int64_t{255}) >> 23 : as;
    // A transparent source leaves the pixel as it is (alpha included); an
    // opaque one replaces it.  Both follow exactly from the general rule.
    if (a == 0) continue;
    if (a == 255) {
      destination[0] = source[0];
      destination[1] = source[1];
      destination[2] = source[2];
      destination[3] = 255;
      continue;
    }
    const int64_t e = a * 255;
    // o is the combined alpha times 255, and also the sum of the two colour weights e and w, so
    // equal colours stay unchanged. For a = ad = 128, e = 32640, w = 16256 and o = 48896; source
    // 255 over 0 gives 170.
    const int64_t o = 255 * ad + e - ad * a;
    if (o == 0) continue;
    if (a >= 1 && a < 255) {
      // Each weighted sum x is at most 255 o, so with m = ceil(2^41 / o) the
      // product x m stays below 2^49 and (x m) >> 41 is exactly x / o (the
      // rounding excess of m, below o, times x stays below 2^41).  The
      // reciprocal is recomputed only when o changes.
      if (o != lastO) {
        lastO = o;
        scale = ((uint64_t{1} << 41) + static_cast<uint64_t>(o) - 1) / static_cast<uint64_t>(o);
      }
      const uint64_t w = static_cast<uint64_t>(ad * (255 - a));
      for (int k = 0; k < 3; ++k) {
        const uint64_t x = static_cast<uint64_t>(source[k]) * static_cast<uint64_t>(e) + w * destination[k];
        destination[k] = static_cast<uint8_t>((x * scale) >> 41);
      }
    } else if (a >= 1) {
      int64_t w = ad * (255 - a);
      if (w > 65535) w = 65535;
      r.Set(static_cast<int32_t>(o));
      for (int k = 0; k < 3; ++k) {
        destination[k] = static_cast<uint8_t>(DivideBy(source[k] * e + w * destination[k], r));
      }
    }
    // Rounding up keeps a faint result visible: a = 1 over ad = 0 gives o = 255 and alpha 1. Over
    // an opaque destination o is 65025, which gives exactly 255.
    const int64_t outAlpha = (o + 254) / 255;
    destination[3] = static_cast<uint8_t>(outAlpha > 255 ? 255 : outAlpha);
  }
  return 1;
}
