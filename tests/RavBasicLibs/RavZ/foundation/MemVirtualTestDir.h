// A fresh temporary folder per test, removed with everything in it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

class MemVirtualTestDir {
 public:
  MemVirtualTestDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "ravmv.XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs a writable string. On failure
    // m_path stays empty.
    char* made = mkdtemp(templ.data());
    if (made != nullptr) m_path = made;
  }
  ~MemVirtualTestDir() {
    std::error_code ec;
    // The error-code overload keeps a failed removal from throwing out of the destructor.
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
  }
  std::string File(const std::string& name) const { return (std::filesystem::path(m_path) / name).string(); }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};
