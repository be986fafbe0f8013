#include "RavZ/foundation/RavZStatus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "RavZ/foundation/RavZFileReadAnalizer.h"
#include "RavZ/foundation/RavZList.h"
#include "RavZ/foundation/RavZMemVirtualFileIO.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/foundation/RavZStorageFile.h"

namespace {

TEST(RavZStatus, TableHasUniqueValuesAndNamesAndATextForEach) {
  std::set<int> values;
  std::set<std::string> names;
  for (const RavZStatusEntry& e : kRavZStatusEntries) {
    EXPECT_TRUE(values.insert(e.value).second) << "value twice: " << e.value;
    EXPECT_TRUE(names.insert(e.name).second) << "name twice: " << e.name;
    ASSERT_NE(e.text, nullptr) << e.name;
    EXPECT_GT(std::strlen(e.text), 3u) << e.name;
    EXPECT_EQ(std::string(RavZStatusText(e.value)), e.text);
    EXPECT_EQ(std::string(RavZStatusName(e.value)), e.name);
  }
  EXPECT_EQ(values.size(), kRavZStatusCount);
  EXPECT_STREQ(RavZStatusText(-12345), "unknown status");
  EXPECT_EQ(RavZStatusName(-12345), nullptr);
}

TEST(RavZStatus, ComponentNamesKeepTheirNumbers) {
  // Files and callers compare against these numbers: the component names are
  // defined from the table and must keep them.
  static_assert(RAVZ_STG_NOT_OPEN == -10604 && RAVZ_STG_END_OF_DATA == -10605);
  static_assert(RAVZLIST_E_ALLOC == -10003 && RAVZ_MV_ERR_ALLOC == -10003 && RavZFileReadAnalizer::kNoMemory == -10003);
  static_assert(RAVZ_FILE_STAT_FAILED == RAVZ_MV_ERR_STAT && RAVZ_FILE_STAT_FAILED == -10318);
  EXPECT_STREQ(RavZStatusName(RAVZ_STG_POSITION), "RAVZ_ST_POSITION");
}

}  // namespace
