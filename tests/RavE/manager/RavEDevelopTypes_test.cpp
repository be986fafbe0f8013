#include "RavE/manager/RavEDevelopTypes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "RavE/inputs/RavEImageServerInputFronts.h"
#include "RavZ/tiffexif/RavZTiffExif.h"
#include "develop_test_support.h"
#include "parameters/develop/RavBRawReadParam.h"
#include "support/RavTestJpegBuilder.h"
#include "support/RavTestTempDir.h"
#include "support/maker_note_builder_second.h"
#include "support/RavTestTiffBuilder.h"
#include "support/kvr_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A TIFF whose Exif IFD carries the note as its MakerNote (none: no note).
Bytes TiffWithNote(const Bytes& note, RavZByteOrder order = RavZByteOrder::Little) {
  RavTestTiffBuilder tiff(order);
  const auto ifd = tiff.addIfd();
  tiff.setLongs(ifd, 256, {2});
  tiff.setLongs(ifd, 257, {2});
  tiff.setShorts(ifd, 258, {8});
  tiff.setShorts(ifd, 262, {1});
  tiff.setStrips(ifd, {Bytes(4, 9)});
  const auto exif = tiff.addSubIfd(ifd, 34665);
  tiff.setShorts(exif, 34855, {100});
  if (!note.empty()) tiff.setBytes(exif, 37500, note, RavTestTiffType::Undefined);
  return tiff.build();
}

Bytes JpegWithNote(const Bytes& note) {
  RavTestJpegBuilder jpeg;
  jpeg.soi().app1Exif(TiffWithNote(note)).sof0(8, 8).sos().eoi();
  return jpeg.bytes();
}

Bytes OwnNote() {
  const std::string signature("RAVMAKERNOTE000");
  Bytes note(signature.begin(), signature.end());
  note.push_back(0);
  note.resize(32, 0);
  return note;
}

Bytes ShortOwnNote() {
  Bytes note = OwnNote();
  note.resize(20);
  return note;
}

Bytes OlympusNote() { return Bytes{'O', 'L', 'Y', 'M', 'P', 0, 1, 0, 0, 0}; }

Bytes KorvelNote() { return KvrBuilder().BuildNote(); }

class DevelopTypes : public ::testing::Test {
 protected:
  void TearDown() override { RavESetTiffJpegDevelopEnables(0, 0); }

  // Writes bytes under name and classifies it (forced).
  int32_t Classify(const std::string& name, const Bytes& bytes) {
    const std::string file = dir.file(name);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    RavYPathSpecA path = PathOf(file);
    return RavEClassifyPath(&path, true);
  }
  RavTestTempDir dir;
};

TEST_F(DevelopTypes, EnableTableDefaults) {
  const struct {
    int32_t type;
    uint8_t enabled;
  } cases[] = {
      {222, 1}, {242, 1}, {212, 1}, {232, 1}, {252, 0}, {202, 1}, {203, 1}, {282, 1}, {302, 1}, {272, 1},
      {312, 1}, {313, 1}, {204, 1}, {120, 1}, {121, 1}, {273, 1}, {322, 1}, {332, 1}, {352, 1}, {360, 0},
      {370, 0}, {213, 0}, {314, 0}, {384, 0}, {111, 1}, {348, 0}, {349, 0}, {100, 0}, {240, 0}, {110, 0},
      {-1, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(RavEIsDevelopTypeEnabled(c.type), c.enabled) << c.type;

  // The codec's choice: only its own format and DNG.
  uint8_t saved[kRavEDevelopTypeEnableCount];
  RavEGetDevelopTypeEnables(saved);
  uint8_t codec[kRavEDevelopTypeEnableCount] = {};
  codec[1] = 1;
  codec[12] = 1;
  ASSERT_EQ(RavESetDevelopTypeEnables(codec), 0);
  EXPECT_EQ(RavEIsDevelopTypeEnabled(242), 1);
  EXPECT_EQ(RavEIsDevelopTypeEnabled(121), 1);
  EXPECT_EQ(RavEIsDevelopTypeEnabled(222), 0);
  EXPECT_EQ(RavEIsDevelopTypeEnabled(111), 1);
  RavESetDevelopTypeEnables(saved);

  ASSERT_EQ(RavESetTiffJpegDevelopEnables(1, 0), 0);
  EXPECT_TRUE(RavEIsTiff4DevelopEnabled(348));
  EXPECT_FALSE(RavEIsTiff4DevelopEnabled(100));
  EXPECT_FALSE(RavEIsJpeg4DevelopEnabled(349));
  EXPECT_EQ(RavEIsDevelopTypeEnabled(348), 1);

  EXPECT_TRUE(RavEIsFileKind100(240));
  EXPECT_TRUE(RavEIsFileKind101(401));
  EXPECT_TRUE(RavEIsFileKind150(150));
  EXPECT_FALSE(RavEIsFileKind100(242));
}

TEST_F(DevelopTypes, TiffAndJpegByMakerNote) {
  const struct {
    const char* what;
    Bytes note;
    int32_t tiff, jpeg;
  } cases[] = {
      {"engine's own", OwnNote(), 400, 401},
      {"Korvel", KorvelNote(), 240, 241},
      {"Olympus", OlympusNote(), 220, 221},
      {"none", {}, 100, 101},
      {"unknown", Bytes(16, 'x'), 100, 101},
      {"own signature too short", ShortOwnNote(), 100, 101},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Classify("a.tif", TiffWithNote(c.note)), c.tiff) << c.what;
    EXPECT_EQ(Classify("a.jpg", JpegWithNote(c.note)), c.jpeg) << c.what;
  }
  EXPECT_EQ(Classify("b.tif", TiffWithNote(KorvelNote(), RavZByteOrder::Big)), 240);

  // Developed as image data: every JPEG; TIFF ahead of the note test.
  RavESetTiffJpegDevelopEnables(0, 1);
  EXPECT_EQ(Classify("a.jpg", JpegWithNote(KorvelNote())), 349);
  EXPECT_EQ(Classify("a.tif", TiffWithNote(KorvelNote())), 240);
  RavESetTiffJpegDevelopEnables(1, 0);
  EXPECT_EQ(Classify("a.tif", TiffWithNote(KorvelNote())), 348);
  EXPECT_EQ(Classify("a.jpg", JpegWithNote(KorvelNote())), 241);

  // Damaged or unreadable files are the plain kinds.
  RavESetTiffJpegDevelopEnables(0, 0);
  EXPECT_EQ(Classify("c.tif", Bytes{'I', 'I', 42, 0}), 100);
  EXPECT_EQ(Classify("c.jpg", Bytes(10, 0xFF)), 101);
}

// A TIFF whose MakerNote is a Phase One block is a Phase One raw file; a
// ".raw" file the Panasonic parser reads is a Panasonic one.
TEST_F(DevelopTypes, PhaseOneBlockAndPanasonicRaw) {
  rav_test::MakerFile p1("Phase One", "P 21", RavZByteOrder::Little);
  p1.setNote(rav_test::PhaseOneNote(rav_test::PhaseOneBlock(
      {rav_test::PhaseOneInt(264, 40, false), rav_test::PhaseOneInt(265, 20, false)}, false)));
  EXPECT_EQ(Classify("p.tif", p1.build()), 352);
  rav_test::MakerFile other("Phase One", "P 21", RavZByteOrder::Little);
  other.setNote(rav_test::BareNote(RavZByteOrder::Little));
  EXPECT_EQ(Classify("q.tif", other.build()), 100);

  RavTestTiffBuilder rw2;
  const auto ifd = rw2.addIfd();
  rw2.setShorts(ifd, 2, {16});
  rw2.setShorts(ifd, 3, {8});
  rw2.setStrips(ifd, {Bytes(256, 3)});
  Bytes raw = rw2.build();
  raw[2] = 0x55;
  EXPECT_EQ(Classify("p.raw", raw), 312);
}

TEST_F(DevelopTypes, ByExtensionAndDng) {
  // The kinds decided by the extension alone read nothing: the files need
  // not exist.
  const struct {
    const char* name;
    int32_t type;
  } names[] = {
      {"x.kvr", 242}, {"x.KVR", 242}, {"x.prv", 282}, {"x.mef", 282}, {"x.nef", 212}, {"x.thm", 102},
      {"x.telmoranraw", 111}, {"x.psd", 150}, {"x.rw2", 313}, {"x.kxi", 510}, {"x.raw", 110}, {"x.txt", -1},
      {"x", -1},
  };
  for (const auto& n : names) {
    RavYPathSpecA path = PathOf(dir.file(n.name));
    EXPECT_EQ(RavEClassifyPath(&path, true), n.type) << n.name;
  }

  auto dng = [](int photometric, bool reducedFirst) {
    RavTestTiffBuilder tiff;
    const auto ifd = tiff.addIfd();
    tiff.setLongs(ifd, 254, {reducedFirst ? 1u : 0u});
    tiff.setShorts(ifd, 262, {static_cast<uint16_t>(reducedFirst ? 2 : photometric)});
    if (reducedFirst) {
      const auto raw = tiff.addSubIfd(ifd, 330);
      tiff.setLongs(raw, 254, {0});
      tiff.setShorts(raw, 262, {static_cast<uint16_t>(photometric)});
    }
    return tiff.build();
  };
  EXPECT_EQ(Classify("d.dng", dng(32803, false)), 120);
  EXPECT_EQ(Classify("d.dng", dng(34892, true)), 121);
  EXPECT_EQ(Classify("d.dng", dng(2, false)), -1);
  EXPECT_EQ(Classify("d.dng", Bytes(3, 0)), -1);
}

TEST_F(DevelopTypes, CachedTypeNeedsNoFile) {
  const std::string file = dir.file("k.tif");
  const Bytes bytes = TiffWithNote(KorvelNote());
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  RavYPathSpecA path = PathOf(file);
  EXPECT_EQ(RavEClassifyPath(&path, false), 240);
  EXPECT_EQ(path.GetKindCode(), 240);
  std::remove(file.c_str());
  EXPECT_EQ(RavEGetDevelopType(path, false), 240);
  EXPECT_EQ(RavEClassifyPath(&path, true), 100);
}

TEST_F(DevelopTypes, MakerNoteParsers) {
  const struct {
    int32_t type;
    int32_t classType;
  } cases[] = {{240, 30}, {241, 30}, {242, 30}, {400, 300}, {401, 300}, {200, 80}, {202, 80}, {203, 80},
               {204, 80},  {210, 50}, {212, 50}, {213, 50}, {322, 120}, {332, 121}, {220, 20}, {222, 20},
               {230, 60},  {232, 60},  {250, 70}, {252, 70}, {270, 100}, {272, 100}, {273, 101}, {280, 40},
               {283, 40},  {300, 90},  {302, 90}, {310, 110}, {312, 110}, {314, 110}, {352, 122}, {360, 150},
               {370, 160}, {384, 170}, {110, 0},  {111, 0},  {100, 0},  {-1, 0}};
  for (const auto& c : cases) {
    RavZObjContainer<RavZTiffExif> parser;
    ASSERT_EQ(RavECreateMakerNoteParser(&parser, c.type), 0) << c.type;
    ASSERT_TRUE(parser);
    EXPECT_EQ(parser->GetClassType(), c.classType) << c.type;
  }
}

TEST_F(DevelopTypes, FrontInputs) {
  const struct {
    int32_t type;
    int16_t status;
    int32_t classId;
    int32_t exifClassType;
  } cases[] = {
      {100, 0, 1110, 0}, {240, 0, 1110, 30}, {101, 0, 1210, 0}, {401, 0, 1210, 300}, {102, 0, 1210, 0},
      {150, 0, 1300, 0}, {242, 0, 1620, 30},  {-1, -1, 0, 0},    {500, -1, 0, 0},
  };
  for (const auto& c : cases) {
    RavZObjContainer<RavEImageServerInput> input;
    EXPECT_EQ(RavECreateFrontInput(&input, c.type, nullptr), c.status) << c.type;
    if (c.status != 0) {
      EXPECT_FALSE(input) << c.type;
      continue;
    }
    ASSERT_TRUE(input) << c.type;
    EXPECT_EQ(input->GetClassID(), c.classId) << c.type;
    ASSERT_NE(input->GetTiffExif(), nullptr);
    EXPECT_EQ(input->GetTiffExif()->GetClassType(), c.exifClassType) << c.type;
  }
  RavZObjContainer<RavEImageServerInput> none;
  EXPECT_EQ(RavECreateFrontInputByType(&none, 100, nullptr), -1);
}

TEST_F(DevelopTypes, FrontInputsOfRawTypes) {
  uint8_t saved[kRavEDevelopTypeEnableCount];
  RavEGetDevelopTypeEnables(saved);
  uint8_t all[kRavEDevelopTypeEnableCount];
  for (uint8_t& e : all) e = 1;
  ASSERT_EQ(RavESetDevelopTypeEnables(all), 0);
  RavBRawReadParam record;
  ASSERT_EQ(record.SetShrink(2), 0);
  const struct {
    int32_t type;
    int32_t classId;
    int32_t exifClassType;
  } cases[] = {
      {202, 1660, 80}, {203, 1690, 80}, {204, 1700, 80}, {212, 1630, 50}, {213, 1630, 50}, {222, 1610, 20},
      {232, 1640, 60}, {242, 1620, 30}, {252, 1650, 70}, {282, 1670, 40}, {283, 1670, 40}, {312, 1710, 110},
      {322, 1730, 120}, {332, 1740, 121},
  };
  for (const auto& c : cases) {
    RavZObjContainer<RavEImageServerInput> input;
    ASSERT_EQ(RavECreateFrontInput(&input, c.type, &record), 0) << c.type;
    ASSERT_TRUE(input) << c.type;
    EXPECT_EQ(input->GetClassID(), c.classId) << c.type;
    ASSERT_NE(input->GetTiffExif(), nullptr) << c.type;
    EXPECT_EQ(input->GetTiffExif()->GetClassType(), c.exifClassType) << c.type;
    auto* front = dynamic_cast<RavEImageServerInputRawDevelop*>(input.GetObject());
    ASSERT_NE(front, nullptr) << c.type;
    RavBRawReadParam held;
    ASSERT_EQ(front->GetRawReadParam(&held), 0);
    EXPECT_EQ(held.GetShrink(), 2) << c.type;
  }
  // The types developed only through a manager have no front input.
  for (int32_t type : {111, 120, 121, 272, 273, 302, 313, 314, 352, 360, 370, 384}) {
    RavZObjContainer<RavEImageServerInput> input;
    EXPECT_EQ(RavECreateFrontInputByType(&input, type, &record), -1) << type;
    EXPECT_FALSE(input) << type;
  }
  // Disabled, a raw type's front input is not made.
  RavESetDevelopTypeEnables(saved);
  RavZObjContainer<RavEImageServerInput> input;
  EXPECT_EQ(RavECreateFrontInputByType(&input, 252, &record), -1);
}

}  // namespace
