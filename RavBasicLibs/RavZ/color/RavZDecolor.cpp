// Palette colour reducer.
#include "RavZ/color/RavZDecolor.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "RavZ/foundation/RavZStatus.h"

namespace {

constexpr int16_t kNoCallback = RAVZ_ST_DECOLOR_NO_CALLBACK;
constexpr int16_t kGetterFailed = RAVZ_ST_DECOLOR_GETTER;
constexpr int16_t kBadIndex = RAVZ_ST_DECOLOR_INDEX;
constexpr int16_t kBadKind = RAVZ_ST_DECOLOR_KIND;
constexpr int16_t kSetterFailed = RAVZ_ST_DECOLOR_SETTER;
constexpr int16_t kNoBuffer = RAVZ_ST_ALLOC;
// Total weight beyond which Absorb stops moving an entry's colour.
constexpr int32_t kFrozenWeight = 57344;

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// A table value cut toward zero and kept in lo..hi (NaN gives lo).
int32_t TableValue(double v, int32_t lo, int32_t hi) {
  if (!(v >= lo)) return lo;
  if (v >= hi) return hi;
  return static_cast<int32_t>(v);
}

int32_t Saturate32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

// Only the lower bound needs a check, because Report returns 0 or a negative value.
int16_t StatusOf(int32_t v) { return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : v); }

}  // namespace

RavZDecolor::RavZDecolor() {
  std::memset(m_palette, 0, sizeof m_palette);
  // Links are palette indices and 0 is a valid one, so the zeroed memory has to be overwritten
  // with -1, the end of a list.
  for (Entry& e : m_palette) e.next = -1;
  std::memset(m_cells, 0, sizeof m_cells);
  for (Cell& c : m_cells) c.head = -1;
  SetGamma(1.5, 1.5, 1.5, 4096, 4096, 4096);
}

RavZDecolor::~RavZDecolor() = default;

// Builds the tables between 8-bit values and the gamma domain where all matching takes place.
// Palette colours and cells are stored in that domain, so the tables have to be set before
// SetPalette and the scans.
int16_t RavZDecolor::SetGamma(double gammaRed, double gammaGreen, double gammaBlue, int32_t sizeRed,
                              int32_t sizeGreen, int32_t sizeBlue) {
  const double gammas[3] = {gammaRed, gammaGreen, gammaBlue};
  const int32_t sizes[3] = {sizeRed, sizeGreen, sizeBlue};
  for (int ch = 0; ch < 3; ++ch) {
    int32_t n = Clamp(sizes[ch], 256, 4096);
    double g = gammas[ch];
    for (int32_t i = 0; i < 256; ++i) {
      int32_t t = TableValue(std::pow(i / 255.0, g) * (n - 1) + 0.5, 0, n - 1);
      // Raising the entry to at least i keeps dark levels apart, and the inverse is capped at j to
      // match. With gamma 3 and size 4096, level 1 would round to 0 but becomes 1; on the way back
      // 1 would give 16 but is cut to 1. Sizes of 256 or more keep i a valid index.
      m_forward[ch][i] = t > i ? t : i;
    }
    for (int32_t j = 0; j < n; ++j) {
      int32_t t = TableValue(std::pow(static_cast<double>(j) / (n - 1), 1.0 / g) * 255.0 + 0.5, 0, 255);
      m_inverse[ch][j] = t < j ? t : j;
    }
    m_size[ch] = n;
  }
  return 0;
}

// Strength and tolerance are clamped, while an unknown depth mode or kernel falls back to 0 or 2.
// PreScan copies the tolerance into the cells, so it has to be set before that call.
int16_t RavZDecolor::SetParam(int32_t strength, int32_t tolerance, int32_t depthMode, int32_t kernel) {
  m_strength = Clamp(strength, 0, 100);
  m_tolerance = Clamp(tolerance, 0, 50);
  m_depthMode = depthMode >= 0 && depthMode <= 3 ? depthMode : 0;
  m_kernel = kernel >= 0 && kernel <= 2 ? kernel : 2;
  return 0;
}

int16_t RavZDecolor::SetFunc(Getter getter, Setter setter, Progress progress) {
  m_getter = getter;
  m_setter = setter;
  m_progress = progress;
  return 0;
}

int16_t RavZDecolor::SetFunc2(Getter getter, Setter setter, CancelProgress progress) {
  m_getter = getter;
  m_setter = setter;
  m_cancel = progress;
  return 0;
}

// The plain progress callback takes precedence and cannot stop the work. From the cancelling one,
// a negative result ends the run and becomes its status; positive results mean carry on.
int32_t RavZDecolor::Report(int32_t stage, int32_t percent) {
  if (m_progress) {
    m_progress(stage, percent);
    return 0;
  }
  if (m_cancel) {
    int32_t r = m_cancel(stage, percent);
    return r < 0 ? r : 0;
  }
  return 0;
}

// Splits each channel into eight parts, giving 512 cells. With sizes of 4096, the colour (4095, 0,
// 512) falls in 7 * 64 + 0 * 8 + 1 = 449. Channels must lie within 0..size - 1.
int32_t RavZDecolor::CellOf(const int32_t* c) const {
  return (c[0] * 8 / m_size[0]) * 64 + (c[1] * 8 / m_size[1]) * 8 + c[2] * 8 / m_size[2];
}

int32_t RavZDecolor::Distance(const int32_t* a, const int32_t* b) const {
  int64_t d = std::llabs(static_cast<int64_t>(a[0]) - b[0]) + std::llabs(static_cast<int64_t>(a[1]) - b[1]) +
              std::llabs(static_cast<int64_t>(a[2]) - b[2]);
  return Saturate32(d);
}

// Gamma-domain colour of a getter pixel; channels outside 0..255 are clamped.
void RavZDecolor::ReadPixel(int32_t r, int32_t g, int32_t b, int32_t* out) const {
  out[0] = m_forward[0][Clamp(r, 0, 255)];
  out[1] = m_forward[1][Clamp(g, 0, 255)];
  out[2] = m_forward[2][Clamp(b, 0, 255)];
}

// Moves the entry to the rounded weighted mean: 100 with weight 3 and 200 with weight 1 give 502 /
// 4 = 125. Above kFrozenWeight the colour stays put while the weight keeps growing.
void RavZDecolor::Absorb(Entry& e, const int32_t* c, int32_t w) {
  int64_t W = static_cast<int64_t>(e.weight) + w;
  if (W > 0 && W <= kFrozenWeight)
    for (int ch = 0; ch < 3; ++ch)
      e.c[ch] = static_cast<int32_t>((static_cast<int64_t>(e.c[ch]) * e.weight + static_cast<int64_t>(c[ch]) * w +
                                      W / 2) / W);
  e.weight = Saturate32(W);
}

// Finds the first reserved entry, which later stands for skipped pixels, and empties all cells. It
// therefore belongs after SetPalette and before ScanHist, whose counts it would erase.
int16_t RavZDecolor::PreScan() {
  m_reserved = -1;
  for (int32_t i = 0; i < 256; ++i)
    if (m_palette[i].kind == kReserved) {
      m_reserved = i;
      break;
    }
  for (Cell& c : m_cells) c = Cell{0, 0, 0, m_tolerance, -1};
  return 0;
}

int16_t RavZDecolor::ScanHist(int32_t width, int32_t height) {
  if (!m_getter) return kNoCallback;
  if (width <= 0 || height <= 0) return 0;
  if (int32_t r = Report(0, 0)) return StatusOf(r);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      int32_t r = 0, g = 0, b = 0;
      int32_t w = m_getter(x, y, &r, &g, &b);
      if (w < 0) return kGetterFailed;
      if (w == kSkip) continue;
      int32_t c[3];
      ReadPixel(r, g, b, c);
      Cell& cell = m_cells[CellOf(c)];
      uint64_t sum = static_cast<uint64_t>(cell.count) + static_cast<uint32_t>(w);
      cell.count = sum > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(sum);
    }
    if (int32_t rr = Report(0, static_cast<int32_t>(static_cast<int64_t>(y) * 100 / height))) return StatusOf(rr);
  }
  Report(0, 100);
  return 0;
}

// Hands single slots to cells in descending order of count (a selection
// pass), never to the last cell of the order, until allotted reaches free.
void RavZDecolor::SelectionPass(bool onlyEmpty, int32_t* allotted, int32_t free) {
  int32_t order[512];
  int32_t n = 0;
  for (int32_t i = 0; i < 512; ++i)
    if (m_cells[i].count != 0 && (!onlyEmpty || m_cells[i].slots == 0)) order[n++] = i;
  for (int32_t i = 0; i < n && *allotted < free; ++i) {
    // One step of a selection sort: it brings the largest remaining count to position i, so only
    // as much of the order is sorted as there are slots to give out.
    for (int32_t j = i + 1; j < n; ++j)
      if (m_cells[order[j]].count > m_cells[order[i]].count) {
        int32_t t = order[i];
        order[i] = order[j];
        order[j] = t;
      }
    if (i == n - 1) break;
    if (onlyEmpty)
      m_cells[order[i]].slots = 1;
    else
      ++m_cells[order[i]].slots;
    ++*allotted;
  }
}

// Shares the free palette entries among the cells by pixel count, damped by the power 0.7 so that
// large areas do not starve small ones. Counts 10000 and 100 become 630 and 25; with 200 free
// entries they get 192 and 7 slots, where undamped counts would give 198 and 1. Slots lost to
// rounding go to empty cells first, then to the fullest.
void RavZDecolor::Allot() {
  m_total = 0;
  for (Cell& c : m_cells)
    if (c.count != 0) {
      c.count = static_cast<uint32_t>(std::pow(static_cast<double>(c.count), 0.7));
      m_total += c.count;
    }
  m_free = 0;
  for (Entry& e : m_palette) {
    if (e.kind == kFree) ++m_free;
    // With weight 0, the first pixel merged into a seed replaces its colour outright.
    e.weight = 0;
  }
  int32_t allotted = 0;
  for (Cell& c : m_cells) {
    c.slots = m_total == 0 ? 0
                           : static_cast<int32_t>(static_cast<uint64_t>(c.count) * static_cast<uint32_t>(m_free) /
                                                  m_total);
    allotted += c.slots;
  }
  for (int32_t i = 0; i < 256; ++i) {
    Entry& e = m_palette[i];
    if (e.kind != kSeed) continue;
    Cell& c = m_cells[CellOf(e.c)];
    e.next = c.head;
    c.head = i;
    // A seed brings its own slot and fills it at once, so it takes nothing from the cell's share
    // of free entries.
    ++c.slots;
    ++c.used;
  }
  if (allotted < m_free) SelectionPass(true, &allotted, m_free);
  if (allotted < m_free) SelectionPass(false, &allotted, m_free);
  // Later Scan calls skip Allot and continue with the same lists and clusters.
  m_allotted = 1;
}

// Clusters pixels in one pass, using the slots derived from ScanHist's counts. A pixel joins the
// nearest entry of its cell within the merge distance; failing that it takes an unused slot, then
// an absorbed entry, and at last forces a merge to make room. A cell with one slot blends
// everything into that entry.
int16_t RavZDecolor::Scan(int32_t width, int32_t height) {
  if (!m_getter) return kNoCallback;
  if (width <= 0 || height <= 0) return 0;
  if (m_allotted == 0) Allot();
  if (int32_t r = Report(1, 0)) return StatusOf(r);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      int32_t r = 0, g = 0, b = 0;
      int32_t w = m_getter(x, y, &r, &g, &b);
      if (w == 0 || w == kSkip) continue;
      if (w < 0) return kGetterFailed;
      int32_t p[3];
      ReadPixel(r, g, b, p);
      Cell& cell = m_cells[CellOf(p)];
      if (cell.slots == 0) continue;
      int32_t match = -1, best = INT32_MAX, absorbed = -1;
      for (int32_t i = cell.head; i >= 0; i = m_palette[i].next) {
        const Entry& e = m_palette[i];
        if (e.kind == kSeed || e.kind == kCluster) {
          int32_t d = Distance(e.c, p);
          if (d <= cell.mergeDistance && d < best) {
            best = d;
            match = i;
          }
        } else if (e.kind == kAbsorbed) {
          absorbed = i;
        }
      }
      if (match >= 0) {
        Absorb(m_palette[match], p, w);
        continue;
      }
      // The link is left alone: an absorbed entry keeps its place in the cell list, and only a
      // newly taken free entry is linked by the caller.
      auto reuse = [&](int32_t i) {
        Entry& e = m_palette[i];
        std::memcpy(e.c, p, sizeof p);
        e.kind = kCluster;
        e.weight = w;
      };
      if (cell.used < cell.slots) {
        int32_t freeIndex = -1;
        for (int32_t i = 0; i < 256; ++i)
          if (m_palette[i].kind == kFree) {
            freeIndex = i;
            break;
          }
        if (freeIndex < 0) {
          // No palette entry is left, so the cell gives up its unused slots and later pixels go
          // straight to the reuse and merge steps.
          cell.slots = cell.used;
          continue;
        }
        reuse(freeIndex);
        m_palette[freeIndex].next = cell.head;
        cell.head = freeIndex;
        ++cell.used;
        continue;
      }
      if (absorbed >= 0) {
        reuse(absorbed);
      } else if (cell.slots < 2) {
        if (cell.head >= 0) Absorb(m_palette[cell.head], p, w);
      } else {
        // Smallest pair distance with at least one cluster of the pair.
        int32_t smallest = INT32_MAX;
        for (int32_t i = cell.head; i >= 0; i = m_palette[i].next)
          for (int32_t j = m_palette[i].next; j >= 0; j = m_palette[j].next)
            if (m_palette[i].kind == kCluster || m_palette[j].kind == kCluster) {
              int32_t d = Distance(m_palette[i].c, m_palette[j].c);
              if (d < smallest) smallest = d;
            }
        // The merge distance becomes that of the closest pair, and each cluster within it of an
        // earlier entry is folded into that entry. The last one folded takes the new pixel, the
        // others wait as absorbed. If the cell holds only seeds, nothing is folded and the
        // distance becomes INT32_MAX, so later pixels join the nearest seed however far away.
        cell.mergeDistance = smallest;
        int32_t last = -1;
        for (int32_t i = cell.head; i >= 0; i = m_palette[i].next)
          for (int32_t j = m_palette[i].next; j >= 0; j = m_palette[j].next) {
            Entry& q = m_palette[j];
            if (q.kind == kCluster && Distance(m_palette[i].c, q.c) <= cell.mergeDistance) {
              Absorb(m_palette[i], q.c, q.weight);
              q.kind = kAbsorbed;
              last = j;
            }
          }
        if (last >= 0) reuse(last);
      }
    }
    if (int32_t rr = Report(1, static_cast<int32_t>(static_cast<int64_t>(y) * 100 / height))) return StatusOf(rr);
  }
  Report(1, 100);
  return 0;
}

bool RavZDecolor::InCellList(int32_t index) const {
  if (m_allotted == 0) return false;
  for (const Cell& c : m_cells)
    for (int32_t i = c.head; i >= 0; i = m_palette[i].next)
      if (i == index) return true;
  return false;
}

int16_t RavZDecolor::SetPalette(int32_t index, const RavZPixel32* colour, uint8_t kind) {
  if (index < 0 || index > 255) return kBadIndex;
  // Clusters and absorbed entries are made only by Scan, so callers cannot set those kinds.
  if (kind != kFree && kind != kSeed && kind != kHeld && kind != kReserved) return kBadKind;
  // An entry a cell list holds keeps its kind: freeing it would let Scan link
  // it a second time and the list would close on itself.
  if (InCellList(index)) return kBadKind;
  Entry& e = m_palette[index];
  uint8_t rgb[3] = {0, 0, 0};
  if (colour) {
    rgb[0] = colour->ch[2];
    rgb[1] = colour->ch[1];
    rgb[2] = colour->ch[0];
  }
  for (int ch = 0; ch < 3; ++ch) {
    // The gamma-domain copy serves matching and may drift as pixels merge. The plain bytes stay as
    // given, and GetPalette returns them for held and reserved entries.
    e.c[ch] = m_forward[ch][rgb[ch]];
    e.given[ch] = rgb[ch];
  }
  e.kind = kind;
  return 0;
}

int32_t RavZDecolor::GetPalette(RavZPixel32* palette) {
  for (int32_t i = 0; i < 256; ++i) {
    const Entry& e = m_palette[i];
    uint8_t rgb[3] = {0, 0, 0};
    if (e.kind == kSeed || e.kind == kCluster || e.kind == kAbsorbed) {
      for (int ch = 0; ch < 3; ++ch) rgb[ch] = static_cast<uint8_t>(m_inverse[ch][Clamp(e.c[ch], 0, m_size[ch] - 1)]);
    } else if (e.kind == kHeld || e.kind == kReserved) {
      std::memcpy(rgb, e.given, 3);
    }
    palette[i].ch[0] = rgb[2];
    palette[i].ch[1] = rgb[1];
    palette[i].ch[2] = rgb[0];
    palette[i].ch[3] = 0;
  }
  return 256;
}

// Takes a colour in the gamma domain, clamped because diffused error can push it out of range. It
// searches the colour's own cell, then the adjoining cells if the best distance exceeds the
// tolerance, and the whole palette only if no list held an entry. Later stages accept the first
// entry within tolerance, which need not be the nearest. With no candidate at all the index is 0.
int32_t RavZDecolor::GetNearest(int32_t red, int32_t green, int32_t blue) {
  int32_t p[3] = {Clamp(red, 0, m_size[0] - 1), Clamp(green, 0, m_size[1] - 1), Clamp(blue, 0, m_size[2] - 1)};
  int32_t cr = p[0] * 8 / m_size[0], cg = p[1] * 8 / m_size[1], cb = p[2] * 8 / m_size[2];
  int32_t best = 0, min = INT32_MAX;
  const Cell& centre = m_cells[cr * 64 + cg * 8 + cb];
  if (centre.used > 0)
    for (int32_t i = centre.head; i >= 0; i = m_palette[i].next) {
      int32_t d = Distance(m_palette[i].c, p);
      if (d < min) {
        best = i;
        min = d;
        if (d == 0) return i;
      }
    }
  if (min > m_tolerance) {
    for (int32_t r = cr > 0 ? cr - 1 : 0; r <= cr + 1 && r < 8; ++r)
      for (int32_t g = cg > 0 ? cg - 1 : 0; g <= cg + 1 && g < 8; ++g)
        for (int32_t b = cb > 0 ? cb - 1 : 0; b <= cb + 1 && b < 8; ++b) {
          if (r == cr && g == cg && b == cb) continue;
          for (int32_t i = m_cells[r * 64 + g * 8 + b].head; i >= 0; i = m_palette[i].next) {
            int32_t d = Distance(m_palette[i].c, p);
            if (d < min) {
              best = i;
              min = d;
              if (d <= m_tolerance) return i;
            }
          }
        }
  }
  if (min == INT32_MAX)
    for (int32_t i = 0; i < 256; ++i) {
      if (m_palette[i].kind != kSeed && m_palette[i].kind != kCluster) continue;
      int32_t d = Distance(m_palette[i].c, p);
      if (d < min) {
        best = i;
        min = d;
        if (d <= m_tolerance) return i;
      }
    }
  return best;
}

int16_t RavZDecolor::Decolor(int32_t width, int32_t height) {
  if (!m_getter || !m_setter) return kNoCallback;
  if (width <= 0 || height <= 0) return 0;
  return m_strength == 0 ? DecolorNearest(width, height) : DecolorDiffuse(width, height);
}

int16_t RavZDecolor::DecolorNearest(int32_t width, int32_t height) {
  if (int32_t r = Report(2, 0)) return StatusOf(r);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      int32_t r = 0, g = 0, b = 0;
      int32_t w = m_getter(x, y, &r, &g, &b);
      if (w < 0) return kGetterFailed;
      int32_t index;
      // Without a reserved entry, a skipped pixel is matched by its colour like the others.
      if (w == kSkip && m_reserved != -1) {
        index = m_reserved;
      } else {
        int32_t p[3];
        ReadPixel(r, g, b, p);
        index = GetNearest(p[0], p[1], p[2]);
      }
      if (m_setter(x, y, index) != 0) return kSetterFailed;
    }
    if (int32_t rr = Report(2, static_cast<int32_t>(static_cast<int64_t>(y) * 100 / height))) return StatusOf(rr);
  }
  Report(2, 100);
  return 0;
}

namespace {

struct DiffuseRecord {
  int32_t acc[3];
  int32_t weight;
};

}  // namespace

// Needs only one line of records. Before a pixel is processed, its acc holds its own colour plus
// error from the row above and from the left; afterwards the same field collects error for the row
// below.
int16_t RavZDecolor::DecolorDiffuse(int32_t width, int32_t height) {
  DiffuseRecord* line = new (std::nothrow) DiffuseRecord[static_cast<size_t>(width)]();
  if (!line) return kNoBuffer;
  struct Release {
    DiffuseRecord* p;
    ~Release() { delete[] p; }
  } release{line};
  // The bits each depth mode shows: all eight, 5-6-5, 5-5-5 or 4-4-4. With 0xF8, the level 0x87
  // shows as 0x80.
  static const int32_t kMasks[4][3] = {{-1, -1, -1}, {0xF8, 0xFC, 0xF8}, {0xF8, 0xF8, 0xF8}, {0xF0, 0xF0, 0xF0}};
  const bool hasReserved = m_reserved != -1;
  if (int32_t r = Report(2, 0)) return StatusOf(r);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      int32_t r = 0, g = 0, b = 0;
      int32_t w = m_getter(x, y, &r, &g, &b);
      if (w < 0) return kGetterFailed;
      line[x].weight = w;
      if (w == kSkip && hasReserved) continue;
      int32_t p[3];
      ReadPixel(r, g, b, p);
      for (int ch = 0; ch < 3; ++ch) line[x].acc[ch] = Saturate32(static_cast<int64_t>(line[x].acc[ch]) + p[ch]);
    }
    int64_t carry[3] = {0, 0, 0};
    for (int32_t x = 0; x < width; ++x) {
      DiffuseRecord& rec = line[x];
      bool skip = rec.weight == kSkip;
      int32_t index = skip && hasReserved ? m_reserved : GetNearest(rec.acc[0], rec.acc[1], rec.acc[2]);
      if (m_setter(x, y, index) != 0) return kSetterFailed;
      if (skip) {
        // A skipped pixel spreads no error and drops what reached it, so colour does not bleed
        // across the gap.
        carry[0] = carry[1] = carry[2] = 0;
        rec.acc[0] = rec.acc[1] = rec.acc[2] = 0;
        continue;
      }
      const Entry& e = m_palette[index];
      for (int ch = 0; ch < 3; ++ch) {
        int32_t shown = e.c[ch];
        if (m_depthMode != 0) {
          // Measures the error against the colour as shown at reduced depth, so the bits cut off
          // are diffused as well.
          int32_t eight = m_inverse[ch][Clamp(shown, 0, m_size[ch] - 1)] & 0xFF;
          shown = m_forward[ch][eight & kMasks[m_depthMode][ch]];
        }
        int64_t err = static_cast<int64_t>(rec.acc[ch]) - shown;
        // Errors within the tolerance are dropped, which keeps nearly flat areas free of dither;
        // the rest is scaled by the strength in percent.
        if (err >= -m_tolerance && err <= m_tolerance) err = 0;
        err = m_strength * err / 100;
        int64_t right, below, belowLeft = 0, nextCarry = 0;
        if (m_kernel == 2) {
          // An error of 34 sends 10 right, 10 below, 7 below left and 34 - 27 = 7 below right. The
          // last share waits in carry, because the next record still holds its current-row colour.
          right = 10 * err / 34;
          below = 10 * err / 34 + carry[ch];
          belowLeft = 7 * err / 34;
          nextCarry = err - 27 * err / 34;
        } else if (m_kernel == 1) {
          right = 10 * err / 27;
          below = 10 * err / 27 + carry[ch];
          nextCarry = err - 2 * (10 * err / 27);
        } else {
          right = err / 2;
          below = err - err / 2;
        }
        if (x + 1 < width) line[x + 1].acc[ch] = Saturate32(line[x + 1].acc[ch] + right);
        // From here on the record belongs to the next row. That is why the share for the left
        // neighbour can be added to its record directly, while the one on the right still receives
        // current-row error. Shares that would leave the image are dropped.
        rec.acc[ch] = Saturate32(below);
        if (x > 0 && m_kernel == 2) line[x - 1].acc[ch] = Saturate32(line[x - 1].acc[ch] + belowLeft);
        carry[ch] = nextCarry;
      }
    }
    if (int32_t rr = Report(2, static_cast<int32_t>(static_cast<int64_t>(y) * 100 / height))) return StatusOf(rr);
  }
  Report(2, 100);
  return 0;
}
