// A minimal in-process server for the activation tests: counts its attaches
// and detaches, answers its attach with RAV_TEST_ATTACH_RESULT (leaving
// RAV_TEST_ATTACH_REASON as the reason when defined) and serves one class
// whose factory hands out nothing but itself.
#include <cstring>

#include "platform/rav_com.h"
#include "platform/rav_comactivation.h"
#include "platform/rav_error.h"

namespace {
int g_attaches = 0;
int g_detaches = 0;
int g_canUnload = 1;

class Factory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    // Plain byte compares: the module links nothing of the platform layer.
    if (std::memcmp(&iid, &IID_IUnknown, sizeof iid) == 0 || std::memcmp(&iid, &IID_IClassFactory, sizeof iid) == 0) {
      *object = this;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown*, REFIID, void** object) override {
    if (object) *object = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};
Factory g_factory;
}  // namespace

extern "C" {
__attribute__((visibility("default"))) BOOL DllMain(HINSTANCE, DWORD reason, void* reserved) {
#ifdef RAV_TEST_ATTACH_REASON
  if (reason == DLL_PROCESS_ATTACH && reserved != nullptr) *static_cast<DWORD*>(reserved) = RAV_TEST_ATTACH_REASON;
#else
  (void)reserved;
#endif
  if (reason == DLL_PROCESS_ATTACH) ++g_attaches;
  if (reason == DLL_PROCESS_DETACH) ++g_detaches;
  return reason == DLL_PROCESS_ATTACH ? RAV_TEST_ATTACH_RESULT : TRUE;
}
__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID, REFIID iid, void** object) {
  return g_factory.QueryInterface(iid, object);
}
__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return g_canUnload ? S_OK : S_FALSE; }
__attribute__((visibility("default"))) int RavTestAttachCount() { return g_attaches; }
__attribute__((visibility("default"))) int RavTestDetachCount() { return g_detaches; }
__attribute__((visibility("default"))) void RavTestSetCanUnload(int value) { g_canUnload = value; }
}
