#include "RavZ/foundation/RavZKX2.h"

#include "RavZ/foundation/RavZByteReader.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZStorageFile.h"

namespace {

constexpr int32_t kTableSizes[2] = {256, 1024};
// Kernel numbers a table may name: 15 kernels at red and blue sites, 3 at
// green sites.
constexpr uint16_t kKernelLimits[2] = {15, 3};
constexpr uint16_t kFourthChannel = 4095;

inline bool IsGreen(int32_t code) { return code == 1 || code == 2; }

// Samples around one pixel, read through the window at column x.
struct Around {
  const uint16_t* n2;  // row y-2
  const uint16_t* n;   // row y-1
  const uint16_t* c;   // row y
  const uint16_t* s;   // row y+1
  const uint16_t* s2;  // row y+2

  Around(RavZKX2Window w, int64_t x)
      : n2(w[1] + x + 3), n(w[2] + x + 3), c(w[3] + x + 3), s(w[4] + x + 3), s2(w[5] + x + 3) {}
};

// 1 when -t <= a - b <= t, as one unsigned comparison (no branch on noisy
// data).  Samples are 16-bit, so t is first limited to 65535 (every pair is
// near beyond it) and nothing overflows.
inline uint32_t Near(int32_t a, int32_t b, int32_t t) {
  return static_cast<uint32_t>(static_cast<uint32_t>(a - b + t) <= static_cast<uint32_t>(2 * t));
}

inline int32_t SampleThreshold(int32_t t) { return t < 65535 ? t : 65535; }

[[gnu::always_inline]] inline int32_t JudgeRedBlue(const Around& p, int32_t t) {
  const int32_t C = p.c[0];
  return static_cast<int32_t>(Near(p.n2[0], C, t) | Near(p.c[-2], C, t) << 1 | Near(p.c[2], C, t) << 2 |
                              Near(p.s2[0], C, t) << 3 | Near(p.n[0], p.s[0], t) << 4 |
                              Near(p.c[-1], p.c[1], t) << 5 | Near(p.n[-1], p.s[1], t) << 6 |
                              Near(p.n[1], p.s[-1], t) << 7);
}

[[gnu::always_inline]] inline int32_t JudgeGreen(const Around& p, int32_t t) {
  const int32_t C = p.c[0];
  const uint32_t s2 = Near(p.s2[0], C, t);  // bits 5 and 7 test the same pair
  return static_cast<int32_t>(Near(p.c[-2], p.c[2], t) | Near(p.n[-1], C, t) << 1 | Near(p.n[1], C, t) << 2 |
                              Near(p.s[1], C, t) << 3 | Near(p.s[-1], C, t) << 4 | s2 << 5 |
                              Near(p.c[2], C, t) << 6 | s2 << 7 | Near(p.c[-2], C, t) << 8 |
                              Near(p.n2[0], p.s2[0], t) << 9);
}

[[gnu::always_inline]] inline int32_t JudgeAt(RavZKX2Window w, int32_t code, int64_t x, int32_t t) {
  const Around p(w, x);
  return IsGreen(code) ? JudgeGreen(p, t) : JudgeRedBlue(p, t);
}

// A kernel as a selection of samples and the division of their sum: a mean
// of 1, 2 or 4 samples is a shift, of 3 samples a multiplication by
// 2^20 / 3 (rounded up) and a shift, exact for every sum of three 16-bit
// samples.  Selections go through masks, so no kernel number costs a branch.
struct Kernel {
  uint32_t mask[4];
  uint32_t multiplier;
  uint32_t shift;
};

constexpr uint32_t A = 0xFFFF;
constexpr uint32_t kThird = 349526;  // ceil(2^20 / 3)

// The fifteen kernels of red and blue sites over four samples a0..a3, which
// are (N, E, S, W) for the cross and (NW, NE, SE, SW) for the diagonals.
constexpr Kernel kKernels15[15] = {
    {{A, A, A, A}, 1, 2},       {{A, 0, 0, 0}, 1, 0},       {{0, A, 0, 0}, 1, 0},
    {{0, 0, A, 0}, 1, 0},       {{0, 0, 0, A}, 1, 0},       {{A, A, 0, 0}, 1, 1},
    {{A, 0, A, 0}, 1, 1},       {{A, 0, 0, A}, 1, 1},       {{0, A, A, 0}, 1, 1},
    {{0, A, 0, A}, 1, 1},       {{0, 0, A, A}, 1, 1},       {{A, A, 0, A}, kThird, 20},
    {{A, A, A, 0}, kThird, 20}, {{0, A, A, A}, kThird, 20}, {{A, 0, A, A}, kThird, 20},
};

// The three kernels of green sites over a pair (a0, a1): (W, E)
// horizontally, (N, S) vertically.
constexpr Kernel kKernels3[3] = {
    {{A, A, 0, 0}, 1, 1},
    {{A, 0, 0, 0}, 1, 0},
    {{0, A, 0, 0}, 1, 0},
};

inline uint16_t Apply(const Kernel& k, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
  const uint32_t sum = (a0 & k.mask[0]) + (a1 & k.mask[1]) + (a2 & k.mask[2]) + (a3 & k.mask[3]);
  return static_cast<uint16_t>((uint64_t{sum} * k.multiplier) >> k.shift);
}

// Numbers beyond a site's kernels fall back to kernel 0.
inline uint16_t Kernel15(uint32_t k, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
  return Apply(kKernels15[k < 15 ? k : 0], a0, a1, a2, a3);
}

inline uint16_t Kernel3(uint32_t k, uint32_t a, uint32_t b) { return Apply(kKernels3[k < 3 ? k : 0], a, b, 0, 0); }

// Site classes of the developer: 0 red (and every code but 1, 2, 3),
// 1 green on a red row, 2 green on a blue row, 3 blue.
inline int32_t SiteOf(int32_t code) { return (code >= 1 && code <= 3) ? code : 0; }

template <int Site>
[[gnu::always_inline]] inline void DevelopSite(_RAVZPIXEL64* out, RavZKX2Window w,
                                               RavZKX2TypeDefine::_TWIN_INT16U k, int64_t x) {
  const Around p(w, x);
  const uint16_t C = p.c[0];
  if constexpr (Site == 1 || Site == 2) {
    const uint16_t horizontal = Kernel3(k.first, p.c[-1], p.c[1]);
    const uint16_t vertical = Kernel3(k.second, p.n[0], p.s[0]);
    out->ch[0] = Site == 1 ? vertical : horizontal;
    out->ch[1] = C;
    out->ch[2] = Site == 1 ? horizontal : vertical;
  } else {
    const uint16_t cross = Kernel15(k.first, p.n[0], p.c[1], p.s[0], p.c[-1]);
    const uint16_t diagonal = Kernel15(k.second, p.n[-1], p.n[1], p.s[1], p.s[-1]);
    out->ch[0] = Site == 3 ? C : diagonal;
    out->ch[1] = cross;
    out->ch[2] = Site == 3 ? diagonal : C;
  }
}

inline void DevelopAt(_RAVZPIXEL64* out, RavZKX2Window w, int32_t code, RavZKX2TypeDefine::_TWIN_INT16U k,
                      int64_t x) {
  switch (SiteOf(code)) {
    case 1: return DevelopSite<1>(out, w, k, x);
    case 2: return DevelopSite<2>(out, w, k, x);
    case 3: return DevelopSite<3>(out, w, k, x);
    default: return DevelopSite<0>(out, w, k, x);
  }
}

// Step 1: even and odd columns alternate between two fixed sites.
template <int Even, int Odd>
void DevelopPairs(_RAVZPIXEL64* out, RavZKX2Window w, const RavZKX2TypeDefine::_TWIN_INT16U* codes,
                  int32_t count) {
  int32_t i = 0;
  for (; i + 1 < count; i += 2) {
    DevelopSite<Even>(out + i, w, codes[i], i);
    DevelopSite<Odd>(out + i + 1, w, codes[i + 1], i + 1);
  }
  if (i < count) DevelopSite<Even>(out + i, w, codes[i], i);
}

template <bool EvenGreen, bool OddGreen>
void JudgePairs(int32_t* patterns, RavZKX2Window w, int32_t count, int32_t t) {
  int32_t i = 0;
  for (; i + 1 < count; i += 2) {
    const Around e(w, i), o(w, i + 1);
    patterns[i] = EvenGreen ? JudgeGreen(e, t) : JudgeRedBlue(e, t);
    patterns[i + 1] = OddGreen ? JudgeGreen(o, t) : JudgeRedBlue(o, t);
  }
  if (i < count) {
    const Around e(w, i);
    patterns[i] = EvenGreen ? JudgeGreen(e, t) : JudgeRedBlue(e, t);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Judge

int16_t RavZKX2RawJudge::SetThreshold(int32_t t) {
  if (t < 0) return -1;
  m_threshold = t;
  return 0;
}

int32_t RavZKX2RawJudge::GetTableSize(int32_t table) { return GetPatternCount(table); }

int32_t RavZKX2RawJudge::GetPatternCount(int32_t code) { return (code == 0 || code == 3) ? 256 : 1024; }

void RavZKX2RawJudge::JudgePixel(int32_t* pattern, RavZKX2Window window, int32_t code, int64_t x) {
  *pattern = JudgeAt(window, code, x, SampleThreshold(m_threshold));
}

void RavZKX2RawJudge::JudgeLine(int32_t* patterns, RavZKX2Window window, int32_t code, int32_t count,
                                int32_t step) {
  const int32_t t = SampleThreshold(m_threshold);
  if (count <= 0) return;
  if (count < 2) {
    patterns[0] = JudgeAt(window, code, 0, t);
    return;
  }
  if (step != 1) {
    for (int32_t i = 0; i < count; ++i) {
      const int64_t s = int64_t{i} * step;
      patterns[i] = JudgeAt(window, RavZKX2ColumnCode(code, s), s, t);
    }
    return;
  }
  // Step 1: the code alternates, so pixels go in pairs.
  const bool evenGreen = IsGreen(RavZKX2ColumnCode(code, 0));
  const bool oddGreen = IsGreen(RavZKX2ColumnCode(code, 1));
  if (evenGreen)
    oddGreen ? JudgePairs<true, true>(patterns, window, count, t) : JudgePairs<true, false>(patterns, window, count, t);
  else
    oddGreen ? JudgePairs<false, true>(patterns, window, count, t)
             : JudgePairs<false, false>(patterns, window, count, t);
}

// ---------------------------------------------------------------------------
// Developer

int32_t RavZKX2RawDevelop::GetKernelColour(int32_t code, bool second) {
  switch (code) {
    case 1: return second ? 3 : 0;
    case 2: return second ? 0 : 3;
    case 3: return second ? 0 : 2;
    default: return second ? 3 : 1;
  }
}

RavZKX2TypeDefine::_TWIN_INT16U RavZKX2RawDevelop::DefaultKernel(int32_t) { return {0, 0}; }

RavZKX2TypeDefine::_TWIN_INT16U RavZKX2RawDevelop::KernelCounts(int32_t code) {
  return IsGreen(code) ? _TWIN_INT16U{3, 3} : _TWIN_INT16U{15, 15};
}

void RavZKX2RawDevelop::DevelopPixel(_RAVZPIXEL64* pixel, RavZKX2Window window, int32_t code, _TWIN_INT16U kernel,
                                     int64_t x) {
  DevelopAt(pixel, window, code, kernel, x);
}

void RavZKX2RawDevelop::DevelopLine(_RAVZPIXEL64* pixels, RavZKX2Window window, int32_t code,
                                    const _TWIN_INT16U* codes, int32_t count, int32_t step) {
  if (count <= 0) return;
  if (count < 2) {
    DevelopAt(pixels, window, code, codes[0], 0);
    return;
  }
  if (step != 1) {
    for (int32_t i = 0; i < count; ++i) {
      const int64_t s = int64_t{i} * step;
      DevelopAt(pixels + i, window, RavZKX2ColumnCode(code, s), codes[i], s);
    }
    return;
  }
  // Codes 0..3 alternate with their partner; every other code stays a red
  // site on both parities.
  switch (SiteOf(RavZKX2ColumnCode(code, 0)) * 4 + SiteOf(RavZKX2ColumnCode(code, 1))) {
    case 0 * 4 + 1: return DevelopPairs<0, 1>(pixels, window, codes, count);
    case 1 * 4 + 0: return DevelopPairs<1, 0>(pixels, window, codes, count);
    case 2 * 4 + 3: return DevelopPairs<2, 3>(pixels, window, codes, count);
    case 3 * 4 + 2: return DevelopPairs<3, 2>(pixels, window, codes, count);
    default: return DevelopPairs<0, 0>(pixels, window, codes, count);
  }
}

// ---------------------------------------------------------------------------
// Module

RavZKX2::RavZKX2() : m_judgeInUse(&m_judge), m_developerInUse(&m_developer) {}

RavZKX2::~RavZKX2() = default;

int16_t RavZKX2::LoadPatternFile(const char* path) {
  m_patternLoaded = 0;
  RavZObjContainer<RavZStorageFile> file(RavZStorageFile::Create(path));
  if (!file) return -1;
  int16_t st = file->Reopen(1);
  if (st != 0) return st;
  st = ReadPatternTables(file.GetObject());
  file->Close();
  if (st != 0) return -1;
  m_patternLoaded = 1;
  return 0;
}

int16_t RavZKX2::ReadPatternTables(RavZStorage* storage) {
  // A new load replaces both tables, whatever it reaches.
  m_tables[0].Free();
  m_tables[1].Free();
  if (!storage) return -1;
  for (int32_t t = 0; t < 2; ++t) {
    m_debugRecords[2 * t].Free();
    m_debugRecords[2 * t + 1].Free();
    RavZBufferAligned<_TWIN_INT16U, 128>& table = m_tables[t];

    // The count is checked against the one size this table may have before
    // anything is allocated.
    uint8_t head[4];
    if (RavZStorage::ReadData(storage, head, sizeof(head)) != 0) return -1;
    RavZByteReader countReader(head, sizeof(head), RavZByteOrder::Little);
    const uint32_t count = countReader.u32();
    const int32_t expected = m_judgeInUse->GetTableSize(t);
    if (countReader.failed() || expected <= 0 || expected > 1024 || count != static_cast<uint32_t>(expected))
      return -1;

    uint8_t raw[1024 * 4];
    if (RavZStorage::ReadData(storage, raw, expected * 4) != 0) return -1;
    if (!table.AllocWithRetry(expected, true, -1)) return -1;

    RavZByteReader entries(raw, static_cast<uint64_t>(expected) * 4, RavZByteOrder::Little);
    bool named = true;
    for (int32_t i = 0; i < expected; ++i) {
      _TWIN_INT16U& k = table[i];
      k.first = entries.u16();
      k.second = entries.u16();
      named = named && k.first < kKernelLimits[t] && k.second < kKernelLimits[t];
    }
    if (entries.failed()) {
      table.Free();
      return -1;
    }
    if (!named) {
      // A kernel number that names no kernel makes the whole file unusable.
      m_tables[0].Free();
      m_tables[1].Free();
      return -1;
    }
  }
  return 0;
}

int16_t RavZKX2::IsReady() {
  return (m_tables[0].GetCount() == m_judgeInUse->GetTableSize(0) &&
          m_tables[1].GetCount() == m_judgeInUse->GetTableSize(1))
             ? 0
             : -1;
}

int16_t RavZKX2::DevelopLine(_RAVZPIXEL64* pixels, RavZKX2Window window, int32_t code, int32_t count,
                             int32_t step) {
  // Patterns index the tables directly: both must be complete.
  if (m_tables[0].GetCount() != kTableSizes[0] || m_tables[1].GetCount() != kTableSizes[1]) return -1;
  if (count <= 0) return 0;
  if (m_patternWork.GetCount() < count && !m_patternWork.AllocWithRetry(count, true, -1)) return -1;
  if (m_codeWork.GetCount() < count && !m_codeWork.AllocWithRetry(count, true, -1)) return -1;

  int32_t* patterns = m_patternWork.GetData();
  _TWIN_INT16U* codes = m_codeWork.GetData();
  m_judgeInUse->JudgeLine(patterns, window, code, count, step);

  const _TWIN_INT16U* redBlue = m_tables[0].GetData();
  const _TWIN_INT16U* green = m_tables[1].GetData();
  const int32_t n = count < 2 ? 1 : count;
  const int64_t columnStep = count < 2 ? 0 : step;
  // A judge in use may be replaced, so patterns are masked to their table.
  for (int32_t i = 0; i < n; ++i) {
    const int32_t c = RavZKX2ColumnCode(code, int64_t{i} * columnStep);
    const uint32_t p = static_cast<uint32_t>(patterns[i]);
    codes[i] = (c == 0 || c == 3) ? redBlue[p & 0xFF] : green[p & 0x3FF];
  }

  m_developerInUse->DevelopLine(pixels, window, code, codes, count, step);
  if (m_debugMode == kDebugMode && m_debugRecords[0].GetValidCount() > 0) {
    // Debug levels: the smaller level of the pixel's two records (tables 0
    // and 1 for positions 1 and 2, tables 2 and 3 for 0 and 3).
    const auto level = [](const RavZBuffer<RavZKX2DevelopDebugInfo>& t, uint32_t p) -> uint16_t {
      const RavZKX2DevelopDebugInfo* r = t.GetAtChecked(static_cast<int32_t>(p & 0x7FFFFFFF));
      return r ? r->GetLevel() : 0;
    };
    for (int32_t i = 0; i < n; ++i) {
      const int32_t c = RavZKX2ColumnCode(code, int64_t{i} * columnStep);
      const uint32_t p = static_cast<uint32_t>(patterns[i]);
      const int t = (c == 0 || c == 3) ? 2 : 0;
      const uint16_t a = level(m_debugRecords[t], p);
      const uint16_t b = level(m_debugRecords[t + 1], p);
      pixels[i].ch[3] = a < b ? a : b;
    }
  } else {
    for (int32_t i = 0; i < n; ++i) pixels[i].ch[3] = kFourthChannel;
  }
  return 0;
}

int16_t RavZKX2::FreeWork() {
  m_patternWork.Free();
  m_codeWork.Free();
  return 0;
}

uint16_t RavZKX2DevelopDebugInfo::GetLevel() const
{
  if (count <= 0 || excluded)
    return 0;
  const double v = static_cast<double>(value);
  const double level = scaleFlag == 0 ? v * 2047.0 / 256.0 + 2047.0 : v * 1919.0 / 256.0 + 128.0;
  if (!(level >= 0.0))
    return 0;  // negative or NaN
  if (level >= 4095.0)
    return 4095;
  return static_cast<uint16_t>(level);
}
