// regmodule [-u] MODULE: registers an in-process server module (its
// DllRegisterServer) in the registry, or unregisters it with -u (every key
// and value it registered goes; keys shared with others stay).  The module
// is loaded and attached as activation would.  A failure prints what went
// wrong and what to do, with the HRESULT, and exits 1; when the registry
// file is the cause, the message names the file and the system's reason.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/rav_comactivation.h"
#include "platform/rav_registry.h"

namespace {

void Usage(FILE* to) {
  const std::string file = RavRegistryFilePath();
  std::fprintf(to,
               "usage: regmodule [-u] MODULE\n"
               "Registers the in-process server MODULE (for the codec: build/kvrcodec.so) in the registry file\n"
               "%s ($KVR_REGISTRY_FILE names another); -u unregisters it.\n",
               file.empty() ? "(none: HOME is unset)" : file.c_str());
}

int BadUsage(const std::string& what) {
  std::fprintf(stderr, "regmodule: %s (regmodule --help shows the usage)\n", what.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool unregister = false;
  const char* module = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      Usage(stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "-u") == 0)
      unregister = true;
    else if (argv[i][0] == '-' && argv[i][1] != '\0')
      return BadUsage(std::string("unknown option ") + argv[i]);
    else if (module == nullptr)
      module = argv[i];
    else
      return BadUsage(std::string("one module at a time: ") + module + " and " + argv[i]);
  }
  if (module == nullptr) return BadUsage("no module named");
  if (const std::string problem = RavRegistryLockWaitProblem(); !problem.empty()) {
    std::fprintf(stderr, "regmodule: %s\n", problem.c_str());
    return 2;
  }
  struct stat file {};
  if (::stat(module, &file) != 0) {
    std::fprintf(stderr, "regmodule: cannot load %s: %s (is it built? cmake --build build)\n", module,
                 std::strerror(errno));
    return 1;
  }
  char full[4096];
  const std::string path = ::realpath(module, full) ? full : module;
  HRESULT hr = S_OK;
  HMODULE handle = RavComLoadModule(path.c_str(), &hr);
  if (handle == nullptr) {
    std::fprintf(stderr, "regmodule: cannot load %s: not a loadable module, or it refused to start (0x%08X)\n",
                 path.c_str(), static_cast<unsigned>(hr));
    return 1;
  }
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  auto proc = reinterpret_cast<RavDllRegisterProc>(GetProcAddress(handle, entry));
  if (proc == nullptr) {
    std::fprintf(stderr, "regmodule: %s has no %s: it is not an in-process server module\n", path.c_str(), entry);
    return 1;
  }
  hr = proc();
  if (hr == HRESULT_FROM_WIN32(ERROR_LOCK_VIOLATION)) {
    const std::string file = RavRegistryFilePath();
    std::fprintf(stderr,
                 "regmodule: cannot %s %s: the registry file %s is locked by another process (it held %s for all "
                 "of %g s): let that process end, or end it, and try again (0x%08X)\n",
                 unregister ? "unregister" : "register", path.c_str(), file.c_str(), RavRegistryLockPath(file).c_str(),
                 RavRegistryLockWaitSeconds(), static_cast<unsigned>(hr));
    return 1;
  }
  if (FAILED(hr)) {
    // The registry file is the usual cause: say which file and why.
    const std::string problem = RavRegistryFileProblem();
    if (RavRegistryFilePath().empty()) {
      std::fprintf(stderr, "regmodule: cannot %s %s: %s (0x%08X)\n", unregister ? "unregister" : "register",
                   path.c_str(), problem.c_str(), static_cast<unsigned>(hr));
      return 1;
    }
    const bool fileError = hr == HRESULT_FROM_WIN32(ERROR_CANTWRITE) || hr == HRESULT_FROM_WIN32(ERROR_BADDB) ||
                           hr == HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    if (!problem.empty() || fileError) {
      std::fprintf(stderr, "regmodule: cannot %s %s: the registry file %s cannot be written: %s (0x%08X)\n",
                   unregister ? "unregister" : "register", path.c_str(), RavRegistryFilePath().c_str(),
                   problem.empty() ? "try again; check the folder's space and permissions" : problem.c_str(),
                   static_cast<unsigned>(hr));
    } else {
      std::fprintf(stderr, "regmodule: %s of %s failed (0x%08X)\n", entry, path.c_str(), static_cast<unsigned>(hr));
    }
    return 1;
  }
  return 0;
}
