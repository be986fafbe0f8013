#include "RavZ/foundation/RavZIniFileIO.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "RavZ/foundation/RavZStorageReadBuffer.h"
#include "RavZ/foundation/RavZStringEx2.h"
#include "RavZ/foundation/RavZStatus.h"

namespace {

constexpr const char* kEndMarker = "END_OF_INIFILE_AREA";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// ASCII case-insensitive comparison of at most n bytes (n < 0: whole texts).
int CompareNoCase(const char* a, const char* b, int64_t n) {
  for (int64_t i = 0; n < 0 || i < n; ++i) {
    const char ca = AsciiUpper(a[i]);
    const char cb = AsciiUpper(b[i]);
    if (ca != cb) return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb) ? -1 : 1;
    if (ca == '\0') return 0;
  }
  return 0;
}

// --- Numbers without the C locale ------------------------------------------

const char* SkipSpace(const char* p) {
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  return p;
}

// atol-style: leading white space, an optional sign, decimal digits; the
// value saturates at the 32-bit range instead of overflowing.
int32_t ParseInt(const char* p) {
  p = SkipSpace(p);
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (v <= static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) v = v * 10 + (*p - '0');
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%x"-style: white space, an optional sign and "0x", at least one hex digit;
// saturates at 0xFFFFFFFF.  False when nothing converts.
bool ParseHex(const char* p, uint32_t& out) {
  p = SkipSpace(p);
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexDigit(p[2]) >= 0) p += 2;
  if (HexDigit(*p) < 0) return false;
  uint64_t v = 0;
  for (; HexDigit(*p) >= 0; ++p) {
    v = v * 16 + static_cast<uint64_t>(HexDigit(*p));
    if (v > 0xFFFFFFFFu) v = 0x100000000u;
  }
  const uint32_t clamped = v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
  out = negative ? 0u - clamped : clamped;
  return true;
}

// atof-style: white space, an optional "+", then a decimal or special number;
// out-of-range values give +-HUGE_VAL or 0 as strtod does; nothing: 0.
double ParseDouble(const char* p) {
  p = SkipSpace(p);
  if (*p == '+' && p[1] != '-') ++p;
  const char* end = p + std::strlen(p);
  double v = 0.0;
  const auto r = std::from_chars(p, end, v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Tell overflow from underflow by the exponent's sign.
    const char* e = p;
    while (e < r.ptr && *e != 'e' && *e != 'E') ++e;
    const bool tiny = e < r.ptr && e[1] == '-';
    const bool neg = *p == '-';
    if (tiny) return neg ? -0.0 : 0.0;
    return neg ? -HUGE_VAL : HUGE_VAL;
  }
  return r.ec == std::errc() ? v : 0.0;
}

void AppendInt(std::string& s, int32_t v) {
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  s.append(buf, r.ptr);
}

void AppendHex(std::string& s, uint32_t v) {
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
  s.append(buf, r.ptr);
}

// "%.15g" without the locale.
void AppendDouble(std::string& s, double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
  s.append(buf, r.ptr);
}

// The values, each written by append, with a comma between them.
template <class T>
std::string JoinValues(const T* values, int32_t n, void (*append)(std::string&, T)) {
  std::string text;
  for (int32_t i = 0; i < n && values != nullptr; ++i) {
    if (i > 0) text += ',';
    append(text, values[i]);
  }
  return text;
}

// Calls f(place) for the text at the start and after each comma, up to n
// places; f answers false to stop.  Answers the places taken.
template <class F>
int32_t ForEachPlace(const char* text, int32_t n, F f) {
  int32_t count = 0;
  const char* p = text;
  while (count < n) {
    if (!f(p, count)) break;
    ++count;
    const char* comma = std::strchr(p, ',');
    if (comma == nullptr) break;
    p = comma + 1;
  }
  return count;
}

// Parses the item's text place by place into up to n values; a parse that
// answers false ends the list without storing.  0 when the key is absent.
template <class T, class Parse>
int32_t ParsePlaces(const RavZIniFileIOSection& section, const char* key, T* values, int32_t n, Parse parse) {
  RavZString text;
  if (n <= 0 || values == nullptr || section.GetString(key, &text) != 0) return 0;
  const char* t = text;
  return ForEachPlace(t != nullptr ? t : "", n, [&](const char* p, int32_t i) { return parse(p, values[i]); });
}

}  // namespace

// ---------------------------------------------------------------------------
// Keyword tables

const RavZKeywordTable RavZBoolKeywords[3] = {{"FALSE", 0}, {"TRUE", 1}, {nullptr, 0}};

int16_t RavZKeywordToValue(const char* name, const RavZKeywordTable* table, int32_t* value) {
  if (name == nullptr || table == nullptr) return -1;
  for (; table->name != nullptr; ++table) {
    if (CompareNoCase(table->name, name, -1) == 0) {
      if (value != nullptr) *value = table->value;
      return 0;
    }
  }
  return -1;
}

int16_t RavZKeywordToValue(const char* name, const RavZKeywordTable* table, uint8_t* value) {
  int32_t v = 0;
  const int16_t st = RavZKeywordToValue(name, table, &v);
  if (st == 0 && value != nullptr) *value = static_cast<uint8_t>(v);
  return st;
}

// ---------------------------------------------------------------------------
// RavZIniFileIOSection

RavZIniFileIOSection::RavZIniFileIOSection(const RavZIniFileIOSection& other)
    : RavZStorageTools(), RavZObjContents(), RavZInitFileIOTypeDefine() {
  Copy(other);
}

RavZIniFileIOSection& RavZIniFileIOSection::operator=(const RavZIniFileIOSection& other) {
  if (this != &other) Copy(other);
  return *this;
}

void RavZIniFileIOSection::Copy(const RavZIniFileIOSection& other) {
  if (this == &other) return;
  m_name = other.m_name;
  m_nameHash = other.m_nameHash;
  m_items = other.m_items;
}

int16_t RavZIniFileIOSection::SetName(const char* name) {
  m_name = name != nullptr ? name : "";
  m_nameHash = name != nullptr ? RavZNameHash(name) : 0;
  return 0;
}

bool RavZIniFileIOSection::IsName(const char* text, bool prefix, bool ignoreCase) const {
  if (text == nullptr) return false;
  const char* name = m_name;
  if (name == nullptr) name = "";
  if (prefix) {
    const int64_t n = static_cast<int64_t>(std::strlen(text));
    return ignoreCase ? CompareNoCase(name, text, n) == 0 : std::strncmp(name, text, static_cast<size_t>(n)) == 0;
  }
  return ignoreCase ? CompareNoCase(name, text, -1) == 0 : std::strcmp(name, text) == 0;
}

int16_t RavZIniFileIOSection::GetItem(RavZString* key, RavZString* value, int32_t index) const {
  if (index < 0 || index >= GetItemCount()) return -1;
  const _ITEM& item = m_items[static_cast<size_t>(index)];
  if (key != nullptr) *key = item.key;
  if (value != nullptr) *value = item.value;
  return 0;
}

int32_t RavZIniFileIOSection::FindItem(const char* key) const {
  if (key == nullptr) return -1;
  const uint8_t hash = RavZNameHash(key);
  for (size_t i = 0; i < m_items.size(); ++i) {
    if (m_items[i].keyHash == hash && std::strcmp(m_items[i].key, key) == 0) return static_cast<int32_t>(i);
  }
  return -1;
}

int16_t RavZIniFileIOSection::GetString(const char* key, RavZString* value, int32_t* index) const {
  if (value != nullptr) value->Empty();
  if (index != nullptr) *index = -1;
  const int32_t i = FindItem(key);
  if (i < 0) return -1;
  if (value != nullptr) *value = m_items[static_cast<size_t>(i)].value;
  if (index != nullptr) *index = i;
  return 0;
}

int16_t RavZIniFileIOSection::SetString(const char* key, const char* value, int32_t index, bool create) {
  if (key == nullptr || key[0] == '\0') return -1;
  _ITEM item;
  item.key = key;
  item.keyHash = RavZNameHash(key);
  item.value = value != nullptr ? value : "";
  const int32_t existing = FindItem(key);
  if (existing >= 0) {
    m_items[static_cast<size_t>(existing)] = std::move(item);
    return 0;
  }
  if (!create) return 0;
  if (index == -1) {
    m_items.push_back(std::move(item));
    return 0;
  }
  if (index < 0 || index > GetItemCount()) return RAVZ_ST_INDEX_RANGE;
  m_items.insert(m_items.begin() + index, std::move(item));
  return 0;
}

int16_t RavZIniFileIOSection::RemoveItem(int32_t index) {
  if (index < 0 || index >= GetItemCount()) return RAVZ_ST_REMOVE_RANGE;
  m_items.erase(m_items.begin() + index);
  return 0;
}

int16_t RavZIniFileIOSection::RemoveAll() {
  m_items.clear();
  return 0;
}

int16_t RavZIniFileIOSection::CopyItems(const RavZIniFileIOSection* other, bool create) {
  if (other == nullptr || other->m_items.empty()) return -1;
  if (other == this) return 0;
  for (const _ITEM& item : other->m_items) {
    const int16_t st = SetString(item.key, item.value, -1, create);
    if (st != 0) return st;
  }
  return 0;
}

int16_t RavZIniFileIOSection::Read(RavZStorageReadBuffer& reader) {
  int16_t status = -1;
  bool haveHeader = false;
  std::string raw;
  for (;;) {
    const LONG lineStart = reader.GetPosition();
    if (reader.ReadLine(raw) != 0) break;
    // A line is text: a NUL byte ends it.
    std::string_view line(raw.c_str());
    const size_t semicolon = line.find(';');
    if (semicolon == 0) continue;
    if (semicolon != std::string_view::npos) line = line.substr(0, semicolon);
    line = TrimBlanks(line);
    if (line.empty()) continue;
    if (line.front() == '[') {
      if (haveHeader) {
        reader.SetPosition(lineStart);  // the next section begins with this line
        break;
      }
      const size_t close = line.find(']', 1);
      const std::string name(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
      if (CompareNoCase(name.c_str(), kEndMarker, -1) == 0) break;
      SetName(name.c_str());
      haveHeader = true;
      status = 0;
      continue;
    }
    if (!haveHeader) continue;
    const size_t eq = line.find('=');
    if (eq == 0 || eq == std::string_view::npos) continue;
    const std::string key(TrimBlanks(line.substr(0, eq)));
    const std::string value(TrimBlanks(line.substr(eq + 1)));
    if (key.empty()) continue;
    const int16_t st = SetString(key.c_str(), value.c_str(), -1, true);
    if (st != 0) return st;
  }
  return status;
}

int16_t RavZIniFileIOSection::Write(RavZStorage* storage) const {
  const char* name = m_name;
  std::string line = "[";
  line += name != nullptr ? name : "";
  line += "]";
  int16_t st = RavZStorage::WriteLine(storage, line.c_str());
  if (st != 0) return st;
  for (const _ITEM& item : m_items) {
    const char* k = item.key;
    const char* v = item.value;
    line.assign(k != nullptr ? k : "");
    line += '=';
    line += v != nullptr ? v : "";
    st = RavZStorage::WriteLine(storage, line.c_str());
    if (st != 0) return st;
  }
  return 0;
}

// --- Typed getters ----------------------------------------------------------

int32_t RavZIniFileIOSection::GetInt(const char* key, int32_t* values, int32_t n) const {
  return ParsePlaces(*this, key, values, n, [](const char* p, int32_t& v) {
    v = ParseInt(p);
    return true;
  });
}

int32_t RavZIniFileIOSection::GetHex(const char* key, uint32_t* values, int32_t n) const {
  return ParsePlaces(*this, key, values, n, ParseHex);
}

int32_t RavZIniFileIOSection::GetDouble(const char* key, double* values, int32_t n) const {
  return ParsePlaces(*this, key, values, n, [](const char* p, double& v) {
    v = ParseDouble(p);
    return true;
  });
}

int64_t RavZIniFileIOSection::GetValueCount(const char* key) const {
  RavZString text;
  if (GetString(key, &text) != 0) return 0;
  const char* p = text;
  int64_t values = 1;
  if (p)
    for (; *p; ++p)
      if (*p == ',') ++values;
  return values;
}

int32_t RavZIniFileIOSection::GetDoubleBuffer(const char* key, double* pairs, int32_t n) const {
  if (n <= 0 || pairs == nullptr || n > std::numeric_limits<int32_t>::max() / 2) return 0;
  std::vector<double> flat(static_cast<size_t>(n) * 2);
  const int32_t got = GetDouble(key, flat.data(), 2 * n);
  const int32_t complete = got / 2;
  for (int32_t i = 0; i < complete; ++i) {
    pairs[2 * i] = flat[static_cast<size_t>(2 * i)];
    pairs[2 * i + 1] = flat[static_cast<size_t>(2 * i + 1)];
  }
  return complete;
}

template <class T>
int32_t RavZIniFileIOSection::GetKeywordT(const char* key, T* values, const RavZKeywordTable* table,
                                          int32_t n) const {
  RavZString text;
  if (values == nullptr || table == nullptr || GetString(key, &text) != 0) return 0;
  const char* t = text;
  std::string_view rest(t != nullptr ? t : "");
  int32_t count = 0;
  while (count < n) {
    const size_t sep = rest.find_first_of(" \t,");
    if (sep == 0 || rest.empty()) break;
    std::string word;
    if (sep == std::string_view::npos) {
      word.assign(rest);
      rest = std::string_view();
    } else {
      word.assign(rest.substr(0, sep));
      rest = rest.substr(sep + 1);
      while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
    }
    T v{};
    if (RavZKeywordToValue(word.c_str(), table, &v) != 0) break;
    values[count++] = v;
  }
  return count;
}

int32_t RavZIniFileIOSection::GetKeyword(const char* key, int32_t* values, const RavZKeywordTable* table,
                                         int32_t n) const {
  return GetKeywordT(key, values, table, n);
}

int32_t RavZIniFileIOSection::GetKeyword(const char* key, uint8_t* values, const RavZKeywordTable* table,
                                         int32_t n) const {
  return GetKeywordT(key, values, table, n);
}

int32_t RavZIniFileIOSection::GetBool(const char* key, uint8_t* values, int32_t n) const {
  return GetKeyword(key, values, RavZBoolKeywords, n);
}

// --- Typed setters ----------------------------------------------------------

int16_t RavZIniFileIOSection::SetInt(const char* key, const int32_t* values, int32_t n, int32_t index) {
  return SetString(key, JoinValues(values, n, AppendInt).c_str(), index, true);
}

int16_t RavZIniFileIOSection::SetInt(const char* key, int32_t value, int32_t index) {
  return SetInt(key, &value, 1, index);
}

int16_t RavZIniFileIOSection::SetHex(const char* key, const uint32_t* values, int32_t n, int32_t index) {
  return SetString(key, JoinValues(values, n, AppendHex).c_str(), index, true);
}

int16_t RavZIniFileIOSection::SetHex(const char* key, uint32_t value, int32_t index) {
  return SetHex(key, &value, 1, index);
}

int16_t RavZIniFileIOSection::SetDouble(const char* key, const double* values, int32_t n, int32_t index) {
  return SetString(key, JoinValues(values, n, AppendDouble).c_str(), index, true);
}

int16_t RavZIniFileIOSection::SetDouble(const char* key, double value, int32_t index) {
  return SetDouble(key, &value, 1, index);
}

template <class T>
int16_t RavZIniFileIOSection::SetKeywordT(const char* key, const T* values, int32_t n, const RavZKeywordTable* table,
                                          int32_t index) {
  if (n <= 0 || values == nullptr || table == nullptr) return -1;
  std::string text;
  for (int32_t i = 0; i < n; ++i) {
    const RavZKeywordTable* e = table;
    while (e->name != nullptr && e->value != static_cast<int32_t>(values[i])) ++e;
    if (e->name == nullptr) return -1;
    if (i > 0) text += ',';
    text += e->name;
  }
  return SetString(key, text.c_str(), index, true);
}

int16_t RavZIniFileIOSection::SetKeyword(const char* key, const uint8_t* values, int32_t n,
                                         const RavZKeywordTable* table, int32_t index) {
  return SetKeywordT(key, values, n, table, index);
}

int16_t RavZIniFileIOSection::SetKeyword(const char* key, const int32_t* values, int32_t n,
                                         const RavZKeywordTable* table, int32_t index) {
  return SetKeywordT(key, values, n, table, index);
}

int16_t RavZIniFileIOSection::SetBool(const char* key, uint8_t value, int32_t index) {
  return SetKeyword(key, &value, 1, RavZBoolKeywords, index);
}

// ---------------------------------------------------------------------------
// RavZIniFileIO

RavZIniFileIOSection* RavZIniFileIO::FindSection(const char* name, int32_t* index, bool prefix, bool ignoreCase) {
  if (index != nullptr) *index = -1;
  if (name == nullptr) return nullptr;
  const uint8_t hash = RavZNameHash(name);
  for (size_t i = 0; i < m_sections.size(); ++i) {
    RavZIniFileIOSection* s = m_sections[i].get();
    // A prefix match cannot be pre-filtered by the hash of the whole name.
    if ((prefix || s->GetNameHash() == hash) && s->IsName(name, prefix, ignoreCase)) {
      if (index != nullptr) *index = static_cast<int32_t>(i);
      return s;
    }
  }
  return nullptr;
}

int16_t RavZIniFileIO::RemoveSection(const char* name) {
  int32_t index = -1;
  if (FindSection(name, &index, false, false) == nullptr) return -1;
  m_sections.erase(m_sections.begin() + index);
  return 0;
}

int16_t RavZIniFileIO::AddSection(const RavZIniFileIOSection* section, int32_t index, bool create) {
  if (section == nullptr) return -1;
  const char* name = section->GetName();
  int32_t existing = -1;
  FindSection(name != nullptr ? name : "", &existing, false, false);
  if (existing >= 0) {
    m_sections[static_cast<size_t>(existing)] = std::make_unique<RavZIniFileIOSection>(*section);
    return 0;
  }
  if (!create) return 0;
  if (index == -1) {
    m_sections.push_back(std::make_unique<RavZIniFileIOSection>(*section));
    return 0;
  }
  if (index < 0 || index > GetSectionCount()) return RAVZ_ST_INDEX_RANGE;
  m_sections.insert(m_sections.begin() + index, std::make_unique<RavZIniFileIOSection>(*section));
  return 0;
}

int16_t RavZIniFileIO::RemoveAll() {
  m_sections.clear();
  return 0;
}

RavZIniFileIOSection* RavZIniFileIO::GetSection(int32_t index) {
  if (index < 0 || index >= GetSectionCount()) return nullptr;
  return m_sections[static_cast<size_t>(index)].get();
}

int16_t RavZIniFileIO::Read(RavZStorage* storage) {
  RemoveAll();
  if (storage == nullptr) return -1;
  RavZStorageReadBuffer reader(storage);
  int16_t status = -1;
  for (;;) {
    RavZIniFileIOSection section;
    if (section.Read(reader) != 0) break;
    const int16_t st = AddSection(&section, -1, true);
    if (st != 0) return st;
    status = 0;
  }
  return status;
}

int16_t RavZIniFileIO::Write(RavZStorage* storage, bool endMarker) {
  if (m_sections.empty()) return -1;
  for (const auto& s : m_sections) {
    const int16_t st = s->Write(storage);
    if (st != 0) return st;
  }
  if (!endMarker) return 0;
  int16_t st = RavZStorage::WriteString(storage, "[");
  if (st == 0) st = RavZStorage::WriteString(storage, kEndMarker);
  if (st == 0) st = RavZStorage::WriteLine(storage, "]");
  return st;
}
