/*
 * Tests how plug-in modules are accepted, listed and replaced, using real test modules with one
 * folder per variant. ModulePath builds the path, AddDLL or a folder scan fills the class list,
 * and the checks read that list by index. The list belongs to a RavBDLLAccess, so each test or
 * case that loads modules makes a fresh one.
 */
#include "RavBG3/RavBDLL.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The variant is appended directly, so RAV_TEST_PLUGIN_DIR has to end with a separator.
RavBFilePath ModulePath(const std::string& variant, const char* file = "RavBRTest.dll") {
  return RavBFilePath((std::string(RAV_TEST_PLUGIN_DIR) + variant + "/" + file).c_str());
}

}  // namespace

TEST(RavBDLLAccess, ModuleVersionMustBeFiveHundredRange) {
  const struct {
    const char* variant;
    int16_t status;
  } cases[] = {{"v500", 0}, {"v5ff", 0}, {"v4ff", -1}, {"v600", -1}, {"none", -1}, {"missing", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variant);
    RavBDLLAccess access;
    const RavBFilePath path = ModulePath(c.variant);
    EXPECT_EQ(access.AddDLL(&path), c.status);
    // A refused module must add no class.
    EXPECT_EQ(access.GetClassCount() > 0, c.status == 0);
  }
}

TEST(RavBDLLAccess, DuplicateTagReplacedOnlyByHigherVersion) {
  RavBDLLAccess access;
  const RavBFilePath v500 = ModulePath("v500");  // class version 0x301, two tags differing in case
  const RavBFilePath v5ff = ModulePath("v5ff");  // class version 0x302
  ASSERT_EQ(access.AddDLL(&v500), 0);
  ASSERT_EQ(access.GetClassCount(), 2);
  EXPECT_STREQ(access.GetPluginClassTag(0), "RavBGIOR_Test");
  EXPECT_STREQ(access.GetPluginClassTag(1), "ravbgior_test");
  ASSERT_EQ(access.AddDLL(&v5ff), 0);
  // A known tag takes over its old slot, so the count stays at 2.
  EXPECT_EQ(access.GetClassCount(), 2);
  EXPECT_EQ(access.GetPluginClassVersion(0), 0x302);  // replaced in place
  RavBFilePath from;
  EXPECT_EQ(access.GetClassModulePath(0, &from), 0);
  EXPECT_STREQ(from.GetFullPath(), v5ff.GetFullPath());
  ASSERT_EQ(access.AddDLL(&v500), 0);  // lower version: dropped
  EXPECT_EQ(access.GetPluginClassVersion(0), 0x302);
  // Indexes 0 and 1 are valid; 2 is the first past the end.
  EXPECT_EQ(access.GetClassModulePath(2, &from), -1);
  EXPECT_EQ(access.NewObject(2), nullptr);

  RavBDLL* object = access.NewObject(1);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->GetDLLInfo(), 1);
  // An object goes back to the RavBDLLAccess that made it. Null is refused with its own status,
  // -3.
  EXPECT_EQ(access.DeleteObject(object), 0);
  EXPECT_EQ(access.DeleteObject(nullptr), -3);
}

TEST(RavBDLLAccess, ScanFolderMatchesPatternAndStartsAfresh) {
  RavBDLLAccess access;
  const RavBFilePath folder = ModulePath("scan", "ravbr*.DLL");  // matched without regard to case
  ASSERT_EQ(access.AddFolder(&folder), 0);
  // The second scan on the same object must give the same class, version and module as the first.
  for (int scan = 0; scan < 2; ++scan) {
    EXPECT_EQ(access.ScanFolder(), 0);
    ASSERT_EQ(access.GetClassCount(), 1);
    EXPECT_EQ(access.GetPluginClassVersion(0), 0x303);
    RavBFilePath from;
    ASSERT_EQ(access.GetClassModulePath(0, &from), 0);
    EXPECT_STREQ(from.GetFileName(), "RavBRTestB.dll");  // equal versions keep the first by name
  }
}

TEST(RavBPluginFolders, ExecutableFolder) {
  RavBFilePath folder;
  ASSERT_EQ(RavBGetPluginFolder(&folder), 0);
  // An empty file name shows that the folder path ends in a separator, so fload/ can be appended
  // to it.
  EXPECT_STREQ(folder.GetFileName(), "");
  const std::string text = folder.GetFullPath();
  EXPECT_EQ(text.back(), '/');
  EXPECT_EQ(std::string(RavBGetPluginFolders().Get(2)->GetFullPath()), text + "fload/");
}
