/*
 * Checks the packed parameter behind the pixel copy: building, reducing, comparing, copying, its
 * text form and its consistency check. Elements are grouped by 48 x 85 cells into blocks of one
 * byte buffer, and a table maps column + row * columns to a block's byte offset. Write and Read
 * carry the same content as text, so many tests build a parameter, pass it through one operation
 * and compare bytes or text. Refused input must leave the earlier content in place.
 */
#include "RavZ/tccb/RavZPixelCopyParam.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RavZ/foundation/RavZStorage.h"

namespace {

// A parameter that is valid by its content: one cell, one record, a packed
// buffer and a cell table with storage, and a non-empty key.
RavZPixelCopyParam* MakeFilled(uint16_t keyWord) {
  // The 34 bytes are the size of one block with a 16-byte header and one record of two sources: 6
  // bytes for x, y and count, then 2 * 6 for the sources. No block is written into them, so this
  // parameter serves tests of validity, key and equality, not of the packed layout. The key word
  // is what sets two such parameters apart.
  auto* p = new RavZPixelCopyParam(0);
  auto* packed = new RavZPixelCopyFastAccessElm;
  packed->Alloc(34, true);
  p->m_packed = packed;
  auto* table = new RavZPixelCopyAccessTableElm;
  table->Alloc(9, true);
  p->m_table = table;
  p->m_columns = 3;
  p->m_rows = 3;
  p->m_cellCount = 1;
  p->m_recordCount = 1;
  p->m_key.AddInt16(keyWord);
  return p;
}

struct ParamSrc {
  int32_t x, y, w;
};
struct ParamElm {
  int32_t x, y;
  std::vector<ParamSrc> sources;
};

// Returns void because the ASSERT macros need it.
void Fill(RavZPixelCopyElmList& list, const std::vector<ParamElm>& elements) {
  for (const ParamElm& e : elements) {
    RavZPixelCopyElm elm(e.x, e.y);
    for (const ParamSrc& s : e.sources) ASSERT_TRUE(elm.m_sources.Add(s.x, s.y, s.w));
    ASSERT_NE(list.Append(elm), nullptr);
  }
}

int16_t BuildFrom(RavZPixelCopyParam& p, const std::vector<ParamElm>& elements, int32_t scale = 1, int32_t marked = 0) {
  RavZPixelCopyElmList list;
  Fill(list, elements);
  return p.Build(list, scale, nullptr, marked);
}

// Takes a copy of the bytes, so that a later comparison notices a change made in place. A
// parameter without a buffer gives an empty vector.
std::vector<uint8_t> Packed(const RavZPixelCopyParam& p) {
  const int32_t n = p.GetPackedSize();
  const unsigned char* data = p.MapIndex(0);
  return data ? std::vector<uint8_t>(data, data + n) : std::vector<uint8_t>();
}

int32_t At32(const RavZPixelCopyParam& p, int32_t offset) {
  int32_t v = 0;
  // Copied bytewise, so the offset needs no alignment. The offset must lie inside the buffer, as
  // nothing checks it here.
  std::memcpy(&v, p.MapIndex(offset), 4);
  return v;
}

class StringSink : public RavZStorage {
 public:
  // Leaving count as it came reports that everything was written.
  int16_t Write(const void* src, LONG& count) override {
    text.append(static_cast<const char*>(src), static_cast<size_t>(count));
    return 0;
  }
  std::string text;
};

// Returns whatever reached the sink even if Write fails; callers that expect a failure pass status
// to see the code.
std::string WriteText(const RavZPixelCopyParam& p, int16_t* status = nullptr) {
  StringSink sink;
  const int16_t st = p.Write(&sink, nullptr);
  if (status) *status = st;
  return sink.text;
}

int16_t ReadText(RavZPixelCopyParam& p, const std::string& text, int32_t scale = 1) {
  RavZStorageMemBrowse source(text.data(), static_cast<LONG>(text.size()));
  return p.Read(&source, scale, nullptr);
}

// Lies in cell (100 / 48, 200 / 85) = (2, 2), and its two weights add up to the full 4096.
const ParamElm kExample{100, 200, {{10, 20, 2048}, {11, 20, 2048}}};

}  // namespace

TEST(PixelCopyContainerTest, EqualityNeedsBothEmptyOrEqualParameters) {
  RavZObjContainer<RavZPixelCopyParam> empty1, empty2, a, b, c;
  a = MakeFilled(7);
  b = MakeFilled(7);
  c = MakeFilled(8);
  EXPECT_TRUE(empty1.IsEqual(empty2));
  EXPECT_FALSE(empty1.IsEqual(a));
  EXPECT_FALSE(a.IsEqual(empty1));
  EXPECT_TRUE(a.IsNotEqual(empty1));
  EXPECT_TRUE(a.IsEqual(b));
  EXPECT_TRUE(a.IsNotEqual(c));
  // The marked value takes part in the comparison.
  b->m_marked = 1;
  EXPECT_FALSE(a.IsEqual(b));
}

TEST(PixelCopyContainerTest, CacheKeyOnlyOfAValidParameter) {
  RavZObjContainer<RavZPixelCopyParam> empty, invalid, valid, marked;
  EXPECT_FALSE(empty.GetCacheKey().IsSet());
  invalid = MakeFilled(7);
  // The key is still filled in, so it is the validity check that withholds it from the cache.
  invalid->m_recordCount = 0;
  EXPECT_FALSE(invalid->IsValid());
  EXPECT_FALSE(invalid.GetCacheKey().IsSet());
  valid = MakeFilled(7);
  EXPECT_TRUE(valid->IsValid());
  EXPECT_EQ(valid.GetCacheKey().GetValue(), valid->GetKey().GetValue());
  EXPECT_TRUE(valid.GetCacheKey().IsSet());
  // A marked parameter counts as valid without any content.
  marked = new RavZPixelCopyParam(1);
  EXPECT_TRUE(marked->IsValid());
  // Nothing was built, so there is no key to cache despite the valid state.
  EXPECT_FALSE(marked.GetCacheKey().IsSet());
}

TEST(PixelCopyContainerTest, WriteRefusesMissingOrInvalidDataAndWritesAValidParameter) {
  RavZObjContainer<RavZPixelCopyParam> empty, invalid, valid;
  // The two refusals differ: -1 for an empty container, 1 for a parameter that is not valid. Both
  // come back even though no storage is given.
  EXPECT_EQ(empty.Write(nullptr), -1);
  EXPECT_TRUE(empty.IsInvalid());
  invalid = new RavZPixelCopyParam(0);
  EXPECT_EQ(invalid.Write(nullptr), 1);
  EXPECT_TRUE(invalid.IsInvalid());
  valid = new RavZPixelCopyParam(0);
  ASSERT_EQ(BuildFrom(*valid.GetObject(), {kExample}), 0);
  EXPECT_FALSE(valid.IsInvalid());
  StringSink sink;
  EXPECT_EQ(valid.Write(&sink), 0);
  // The text holds the number of cells, then for a cell its record count, then one line per record
  // with position, source count and the sources.
  EXPECT_EQ(sink.text, "1\n1\n0100,0200,02 0010,0020,2048 0011,0020,2048\n");
}

TEST(PixelCopyParamTest, BuildPacksOneRecordAndAnEmptyCell) {
  RavZPixelCopyParam p;
  ASSERT_EQ(BuildFrom(p, {kExample}), 0);
  int32_t columns = 0, rows = 0;
  p.GetGridSize(&columns, &rows);
  // The grid runs from column 0 to the last used one, hence 2 + 1 = 3, while m_firstColumn and
  // m_firstRow remember where content begins.
  EXPECT_EQ(columns, 3);
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(p.m_firstColumn, 2);
  EXPECT_EQ(p.m_firstRow, 2);
  EXPECT_EQ(p.GetPackedSize(), 34);
  EXPECT_EQ(p.m_recordCount, 1);
  EXPECT_EQ(p.m_cellCount, 1);
  // Index 8 is 2 + 2 * 3, and its entry 0 is a byte offset. An empty cell inside the table gives
  // -1 and an index past it gives -2.
  EXPECT_EQ(p.GetCellEntry(8), 0);
  EXPECT_EQ(p.GetCellEntry(7), -1);
  EXPECT_EQ(p.GetCellEntry(9), -2);
  // A block starts with its record count, and its size in bytes follows at offset 4.
  EXPECT_EQ(At32(p, 0), 1);
  EXPECT_EQ(At32(p, 4), 34);
  EXPECT_TRUE(p.GetKey().IsSet());
  EXPECT_EQ(p.CheckPacked(), 0);
  EXPECT_TRUE(p.IsValid());

  // A cell listed without records: the last block is left unclosed.
  RavZPixelCopyParam empty;
  ASSERT_EQ(BuildFrom(empty, {{96, 170, {}}}), 0);
  // 22 is the 16-byte header plus the 6 fixed bytes of a record that was never filled.
  EXPECT_EQ(empty.GetPackedSize(), 22);
  EXPECT_EQ(At32(empty, 0), 0);
  EXPECT_EQ(At32(empty, 4), 0);
  EXPECT_EQ(empty.m_recordCount, 0);
  EXPECT_EQ(empty.m_cellCount, 1);
  EXPECT_EQ(empty.CheckPacked(), 0);
  // A cell without records is written as three fields, the last two being its column and row.
  EXPECT_EQ(WriteText(empty), "1\n1,2,2\n");
}

TEST(PixelCopyParamTest, BuildGathersTheElementsOfACell) {
  const ParamElm a{10, 10, {{1, 1, 100}}}, a2{11, 10, {{2, 2, 100}}}, b{200, 10, {{3, 3, 100}}};
  RavZPixelCopyParam split, grouped;
  // Elements a and a2 share cell (0, 0) while b lies in column 200 / 48 = 4. Listing b between
  // them must not split their block or change a byte.
  ASSERT_EQ(BuildFrom(split, {a, b, a2}), 0);
  ASSERT_EQ(BuildFrom(grouped, {a, a2, b}), 0);
  EXPECT_EQ(Packed(split), Packed(grouped));
  EXPECT_EQ(split.Compare(grouped), 0);
  EXPECT_EQ(split.m_cellCount, 2);
  EXPECT_EQ(split.CheckPacked(), 0);
}

TEST(PixelCopyParamTest, BuildRefusesValuesOutsideThePackedRange) {
  RavZPixelCopyParam p;
  ASSERT_EQ(BuildFrom(p, {kExample}), 0);
  const std::vector<uint8_t> before = Packed(p);
  const std::vector<std::vector<ParamElm>> bad = {
      {{70000, 10, {{1, 1, 1}}}},
      {{10, 10, {{1, 70000, 1}}}},
      {{10, 10, {{1, 1, 70000}}}},
      {{-1, 10, {}}},
  };
  for (const auto& elements : bad) {
    EXPECT_EQ(BuildFrom(p, elements), -1);
    EXPECT_EQ(Packed(p), before);
  }
  RavZPixelCopyElm many(1, 1);
  // The source count is stored in 16 signed bits, so 32768 is the first count that no longer fits.
  for (int i = 0; i < 32768; ++i) many.m_sources.Add(1, 1, 1);
  RavZPixelCopyElmList list;
  list.Append(many);
  EXPECT_EQ(p.Build(list, 1, nullptr, 0), -1);
  EXPECT_EQ(Packed(p), before);
}

TEST(PixelCopyParamTest, ReduceKeepsTheFirstRecordAndMergesSources) {
  RavZPixelCopyParam p;
  // Both records fall on reduced pixel (50, 100); the first one met wins.
  ASSERT_EQ(BuildFrom(p, {kExample, {101, 201, {{40, 40, 4096}}}}, 2), 0);
  EXPECT_EQ(p.m_recordCount, 1);
  EXPECT_EQ(p.m_cellCount, 1);
  EXPECT_EQ(p.CheckPacked(), 0);
  int32_t columns = 0, rows = 0;
  p.GetGridSize(&columns, &rows);
  ASSERT_EQ(columns, 2);
  ASSERT_EQ(rows, 2);
  const int32_t entry = p.GetCellEntry(1 + 1 * columns);
  ASSERT_GE(entry, 0);
  // Records start 16 bytes after the block's offset, behind the header.
  const auto* rec = reinterpret_cast<const _RAVZPIXELCOPY_PACK*>(p.MapIndex(entry + 16));
  EXPECT_EQ(rec->x, 50);
  EXPECT_EQ(rec->y, 100);
  // Sources (10, 20) and (11, 20) both reduce to (5, 10), so they become one source with the added
  // weight.
  ASSERT_EQ(rec->count, 1);
  EXPECT_EQ(rec->GetSources()[0].x, 5);
  EXPECT_EQ(rec->GetSources()[0].y, 10);
  EXPECT_EQ(rec->GetSources()[0].weight, 2048 + 2048);

  // Merged weights saturate.
  RavZPixelCopyParam big;
  ASSERT_EQ(BuildFrom(big, {{100, 200, {{10, 20, 30000}, {11, 20, 30000}}}}, 2), 0);
  rec = reinterpret_cast<const _RAVZPIXELCOPY_PACK*>(big.MapIndex(big.GetCellEntry(3) + 16));
  // 30000 + 30000 would overflow the signed 16-bit weight, so it stops at 32767.
  EXPECT_EQ(rec->GetSources()[0].weight, 32767);

  // Any scale: everything falls on pixel (0, 0), visiting only the old grid.
  ASSERT_EQ(big.Reduce(INT32_MAX, nullptr), 0);
  EXPECT_EQ(big.m_cellCount, 1);
  EXPECT_EQ(WriteText(big), "1\n1\n0000,0000,01 0000,0000,32767\n");
}

TEST(PixelCopyParamTest, ReducedTableFollowsTheReportedGrid) {
  // Cell (3, 0) exists without records, so the reduced grid is narrower
  // than ceil(4 / 2); the cell of row 1 must still be found through it.
  RavZPixelCopyParam p;
  // After halving, the first two elements sit at (5, 5) and (5, 100), which are cells (0, 0) and
  // (0, 1). The third has no records and disappears, leaving a single column.
  ASSERT_EQ(BuildFrom(p, {{10, 10, {{1, 1, 7}}}, {10, 200, {{2, 2, 9}}}, {150, 10, {}}}, 2), 0);
  int32_t columns = 0, rows = 0;
  p.GetGridSize(&columns, &rows);
  EXPECT_EQ(columns, 1);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(p.CheckPacked(), 0);
  // With one column the index is 0 + 1 * 1 = 1. A table still laid out for two columns would keep
  // this cell at index 2.
  const int32_t entry = p.GetCellEntry(0 + 1 * columns);
  ASSERT_GE(entry, 0);
  const auto* rec = reinterpret_cast<const _RAVZPIXELCOPY_PACK*>(p.MapIndex(entry + 16));
  EXPECT_EQ(rec->y, 100);
  EXPECT_EQ(WriteText(p), "2\n1\n0005,0005,01 0000,0000,0007\n1\n0005,0100,01 0001,0001,0009\n");
}

TEST(PixelCopyParamTest, CompareAndChangedRect) {
  RavZPixelCopyParam a, b, c;
  const ParamElm other{300, 20, {{1, 2, 300}}};
  ASSERT_EQ(BuildFrom(a, {other, kExample}), 0);
  ASSERT_EQ(BuildFrom(b, {other, kExample}), 0);
  ParamElm changed = kExample;
  // One unit of weight in one source is enough to make the block differ.
  changed.sources[1].w = 2047;
  ASSERT_EQ(BuildFrom(c, {other, changed}), 0);
  EXPECT_EQ(a.Compare(b), 0);
  EXPECT_TRUE(a.ChangedRect(&b).IsEmpty());
  EXPECT_NE(a.Compare(c), 0);
  // The changed cell is (2, 2), so the rectangle runs from 96 to 144 across and from 170 to 255
  // down.
  const RavZRect r = a.ChangedRect(&c);
  EXPECT_EQ(r.left, 96);
  EXPECT_EQ(r.top, 170);
  EXPECT_EQ(r.right, 144);
  EXPECT_EQ(r.bottom, 255);
  // Against an empty parameter every block differs; without one, the grid.
  RavZPixelCopyParam none;
  const RavZRect all = a.ChangedRect(&none);
  EXPECT_EQ(all.left, 96);
  EXPECT_EQ(all.top, 0);
  // The element at (300, 20) lies in column 6, whose right edge is 7 * 48 = 336. The result
  // encloses both differing cells.
  EXPECT_EQ(all.right, 336);
  EXPECT_EQ(all.bottom, 255);
  const RavZRect grid = a.ChangedRect(nullptr);
  EXPECT_EQ(grid.left, 96);
  EXPECT_EQ(grid.right, 7 * 48);
  // The kept changed rectangle answers for its base key.
  c.m_baseKey = a.GetKey();
  c.m_changedRect = RavZRect(1, 2, 3, 4);
  // The stored rectangle is returned without comparing blocks, whichever of the two parameters is
  // asked.
  EXPECT_EQ(c.ChangedRect(&a).left, 1);
  EXPECT_EQ(a.ChangedRect(&c).left, 1);
}

TEST(PixelCopyParamTest, CopyFromSharesOrDuplicatesAndReduces) {
  RavZPixelCopyParam a(1);
  ASSERT_EQ(BuildFrom(a, {kExample}, 1, 1), 0);
  a.m_baseKey.AddInt16(5);
  RavZPixelCopyParam shallow, deep, reduced;
  ASSERT_EQ(shallow.CopyFrom(a, 1, nullptr, false), 0);
  ASSERT_EQ(deep.CopyFrom(a, 1, nullptr, true), 0);
  // The last argument decides between sharing the packed buffer and duplicating it.
  EXPECT_EQ(shallow.m_packed.GetObject(), a.m_packed.GetObject());
  EXPECT_NE(deep.m_packed.GetObject(), a.m_packed.GetObject());
  EXPECT_EQ(Packed(deep), Packed(a));
  EXPECT_EQ(deep.Compare(a), 0);
  // The base key describes a relation of the source parameter and is not carried over.
  EXPECT_FALSE(deep.m_baseKey.IsSet());
  // Reducing a copy that starts out shared must give it a buffer of its own, or the source would
  // shrink along with it.
  ASSERT_EQ(reduced.CopyFrom(a, 2, nullptr, false), 0);
  EXPECT_EQ(reduced.GetCellEntry(3), 0);
  EXPECT_EQ(Packed(a).size(), 34u);  // the shared source is left alone
}

TEST(PixelCopyTextTest, WritesAndReadsTheExample) {
  RavZPixelCopyParam p;
  ASSERT_EQ(BuildFrom(p, {kExample}, 1, 1), 0);
  const std::string text = WriteText(p);
  // The second header field is the marked value, which is left out when it is 0.
  EXPECT_EQ(text, "1,1\n1\n0100,0200,02 0010,0020,2048 0011,0020,2048\n");
  RavZPixelCopyParam back, crlf;
  ASSERT_EQ(ReadText(back, text), 0);
  EXPECT_EQ(back.Compare(p), 0);
  EXPECT_EQ(back.m_marked, 1);
  ASSERT_EQ(ReadText(crlf, "1,1\r\n1\r\n0100,0200,02 0010,0020,2048 0011,0020,2048\r\n"), 0);
  EXPECT_EQ(Packed(crlf), Packed(p));

  RavZPixelCopyParam marked(1);
  EXPECT_EQ(WriteText(marked), "0,1\n");
  int16_t status = 0;
  RavZPixelCopyParam plain(0);
  WriteText(plain, &status);
  // With neither content nor a mark there is nothing to write, so the result is -1.
  EXPECT_EQ(status, -1);
  EXPECT_EQ(plain.Write(nullptr, nullptr), -1);

  // A cell line without records makes the cell exist again.
  RavZPixelCopyParam revived;
  ASSERT_EQ(ReadText(revived, "1\n1,3,0\n"), 0);
  EXPECT_EQ(revived.m_cellCount, 1);
  EXPECT_EQ(revived.GetCellEntry(3), 0);
  EXPECT_EQ(WriteText(revived), "1\n1,3,0\n");

  // Empty text builds an empty, unmarked parameter.
  ASSERT_EQ(ReadText(back, ""), 0);
  EXPECT_EQ(back.m_cellCount, 0);
  EXPECT_EQ(back.m_marked, 0);
}

TEST(PixelCopyTextTest, LongRecordLinesReadBack) {
  ParamElm wide{5, 5, {}};
  // Each source takes 16 characters, since 30000 exceeds the four-digit padding. The record line
  // is therefore longer than 40 * 16 = 640 characters.
  for (int32_t k = 0; k < 40; ++k) wide.sources.push_back({k * 10, 30000, 100 + k});
  RavZPixelCopyParam p, back;
  ASSERT_EQ(BuildFrom(p, {wide}), 0);
  const std::string text = WriteText(p);
  ASSERT_GT(text.size(), 600u);
  ASSERT_EQ(ReadText(back, text), 0);
  EXPECT_EQ(back.Compare(p), 0);
}

TEST(PixelCopyTextTest, MalformedTextIsRefused) {
  RavZPixelCopyParam p;
  ASSERT_EQ(BuildFrom(p, {kExample}), 0);
  // The parameter starts out filled, so each case also shows that the earlier content survives,
  // including the incomplete record that returns 0.
  const std::vector<uint8_t> before = Packed(p);
  const struct {
    const char* text;
    int16_t status;
  } cases[] = {
      {"1a\n", -1},
      {"1,1,1\n", -1},                                      // header of three fields
      {"1\n1\n70000,0200,01 0010,0020,0001\n", -1},          // coordinate past 16 bits
      {"1\n1\n0100,0200,01 0010,0020,70000\n", -1},          // weight past 16 bits
      {"1\n1\n0100,0200,01 0010,0020,-001\n", -1},           // sign
      {"1\n1\n0100,0200,01 0010,0020,99999999999\n", -1},    // past 32 bits
      {"1\n1,0,0\n1,1,0\n", -1},                            // more cells than announced
      {"1\n1\n0100,0200,01 0010,0020,0001\n0100\n", -1},     // cell line after the last cell
      {"1\n1,0\n", -1},                                     // cell line of two fields
      {"1\n1,99999999,0\n", -1},                            // cell position past the coordinates
      {"1\n1\n0100,0200,02 0010,0020,2048\n", 0},            // one source of two: nothing built
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadText(p, c.text), c.status) << c.text;
    EXPECT_EQ(Packed(p), before) << c.text;
  }
}

TEST(PixelCopyParamTest, CheckPackedRefusesHostileBuffers) {
  // Fills a parameter the way a decoder of a coded form does: one cell
  // (2, 2) of a 3 x 3 grid with the given bytes.
  auto make = [](RavZPixelCopyParam& p, const std::vector<uint8_t>& bytes, int32_t entry) {
    unsigned char* buffer = p.EnsureBuffer(static_cast<int32_t>(bytes.size()));
    ASSERT_NE(buffer, nullptr);
    std::memcpy(buffer, bytes.data(), bytes.size());
    ASSERT_NE(RavZPixelCopyParam::NewAccessTable(p.m_table, 9), 0);
    // Index 8 is cell (2, 2) of three columns.
    p.m_table->GetData()[8] = entry;
    p.m_columns = p.m_rows = 3;
    p.m_firstColumn = p.m_firstRow = 2;
    p.m_cellCount = 1;
    p.m_recordCount = 1;
  };
  RavZPixelCopyParam good;
  ASSERT_EQ(BuildFrom(good, {kExample}), 0);
  const std::vector<uint8_t> sound = Packed(good);
  RavZPixelCopyParam copy;
  make(copy, sound, 0);
  EXPECT_EQ(copy.CheckPacked(), 0);

  // Overwrites 16 bits in a fresh copy, so the cases do not add up. The offsets used are 0 for the
  // record count, 4 for the block size, 16 for the record's x and 20 for its source count.
  auto with = [&](size_t at, int16_t value) {
    std::vector<uint8_t> b = sound;
    std::memcpy(b.data() + at, &value, 2);
    return b;
  };
  const struct {
    std::vector<uint8_t> bytes;
    int32_t entry;
  } bad[] = {
      {with(0, 2), 0},           // record count past the block
      {with(4, 8), 0},           // block size 8
      {with(4, 200), 0},         // block past the buffer
      {with(20, 3), 0},          // source count past the block
      {with(20, 0), 0},          // record without sources
      {with(16, 10), 0},         // record outside its cell
      {sound, 6},                // table entry in the middle of a block
      {sound, 34},               // table entry past the buffer
  };
  for (const auto& c : bad) {
    RavZPixelCopyParam p;
    make(p, c.bytes, c.entry);
    EXPECT_EQ(p.CheckPacked(), -1);
    // Reduce and Write walk the same blocks, so they have to refuse whatever the check refuses.
    EXPECT_EQ(p.Reduce(2, nullptr), -1);
    int16_t status = 0;
    WriteText(p, &status);
    EXPECT_EQ(status, -1);
  }
  // A grid that does not match the table, and two cells naming one block.
  RavZPixelCopyParam p;
  make(p, sound, 0);
  // Four columns by three rows need 12 entries, but the table has 9.
  p.m_columns = 4;
  EXPECT_EQ(p.CheckPacked(), -1);
  p.m_columns = 3;
  // Entries 7 and 8 now both point at offset 0, while a block may belong to one cell only.
  p.m_table->GetData()[7] = 0;
  EXPECT_EQ(p.CheckPacked(), -1);
}
