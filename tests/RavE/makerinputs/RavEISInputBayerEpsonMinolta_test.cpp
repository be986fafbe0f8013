#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "RavE/makerinputs/RavEISInputBayerERF.h"
#include "RavE/makerinputs/RavEISInputBayerMRW.h"
#include "RavE/makerinputs/x02_fixtures.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/makernote/RavZTiffExifEpson.h"
#include "RavZ/makernote/RavZTiffExifMinolta.h"
#include "support/maker_note_values.h"
#include "support/RavTestRawPeers.h"
#include "support/maker_note_builder_second.h"
#include "support/raw_packings.h"

namespace {

using x02::ErfFile;
using x02::MrwFile;



// Active area by model (the "R-D1S" spelling is an unknown model, centred).
TEST(RavEISInputBayerERF, ActiveAreaByModel) {
  for (const auto& [model, area] : {std::pair<std::string, RavZRect>{"R-D1s", RavZRect(23, 15, 3031, 2015)},
                                    {"R-D1S", RavZRect(16, 12, 3024, 2012)}}) {
    // One row of data: a file must be able to fill a row buffer.
    MemoryFile file(ErfFile(model, 3040, 2024, -1, std::vector<uint8_t>(6400, 0), 0, 3008, 2000));
    RavEISInputBayerERF input;
    ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0) << model;
    RavZRect valid;
    input.GetValidRect(&valid);
    EXPECT_EQ(valid, area) << model;
  }
}

// Rows of ten-in-16 groups, whole and inside one group; Compression 1 is
// refused; a width below a group's ten reads without passing its buffer.
// (A model of no fixed area: the note's size centred, so that a row of 7
// holds an active pixel.)
TEST(RavEISInputBayerERF, GroupRowsAndRefusals) {
  for (int w : {30, 7}) {
    const int h = 4;
    const std::vector<uint16_t> image = RavTestNoisyImage(w, h, 12, 41 + w);
    MemoryFile file(ErfFile("R-D1S", w, h, 32769, rav_test::PackTenIn16(image, w, h), 0, 20, 4));
    RavEISInputBayerERF input;
    ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
    int16_t st = 0;
    EXPECT_EQ(ReadInputRows(input, nullptr, &st), image);
    EXPECT_EQ(st, 0);
    if (w == 30) {
      const RavZRect inGroup(12, 1, 18, 2);
      EXPECT_EQ(ReadInputRows(input, &inGroup, &st), Crop(image, w, 12, 1, 6, 1));
      const RavZRect across(5, 2, 25, 3);
      EXPECT_EQ(ReadInputRows(input, &across, &st), Crop(image, w, 5, 2, 20, 1));
    }
  }
  MemoryFile plain(ErfFile("R-D1", 10, 2, 1, std::vector<uint8_t>(32, 0)));
  RavEISInputBayerERF refused;
  EXPECT_EQ(refused.OpenInternalProfiled(&plain.storage, -2), -1);
}

// Header texts in either order pass; one starting at 495 fails.
TEST(RavEISInputBayerERF, HeaderTexts) {
  auto header = [](size_t a, size_t b) {
    std::vector<uint8_t> h(512, 0);
    std::memcpy(h.data(), "MM\0*", 4);
    std::memcpy(h.data() + a, "EPSON DSC Picture", 17);
    std::memcpy(h.data() + b, "SEIKO EPSON CORP", 16);
    return h;
  };
  RavEISInputBayerERF input;
  EXPECT_TRUE(input.CheckHeader(header(10, 40).data(), 512));
  EXPECT_TRUE(input.CheckHeader(header(40, 10).data(), 512));
  EXPECT_TRUE(input.CheckHeader(header(494, 10).data(), 512));
  EXPECT_FALSE(input.CheckHeader(header(10, 495).data(), 512));
}

// R-D1 answers sRGB whatever the EXIF says; the scales come from the
// diagnostic bytes.  (The model's active area starts at 23, 15.)
TEST(RavEISInputBayerERF, ColourSpaceAndScales) {
  std::vector<uint8_t> diag(52, 0);
  diag[48] = 0x04;
  diag[50] = 0x02;
  MemoryFile file(ErfFile("R-D1", 30, 16, 32769, std::vector<uint8_t>(48 * 16, 0), 0xFFFF, 8, 2, diag));
  RavEISInputBayerERF input;
  ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
  const RavERawInfo* raw = input.GetImageInfo()->GetRawInfo();
  EXPECT_EQ(raw->m_codeTexts[0].m_code, 0);
  EXPECT_DOUBLE_EQ(raw->m_wbAsShot.m_redGain, 0x0400 * 550.0 / 65536.0);
  EXPECT_DOUBLE_EQ(raw->m_wbAsShot.m_blueGain, 0x0200 * 418.0 / 65536.0);
}


// The Minolta byte order of 12-bit rows; rows read from L; flush right and
// centred; column 5 starts with x2 * 16 + (x0 >> 4) of its triple.
TEST(RavEISInputBayerMRW, RowsAreaAndOrder) {
  const int w = 16, h = 6;
  std::vector<uint16_t> image = RavTestNoisyImage(w, h, 12, 51);
  const std::vector<uint8_t> rows = rav_test::PackTwelveMinolta(image);
  uint32_t length = 0;
  MemoryFile file(MrwFile(w, h, 8, 4, "MAXXUM 7D", false, {}, {}, rows, &length));
  RavEISInputBayerMRW input;
  ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
  EXPECT_EQ(input.GetDataOffset(), length);
  EXPECT_EQ(input.GetBits(), 12);
  RavZRect valid;
  input.GetValidRect(&valid);
  EXPECT_EQ(valid, RavZRect(8, 1, 16, 5));
  int16_t st = 0;
  EXPECT_EQ(ReadInputRows(input, nullptr, &st), image);
  const RavZRect odd(5, 2, 12, 3);
  EXPECT_EQ(ReadInputRows(input, &odd, &st), Crop(image, w, 5, 2, 7, 1));
}

TEST(RavEISInputBayerMRW, ActiveAreaCases) {
  uint32_t length = 0;
  {
    MemoryFile file(MrwFile(3016, 2008, 3008, 2000, "MAXXUM 5D", false, {}, {}, std::vector<uint8_t>(4600, 0), &length));
    RavEISInputBayerMRW input;
    ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
    RavZRect valid;
    input.GetValidRect(&valid);
    EXPECT_EQ(valid, RavZRect(8, 4, 3016, 2004));
  }
  {
    MemoryFile file(MrwFile(100, 60, 80, 50, "DiMAGE A200", false, {}, {}, {}, &length));
    RavEISInputBayerMRW input;
    ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
    RavZRect valid;
    input.GetValidRect(&valid);
    EXPECT_EQ(valid, RavZRect(14, 1, 94, 51));
    EXPECT_EQ(input.GetBayerPattern(), 3);
  }
}

// WBG: scales 0 and levels 512, 256, 256, 384 combined by code 1 give gain
// 4, red 2, blue 1.5; a scale byte of 30 does not overflow.
TEST(RavEISInputBayerMRW, WbgLevels) {
  uint32_t length = 0;
  {
    MemoryFile file(MrwFile(20, 10, 16, 8, "MAXXUM 5D", true, {0, 0, 0, 0}, {512, 256, 256, 384}, {}, &length));
    RavEISInputBayerMRW input;
    ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
    const RavERawInfo* raw = input.GetImageInfo()->GetRawInfo();
    // Gain 4; the opening's white scale then takes 0.85 of it into the
    // levels (the gain above 1.001 rule).
    EXPECT_DOUBLE_EQ(raw->m_exposureScale.m_value, 4.0 * 0.85);
    EXPECT_DOUBLE_EQ(raw->m_wbAsShot.m_redGain, 2.0);
    EXPECT_DOUBLE_EQ(raw->m_wbAsShot.m_blueGain, 1.5);
  }
  {
    MemoryFile file(MrwFile(20, 10, 16, 8, "MAXXUM 5D", true, {30, 30, 30, 30}, {512, 256, 256, 384}, {}, &length));
    RavEISInputBayerMRW input;
    ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
    EXPECT_DOUBLE_EQ(input.GetImageInfo()->GetRawInfo()->m_wbAsShot.m_redGain, 2.0);
  }
}

// The note's camera settings give the balance: green entry 29 the gain,
// red 28 and blue 30 over it; model code 0 keeps at most 1920 rows.
TEST(RavEISInputBayerMRW, CameraSettingsBalance) {
  rav_test::MinoltaValues note;
  note.settings = std::vector<int32_t>(50, 0);
  (*note.settings)[28] = 512;
  (*note.settings)[29] = 256;
  (*note.settings)[30] = 384;
  (*note.settings)[37] = 0;
  uint32_t length = 0;
  MemoryFile file(MrwFile(20, 1980, 16, 1960, "DYNAX 7D", false, {}, {}, {}, &length, note));
  RavEISInputBayerMRW input;
  ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
  const RavERawInfo* raw = input.GetImageInfo()->GetRawInfo();
  EXPECT_DOUBLE_EQ(raw->m_wbAsShot.m_redGain, 2.0);
  EXPECT_DOUBLE_EQ(raw->m_wbAsShot.m_blueGain, 1.5);
  RavZRect valid;
  input.GetValidRect(&valid);
  EXPECT_EQ(valid.Height(), 1920);
}

// A zero green multiplier keeps the balance a file without settings gets;
// a second open sees the pattern of a fresh input (the bits of a 16-bit
// first file are not kept), so its WBG levels combine as code 1.
TEST(RavEISInputBayerMRW, ZeroGreenAndReopen) {
  uint32_t length = 0;
  rav_test::MinoltaValues zeroGreen;
  zeroGreen.settings = std::vector<int32_t>(50, 0);
  (*zeroGreen.settings)[28] = 512;
  (*zeroGreen.settings)[30] = 384;
  MemoryFile zero(MrwFile(20, 10, 16, 8, "DYNAX 7D", false, {}, {}, {}, &length, zeroGreen));
  MemoryFile plain(MrwFile(20, 10, 16, 8, "DYNAX 7D", false, {}, {}, {}, &length));
  RavEISInputBayerMRW withZero, without;
  ASSERT_EQ(withZero.OpenInternalProfiled(&zero.storage, -2), 0);
  ASSERT_EQ(without.OpenInternalProfiled(&plain.storage, -2), 0);
  const RavERawInfoWB& a = withZero.GetImageInfo()->GetRawInfo()->m_wbAsShot;
  const RavERawInfoWB& b = without.GetImageInfo()->GetRawInfo()->m_wbAsShot;
  EXPECT_EQ(a.m_valid, b.m_valid);
  EXPECT_DOUBLE_EQ(a.m_redGain, b.m_redGain);
  EXPECT_DOUBLE_EQ(a.m_blueGain, b.m_blueGain);

  rav_test::MinoltaValues sixteen;
  sixteen.rawSize = 20 * 10 * 2;
  MemoryFile first(MrwFile(20, 10, 16, 8, "DYNAX 7D", false, {}, {}, std::vector<uint8_t>(400, 0), &length, sixteen));
  MemoryFile second(MrwFile(20, 10, 16, 8, "MAXXUM 5D", true, {0, 0, 0, 0}, {512, 256, 256, 384}, {}, &length));
  RavEISInputBayerMRW input;
  ASSERT_EQ(input.OpenInternalProfiled(&first.storage, -2), 0);
  EXPECT_EQ(input.GetBits(), 16);
  EXPECT_EQ(input.GetBayerPattern(), 0);
  input.CloseInput();
  ASSERT_EQ(input.OpenInternalProfiled(&second.storage, -2), 0);
  EXPECT_EQ(input.GetBits(), 12);
  EXPECT_DOUBLE_EQ(input.GetImageInfo()->GetRawInfo()->m_wbAsShot.m_redGain, 2.0);
  EXPECT_DOUBLE_EQ(input.GetImageInfo()->GetRawInfo()->m_wbAsShot.m_blueGain, 1.5);
}

// The header walk: MRM, PRD, TTW with "MM\0*" at 48 passes, "II" fails.
TEST(RavEISInputBayerMRW, HeaderWalk) {
  std::vector<uint8_t> h(256, 0);
  const uint8_t start[] = {0, 'M', 'R', 'M', 0, 0, 1, 0, 0, 'P', 'R', 'D', 0, 0, 0, 24};
  std::memcpy(h.data(), start, sizeof start);
  const uint8_t ttw[] = {0, 'T', 'T', 'W', 0, 0, 1, 0};
  std::memcpy(h.data() + 40, ttw, sizeof ttw);
  std::memcpy(h.data() + 48, "MM\0*", 4);
  RavEISInputBayerMRW input;
  EXPECT_TRUE(input.CheckHeader(h.data(), 256));
  std::memcpy(h.data() + 48, "II*\0", 4);
  EXPECT_FALSE(input.CheckHeader(h.data(), 256));
  EXPECT_EQ(RavZTiffExifMinolta::CheckMRWHeader(h.data(), 255), -1);
}

// The peers deliver the samples of 12-bit ten-in-16 ERF rows.
TEST(RavEISInputBayerERF, PeersReadTheSamples) {
  const int w = 60, h = 30;
  const std::vector<uint16_t> image = RavTestNoisyImage(w, h, 12, 48);
  const auto bytes = ErfFile("R-D1", w, h, 32769, rav_test::PackTenIn16(image, w, h), 0, w, h, {},
                             "SEIKO EPSON CORP.");
  MemoryFile file(bytes);
  RavEISInputBayerERF input;
  ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
  ExpectRawPeersAgree(input, "rd1.erf", bytes, w, h);
}

}  // namespace
