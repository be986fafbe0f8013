/*
 * Wraps dlopen, dlsym and dlclose in the Windows module calls, and adds module paths and a folder
 * listing. A module handle is the dlopen handle itself, so the symbol, path and free calls pass it
 * straight to the loader. Nothing is kept here between calls, and failures come back as null,
 * FALSE, 0 or false.
 */
#include "platform/rav_module.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fnmatch.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

HMODULE LoadLibraryExA(const char* path, HANDLE /*file*/, DWORD /*flags*/) { return LoadLibraryA(path); }

HMODULE LoadLibraryA(const char* path) {
  if (path == nullptr || *path == '\0') return nullptr;
  // A bare name would make the loader search its library path; plug-ins are
  // always named by a path, so a name without '/' is taken from the current
  // folder.
  std::string text(path);
  if (text.find('/') == std::string::npos) text = "./" + text;
  // RTLD_NOW makes an unresolved function fail the load here and not at its first call; RTLD_LOCAL
  // keeps the object's symbols out of the lookups of objects loaded later.
  return ::dlopen(text.c_str(), RTLD_NOW | RTLD_LOCAL);
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
  if (module == nullptr || name == nullptr) return nullptr;
  void* symbol = ::dlsym(module, name);
  FARPROC proc = nullptr;
  static_assert(sizeof proc == sizeof symbol, "function and object pointers differ in size");
  // Copying the bits avoids a cast between object and function pointers, which C++ supports only
  // conditionally.
  std::memcpy(&proc, &symbol, sizeof proc);
  return proc;
}

BOOL FreeLibrary(HMODULE module) {
  if (module == nullptr) return FALSE;
  return ::dlclose(module) == 0 ? TRUE : FALSE;
}

DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size) {
  if (buffer == nullptr || size == 0) return 0;
  std::string path;
  if (module == nullptr) {
    char link[4096];
    const ssize_t length = ::readlink("/proc/self/exe", link, sizeof link - 1);
    if (length <= 0) return 0;
    path.assign(link, static_cast<size_t>(length));
  } else {
    link_map* map = nullptr;
    if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) return 0;
    path = map->l_name;
  }
  // A 10-character path with size 8 is cut to 7 characters plus the terminator, and 7 is returned.
  const size_t copied = std::min<size_t>(path.size(), size - 1);
  std::memcpy(buffer, path.data(), copied);
  buffer[copied] = '\0';
  return static_cast<DWORD>(copied);
}

bool RavPlatformListFolder(const std::string& folder, const std::string& pattern, std::vector<std::string>* names) {
  if (names == nullptr) return false;
  names->clear();
  std::string directory = folder;
  std::replace(directory.begin(), directory.end(), '\\', '/');
  if (directory.empty()) directory = "./";
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return false;
  // Taken as an fnmatch pattern, "*.*" needs a dot and would miss a name such as "plugin".
  const bool all = pattern == "*.*";
  while (dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (all || ::fnmatch(pattern.c_str(), name, FNM_CASEFOLD) == 0) names->emplace_back(name);
  }
  ::closedir(dir);
  std::sort(names->begin(), names->end());
  return true;
}
