// A plug-in module for the registry tests.  Its module version, class tags
// and class versions come from compile definitions, so one source yields the
// accepted, refused and replacing modules.
#include <cstdio>
#include <cstring>

#include "RavBG3/RavBDLL.h"

namespace {

class TestClass : public RavBDLL {
 public:
  TestClass(const char* tag, int32_t version) : m_tag(tag), m_version(version) {}
  int32_t GetInterfaceVersion() override { return m_version; }
  int16_t GetClassTag(char* text) override {
    std::snprintf(text, 260, "%s", m_tag);
    return 0;
  }

 private:
  const char* m_tag;
  int32_t m_version;
};

}  // namespace

extern "C" {
__attribute__((visibility("default"))) int16_t RavBDLLAccess_ProcOpen() { return 0; }
__attribute__((visibility("default"))) void RavBDLLAccess_ProcClose() {}
__attribute__((visibility("default"))) int RavBDLLAccess_ProcNum() { return RAV_TEST_CLASS_COUNT; }
__attribute__((visibility("default"))) RavBDLL* RavBDLLAccess_ProcNew(int index) {
  if (index == 0) return new TestClass(RAV_TEST_TAG, RAV_TEST_CLASS_VERSION);
  if (index == 1) return new TestClass(RAV_TEST_TAG2, RAV_TEST_CLASS_VERSION);
  return nullptr;
}
__attribute__((visibility("default"))) int16_t RavBDLLAccess_ProcDel(int /*index*/, RavBDLL* object) {
  delete object;
  return 0;
}
__attribute__((visibility("default"))) int RavBDLLAccess_ProcVer() { return RAV_TEST_MODULE_VERSION; }
}
