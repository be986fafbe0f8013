// The name properties (2 extension count, 3 extension, 4 filter text) of
// every decoder and encoder core, with the answers each gives for a second
// item, a null output and an unknown property.  Most cores answer through
// one shared routine; the BMP and TRP cores and the JPEG cores keep rules of
// their own, which these rows pin.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "RavBG3/RavBGDecodeNoExifDLL.h"
#include "RavBG3/RavBGEncodeNoExifDLL.h"
#include "RavZ/foundation/RavZBGFio.h"

namespace {

struct NameRow {
  int32_t code;
  int32_t count;
  const char* extension;  // item 0
  const char* filter;     // item 0
  const char* extension1;  // item 1, or null when refused with refusal
  int32_t refusal;         // property 4 beyond the items, a null output, property 10
  int32_t extensionRefusal;  // property 3 beyond the items
  int32_t countItem1;        // property 2 asked with item 1
};

// Checks one core's answers against its row.
template <class Core>
void CheckNames(Core& core, const NameRow& row) {
  SCOPED_TRACE(row.code);
  int32_t count = -7;
  ASSERT_EQ(core.GetProperty(2, &count, 0, 0, -1), 0);
  EXPECT_EQ(count, row.count);
  EXPECT_EQ(core.GetProperty(2, &count, 1, 0, -1), row.countItem1);
  EXPECT_EQ(core.GetProperty(2, nullptr, 0, 0, -1), row.refusal);
  char text[kRavBGTextBytes] = {};
  ASSERT_EQ(core.GetProperty(3, text, 0, 0, -1), 0);
  EXPECT_EQ(std::string(text), row.extension);
  ASSERT_EQ(core.GetProperty(4, text, 0, 0, -1), 0);
  EXPECT_EQ(std::string(text), row.filter);
  const int32_t beyond = row.count;
  EXPECT_EQ(core.GetProperty(3, text, beyond, 0, -1), row.extensionRefusal);
  EXPECT_EQ(core.GetProperty(4, text, beyond, 0, -1), row.refusal);
  if (row.extension1 != nullptr) {
    ASSERT_EQ(core.GetProperty(3, text, 1, 0, -1), 0);
    EXPECT_EQ(std::string(text), row.extension1);
  }
  EXPECT_EQ(core.GetProperty(3, nullptr, 0, 0, -1), row.refusal);
  EXPECT_EQ(core.GetProperty(10, text, 0, 0, -1), row.refusal);
}

}  // namespace

TEST(RavBGCoreNames, EveryDecoderAnswersItsNames) {
  const NameRow rows[] = {
      {1, 1, "bmp", "Windows,OS/2 Bitmap[*.bmp]", nullptr, 1002, -1, 0},
      {7, 1, "dib", "Device Independent Bitmap[*.dib]", nullptr, 1002, 1002, 0},
      {9, 1, "fif", "Device Independent Bitmap[*.fif]", nullptr, 1002, 1002, 0},
      {10, 1, "fpx", "FlashPix[*.fpx]", nullptr, 1002, 1002, 0},
      {12, 1, "gif", "GIF[*.gif]", nullptr, 1002, 1002, 0},
      {13, 1, "hpi", "Device Independent Bitmap[*.hpi]", nullptr, 1002, 1002, 0},
      {14, 1, "mag", "Device Independent Bitmap[*.mag]", nullptr, 1002, 1002, 0},
      {15, 1, "pcd", "PhotoCD[*.pcd]", nullptr, 1002, 1002, 0},
      {17, 1, "pdd", "Device Independent Bitmap[*.pdd]", nullptr, 1002, 1002, 0},
      {19, 1, "png", "Portable Network Graphics[*.png]", nullptr, 1002, 1002, 0},
      {21, 1, "q0", "Device Independent Bitmap[*.q0]", nullptr, 1002, 1002, 0},
      {22, 1, "rgb", "Device Independent Bitmap[*.rgb]", nullptr, 1002, 1002, 0},
      {25, 1, "trp", "TreviaArt[*.trp]", nullptr, 1002, 1002, 1002},
      {27, 2, "jpg", "JPEG [*.jpg]", "jpeg", 1002, 1002, 0},
      {31, 1, "tif", "Tag Image File Format[*.tif]", nullptr, 1002, 1002, 0},
  };
  for (const NameRow& row : rows) {
    std::unique_ptr<RavBGDecodeBase> core(RavBGNewDecoder(row.code, nullptr, nullptr, nullptr, 0));
    ASSERT_NE(core, nullptr) << row.code;
    CheckNames(*core, row);
  }
}

TEST(RavBGCoreNames, EveryEncoderAnswersItsNames) {
  const NameRow rows[] = {
      {1, 1, "bmp", "Windows Bitmap[*.bmp]", nullptr, 1002, -1, 0},
      {5, 2, "jpg", "JPEG [*.jpg]", "jpeg", -1, -1, 0},
      {7, 1, "tif", "TIFF [*.tif]", nullptr, 1002, 1002, 0},
      {9, 1, "rgb", "RGB [*.rgb]", nullptr, 1002, 1002, 0},
      {10, 1, "q0", "Q0 [*.q0]", nullptr, 1002, 1002, 0},
      {11, 1, "png", "PNG [*.png]", nullptr, 1002, 1002, 0},
      {12, 1, "psd", "PSD [*.psd]", nullptr, 1002, 1002, 0},
      {13, 2, "jpg", "JPEG [*.jpg]", "jpeg", -1, -1, 0},
  };
  RavZBGFio none;
  for (const NameRow& row : rows) {
    std::unique_ptr<RavBGEncodeBase> core(RavBGNewEncoder(row.code, &none, ""));
    ASSERT_NE(core, nullptr) << row.code;
    CheckNames(*core, row);
  }
}
