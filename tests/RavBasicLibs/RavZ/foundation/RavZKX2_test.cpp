#include "RavZ/foundation/RavZKX2.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/RavTestTempDir.h"

namespace {

using Code = RavZKX2TypeDefine::_TWIN_INT16U;

// Seven rows of `width` columns plus three columns of margin on each side,
// all set to `fill`; sample (dy, x) is row y+dy at column x.
class Window {
 public:
  Window(int width, uint16_t fill) : m_rows(7, std::vector<uint16_t>(width + 6, fill)) {
    for (int r = 0; r < 7; ++r) m_ptrs[r] = m_rows[r].data();
  }
  uint16_t& at(int dy, int x) { return m_rows[dy + 3][x + 3]; }
  RavZKX2Window get() const { return m_ptrs; }
  void randomise(std::mt19937& rng, int spread) {
    std::uniform_int_distribution<int> d(1000, 1000 + spread);
    for (auto& row : m_rows)
      for (auto& v : row) v = static_cast<uint16_t>(d(rng));
  }

 private:
  std::vector<std::vector<uint16_t>> m_rows;
  const uint16_t* m_ptrs[7];
};

// Pattern file bytes: the two counts and tables of kernel codes.
std::vector<uint8_t> PatternFile(uint32_t count0, const std::vector<Code>& t0, uint32_t count1,
                                 const std::vector<Code>& t1) {
  std::vector<uint8_t> out;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto table = [&](const std::vector<Code>& t) {
    for (const Code& c : t) {
      out.push_back(static_cast<uint8_t>(c.first));
      out.push_back(static_cast<uint8_t>(c.first >> 8));
      out.push_back(static_cast<uint8_t>(c.second));
      out.push_back(static_cast<uint8_t>(c.second >> 8));
    }
  };
  u32(count0);
  table(t0);
  u32(count1);
  table(t1);
  return out;
}

// Tables whose entries vary with the pattern, all kernel numbers valid.
std::vector<Code> Table0() {
  std::vector<Code> t(256);
  for (int i = 0; i < 256; ++i) t[i] = {static_cast<uint16_t>(i % 15), static_cast<uint16_t>((i / 15) % 15)};
  return t;
}
std::vector<Code> Table1() {
  std::vector<Code> t(1024);
  for (int i = 0; i < 1024; ++i) t[i] = {static_cast<uint16_t>(i % 3), static_cast<uint16_t>((i / 3) % 3)};
  return t;
}

int16_t ReadTables(RavZKX2& kx2, const std::vector<uint8_t>& bytes) {
  RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
  return kx2.ReadPatternTables(&storage);
}

TEST(KX2Judge, PatternsOfFlatAreasAndAVerticalStep) {
  RavZKX2RawJudge judge;
  EXPECT_EQ(judge.GetThreshold(), 81);
  EXPECT_EQ(judge.SetThreshold(-1), -1);
  EXPECT_EQ(judge.GetThreshold(), 81);
  EXPECT_EQ(judge.GetTableSize(0), 256);
  EXPECT_EQ(judge.GetTableSize(1), 1024);

  Window w(5, 500);
  int32_t p = 0;
  for (int code : {0, 3}) {
    judge.JudgePixel(&p, w.get(), code, 2);
    EXPECT_EQ(p, 255) << code;
  }
  for (int code : {1, 2}) {
    judge.JudgePixel(&p, w.get(), code, 2);
    EXPECT_EQ(p, 1023) << code;
  }

  // Red site with N = 100 and S = 300, the rest 100: only bit 4 (N against
  // S) fails.
  Window step(5, 100);
  step.at(1, 2) = 300;
  judge.JudgePixel(&p, step.get(), 0, 2);
  EXPECT_EQ(p, 239);
  // A difference of exactly T is still within it.
  step.at(1, 2) = 181;
  judge.JudgePixel(&p, step.get(), 0, 2);
  EXPECT_EQ(p, 255);
  // Thresholds beyond the sample range take every pair as near; 0 only
  // equal ones.
  step.at(1, 2) = 65535;
  step.at(0, 0) = 0;
  ASSERT_EQ(judge.SetThreshold(0x7FFFFFFF), 0);
  judge.JudgePixel(&p, step.get(), 0, 2);
  EXPECT_EQ(p, 255);
  ASSERT_EQ(judge.SetThreshold(0), 0);
  judge.JudgePixel(&p, step.get(), 0, 2);
  EXPECT_EQ(p, 255 - 16 - 2);
}

TEST(KX2Develop, KernelsFillTheChannelsOfEachSite) {
  RavZKX2RawDevelop dev;
  Window w(5, 0);
  const int x = 2;
  w.at(0, x) = 1000;                        // C
  w.at(-1, x) = 10, w.at(1, x) = 30;        // N, S
  w.at(0, x - 1) = 40, w.at(0, x + 1) = 20; // W, E
  w.at(-1, x - 1) = 50, w.at(-1, x + 1) = 60, w.at(1, x - 1) = 70, w.at(1, x + 1) = 80;  // NW NE SW SE

  struct Case {
    int code;
    Code kernel;
    uint16_t blue, green, red;
  };
  const Case cases[] = {
      {0, {1, 7}, (70 + 50) / 2, 10, 1000},            // red: green = N, blue = (SW + NW) / 2
      {0, {0, 0}, (50 + 60 + 70 + 80) / 4, (10 + 20 + 30 + 40) / 4, 1000},
      {3, {12, 13}, 1000, (30 + 20 + 10) / 3, (60 + 70 + 80) / 3},  // blue site
      {1, {2, 1}, 10, 1000, 20},                        // green, red row: red = E, blue = N
      {2, {0, 2}, (40 + 20) / 2, 1000, 30},             // green, blue row
      {7, {5, 9}, (60 + 70) / 2, (20 + 10) / 2, 1000},  // other codes develop as red sites
      {0, {15, 99}, (50 + 60 + 70 + 80) / 4, (10 + 20 + 30 + 40) / 4, 1000},  // unknown numbers: kernel 0
  };
  for (const Case& c : cases) {
    _RAVZPIXEL64 px(1, 2, 3, 4);
    dev.DevelopPixel(&px, w.get(), c.code, c.kernel, x);
    EXPECT_EQ(px.ch[0], c.blue) << c.code;
    EXPECT_EQ(px.ch[1], c.green) << c.code;
    EXPECT_EQ(px.ch[2], c.red) << c.code;
    EXPECT_EQ(px.ch[3], 4) << c.code;
  }

  // Three samples truncate: N = 1, W = 1, E = 2 under kernel 11 give 1.
  Window t(5, 0);
  t.at(-1, x) = 1, t.at(0, x - 1) = 1, t.at(0, x + 1) = 2;
  _RAVZPIXEL64 px;
  dev.DevelopPixel(&px, t.get(), 0, {11, 0}, x);
  EXPECT_EQ(px.ch[1], 1);

  EXPECT_EQ(dev.GetKernelColour(2, false), 3);
  EXPECT_EQ(dev.GetKernelColour(3, true), 0);
  EXPECT_EQ(dev.KernelCounts(1).first, 3);
  EXPECT_EQ(dev.KernelCounts(0).second, 15);
}

TEST(KX2Develop, LinesFollowTheirColumnsAndCodes) {
  // Every column distinct, so each output shows which column it came from.
  Window w(12, 0);
  for (int dy = -3; dy <= 3; ++dy)
    for (int x = -3; x < 15; ++x) w.at(dy, x) = static_cast<uint16_t>(100 * (dy + 3) + x + 3);
  RavZKX2RawDevelop dev;
  RavZKX2RawJudge judge;
  const Code codes[8] = {{1, 2}, {2, 1}, {3, 4}, {1, 0}, {5, 6}, {0, 2}, {7, 8}, {2, 2}};

  // Step 2, count 4: columns 0, 2, 4, 6, all with the line's own code.
  _RAVZPIXEL64 out[4];
  dev.DevelopLine(out, w.get(), 1, codes, 4, 2);
  for (int i = 0; i < 4; ++i) {
    _RAVZPIXEL64 ref;
    dev.DevelopPixel(&ref, w.get(), 1, codes[i], 2 * i);
    EXPECT_EQ(std::memcmp(out[i].ch, ref.ch, 6), 0) << i;
  }
  // Count 1 develops column 0 only.
  _RAVZPIXEL64 one[2] = {_RAVZPIXEL64(7, 7, 7, 7), _RAVZPIXEL64(7, 7, 7, 7)};
  dev.DevelopLine(one, w.get(), 0, codes, 1, 1);
  EXPECT_EQ(one[0].ch[2], w.at(0, 0));
  EXPECT_EQ(one[1].ch[0], 7);

  // Step 1 (pixels in pairs, odd counts too) equals pixel by pixel with the
  // code flipped on odd columns.
  std::mt19937 rng(7);
  Window r(9, 0);
  r.randomise(rng, 200);
  for (int code : {0, 1, 2, 3}) {
    int32_t patterns[9];
    _RAVZPIXEL64 line[9];
    judge.JudgeLine(patterns, r.get(), code, 9, 1);
    dev.DevelopLine(line, r.get(), code, codes, 8, 1);
    for (int i = 0; i < 9; ++i) {
      int32_t p;
      judge.JudgePixel(&p, r.get(), code ^ (i & 1), i);
      EXPECT_EQ(patterns[i], p) << code << " " << i;
      if (i == 8) continue;
      _RAVZPIXEL64 ref;
      dev.DevelopPixel(&ref, r.get(), code ^ (i & 1), codes[i], i);
      EXPECT_EQ(std::memcmp(line[i].ch, ref.ch, 6), 0) << code << " " << i;
    }
  }
}

TEST(KX2, PatternTablesAreCheckedAsTheyAreRead) {
  const std::vector<Code> t0 = Table0(), t1 = Table1();
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int16_t status;
    int32_t table0, table1;  // entries left loaded
  };
  std::vector<Code> bad0 = t0, bad1 = t1;
  bad0[17].second = 15;
  bad1[1000].first = 3;
  std::vector<uint8_t> shortFile = PatternFile(256, t0, 1024, t1);
  shortFile.resize(shortFile.size() - 1);
  const Case cases[] = {
      {"good", PatternFile(256, t0, 1024, t1), 0, 256, 1024},
      {"first count 255", PatternFile(255, t0, 1024, t1), -1, 0, 0},
      {"second count wrong", PatternFile(256, t0, 1023, t1), -1, 256, 0},
      {"truncated table 1", shortFile, -1, 256, 0},
      {"kernel 15 in table 0", PatternFile(256, bad0, 1024, t1), -1, 0, 0},
      {"kernel 3 in table 1", PatternFile(256, t0, 1024, bad1), -1, 0, 0},
      {"empty", {}, -1, 0, 0},
  };
  for (const Case& c : cases) {
    RavZKX2 kx2;
    // A load that fails leaves nothing of an earlier good load in the failed
    // tables.
    ASSERT_EQ(ReadTables(kx2, PatternFile(256, t0, 1024, t1)), 0);
    EXPECT_EQ(ReadTables(kx2, c.bytes), c.status) << c.name;
    EXPECT_EQ(kx2.GetTable(0).GetCount(), c.table0) << c.name;
    EXPECT_EQ(kx2.GetTable(1).GetCount(), c.table1) << c.name;
    EXPECT_EQ(kx2.IsReady(), c.status) << c.name;
  }
  RavZKX2 kx2;
  ASSERT_EQ(ReadTables(kx2, PatternFile(256, t0, 1024, t1)), 0);
  EXPECT_EQ(kx2.GetTable(0)[239].first, t0[239].first);
  EXPECT_EQ(kx2.GetTable(1)[1023].second, t1[1023].second);
}

TEST(KX2, LoadPatternFileAndDevelopLine) {
  RavTestTempDir dir;
  std::vector<Code> t0 = Table0();
  t0[239] = {1, 7};
  const std::vector<uint8_t> good = PatternFile(256, t0, 1024, Table1());
  const std::vector<uint8_t> bad = PatternFile(256, t0, 1023, Table1());
  const std::string goodPath = dir.writeFile("good.pat", good.data(), good.size());
  const std::string badPath = dir.writeFile("bad.pat", bad.data(), bad.size());

  RavZKX2 kx2;
  Window w(4, 100);
  _RAVZPIXEL64 out[4];
  EXPECT_EQ(kx2.DevelopLine(out, w.get(), 0, 4, 1), -1);  // no tables yet
  EXPECT_NE(kx2.LoadPatternFile(dir.file("missing.pat").c_str()), 0);
  EXPECT_EQ(kx2.LoadPatternFile(badPath.c_str()), -1);
  EXPECT_EQ(kx2.IsReady(), -1);
  EXPECT_FALSE(kx2.IsPatternLoaded());
  ASSERT_EQ(kx2.LoadPatternFile(goodPath.c_str()), 0);
  EXPECT_EQ(kx2.IsReady(), 0);
  EXPECT_TRUE(kx2.IsPatternLoaded());

  // Red site at column 0 with S = 300: pattern 239, kernel code (1, 7).
  w.at(1, 0) = 300;
  w.at(-1, -1) = 40, w.at(1, -1) = 60;  // NW, SW
  // Column 1, a green site on a red row, sees that S as its SW: pattern
  // 1023 - 16, whose table-1 entry (2, 2) takes E and S.
  w.at(0, 2) = 150, w.at(1, 1) = 120;
  ASSERT_EQ(Table1()[1007].first, 2);
  ASSERT_EQ(Table1()[1007].second, 2);
  ASSERT_EQ(kx2.DevelopLine(out, w.get(), 0, 4, 1), 0);
  EXPECT_EQ(out[0].ch[0], (40 + 60) / 2);
  EXPECT_EQ(out[0].ch[1], 100);
  EXPECT_EQ(out[0].ch[2], 100);
  EXPECT_EQ(out[1].ch[0], 120);
  EXPECT_EQ(out[1].ch[1], 100);
  EXPECT_EQ(out[1].ch[2], 150);
  for (const _RAVZPIXEL64& p : out) EXPECT_EQ(p.ch[3], 4095);

  // Work buffers go and come back.
  EXPECT_EQ(kx2.FreeWork(), 0);
  _RAVZPIXEL64 again[4];
  ASSERT_EQ(kx2.DevelopLine(again, w.get(), 0, 4, 1), 0);
  EXPECT_EQ(std::memcmp(again, out, sizeof(out)), 0);
}

TEST(KX2, DebugModeWritesTheSmallerDebugLevel) {
  RavZKX2 kx2;
  ASSERT_EQ(ReadTables(kx2, PatternFile(256, Table0(), 1024, Table1())), 0);
  Window w(4, 100);
  w.at(1, 0) = 300;
  w.at(-1, -1) = 40, w.at(1, -1) = 60;
  w.at(0, 2) = 150, w.at(1, 1) = 120;  // pixel 0: pattern 239; pixel 1: 1007
  RavZBuffer<RavZKX2DevelopDebugInfo> tables[4];
  const int32_t counts[4] = {1024, 500, 256, 256};  // table 1 stops before 1007
  const float values[4] = {1, 1, 0, 1};
  for (int t = 0; t < 4; ++t) {
    ASSERT_NE(tables[t].Alloc(counts[t], true), nullptr);
    for (int32_t i = 0; i < counts[t]; ++i) {
      tables[t][i] = RavZKX2DevelopDebugInfo{};
      tables[t][i].value = values[t];
      tables[t][i].count = 1;
    }
  }
  kx2.SetDebugForTest(RavZKX2::kDebugMode, tables);
  _RAVZPIXEL64 out[4];
  ASSERT_EQ(kx2.DevelopLine(out, w.get(), 0, 4, 1), 0);
  EXPECT_EQ(out[0].ch[3], 2047);  // min(2047, 2054) from tables 2 and 3
  EXPECT_EQ(out[1].ch[3], 0);     // beyond table 1's records: no samples
  kx2.SetDebugForTest(4112, tables);
  ASSERT_EQ(kx2.DevelopLine(out, w.get(), 0, 4, 1), 0);
  for (const _RAVZPIXEL64& p : out) EXPECT_EQ(p.ch[3], 4095);
  RavZBuffer<RavZKX2DevelopDebugInfo> empty[4];
  kx2.SetDebugForTest(RavZKX2::kDebugMode, empty);
  ASSERT_EQ(kx2.DevelopLine(out, w.get(), 0, 4, 1), 0);
  for (const _RAVZPIXEL64& p : out) EXPECT_EQ(p.ch[3], 4095);
}

}  // namespace
