/*
 * Keeps a file extension and, apart from it, a code that callers set. GetKind works from the
 * extension alone, by a table search on each call, and never reads the stored code.
 * RavYFileKindGroup then folds a numeric code onto a group, independent of any object.
 */
#include "RavY/RavYPathSpecFileKind.h"

#include "platform/rav_string.h"

namespace {

// The literal includes the leading dot, because names are stored with it and compared whole.
struct KindEntry {
  const char* literal;
  int32_t code;
};

// Compared in this order; the first match decides.
constexpr KindEntry kKinds[] = {
    {".tif", 100}, {".tiff", 100},       {".jpg", 101}, {".jpeg", 101}, {".jpe", 101}, {".thm", 102},
    {".raw", 110}, {".telmoranraw", 111}, {".dng", 120}, {".psd", 150},  {".orf", 222}, {".kvr", 242},
    {".nef", 212}, {".nrw", 213},        {".mrw", 232}, {".raf", 252},  {".crw", 202}, {".dcr", 272},
    {".kdc", 273}, {".mef", 282},        {".prv", 283}, {".erf", 302},  {".cr2", 204}, {".kxd", 500},
    {".kxt", 501}, {".kxj", 502},        {".kxo", 503}, {".kxi", 510},  {".sr2", 322}, {".arw", 332},
    {".x3f", 360}, {".mos", 370},        {".rw2", 313}, {".rwl", 314},  {".srw", 384},
};
// An entry added or removed needs this count changed too.
static_assert(sizeof(kKinds) / sizeof(kKinds[0]) == 35);

}  // namespace

RavYPathSpecFileKind::RavYPathSpecFileKind(const RavYPathSpecFileKind& other)
    : RavYPathSpecBasicFunctions(), RavYPathSpecUnicode(other), m_name(other.m_name), m_code(other.m_code) {}

// During construction the virtual call reaches this class's own SetName, even for a derived
// object.
RavYPathSpecFileKind::RavYPathSpecFileKind(const char* text) { SetName(text); }

RavYPathSpecFileKind& RavYPathSpecFileKind::operator=(const RavYPathSpecFileKind& other) {
  if (this != &other) {
    // Assign copies name and code but not the encoding mode, so the mode is copied separately
    // here.
    CopyEncodingMode(other);
    Assign(other);
  }
  return *this;
}

void RavYPathSpecFileKind::Assign(const RavYPathSpecFileKind& other) {
  if (this == &other) return;
  m_name = other.m_name;
  m_code = other.m_code;
}

bool RavYPathSpecFileKind::IsEqual(const RavYPathSpecFileKind& other) const {
  const RavZString a = GetName();
  const RavZString b = other.GetName();
  return _stricmp(a, b) == 0;
}

RavZString RavYPathSpecFileKind::GetText(int32_t maxLength) const {
  RavZString out;
  ToExternalForm(out, GetName());
  // The cut counts from the front, dot included: ".tiff" with a limit of 3 gives ".ti".
  if (maxLength >= 0 && out.GetLength() > maxLength) return out.Left(maxLength);
  return out;
}

int16_t RavYPathSpecFileKind::GetNameTo(RavZString& out) const {
  out = GetName();
  return 0;
}

int16_t RavYPathSpecFileKind::SetName(const char* text) {
  m_name = text ? text : "";
  // The stored code belonged to the old name, so it must not outlive it.
  m_code = -1;
  return 0;
}

RavZString RavYPathSpecFileKind::GetName() const { return RavZString(m_name); }

int32_t RavYPathSpecFileKind::GetKind() const {
  const RavZString name = GetName();
  if (name.IsEmpty()) return 0;
  for (const KindEntry& entry : kKinds)
    if (_stricmp(name, entry.literal) == 0) return entry.code;
  return -1;
}

// Maps, for example, 210 to 100 and 262 to 110, while 212 stays 212. The table kinds 500 to 510
// are not in the map and give -1, as do 0 and the unset code -1.
int32_t RavYFileKindGroup(int32_t code) {
  switch (code) {
    case 100: case 200: case 210: case 220: case 230: case 240:
    case 250: case 260: case 270: case 280: case 300: case 400:
      return 100;
    case 101: case 201: case 211: case 221: case 231: case 241:
    case 251: case 261: case 271: case 281: case 301: case 401:
      return 101;
    case 110: case 262: case 292:
      return 110;
    case 120: case 121:
      return 120;
    case 102: case 111: case 150: case 202: case 204: case 212: case 213: case 222:
    case 232: case 242: case 252: case 272: case 273: case 282: case 283: case 302:
    case 313: case 314: case 322: case 332: case 352: case 360: case 370: case 384:
      return code;
    default:
      return -1;
  }
}
