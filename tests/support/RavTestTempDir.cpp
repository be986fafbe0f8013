/*
 * Makes a uniquely named folder with mkdtemp, builds paths and writes files inside it, and deletes
 * the whole tree in the destructor; an empty path marks a failed creation and leaves nothing to
 * remove.
 */
#include "support/RavTestTempDir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

RavTestTempDir::RavTestTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = (base && *base) ? base : "/tmp";
  pattern += "/ravtest-XXXXXX";
  // mkdtemp overwrites the X characters in place, so it needs a writable, NUL-terminated copy of
  // the pattern.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data())) {
    m_path = name.data();
  } else {
    ADD_FAILURE() << "cannot create a temporary folder from " << pattern;
  }
}

RavTestTempDir::~RavTestTempDir() {
  if (m_path.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(m_path, ec);
}

std::string RavTestTempDir::file(const std::string& name) const { return m_path + "/" + name; }

std::string RavTestTempDir::writeFile(const std::string& name, const void* data, size_t size) const {
  const std::string p = file(name);
  FILE* f = std::fopen(p.c_str(), "wb");
  if (!f) {
    ADD_FAILURE() << "cannot create " << p;
    return p;
  }
  if (size && std::fwrite(data, 1, size, f) != size) ADD_FAILURE() << "cannot write " << p;
  std::fclose(f);
  return p;
}
