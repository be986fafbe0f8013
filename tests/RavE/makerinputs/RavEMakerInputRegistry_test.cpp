#include "RavE/makerinputs/RavEMakerInputRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "RavE/inputs/RavEISInputBayerBase.h"
#include "RavE/pipeline/RavEPixelFormat.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/tiffexif/RavZTiffExif.h"

namespace {

TEST(RavEMakerInputRegistry, TypesAreUniqueAndIdsNameTheirClasses) {
  int32_t count = 0;
  const RavEMakerInputRow* rows = RavEMakerInputRows(&count);
  ASSERT_EQ(count, 20);
  std::set<int32_t> types;
  for (int32_t i = 0; i < count; ++i) {
    SCOPED_TRACE(rows[i].className);
    // The pipeline's class-id names are the registry's class names (the one
    // id two classes share names the first of them).
    if (rows[i].classId != 2090) {
      EXPECT_STREQ(RavEClassIdToName(rows[i].classId), rows[i].className);
    }
    for (int32_t type : rows[i].developTypes) {
      if (type == 0) break;
      EXPECT_TRUE(types.insert(type).second) << type;
      EXPECT_EQ(RavEFindMakerInputRow(type), &rows[i]);
    }
  }
  EXPECT_EQ(RavEFindMakerInputRow(242), nullptr);  // the maker's own input is not here
  EXPECT_EQ(RavEFindMakerInputRow(0), nullptr);
}

// Every built class answers its row: class id, format name, header size.
TEST(RavEMakerInputRegistry, BuiltClassesAnswerTheirRow) {
  int32_t count = 0;
  const RavEMakerInputRow* rows = RavEMakerInputRows(&count);
  for (int32_t i = 0; i < count; ++i) {
    if (!rows[i].create) continue;
    SCOPED_TRACE(rows[i].className);
    std::unique_ptr<RavEISInputBayerBase> input(RavECreateMakerInput(rows[i].developTypes[0]));
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->GetClassID(), rows[i].classId);
    RavZString name;
    input->GetFormatName(&name);
    EXPECT_EQ(std::string(static_cast<const char*>(name)), rows[i].formatName);
    EXPECT_EQ(input->GetHeaderSize(), rows[i].headerSize);
    RavZTiffExif* exif = input->GetTiffExif();
    ASSERT_NE(exif, nullptr);
    EXPECT_EQ(exif->GetClassType(), rows[i].parserCode < 0 ? 0 : rows[i].parserCode);
  }
}

// Every built class refuses an open that is given no image information.
TEST(RavEMakerInputRegistry, OpensWithoutImageInformationFail) {
  int32_t count = 0;
  const RavEMakerInputRow* rows = RavEMakerInputRows(&count);
  std::vector<uint8_t> bytes(4096, 0);
  std::memcpy(bytes.data(), "II*\0\x08\0\0\0", 8);
  for (int32_t i = 0; i < count; ++i) {
    if (!rows[i].create) continue;
    SCOPED_TRACE(rows[i].className);
    std::unique_ptr<RavEISInputBayerBase> input(RavECreateMakerInput(rows[i].developTypes[0]));
    ASSERT_NE(input, nullptr);
    RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
    int32_t format = 0;
    RavZRect rect;
    RavZChannelInfo black{}, white{};
    EXPECT_EQ(input->OpenInternal(&storage, -2, &format, &rect, &black, &white, nullptr), -1);
  }
}

}  // namespace
