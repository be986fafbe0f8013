// regmodule [-u] MODULE: registers an in-process server module (its
// DllRegisterServer) in the registry, or unregisters it with -u.  The
// module is loaded and attached as activation would.  Prints the HRESULT of
// a failure and exits 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/rav_comactivation.h"

int main(int argc, char** argv) {
  bool unregister = false;
  const char* module = nullptr;
  bool extra = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-u") == 0) unregister = true;
    else if (module == nullptr) module = argv[i];
    else extra = true;
  }
  if (module == nullptr || extra) {
    std::fprintf(stderr, "usage: regmodule [-u] MODULE\n");
    return 2;
  }
  char full[4096];
  const std::string path = ::realpath(module, full) ? full : module;
  HRESULT hr = S_OK;
  HMODULE handle = RavComLoadModule(path.c_str(), &hr);
  if (handle == nullptr) {
    std::fprintf(stderr, "regmodule: cannot load %s: 0x%08X\n", path.c_str(), static_cast<unsigned>(hr));
    return 1;
  }
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  auto proc = reinterpret_cast<RavDllRegisterProc>(GetProcAddress(handle, entry));
  if (proc == nullptr) {
    std::fprintf(stderr, "regmodule: %s has no %s\n", path.c_str(), entry);
    return 1;
  }
  hr = proc();
  if (FAILED(hr)) {
    std::fprintf(stderr, "regmodule: %s failed: 0x%08X\n", entry, static_cast<unsigned>(hr));
    return 1;
  }
  return 0;
}
