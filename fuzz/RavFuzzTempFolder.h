// The working folder of a fuzz target: one of its own under $TMPDIR (or
// /tmp), made on first use and removed with whatever is left in it when the
// process ends.  The removal is registered when the folder is made, so an
// at-exit call registered after it (an engine shut-down that closes its
// section files there) runs first.  RAV_FUZZ_KEEP_TEMP=1 keeps the folder,
// so a test can see where it was made.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

inline std::string& RavFuzzTempFolderPath() {
  static std::string path;
  return path;
}

inline void RavFuzzRemoveTempFolder() {
  const char* keep = std::getenv("RAV_FUZZ_KEEP_TEMP");
  if (keep != nullptr && keep[0] == '1') return;
  std::error_code ignored;
  if (!RavFuzzTempFolderPath().empty()) std::filesystem::remove_all(RavFuzzTempFolderPath(), ignored);
}

// The folder ("" when it cannot be made); prefix names it for a person who
// finds one left by a killed run.  One folder serves the whole process.
inline const std::string& RavFuzzTempFolder(const char* prefix) {
  std::string& path = RavFuzzTempFolderPath();
  if (path.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + ".XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) {
      path = pattern;
      std::atexit(RavFuzzRemoveTempFolder);
    }
  }
  return path;
}
