/*
 * Reads a raw image file that starts with its width and height, and fills the Exif data from two
 * optional side sources, a JPEG and a text log. SetSourceFiles has to come before Read, which
 * takes the size from the raw file, the IFDs from the JPEG and the white balance record from the
 * log. The log class finds its start line, parses the rest as INI sections over the unset values
 * that Reset puts in place, and formats whatever was set as one summary text. Read stores that
 * summary as the user comment.
 */
#include "RavZ/tiffexif/RavZTiffExifTELMORANRAW.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "RavZ/foundation/RavZIniFileIO.h"

namespace {

constexpr char kStartLine[] = "--TELMORAN-AWB--LOG_START";
constexpr char kModel[] = "DSC-W310 Test01";

// Both sizes are deduced as the same N, so arrays of different length fail to compile.
template <class T, size_t N>
void CopyArray(T (&to)[N], const T (&from)[N]) {
  std::copy(from, from + N, to);
}

// The comma-separated values of a key, trimmed; false without the key.
bool Values(const RavZIniFileIOSection* section, const char* key, std::vector<std::string>& out) {
  // Empty items are kept, so that the count checks in Ints and Doubles notice a gap: "1, 2,,3"
  // gives "1", "2", "" and "3". Text without a comma gives one item.
  out.clear();
  RavZString value;
  if (section == nullptr || section->GetString(key, &value) != 0) return false;
  const std::string text(static_cast<const char*>(value));
  size_t at = 0;
  for (;;) {
    const size_t comma = text.find(',', at);
    std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    const size_t first = item.find_first_not_of(" \t\r");
    const size_t last = item.find_last_not_of(" \t\r");
    out.push_back(first == std::string::npos ? std::string() : item.substr(first, last - first + 1));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return true;
}

// Numbers in the C locale's form; false for any other text.
bool ToInt(const std::string& s, int32_t& out, int base = 10) {
  const char* b = s.data();
  const char* e = b + s.size();
  // std::from_chars takes no "0x" prefix, so it is skipped here; the size test makes sure
  // something follows it.
  if (base == 16 && s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) b += 2;
  int64_t v = 0;
  const auto r = std::from_chars(b, e, v, base);
  // The number must use up the whole text: "12ms" fails because parsing stops before the end.
  if (r.ec != std::errc() || r.ptr != e || b == e) return false;
  // Decimal values are limited to the int32_t range, so "3000000000" gives 2147483647. Hexadecimal
  // ones may use all 32 bits and keep their bit pattern, so "FFFFFFFF" gives -1.
  out = static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, base == 16 ? int64_t{0xFFFFFFFF} : INT32_MAX));
  return true;
}

bool ToDouble(const std::string& s, double& out) {
  const char* b = s.data();
  const char* e = b + s.size();
  // std::from_chars does not accept a leading plus sign.
  if (b != e && *b == '+') ++b;
  double v = 0;
  const auto r = std::from_chars(b, e, v);
  if (r.ec != std::errc() || r.ptr != e || b == e) return false;
  out = v;
  return true;
}

// All or nothing: the key must hold exactly count numbers, and out is written only after the last
// one has parsed. Parse relies on this to keep the values from Reset when a key is missing or
// malformed.
bool Ints(const RavZIniFileIOSection* s, const char* key, int32_t* out, size_t count, int base = 10) {
  std::vector<std::string> v;
  if (!Values(s, key, v) || v.size() != count) return false;
  std::vector<int32_t> parsed(count);
  for (size_t i = 0; i < count; ++i) {
    if (!ToInt(v[i], parsed[i], base)) return false;
  }
  std::copy(parsed.begin(), parsed.end(), out);
  return true;
}

// Follows the same rule as Ints: with count 2, "1.5,abc" leaves both elements of out as they were.
bool Doubles(const RavZIniFileIOSection* s, const char* key, double* out, size_t count) {
  std::vector<std::string> v;
  if (!Values(s, key, v) || v.size() != count) return false;
  std::vector<double> parsed(count);
  for (size_t i = 0; i < count; ++i) {
    if (!ToDouble(v[i], parsed[i])) return false;
  }
  std::copy(parsed.begin(), parsed.end(), out);
  return true;
}

}  // namespace

// --- The log ---------------------------------------------------------------------------------------

RavZTiffExifTELMORANAWBLog::RavZTiffExifTELMORANAWBLog() { Reset(); }

RavZTiffExifTELMORANAWBLog::RavZTiffExifTELMORANAWBLog(const RavZTiffExifTELMORANAWBLog& other)
    : m_name(other.m_name) {
  *this = other;
}

RavZTiffExifTELMORANAWBLog::~RavZTiffExifTELMORANAWBLog() = default;

// The copy constructor runs through here too, so a new field has to be added to this list to be
// copied at all.
RavZTiffExifTELMORANAWBLog& RavZTiffExifTELMORANAWBLog::operator=(const RavZTiffExifTELMORANAWBLog& other) {
  m_present = other.m_present;
  CopyArray(m_bytes, other.m_bytes);
  if (this != &other) m_name = other.m_name;
  CopyArray(m_values1, other.m_values1);
  CopyArray(m_levels, other.m_levels);
  CopyArray(m_values2, other.m_values2);
  CopyArray(m_doubles1, other.m_doubles1);
  CopyArray(m_values3, other.m_values3);
  m_double2 = other.m_double2;
  m_value4 = other.m_value4;
  CopyArray(m_doubles3, other.m_doubles3);
  for (int i = 0; i < 3; ++i) m_vectors[i] = other.m_vectors[i];
  m_value5 = other.m_value5;
  // On self-assignment the point buffer would be reallocated while it is also the source of the
  // copy.
  if (this != &other) {
    const int32_t n = other.m_points.GetValidCount();
    if (n > 0 && m_points.Alloc(n, true)) {
      for (int32_t i = 0; i < n; ++i) m_points[i] = other.m_points[i];
    } else {
      m_points.Free();
    }
    m_rects = other.m_rects;
  }
  CopyArray(m_pointValues, other.m_pointValues);
  m_pointFlag = other.m_pointFlag;
  m_flag = other.m_flag;
  CopyArray(m_table, other.m_table);
  return *this;
}

// Sets the values that mean "not in the log", which FormatSummary tests for: 255 for the version
// bytes, 100 for the levels and the two RESULT codes, -1 for most other numbers. The contents of
// m_table stay; m_flag 0 says that no table was loaded.
void RavZTiffExifTELMORANAWBLog::Reset() {
  m_present = 0;
  std::fill(std::begin(m_bytes), std::end(m_bytes), uint8_t{255});
  m_name.Empty();
  const int32_t values1[7] = {-1, -1, 100, -1, -1, -1, -1};
  CopyArray(m_values1, values1);
  m_levels[0] = m_levels[1] = 100.0;
  const int32_t values2[4] = {-1, -1, -1, 100};
  CopyArray(m_values2, values2);
  std::fill(std::begin(m_doubles1), std::end(m_doubles1), -1.0);
  std::fill(std::begin(m_values3), std::end(m_values3), -1);
  m_double2 = -1.0;
  m_value4 = -1;
  std::fill(std::begin(m_doubles3), std::end(m_doubles3), -1.0);
  for (RavZVector3& v : m_vectors) v = RavZVector3();
  m_value5 = -1;
  m_points.Free();
  m_pointValues[0] = m_pointValues[1] = 0;
  m_pointFlag = 0;
  m_flag = 0;
  m_rects.Free();
}

// Gives null rather than an empty buffer, so a caller need test only the pointer. The buffer stays
// owned by the log and is emptied by Reset.
const RavZBuffer<RavZTiffExifTELMORANAWBLog::_AWB_HARDSCAN_ELEMENT>* RavZTiffExifTELMORANAWBLog::GetPoints() const {
  return m_points.GetValidCount() >= 1 ? &m_points : nullptr;
}

// Keeps the elements when a grid of the same size is already there. With rowsOnly the dimensions
// are recorded without allocating elements, and m_pointFlag becomes 1.
int16_t RavZTiffExifTELMORANAWBLog::AllocateHardScanGrid(int32_t rows, int32_t columns, bool rowsOnly) {
  if (rows == m_pointValues[1] && columns == m_pointValues[0] && rows > 0 && columns > 0 &&
      (rowsOnly || m_points.GetValidCount() > 0))
    return 0;
  m_points.Free();
  // The dimensions are cleared before the checks, so a failed call leaves no grid rather than a
  // size without elements.
  m_pointValues[0] = m_pointValues[1] = 0;
  m_pointFlag = 0;
  if (rows <= 0 || columns <= 0) return -1;
  // The product needs 64 bits: 100000 rows by 100000 columns is 10^10. The next test keeps the
  // size in bytes within an int32_t as well.
  const int64_t count = static_cast<int64_t>(rows) * columns;
  if (count > INT32_MAX / static_cast<int64_t>(sizeof(_AWB_HARDSCAN_ELEMENT))) return -1;
  if (!rowsOnly && m_points.Alloc(static_cast<int32_t>(count), true) == nullptr) return -1;
  m_pointValues[0] = columns;
  m_pointValues[1] = rows;
  m_pointFlag = rowsOnly ? 1 : 0;
  return 0;
}

// Looks for the start line from the storage's current position on, skipping whatever precedes it.
// Sections and keys that are absent do not fail the call; their fields keep the values from Reset.
int16_t RavZTiffExifTELMORANAWBLog::Parse(RavZStorage* storage) {
  if (storage == nullptr) return -1;
  const LONG position = storage->GetPosition();
  const LONG size = storage->GetSize();
  if (position < 0 || size < 0 || position > size) return -1;
  std::string text;
  try {
    text.resize(static_cast<size_t>(size - position));
  } catch (...) {
    return -1;
  }
  LONG got = static_cast<LONG>(text.size());
  // A read that reports an error but delivered some bytes is still used, cut to what arrived.
  if (!text.empty() && storage->Read(text.data(), got) != 0 && got <= 0) got = 0;
  text.resize(static_cast<size_t>(got));
  // The line that opens the log, compared without regard to case.
  size_t at = 0;
  size_t after = std::string::npos;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    const size_t next = end == std::string::npos ? text.size() : end + 1;
    if (end == std::string::npos) end = text.size();
    size_t lineEnd = end;
    if (lineEnd > at && text[lineEnd - 1] == '\r') --lineEnd;
    // The marker must fill the whole line, apart from a closing carriage return; comparing lengths
    // first rejects longer lines that merely begin with it. The -1 leaves out the terminating
    // zero.
    if (lineEnd - at == sizeof kStartLine - 1 &&
        RavZStringNCompareNoCase(text.c_str() + at, kStartLine, static_cast<int>(sizeof kStartLine - 1)) == 0) {
      after = next;
      break;
    }
    at = next;
  }
  if (after == std::string::npos) return -1;
  // Index 0 of the text lies at position, not at the start of the storage: with position 100 and
  // after 40, INI reading starts at 140.
  int16_t st = RavZStorage::SeekTo(storage, static_cast<LONG>(position + static_cast<LONG>(after)), RAVZ_SEEK_SET);
  if (st != 0) return st;
  // Comes only after the start line was found, so a storage without a log leaves the earlier
  // contents untouched. If the INI read then fails, the record stays in its reset state with
  // m_present 0.
  Reset();
  RavZIniFileIO ini;
  st = ini.Read(storage);
  if (st != 0) return st;
  // Upper bound for the element counts the log states, tested below before memory is allocated for
  // them.
  const size_t textBytes = text.size() - after;

  if (const RavZIniFileIOSection* s = ini.FindSection("VER")) {
    int32_t v[4];
    if (Ints(s, "VER", v, 4)) {
      // Only the low 8 bits are kept; a first byte of 255 counts as "no version" in FormatSummary.
      for (int i = 0; i < 4; ++i) m_bytes[i] = static_cast<uint8_t>(v[i]);
    }
    RavZString serial;
    if (s->GetString("CAMERA_SERIAL", &serial) == 0) m_name = serial;
  }
  if (const RavZIniFileIOSection* s = ini.FindSection("SCAN")) {
    Ints(s, "KIND", &m_values1[0], 1);
    Ints(s, "VER", &m_values1[1], 1);
    Ints(s, "RESULT", &m_values1[2], 1);
    Ints(s, "BDN", &m_values1[3], 1);
    Ints(s, "STEP", &m_values1[4], 2);
    Ints(s, "AP", &m_values1[6], 1);
    Doubles(s, "BV", &m_levels[0], 1);
    Doubles(s, "BVFLASH", &m_levels[1], 1);
    // The scan time shares m_values2 with the KIND, VER and RESULT of the CALC section, which fill
    // elements 1 to 3.
    Ints(s, "ETIME", &m_values2[0], 1);
  }
  if (const RavZIniFileIOSection* s = ini.FindSection("CALC")) {
    Ints(s, "KIND", &m_values2[1], 1);
    Ints(s, "VER", &m_values2[2], 1);
    Ints(s, "RESULT", &m_values2[3], 1);
    Doubles(s, "RESULTWB", &m_doubles1[0], 2);
    Doubles(s, "FACTINSPECTION", &m_doubles1[2], 1);
    Doubles(s, "WBCOMPENSATE", &m_doubles1[3], 2);
    // These two values are the ones GetWBRatios hands out.
    Doubles(s, "WBINSPECTION", &m_doubles1[5], 2);
    Ints(s, "WIDTH", &m_values3[0], 1);
    Ints(s, "HEIGHT", &m_values3[1], 1);
    Ints(s, "CNTTOTAL", &m_values3[2], 1);
    Ints(s, "CNTVALID", &m_values3[3], 1);
    Doubles(s, "STDEVUV", &m_double2, 1);
    Ints(s, "ETIME", &m_value4, 1);
  }
  if (const RavZIniFileIOSection* s = ini.FindSection("DYNAMIC_CC")) {
    Doubles(s, "BRIGHTNESS", &m_doubles3[0], 1);
    Doubles(s, "FACTDYNAMIC", &m_doubles3[1], 1);
    Doubles(s, "WBADJUST", &m_doubles3[2], 2);
    double r[3], g[3], b[3];
    // All three lines must parse; otherwise every vector keeps its reset value, and no half-filled
    // matrix arises.
    if (Doubles(s, "MatrixR", r, 3) && Doubles(s, "MatrixG", g, 3) && Doubles(s, "MatrixB", b, 3)) {
      // Stored as columns: value i of each goes to row i.
      for (int i = 0; i < 3; ++i) m_vectors[i] = RavZVector3(r[i], g[i], b[i]);
    }
    Ints(s, "ETIME", &m_value5, 1);
  }
  if (const RavZIniFileIOSection* s = ini.FindSection("PROAWB")) {
    int32_t wh[2] = {0, 0};
    // The tests run in order, so memory is allocated only for a plausible size. Five values of two
    // characters make 10 per block: a 16 by 12 grid needs at least 1920 characters of log text.
    bool ok = Ints(s, "BLOCKWH", wh, 2) && wh[0] > 0 && wh[1] > 0 &&
              // Each element takes at least two characters ("0,") of the text.
              static_cast<uint64_t>(wh[0]) * static_cast<uint64_t>(wh[1]) * 10 <= textBytes &&
              AllocateHardScanGrid(wh[1], wh[0], false) == 0;
    const size_t perRow = static_cast<size_t>(wh[0]) * 5;
    std::vector<int32_t> row;
    for (int32_t r = 0; ok && r < wh[1]; ++r) {
      RavZString key;
      key.Format("BLOCKLINE%02d", r);
      row.assign(perRow, 0);
      // A block line that is missing or malformed is replaced by the spare line of the same
      // number. If that fails too, ok ends the loops and the whole grid is dropped below.
      if (!Ints(s, key, row.data(), perRow, 16)) {
        key.Format("SPARELINE%02d", r);
        ok = Ints(s, key, row.data(), perRow, 16);
      }
      for (int32_t c = 0; ok && c < wh[0]; ++c) {
        // Blocks are stored row by row: with 16 columns, row 2 and column 3 go to element 35,
        // taken from numbers 15 to 19 of the line.
        for (int k = 0; k < 5; ++k) m_points[r * wh[0] + c].values[k] = row[static_cast<size_t>(c) * 5 + k];
      }
    }
    if (!ok) {
      m_points.Free();
      m_pointValues[0] = m_pointValues[1] = 0;
    }
  }
  if (const RavZIniFileIOSection* s = ini.FindSection("LINEARIZATION")) {
    int32_t lut[256];
    // Only a complete table of 256 hexadecimal values is taken over; m_flag then marks m_table as
    // filled. Each entry keeps its low 16 bits.
    if (Ints(s, "LUT", lut, 256, 16)) {
      for (int i = 0; i < 256; ++i) m_table[i] = static_cast<uint16_t>(lut[i]);
      m_flag = 1;
    }
  }
  if (const RavZIniFileIOSection* s = ini.FindSection("FACEDETECT")) {
    int32_t count = 0;
    // Each rectangle takes at least a line of its own in the text.
    if (Ints(s, "CNT", &count, 1) && count > 0 && static_cast<uint64_t>(count) * 8 <= textBytes &&
        m_rects.Alloc(count, true) != nullptr) {
      for (int32_t i = 0; i < count; ++i) {
        RavZString key;
        key.Format("RECT%02d", i);
        int32_t v[4];
        // One bad rectangle discards them all. The loop has to end here, since the elements it
        // would go on to write are gone.
        if (!Ints(s, key, v, 4)) {
          m_rects.Free();
          break;
        }
        m_rects[i].left = v[0];
        m_rects[i].top = v[1];
        m_rects[i].right = v[2];
        m_rects[i].bottom = v[3];
      }
    }
  }
  m_present = 1;
  return 0;
}

// Each piece appears only when its leading value differs from the unset one, so a freshly reset
// log gives an empty text. Every piece but the version starts with a space as separator.
int16_t RavZTiffExifTELMORANAWBLog::FormatSummary(RavZString& out) const {
  std::string text;
  RavZString part;
  if (m_bytes[0] != 255) {
    part.Format("Ver=%d.%d.%d.%d", m_bytes[0], m_bytes[1], m_bytes[2], m_bytes[3]);
    text += static_cast<const char*>(part);
  }
  auto add = [&text](const RavZString& p) { text += static_cast<const char*>(p); };
  if (m_name.GetLength() > 0) {
    part.Format(" SN=%s", static_cast<const char*>(m_name));
    add(part);
  }
  if (m_values1[0] >= 0) {
    // The result comes near the end, out of array order: KIND 1, VER 2, BDN 3, STEP 4 and 5, AP 6,
    // RESULT 0 and ETIME 12 give " Scan=1(2),3,4,5,6-0(12ms)".
    part.Format(" Scan=%d(%d),%d,%d,%d,%d-%d(%dms)", m_values1[0], m_values1[1], m_values1[3], m_values1[4],
                m_values1[5], m_values1[6], m_values1[2], m_values2[0]);
    add(part);
  }
  if (m_levels[0] != 100.0) {
    part.Format(" Bv=%5.2f", m_levels[0]);
    add(part);
    // Flash is reported only together with a brightness. Four values act as codes; 100 is also the
    // reset value, so a log without BVFLASH reads as unknown.
    const double flash = m_levels[1];
    if (flash == -100.0) {
      text += " Flash=Off";
    } else if (flash == 100.0) {
      text += " Flash=Unknown";
    } else if (flash == 101.0) {
      text += " Flash=Storobed";
    } else if (flash == 102.0) {
      text += " Flash=Storobed(E)";
    } else {
      part.Format(" BvFlash=%5.2f\n", flash);
      add(part);
    }
  }
  if (m_values2[1] >= 0) {
    part.Format(" Calc=%d(%d)-%d(%dms)", m_values2[1], m_values2[2], m_values2[3], m_value4);
    add(part);
  }
  if (m_doubles1[0] > 0) {
    part.Format(" WB=%5.3f,%5.3f", m_doubles1[0], m_doubles1[1]);
    add(part);
  }
  if (m_doubles1[3] > 0) {
    part.Format(" Comp=%5.3f,%5.3f", m_doubles1[3], m_doubles1[4]);
    add(part);
  }
  if (m_doubles1[5] > 0) {
    part.Format(" Ispt=%5.3f,%5.3f", m_doubles1[5], m_doubles1[6]);
    add(part);
  }
  // Zero is printed here, while the ratio pairs above need a first value greater than zero.
  if (m_doubles1[2] >= 0) {
    part.Format(" IsptF=%5.3f", m_doubles1[2]);
    add(part);
  }
  if (m_values3[0] > 0) {
    part.Format(" Stat=%dx%d,%d,%d,%6.4f", m_values3[0], m_values3[1], m_values3[2], m_values3[3], m_double2);
    add(part);
  }
  if (m_doubles3[0] > 0) {
    // Of the matrix only the diagonal is printed.
    part.Format(" DCCM=%4.2f,%4.2f,(%4.2f,%4.2f),(%4.2f,%4.2f,%4.2f)", m_doubles3[0], m_doubles3[1], m_doubles3[2],
                m_doubles3[3], m_vectors[0].x, m_vectors[1].y, m_vectors[2].z);
    add(part);
  }
  if (m_value5 >= 0) {
    part.Format(" (%dms)", m_value5);
    add(part);
  }
  if (m_points.GetValidCount() > 0) {
    part.Format(" HScn=%d,%d", m_pointValues[0], m_pointValues[1]);
    add(part);
  }
  out = text.c_str();
  return 0;
}

// --- The container ------------------------------------------------------------------------------------

RavZTiffExifTELMORANRAW::RavZTiffExifTELMORANRAW(const RavZTiffExifTELMORANRAW& other)
    : RavZTiffExif(other),
      m_jpegSource(other.m_jpegSource),
      m_logSource(other.m_logSource),
      m_width(other.m_width),
      m_height(other.m_height),
      m_log(other.m_log) {}

RavZTiffExif* RavZTiffExifTELMORANRAW::Dup() const {
  try {
    return new RavZTiffExifTELMORANRAW(*this);
  } catch (...) {
    return nullptr;
  }
}

// A failed base copy returns before any field of this class has changed.
int16_t RavZTiffExifTELMORANRAW::CopyFrom(const RavZTiffExifTELMORANRAW& other) {
  if (this == &other) return 0;
  const int16_t st = Copy(other);
  if (st != 0) return st;
  m_jpegSource = other.m_jpegSource;
  m_logSource = other.m_logSource;
  m_width = other.m_width;
  m_height = other.m_height;
  m_log = other.m_log;
  return 0;
}

// A null argument clears that source, and Read then goes on without it.
int16_t RavZTiffExifTELMORANRAW::SetSourceFiles(const RavZObjContainer<RavZStorage>* jpeg,
                                                const RavZObjContainer<RavZStorage>* log) {
  m_jpegSource = jpeg != nullptr ? *jpeg : RavZObjContainer<RavZStorage>();
  m_logSource = log != nullptr ? *log : RavZObjContainer<RavZStorage>();
  return 0;
}

int16_t RavZTiffExifTELMORANRAW::Read(RavZStorage* storage) {
  if (storage == nullptr || storage->GetSize() < 0) return -1;
  int16_t st = RavZStorage::SeekTo(storage, 0, RAVZ_SEEK_SET);
  if (st != 0) return st;
  uint8_t header[8];
  st = RavZStorage::ReadData(storage, header, 8);
  if (st != 0) return st;
  const uint32_t w = ReadUInt32(header, true);
  const uint32_t h = ReadUInt32(header + 4, true);
  // Zero is refused, and so is anything above INT32_MAX, which keeps the casts below exact.
  if (w < 1 || h < 1 || w > INT32_MAX || h > INT32_MAX) return -1;
  m_width = static_cast<int32_t>(w);
  m_height = static_cast<int32_t>(h);

  if (RavZStorage* jpeg = m_jpegSource.Get()) {
    st = RavZStorage::SeekTo(jpeg, 0, RAVZ_SEEK_SET);
    if (st == 0) st = RavZTiffExif::Read(jpeg);
    // A JPEG that was supplied must be readable, or the whole read fails; problems with the log
    // are tolerated further down.
    if (st != 0) return st;
  } else {
    // Existing IFDs are kept; empty ones are added only where there are none.
    if (GetIFDCount() == 0) InsertIFD(RavZTiffExifIFD(), -1);
    if (GetExifIFDCount() == 0) InsertExifIFD(RavZTiffExifIFD(), -1);
  }
  if (GetIFDCount() == 0) InsertIFD(RavZTiffExifIFD(), -1);
  // Replaces any model name that came with the JPEG.
  SetModel(kModel, 0);
  if (RavZStorage* log = m_logSource.Get()) {
    // The result of Parse is not checked: without a start line m_log stays as it was, and the
    // summary is built from that.
    if (RavZStorage::SeekTo(log, 0, RAVZ_SEEK_SET) == 0) m_log.Parse(log);
    RavZString summary;
    m_log.FormatSummary(summary);
    if (GetExifIFDCount() == 0) InsertExifIFD(RavZTiffExifIFD(), -1);
    SetUserComment(1, summary);
  }
  return 0;
}

int16_t RavZTiffExifTELMORANRAW::GetRawDataOffset(int64_t* offset) const {
  // The raw data follows the two 4-byte dimensions.
  if (offset != nullptr) *offset = 8;
  return 0;
}

int16_t RavZTiffExifTELMORANRAW::GetWhiteLevels(uint16_t out[3]) const {
  // 4095 is 2^12 - 1, the largest 12-bit value, here the same for all three channels.
  out[0] = out[1] = out[2] = 4095;
  return 0;
}

int16_t RavZTiffExifTELMORANRAW::GetImageSize(int32_t* width, int32_t* height) const {
  if (width != nullptr) *width = m_width;
  if (height != nullptr) *height = m_height;
  return 0;
}

int16_t RavZTiffExifTELMORANRAW::GetImageRect(RavZRect* out) const {
  if (out != nullptr) out->Set(0, 0, m_width, m_height);
  return 0;
}

int16_t RavZTiffExifTELMORANRAW::GetWBRatios(double* first, double* second) const {
  // Written as a negation so that a NaN is refused as well as zero and the reset value -1. Testing
  // the first ratio is enough for a parsed log, because Doubles stores both or neither.
  if (!(m_log.m_doubles1[5] > 0)) return -1;
  if (first != nullptr) *first = m_log.m_doubles1[5];
  if (second != nullptr) *second = m_log.m_doubles1[6];
  return 0;
}
