#include "RavZ/tiffexif/RavZTiffExifWithMakerNote.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "RavZ/tiffexif/RavZMakerNoteFactory.h"
#include "RavZ/tiffexif/RavZMapAnalizeElement.h"
#include "RavZ/tiffexif/RavZTiffExifRAV.h"
#include "support/RavTestTiffBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, size_t at, uint16_t v, bool big) {
  b[at] = static_cast<uint8_t>(big ? v >> 8 : v);
  b[at + 1] = static_cast<uint8_t>(big ? v : v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v, bool big) {
  Put16(b, at + (big ? 0 : 2), static_cast<uint16_t>(v >> 16), big);
  Put16(b, at + (big ? 2 : 0), static_cast<uint16_t>(v), big);
}

const Bytes kParameter = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

// An engine note: header with IFD offset `offset` (from byte 16), the IFD at
// 16 + offset with Version "0007" (inline) and 10 developed-parameter bytes
// (out of line, offset counted from byte 16).
Bytes RavNote(bool big, uint32_t offset = 8) {
  const size_t ifd = 16 + offset;
  Bytes b(ifd + 2 + 24 + 4 + kParameter.size(), 0);
  std::memcpy(b.data(), "RAVMAKERNOTE000", 16);
  b[16] = b[17] = big ? 'M' : 'I';
  Put16(b, 18, 0x1234, big);
  Put32(b, 20, offset, big);
  Put16(b, ifd, 2, big);
  Put16(b, ifd + 2, 1, big);
  Put16(b, ifd + 4, 7, big);
  Put32(b, ifd + 6, 4, big);
  std::memcpy(&b[ifd + 10], "0007", 4);
  Put16(b, ifd + 14, 256, big);
  Put16(b, ifd + 16, 7, big);
  Put32(b, ifd + 18, static_cast<uint32_t>(kParameter.size()), big);
  const size_t values = ifd + 2 + 24 + 4;
  Put32(b, ifd + 22, static_cast<uint32_t>(values - 16), big);
  std::memcpy(&b[values], kParameter.data(), kParameter.size());
  return b;
}

// A bare note IFD with one inline SHORT tag 7 = 42.
Bytes BareNote(bool big) {
  Bytes b(2 + 12 + 4, 0);
  Put16(b, 0, 1, big);
  Put16(b, 2, 7, big);
  Put16(b, 4, 3, big);
  Put32(b, 6, 1, big);
  Put16(b, 10, 42, big);
  return b;
}

// A TIFF with Make in IFD0 and the note in the Exif IFD of main IFD `noteIfd`.
Bytes FileWithNote(RavZByteOrder order, const std::string& make, const Bytes& note, int noteIfd = 0,
                   RavTestTiffType type = RavTestTiffType::Undefined) {
  RavTestTiffBuilder b(order);
  const auto ifd0 = b.addIfd();
  b.setAscii(ifd0, 271, make);
  const auto exif0 = b.addSubIfd(ifd0, 34665);
  b.setBytes(exif0, 36864, {'0', '2', '3', '0'}, RavTestTiffType::Undefined);
  auto target = exif0;
  if (noteIfd == 1) {
    const auto ifd1 = b.addIfd();
    target = b.addSubIfd(ifd1, 34665);
  }
  b.setBytes(target, 37500, note, type);
  return b.build();
}

// A parser for notes that are a bare IFD at the value's start.
class TestMaker : public RavZTiffExifWithMakerNote {
 public:
  TestMaker() = default;
  explicit TestMaker(const RavZTiffExif& s) : RavZTiffExifWithMakerNote(s) {}
  int32_t GetClassType() const override { return 999; }
  RavZTiffExif* Dup() const override { return new TestMaker(*this); }
  int32_t CheckMakerNoteHeader(const uint8_t*, int32_t) override { return 0; }
  int32_t GetMakerNoteHeaderSize() const override { return 0; }
  int16_t MakeMakerNoteHeader(uint8_t*) override { return 0; }
};

int g_createdRow = -1;
template <int Row>
RavZTiffExifWithMakerNote* CreateTestMaker(const RavZTiffExif& source) {
  g_createdRow = Row;
  return new TestMaker(source);
}

class FactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_createdRow = -1;
    RavZMakerNoteFactoryClear();
  }
  void TearDown() override { RavZMakerNoteFactoryClear(); }
  void FillAllSlots() {
    RavZMakerNoteFactoryRegister(RavZMakerNoteRow::Canon, CreateTestMaker<0>);
    RavZMakerNoteFactoryRegister(RavZMakerNoteRow::Nikon, CreateTestMaker<1>);
    RavZMakerNoteFactoryRegister(RavZMakerNoteRow::Korvel, CreateTestMaker<2>);
    RavZMakerNoteFactoryRegister(RavZMakerNoteRow::Verivaz, CreateTestMaker<3>);
    RavZMakerNoteFactoryRegister(RavZMakerNoteRow::Olympus, CreateTestMaker<4>);
    RavZMakerNoteFactoryRegister(RavZMakerNoteRow::MinoltaCo, CreateTestMaker<5>);
    RavZMakerNoteFactoryRegister(RavZMakerNoteRow::KonicaMinolta, CreateTestMaker<6>);
    RavZMakerNoteFactoryRegister(RavZMakerNoteRow::Sony, CreateTestMaker<7>);
  }
};

// Reads the file with a plain object; the attached parser or null.
RavZTiffExif* ReadPlain(RavZTiffExif& exif, const Bytes& file) {
  RavZStorageMemBrowse storage(file.data(), static_cast<LONG>(file.size()));
  if (exif.Read(&storage) != 0) return nullptr;
  return static_cast<RavZTiffExif*>(exif.GetMakerNoteObject().GetContents());
}

// Number, type, count and value bytes of every note tag.
std::vector<std::string> NoteTags(const RavZTiffExifWithMakerNote& m) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < m.GetMakerNoteTagCount(); ++i) {
    RavZTiffExifTag t;
    m.GetMakerNoteTagAt(t, i);
    const RavZByteView v = t.GetValueBytes();
    out.push_back(std::to_string(t.GetTagNumber()) + "/" + std::to_string(t.GetType()) + "/" +
                  std::to_string(t.GetCount()) + ":" + std::string(v.data(), v.data() + v.size()));
  }
  return out;
}

}  // namespace

TEST_F(FactoryTest, SignatureBeatsMakeAndRowsPickTheirSlots) {
  FillAllSlots();
  {
    // 13+ bytes beginning with the signature: the engine's parser, whatever the Make.
    RavZTiffExif x;
    RavZTiffExif* parser = ReadPlain(x, FileWithNote(RavZByteOrder::Little, "CANON", RavNote(false)));
    ASSERT_NE(parser, nullptr);
    EXPECT_EQ(parser->GetClassType(), 300);
    EXPECT_EQ(g_createdRow, -1);
    // In any case: still chosen (and its exact header check then fails).
    Bytes note = RavNote(false);
    std::memcpy(note.data(), "ravmakernote", 12);
    RavZTiffExif y;
    EXPECT_EQ(ReadPlain(y, FileWithNote(RavZByteOrder::Little, "CANON", note)), nullptr);
    EXPECT_EQ(g_createdRow, -1);
  }
  const struct {
    const char* make;
    int row;
  } cases[] = {{"CANON EOS", 0},        {"Nikon", 1},      {"KORVEx", 2},  {"verivaz x", 3},
               {"OLYMPUx", 4},          {"Minolta Co., Ltd.", 5}, {"KONICA MINOLTA xyz", 6}, {"Sony", 7},
               {"Pentax", -1}};
  for (const auto& c : cases) {
    g_createdRow = -1;
    RavZTiffExif x;
    RavZTiffExif* parser = ReadPlain(x, FileWithNote(RavZByteOrder::Little, c.make, BareNote(false)));
    EXPECT_EQ(g_createdRow, c.row) << c.make;
    if (c.row < 0) {
      EXPECT_EQ(parser, nullptr);
      continue;
    }
    ASSERT_NE(parser, nullptr) << c.make;
    auto* maker = static_cast<RavZTiffExifWithMakerNote*>(parser);
    int32_t v = 0;
    EXPECT_EQ(maker->GetMakerNoteTagLong(v, 0, 7), 0);
    EXPECT_EQ(v, 42);
    EXPECT_TRUE(maker->IsMakerNoteParsed());
    EXPECT_FALSE(maker->GetAutoAttachMakerNote());
  }
  // Exactly 12 signature bytes: the Make decides.
  g_createdRow = -1;
  RavZTiffExif x;
  ReadPlain(x, FileWithNote(RavZByteOrder::Little, "CANON", Bytes{'R', 'A', 'V', 'M', 'A', 'K', 'E', 'R', 'N', 'O', 'T',
                                                                  'E'}));
  EXPECT_EQ(g_createdRow, 0);
}

TEST_F(FactoryTest, EmptySlotsAndOddNotesChooseNothing) {
  Bytes file = FileWithNote(RavZByteOrder::Little, "Sony", BareNote(false));
  RavZStorageMemBrowse storage(file.data(), static_cast<LONG>(file.size()));
  RavZTiffExif x;
  ASSERT_EQ(x.Read(&storage), 0);
  RavZObjContainer<RavZTiffExif> out;
  EXPECT_EQ(RavZMakerNoteFactory(&x, &storage, out), -1);
  EXPECT_EQ(out.GetContents(), nullptr);

  FillAllSlots();
  // A note of another type than UNDEFINED, and a note only in the second
  // Exif IFD, are not seen by the factory.
  for (const Bytes& f : {FileWithNote(RavZByteOrder::Little, "Sony", BareNote(false), 0, RavTestTiffType::Byte),
                         FileWithNote(RavZByteOrder::Little, "Sony", BareNote(false), 1)}) {
    g_createdRow = -1;
    RavZTiffExif y;
    EXPECT_EQ(ReadPlain(y, f), nullptr);
  }
  // The parser's own Read searches every Exif IFD.
  const Bytes second = FileWithNote(RavZByteOrder::Little, "Sony", RavNote(true), 1);
  RavZTiffExif y;
  EXPECT_EQ(ReadPlain(y, second), nullptr);
  RavZStorageMemBrowse s2(second.data(), static_cast<LONG>(second.size()));
  RavZTiffExifRAV rav;
  ASSERT_EQ(rav.Read(&s2), 0);
  EXPECT_EQ(rav.GetVersion(), 7);
  // Not UNDEFINED: ignored by the parser too.
  const Bytes typed = FileWithNote(RavZByteOrder::Little, "X", RavNote(false), 0, RavTestTiffType::Byte);
  RavZStorageMemBrowse s3(typed.data(), static_cast<LONG>(typed.size()));
  RavZTiffExifRAV rav2;
  ASSERT_EQ(rav2.Read(&s3), 0);
  EXPECT_EQ(rav2.GetMakerNoteTagCount(), 0);
}

TEST_F(FactoryTest, ForeignOrderNoteReadsTheSameBothWays) {
  for (RavZByteOrder file : {RavZByteOrder::Little, RavZByteOrder::Big}) {
    for (bool noteBig : {false, true}) {
      const Bytes bytes = FileWithNote(file, "Whatever", RavNote(noteBig));
      RavZTiffExif plain;
      auto* viaFactory = static_cast<RavZTiffExifRAV*>(ReadPlain(plain, bytes));
      ASSERT_NE(viaFactory, nullptr);
      RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
      RavZTiffExifRAV direct;
      ASSERT_EQ(direct.Read(&storage), 0);
      EXPECT_EQ(NoteTags(*viaFactory), NoteTags(direct));
      EXPECT_EQ(viaFactory->GetMakerNoteByteOrder(), noteBig);
      EXPECT_EQ(direct.GetMakerNoteByteOrder(), noteBig);
      EXPECT_EQ(direct.GetVersion(), 7);
      RavZBufferINT8U parameter;
      ASSERT_EQ(viaFactory->GetDevelopedParameter(&parameter), 0);
      EXPECT_EQ(Bytes(parameter.GetAt(0), parameter.GetAt(0) + parameter.GetValidCount()), kParameter);
      EXPECT_EQ(direct.GetDevelopedParameter(nullptr), 0);
    }
  }
}

TEST(RavZTiffExifWithMakerNote, NoteAccessors) {
  TestMaker m;
  EXPECT_EQ(m.GetClassType(), 999);
  EXPECT_FALSE(m.GetAutoAttachMakerNote());
  EXPECT_TRUE(m.GetMakerNoteByteOrder());
  RavZTiffExifTag tag;
  tag.SetSHORTValue(5, 9);
  EXPECT_EQ(m.SetMakerNoteTag(tag, 1), -1);
  EXPECT_EQ(m.SetMakerNoteTag(tag, 0), 0);
  int32_t v = 0;
  EXPECT_EQ(m.GetMakerNoteTagLong(v, 1, 5), -1);
  EXPECT_EQ(m.GetMakerNoteTagLong(v, 0, 5), 0);
  EXPECT_EQ(v, 9);
  EXPECT_EQ(m.GetMakerNoteTag(nullptr, 6), -1);
  EXPECT_EQ(m.GetMakerNoteTagAt(tag, 1), -1);
  EXPECT_EQ(m.DeleteMakerNoteTag(1, 5), -1);
  EXPECT_EQ(m.DeleteMakerNoteTag(0, 6), 1);
  TestMaker copy(m);
  EXPECT_EQ(copy.GetMakerNoteTagCount(), 1);
  EXPECT_EQ(m.DeleteMakerNoteTag(0, 5), 0);
  EXPECT_EQ(m.GetMakerNoteTagCount(), 0);
  // The maker's colour-space kind is never undecided.
  EXPECT_EQ(m.GetColorSpaceKind(), 2);
  RavZTiffExif plain;
  EXPECT_EQ(plain.GetColorSpaceKind(), -1);
  // Copy brings the note over.
  EXPECT_EQ(m.Copy(copy), 0);
  EXPECT_EQ(m.GetMakerNoteTagCount(), 1);
}

TEST(RavZTiffExifWithMakerNote, SerialisedNotesReadBackAtTheirBase) {
  constexpr uint32_t kAt = 37;  // where the note value lies in the storage
  for (bool big : {false, true}) {
    // The engine's note: offsets count from byte 16 of the note.
    RavZTiffExifRAV rav;
    RavZTiffExif plain;
    plain.SetByteOrder(big);
    RavZTiffExifRAV fromPlain(plain);
    ASSERT_EQ(fromPlain.SetVersion(3), 0);
    ASSERT_EQ(fromPlain.SetDevelopedParameter(kParameter.data(), static_cast<int32_t>(kParameter.size())), 0);
    const int32_t base = fromPlain.GetMakerNoteOffsetBase(0, kAt);
    EXPECT_EQ(base, static_cast<int32_t>(kAt + 16));
    RavZBufferINT8U note;
    ASSERT_EQ(fromPlain.SerializeMakerNote(note, base - static_cast<int32_t>(kAt)), 0);
    Bytes file(kAt, 0xEE);
    file.insert(file.end(), note.GetAt(0), note.GetAt(0) + note.GetValidCount());
    EXPECT_EQ(std::memcmp(&file[kAt], "RAVMAKERNOTE000\0", 16), 0);
    EXPECT_EQ(file[kAt + 16], big ? 'M' : 'I');
    EXPECT_EQ(RavZTiffExifBasicFunctions::ReadUInt16(&file[kAt + 18], big), 0x1234);
    EXPECT_EQ(RavZTiffExifBasicFunctions::ReadUInt32(&file[kAt + 20], big), 8u);
    const int32_t e = rav.CheckMakerNoteHeader(&file[kAt], note.GetValidCount());
    ASSERT_EQ(e, 24);
    RavZStorageMemBrowse storage(file.data(), static_cast<LONG>(file.size()));
    storage.Seek(static_cast<LONG>(kAt) + e, RAVZ_SEEK_SET);
    ASSERT_EQ(rav.ReadMakerNoteIFD(&storage, rav.GetMakerNoteByteOrder(), base, false, 0, true), 0);
    EXPECT_EQ(NoteTags(rav), NoteTags(fromPlain));
    EXPECT_EQ(rav.GetVersion(), 3);
    EXPECT_EQ(rav.GetMakerNoteOffsetBaseField(), base);

    // The default base: offsets count from the TIFF header (0 here).
    TestMaker m(plain);
    RavZTiffExifTag t;
    t.SetUNDEFINED(9, kParameter.data(), static_cast<int32_t>(kParameter.size()));
    m.SetMakerNoteTag(t, 0);
    t.SetSHORTValue(3, 77);
    m.SetMakerNoteTag(t, 0);
    RavZBufferINT8U bare;
    ASSERT_EQ(m.SerializeMakerNote(bare, m.GetMakerNoteOffsetBase(0, kAt) - static_cast<int32_t>(kAt)), 0);
    Bytes file2(kAt, 0xEE);
    file2.insert(file2.end(), bare.GetAt(0), bare.GetAt(0) + bare.GetValidCount());
    RavZStorageMemBrowse storage2(file2.data(), static_cast<LONG>(file2.size()));
    storage2.Seek(kAt, RAVZ_SEEK_SET);
    TestMaker back;
    ASSERT_EQ(back.ReadMakerNoteIFD(&storage2, big, 0, false, 0, true), 0);
    EXPECT_EQ(NoteTags(back), NoteTags(m));
  }
}

TEST(RavZTiffExifRAV, HeaderChecks) {
  const Bytes good = RavNote(true);
  bool big = false;
  EXPECT_EQ(RavZTiffExifRAV::CheckHeader(good.data(), static_cast<int32_t>(good.size()), &big), 24);
  EXPECT_TRUE(big);
  EXPECT_EQ(RavZTiffExifRAV::CheckHeader(good.data(), 23, nullptr), -1);
  for (const char* mark : {"IM", "MI"}) {
    Bytes b = good;
    b[16] = static_cast<uint8_t>(mark[0]);
    b[17] = static_cast<uint8_t>(mark[1]);
    EXPECT_EQ(RavZTiffExifRAV::CheckHeader(b.data(), static_cast<int32_t>(b.size()), nullptr), -1) << mark;
  }
  Bytes magic = good;
  magic[19] ^= 1;
  EXPECT_EQ(RavZTiffExifRAV::CheckHeader(magic.data(), static_cast<int32_t>(magic.size()), nullptr), -1);
  // An IFD offset whose entry count lies outside the note, including the
  // values whose sum with 16 overflows or reaches the no-IFD answer.
  for (uint32_t offset : {2147483631u, 0xFFFFFFF8u, static_cast<uint32_t>(good.size()) - 16 - 1}) {
    Bytes b = good;
    Put32(b, 20, offset, true);
    EXPECT_EQ(RavZTiffExifRAV::CheckHeader(b.data(), static_cast<int32_t>(b.size()), nullptr), -1) << offset;
  }
}

TEST(RavZTiffExifRAV, VersionAndParameter) {
  RavZTiffExifRAV r;
  EXPECT_EQ(r.GetClassType(), 300);
  EXPECT_STREQ(r.GetClassTypeName(), "RAV");
  EXPECT_EQ(r.GetTagNameTable(), RavZTiffExifRAV::GetDefaultTagNames());
  EXPECT_EQ(r.GetVersion(), -1);
  EXPECT_EQ(r.GetDevelopedParameter(nullptr), -1);
  ASSERT_EQ(r.SetVersion(3), 0);
  RavZTiffExifTag t;
  ASSERT_EQ(r.GetMakerNoteTag(&t, 1), 0);
  EXPECT_EQ(std::string(t.GetValueBytes().data(), t.GetValueBytes().data() + 4), "0003");
  EXPECT_EQ(r.GetVersion(), 3);
  t.SetUNDEFINED(1, reinterpret_cast<const uint8_t*>("00003"), 5);
  r.SetMakerNoteTag(t, 0);
  EXPECT_EQ(r.GetVersion(), -1);
  RavZTiffExif* dup = r.Dup();
  ASSERT_NE(dup, nullptr);
  EXPECT_EQ(dup->GetClassType(), 300);
  delete dup;
}

TEST(RavZTiffExifRAV, NoteReadWithIfdElsewhereIsWrittenWithTheStandardHeader) {
  const Bytes note = RavNote(false, 24);  // IFD at byte 40
  RavZTiffExifRAV r;
  ASSERT_EQ(r.CheckMakerNoteHeader(note.data(), static_cast<int32_t>(note.size())), 40);
  EXPECT_EQ(r.GetReadHeaderLength(), 40);
  RavZStorageMemBrowse storage(note.data(), static_cast<LONG>(note.size()));
  storage.Seek(40, RAVZ_SEEK_SET);
  ASSERT_EQ(r.ReadMakerNoteIFD(&storage, false, 16, false, 0, true), 0);
  EXPECT_EQ(r.GetMakerNoteHeaderSize(), 24);
  RavZBufferINT8U out;
  ASSERT_EQ(r.SerializeMakerNote(out, 16), 0);
  EXPECT_EQ(RavZTiffExifBasicFunctions::ReadUInt32(out.GetAt(20), false), 8u);
  EXPECT_EQ(out.GetValidCount(), static_cast<int32_t>(note.size()) - 16);
  RavZTiffExifRAV back;
  ASSERT_EQ(back.CheckMakerNoteHeader(out.GetAt(0), out.GetValidCount()), 24);
  RavZStorageMemBrowse s2(out.GetAt(0), out.GetValidCount());
  s2.Seek(24, RAVZ_SEEK_SET);
  ASSERT_EQ(back.ReadMakerNoteIFD(&s2, false, 16, false, 0, true), 0);
  EXPECT_EQ(NoteTags(back), NoteTags(r));
}

TEST(RavZTiffExifWithMakerNote, DataEndCountsTheNoteFromItsBase) {
  // A note whose out-of-line value ends at byte 16 + 38 + 10 of the note.
  const Bytes file = FileWithNote(RavZByteOrder::Little, "X", RavNote(false));
  RavZStorageMemBrowse storage(file.data(), static_cast<LONG>(file.size()));
  RavZTiffExifRAV r;
  ASSERT_EQ(r.Read(&storage), 0);
  ASSERT_EQ(r.GetMakerNoteTagCount(), 2);
  int64_t end = 0;
  ASSERT_EQ(r.GetDataEndOffset(end), 0);
  EXPECT_GE(end, static_cast<int64_t>(r.GetMakerNoteOffsetBaseField()) + 38 + 10);
  EXPECT_LE(end, static_cast<int64_t>(file.size()));
}

TEST(RavZMapAnalizeList, KeepsOffsetOrderAndAddingOrder) {
  RavZMapAnalizeList list;
  ASSERT_EQ(list.AddSorted(8, 1, "first"), 0);
  ASSERT_EQ(list.AddSorted(0, 2, "zero"), 0);
  ASSERT_EQ(list.AddSorted(8, 3, "second"), 0);
  ASSERT_EQ(list.GetCount(), 3);
  EXPECT_STREQ(list.GetAt(0)->m_text, "zero");
  EXPECT_STREQ(list.GetAt(1)->m_text, "first");
  EXPECT_STREQ(list.GetAt(2)->m_text, "second");
  EXPECT_EQ(list.RemoveEntry(8, 4), -1);
  EXPECT_EQ(list.RemoveEntry(8, -1), 0);
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_STREQ(list.GetAt(1)->m_text, "second");
  EXPECT_EQ(list.RemoveEntry(8, 3), 0);
  EXPECT_EQ(list.RemoveEntry(5, -1), -1);
}

TEST(RavZMapAnalizeList, AddingAllAtOnceEqualsAddingOneByOne) {
  const std::vector<int64_t> start = {4, 9, 9, 20};
  const std::vector<int64_t> batch = {9, 1, 30, 4, 9, 0, 20, 4};
  RavZMapAnalizeList one;
  RavZMapAnalizeList all;
  std::vector<RavZMapAnalizeElement> entries;
  for (size_t i = 0; i < start.size(); ++i) {
    const std::string text = "old" + std::to_string(i);
    one.AddSorted(start[i], 1, text.c_str());
    all.AddSorted(start[i], 1, text.c_str());
  }
  for (size_t i = 0; i < batch.size(); ++i) {
    const std::string text = "new" + std::to_string(i);
    one.AddSorted(batch[i], 2, text.c_str());
    entries.emplace_back(batch[i], 2, text.c_str());
  }
  ASSERT_EQ(all.AddSortedAll(entries), 0);
  ASSERT_EQ(all.GetCount(), one.GetCount());
  for (int32_t i = 0; i < one.GetCount(); ++i) {
    EXPECT_EQ(all.GetAt(i)->m_offset, one.GetAt(i)->m_offset);
    EXPECT_STREQ(all.GetAt(i)->m_text, one.GetAt(i)->m_text);
  }
}

TEST(RavZTiffExifWithMakerNote, NoteListedOnlyWithATableButAlwaysMapped) {
  const Bytes file = FileWithNote(RavZByteOrder::Little, "x", BareNote(false));
  RavZStorageMemBrowse storage(file.data(), static_cast<LONG>(file.size()));
  TestMaker m;
  ASSERT_EQ(m.Read(&storage), 0);
  ASSERT_EQ(m.GetMakerNoteTagCount(), 1);
  auto collect = [](const char* text, void* context) -> int16_t {
    static_cast<std::vector<std::string>*>(context)->push_back(text);
    return 0;
  };
  std::vector<std::string> lines;
  ASSERT_EQ(m.DumpTags(collect, &lines), 0);
  for (const std::string& line : lines) EXPECT_EQ(line.find("MakerNote IFD"), std::string::npos) << line;

  RavZMapAnalizeList list;
  ASSERT_EQ(m.Dump(list, &storage), 0);
  std::vector<std::string> texts;
  for (int32_t i = 0; i < list.GetCount(); ++i) texts.emplace_back(list.GetAt(i)->m_text);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "MakerNote Header [UNKNOWN] (0byte)\n"), texts.end());
  EXPECT_NE(std::find_if(texts.begin(), texts.end(),
                         [](const std::string& t) { return t.rfind("MakerNote IFD EntryNum(TagCount=1)", 0) == 0; }),
            texts.end());

  static const RavZTiffExifTagName kNames[] = {{7, "Answer"}, {0, ""}};
  m.SetTagNameTable(kNames);
  lines.clear();
  ASSERT_EQ(m.DumpTags(collect, &lines), 0);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "MakerNote IFD [UNKNOWN] (Tag Count = 1)\n");
  EXPECT_NE(lines.back().find("Answer:SHORT[1] =  0x002a(   42)"), std::string::npos) << lines.back();
}
