#include "RavY/RavYshPathList.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/rav_codepage.h"

bool RavYshPathList::ToWideOEM(const std::string& text, std::wstring* wide) {
  wide->clear();
  if (text.empty()) return true;
  if (text.size() > 0x3FFFFFFF) return false;
  const int n = static_cast<int>(text.size());
  const int need = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), n, nullptr, 0);
  if (need <= 0) return false;
  wide->resize(static_cast<size_t>(need));
  return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), n, wide->data(), need) == need;
}

bool RavYshPathList::FromWideOEM(const std::wstring& wide, std::string* text) {
  text->clear();
  if (wide.empty()) return true;
  if (wide.size() > 0x0FFFFFFF) return false;
  const int n = static_cast<int>(wide.size());
  const int need = WideCharToMultiByte(CP_ACP, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
  if (need <= 0) return false;
  text->resize(static_cast<size_t>(need));
  return WideCharToMultiByte(CP_ACP, 0, wide.data(), n, text->data(), need, nullptr, nullptr) == need;
}

RavYshPathList::RavYshPathList(const char* path, bool normalise) {
  if (path == nullptr) return;
  std::wstring wide;
  if (!ToWideOEM(path, &wide)) return;
  Parse(path, 1);
  if (normalise) Normalize();
}

int RavYshPathList::Parse(const char* path, int drivePosition) {
  std::wstring wide;
  if (path == nullptr || !ToWideOEM(path, &wide)) return 0;
  auto narrow = [](const std::wstring& w) {
    std::string s;
    FromWideOEM(w, &s);
    return s;
  };
  bool failed = false;
  bool unc = false;
  int added = 0;
  std::wstring buffer;
  for (size_t i = 0; i < wide.size(); ++i) {
    const wchar_t ch = wide[i];
    if (ch == L':') {
      if (static_cast<int64_t>(i) == drivePosition) {
        m_drive = narrow(buffer + L':');
      } else {
        failed = true;
      }
      buffer.clear();
    } else if (ch == L'\\' && i == 0 && wide.size() > 1 && wide[1] == L'\\') {
      unc = true;
      m_directories.clear();
      buffer = L"\\\\";
      ++i;
    } else if (ch == L'\\') {
      if (unc) {
        m_drive = narrow(buffer);
        m_directories.assign(1, "\\");
        ++added;
        unc = false;
      } else if (!buffer.empty()) {
        m_directories.push_back(narrow(buffer + L'\\'));
        ++added;
      } else if (added == 0 || m_directories.empty()) {
        m_directories.assign(1, "\\");
        ++added;
      }
      buffer.clear();
    } else {
      buffer += ch;
    }
  }
  if (unc) {
    m_drive = narrow(buffer);
  } else if (!buffer.empty()) {
    if (buffer == L"." || buffer == L"..") {
      m_directories.push_back(narrow(buffer + L'\\'));
    } else {
      m_fileName = narrow(buffer);
    }
  }
  return failed ? 0 : 1;
}

int RavYshPathList::SetPath(const char* path, bool normalise) {
  if (path == nullptr) return 0;
  const RavYshPathList saved(*this);
  if (Parse(path, -1) == 0) {
    *this = saved;
    return 0;
  }
  if (normalise) Normalize();
  return 1;
}

void RavYshPathList::Append(const RavYshPathList& other) {
  std::string text;
  for (const std::string& dir : other.m_directories) text += dir;
  text += other.m_fileName;
  SetPath(text.c_str(), true);
}

RavYshPathList RavYshPathList::Combine(const RavYshPathList& a, const RavYshPathList& b) {
  RavYshPathList result(a);
  result.Append(b);
  return result;
}

void RavYshPathList::Normalize() {
  std::vector<std::string>& d = m_directories;
  for (size_t i = 1; i < d.size();) {
    if (d[i] == ".\\") {
      d.erase(d.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  bool changed = true;
  while (changed) {
    changed = false;
    const bool rooted = !d.empty() && d[0] == "\\";
    while (rooted && d.size() > 1 && d[1] == "..\\") {
      d.erase(d.begin() + 1);
      changed = true;
    }
    for (size_t i = 1; i < d.size(); ++i) {
      if (d[i] != "..\\") continue;
      if (d[i - 1] == "\\") continue;
      if (d[i - 1] == "..\\") break;
      d.erase(d.begin() + static_cast<std::ptrdiff_t>(i - 1), d.begin() + static_cast<std::ptrdiff_t>(i + 1));
      changed = true;
      break;
    }
  }
}

std::string RavYshPathList::JoinDirs(int n) {
  m_work.clear();
  const size_t count = n < 0 ? m_directories.size() : std::min(static_cast<size_t>(n), m_directories.size());
  for (size_t i = 0; i < count; ++i) m_work += m_directories[i];
  return m_work;
}
