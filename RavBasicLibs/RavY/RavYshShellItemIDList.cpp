#include "RavY/RavYshShellItemIDList.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

uint16_t CountAt(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

int HexNibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// True when the bytes are items of count >= 2 that end in the terminator
// exactly at the end.
bool IsWellFormed(const uint8_t* bytes, size_t size) {
  size_t offset = 0;
  while (offset + 2 <= size) {
    const uint16_t count = CountAt(bytes + offset);
    if (count == 0) return offset + 2 == size;
    if (count < 2 || count > size - offset - 2) return false;
    offset += count;
  }
  return false;
}

}  // namespace

RavYshShellItemIDList::RavYshShellItemIDList() { Alloc(2); }

RavYshShellItemIDList::RavYshShellItemIDList(const RavYshShellItemIDList& other) {
  if (other.m_pidl) Adopt(other.m_pidl, other.m_blockSize);
}

RavYshShellItemIDList::RavYshShellItemIDList(const uint8_t* pidl) {
  if (pidl) {
    SetIDList(pidl);
  } else {
    Alloc(2);
  }
}

RavYshShellItemIDList::RavYshShellItemIDList(uint8_t* pidl, size_t blockSize) {
  if (pidl && blockSize >= 2) {
    m_pidl = pidl;
    m_blockSize = blockSize;
  } else {
    std::free(pidl);
    Alloc(2);
  }
}

RavYshShellItemIDList::RavYshShellItemIDList(const char* hex) {
  const size_t length = hex ? std::strlen(hex) : 0;
  if (length > 2 && length % 2 == 0) {
    std::vector<uint8_t> bytes(length / 2);
    bool ok = true;
    for (size_t i = 0; i < bytes.size() && ok; ++i) {
      const int hi = HexNibble(hex[2 * i]);
      const int lo = HexNibble(hex[2 * i + 1]);
      ok = hi >= 0 && lo >= 0;
      bytes[i] = static_cast<uint8_t>((hi << 4) | (lo & 0xF));
    }
    if (ok && IsWellFormed(bytes.data(), bytes.size()) && Adopt(bytes.data(), bytes.size())) return;
  }
  Alloc(2);
}

RavYshShellItemIDList& RavYshShellItemIDList::operator=(const RavYshShellItemIDList& other) {
  if (this != &other) {
    Free();
    if (other.m_pidl) Adopt(other.m_pidl, other.m_blockSize);
  }
  return *this;
}

RavYshShellItemIDList::~RavYshShellItemIDList() { Free(); }

bool RavYshShellItemIDList::Adopt(const uint8_t* bytes, size_t size) {
  uint8_t* block = Alloc(size);
  if (block == nullptr) return false;
  std::memcpy(block, bytes, size);
  return true;
}

bool RavYshShellItemIDList::SetIDList(const uint8_t* pidl) {
  if (pidl == nullptr) return false;
  const int32_t size = GetSizeOf(pidl);
  std::vector<uint8_t> copy(pidl, pidl + size);  // pidl may point into our block
  return Adopt(copy.data(), copy.size());
}

int32_t RavYshShellItemIDList::BoundedSize(int32_t* count, int32_t* lastOffset) const {
  int32_t items = 0;
  int32_t last = -1;
  size_t offset = 0;
  if (m_pidl) {
    while (offset + 2 <= m_blockSize) {
      const uint16_t n = CountAt(m_pidl + offset);
      if (n == 0) break;
      if (n < 2 || n > m_blockSize - offset - 2) break;  // malformed: stop inside the block
      last = static_cast<int32_t>(offset);
      offset += n;
      ++items;
    }
  }
  if (count) *count = items;
  if (lastOffset) *lastOffset = last;
  return m_pidl ? static_cast<int32_t>(offset) + 2 : 0;
}

RavYshShellItemIDList* RavYshShellItemIDList::GetParent() const {
  int32_t count = 0, last = -1;
  BoundedSize(&count, &last);
  if (m_pidl == nullptr || count == 0) return nullptr;
  std::vector<uint8_t> bytes(m_pidl, m_pidl + last);
  bytes.push_back(0);
  bytes.push_back(0);
  RavYshShellItemIDList* parent = new (std::nothrow) RavYshShellItemIDList();
  if (parent && !parent->Adopt(bytes.data(), bytes.size())) {
    delete parent;
    return nullptr;
  }
  return parent;
}

RavYshShellItemIDList* RavYshShellItemIDList::GetLastItem() const {
  if (m_pidl == nullptr) return nullptr;
  int32_t count = 0, last = -1;
  const int32_t size = BoundedSize(&count, &last);
  RavYshShellItemIDList* item = new (std::nothrow) RavYshShellItemIDList();
  if (item == nullptr || count == 0) return item;
  std::vector<uint8_t> bytes(m_pidl + last, m_pidl + (size - 2));
  bytes.push_back(0);
  bytes.push_back(0);
  if (!item->Adopt(bytes.data(), bytes.size())) {
    delete item;
    return nullptr;
  }
  return item;
}

int32_t RavYshShellItemIDList::GetCount() const {
  int32_t count = 0;
  BoundedSize(&count, nullptr);
  return count;
}

int32_t RavYshShellItemIDList::GetSize() const { return BoundedSize(nullptr, nullptr); }

RavZString RavYshShellItemIDList::ToHexString() const {
  static const char kDigits[] = "0123456789ABCDEF";
  const int32_t size = GetSize();
  std::string text;
  text.reserve(static_cast<size_t>(size) * 2);
  for (int32_t i = 0; i < size; ++i) {
    // The terminator of a block cut by malformed counts reads as zeros.
    const uint8_t b = static_cast<size_t>(i) + 2 < static_cast<size_t>(size) ? m_pidl[i] : 0;
    text += kDigits[b >> 4];
    text += kDigits[b & 0xF];
  }
  return RavZString(text.c_str());
}

uint8_t* RavYshShellItemIDList::Alloc(size_t size) {
  Free();
  if (size == 0) return nullptr;
  m_pidl = static_cast<uint8_t*>(std::calloc(size, 1));
  m_blockSize = m_pidl ? size : 0;
  return m_pidl;
}

void RavYshShellItemIDList::Free() {
  std::free(m_pidl);
  m_pidl = nullptr;
  m_blockSize = 0;
}

int32_t RavYshShellItemIDList::GetSizeOf(const uint8_t* pidl) {
  if (pidl == nullptr) return 0;
  int32_t size = 0;
  for (uint16_t n = CountAt(pidl); n != 0; n = CountAt(pidl + size)) {
    if (n < 2 || size > INT32_MAX - n - 2) break;
    size += n;
  }
  return size + 2;
}

int32_t RavYshShellItemIDList::GetSizeWithoutLast(const uint8_t* pidl) {
  if (pidl == nullptr) return 0;
  int32_t size = 0;
  int32_t last = 0;
  for (uint16_t n = CountAt(pidl); n != 0; n = CountAt(pidl + size)) {
    if (n < 2 || size > INT32_MAX - n - 2) break;
    last = n;
    size += n;
  }
  if (size == 0) return 0;
  return size - last + 2;
}

void RavYshShellItemIDList::Append(const RavYshShellItemIDList& other) {
  if (m_pidl == nullptr || other.m_pidl == nullptr) return;
  const int32_t mine = GetSize();
  const int32_t theirs = other.GetSize();
  if (theirs <= 0) return;
  std::vector<uint8_t> bytes(m_pidl, m_pidl + (mine - 2));
  bytes.insert(bytes.end(), other.m_pidl, other.m_pidl + (theirs - 2));
  bytes.push_back(0);
  bytes.push_back(0);
  uint8_t* block = static_cast<uint8_t*>(std::malloc(bytes.size()));
  if (block == nullptr) return;  // the old PIDL stays
  std::memcpy(block, bytes.data(), bytes.size());
  Free();
  m_pidl = block;
  m_blockSize = bytes.size();
}

bool RavYshShellItemIDList::IsEqual(const RavYshShellItemIDList& other) const {
  if (m_pidl == nullptr || other.m_pidl == nullptr) return m_pidl == other.m_pidl;
  const int32_t a = GetSize();
  const int32_t b = other.GetSize();
  return a == b && std::memcmp(m_pidl, other.m_pidl, static_cast<size_t>(a - 2)) == 0;
}
