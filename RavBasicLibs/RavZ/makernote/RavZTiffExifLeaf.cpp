// The Leaf parser: the back's records of IFD 0's tag 0x8606.
#include "RavZ/makernote/RavZTiffExifLeaf.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "RavZ/foundation/RavZByteReader.h"
#include "RavZ/tiffexif/RavZTiffExifTag.h"

namespace {

// Turns the records nested in a tag of IFD 0 into a map from record name to value text and file
// position, and answers the note getters from it. Read fills the map through WalkRecords, so those
// getters report missing values until it has run. Numbers parses the stored text afresh on each
// call. Image size and data offset bypass the map and come from the ordinary TIFF tags.
constexpr uint16_t kLeafDataTag = 0x8606;
constexpr size_t kLeafHeader = 52;
// Texts longer than this are not numbers the parser reads.
constexpr size_t kLeafMaxText = 4096;
constexpr int kLeafMaxDepth = 8;

constexpr const char* kLeafBacks[18] = {
    nullptr,         "Leaf DCB2",     "Leaf Volare",    "Leaf Cantare",  "Leaf CMost",    "Leaf Valeo 6",
    "Leaf Valeo 11", "Leaf Valeo 22", "Leaf Valeo 11p", "Leaf Valeo 17", nullptr,         "Leaf Aptus 17",
    "Leaf Aptus 22", "Leaf Aptus 75", "Leaf Aptus 65",  "Leaf Aptus 54S", "Leaf Aptus 65S", "Leaf Aptus 75S",
};

// The size test comes first so that both the four compared bytes and the header fields read later
// lie inside the buffer.
bool LeafHeaderAt(const uint8_t* b, size_t size) {
  return size >= kLeafHeader && std::memcmp(b, "PKTS", 4) == 0;
}

}  // namespace

RavZTiffExif* RavZTiffExifLeaf::Dup() const { return new (std::nothrow) RavZTiffExifLeaf(*this); }

int16_t RavZTiffExifLeaf::Read(RavZStorage* storage) {
  // Clearing before the base read keeps records of an earlier file from surviving a failed read or
  // a file without the tag.
  m_records.clear();
  const int16_t st = RavZTiffExifMakerParser::Read(storage);
  if (st != 0) return st;
  RavZTiffExifTag data;
  // A missing tag is not an error: the structure was read, and the getters report the absent
  // records.
  if (GetTag(&data, 0, kLeafDataTag, nullptr) != 0 || !data.HasValueBytes()) return 0;
  const RavZByteView v = data.GetValueBytes();
  // Going through uint32_t keeps a base with its top bit set positive in 64 bits.
  WalkRecords(v.data(), v.size(), int64_t{static_cast<uint32_t>(GetTiffBaseOffset())} + data.GetValuePosition(), 0);
  return 0;
}

// The loop steps through sibling records and recursion enters nested ones; a container is not
// stored itself. A record at 0 with length 10 has its value at bytes 52 to 61, and the next header
// is expected at 62.
void RavZTiffExifLeaf::WalkRecords(const uint8_t* bytes, size_t size, int64_t position, int depth) {
  const RavZByteOrder order = IsBigEndian() ? RavZByteOrder::Big : RavZByteOrder::Little;
  size_t at = 0;
  while (at <= size && LeafHeaderAt(bytes + at, size - at)) {
    RavZByteReader r(bytes + at, kLeafHeader, order);
    r.skip(48);
    const uint64_t length = r.u32();
    const size_t start = at + kLeafHeader;
    // The header test proved that 52 bytes remain, so size - start cannot wrap below zero.
    if (length > size - start) return;  // a record must lie in its parent
    const char* nameBytes = reinterpret_cast<const char*>(bytes + at + 8);
    // A name that fills all 40 bytes has no terminating zero, hence the bounded length.
    const std::string name(nameBytes, strnlen(nameBytes, 40));
    const uint8_t* value = bytes + start;
    // At the depth limit a value that starts with a header is stored as a plain record, which
    // bounds the recursion on crafted or damaged nesting.
    if (depth < kLeafMaxDepth && LeafHeaderAt(value, static_cast<size_t>(length))) {
      WalkRecords(value, static_cast<size_t>(length), position + static_cast<int64_t>(start), depth + 1);
    } else if (!name.empty()) {
      Record record;
      record.position = position + static_cast<int64_t>(start);
      // A longer value keeps its position but has empty text, so GetPreviewOffset still finds it
      // while Numbers fails on it.
      if (length <= kLeafMaxText) {
        record.text.assign(reinterpret_cast<const char*>(value), static_cast<size_t>(length));
        while (!record.text.empty() && record.text.back() == '\0') record.text.pop_back();
      }
      // Names share one map across all nesting levels, and a later record replaces an earlier one
      // of the same name.
      m_records[name] = std::move(record);
    }
    at = start + static_cast<size_t>(length);
  }
}

bool RavZTiffExifLeaf::GetRecordText(const std::string& name, std::string& out) const {
  const auto it = m_records.find(name);
  if (it == m_records.end()) return false;
  out = it->second.text;
  return true;
}

// strtod skips leading white space, line breaks included, so "10 20\n30 40" gives four numbers.
// Text after the first count numbers is ignored; with too few, the result is false and out holds
// those parsed so far.
bool RavZTiffExifLeaf::Numbers(const std::string& name, std::vector<double>& out, size_t count) const {
  std::string text;
  if (!GetRecordText(name, text)) return false;
  out.clear();
  const char* p = text.c_str();
  while (out.size() < count) {
    char* end = nullptr;
    const double d = std::strtod(p, &end);
    if (end == p || !std::isfinite(d)) break;
    out.push_back(d);
    p = end;
  }
  return out.size() == count;
}

int32_t RavZTiffExifLeaf::GetModelIndex() const {
  std::vector<double> v;
  // The range is checked before the cast because converting a double outside int32_t is undefined.
  if (!Numbers("CamProf_back_type", v, 1) || v[0] < INT32_MIN || v[0] > INT32_MAX) return -1;
  return static_cast<int32_t>(v[0]);
}

int16_t RavZTiffExifLeaf::GetSize(int32_t& width, int32_t& height) const {
  const int32_t w = GetImageWidth(0);
  const int32_t h = GetImageLength(0);
  if (w <= 0 || h <= 0) return -1;
  width = w;
  height = h;
  return 0;
}

int16_t RavZTiffExifLeaf::GetActiveArea(RavZRect& out) const {
  std::vector<double> v;
  if (!Numbers("CaptProf_CCD_valid_rect", v, 4)) return -1;
  for (double d : v)
    if (d < INT32_MIN || d > INT32_MAX) return -1;
  out = RavZRect(static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
                 static_cast<int32_t>(v[3]));
  return 0;
}

int64_t RavZTiffExifLeaf::GetDataOffset() const { return FirstStripOffset(0); }

int16_t RavZTiffExifLeaf::GetWBGains(double& red, double& blue) const {
  std::vector<double> v;
  // The third neutral must be present but is not used. Levels 400 200 400 250 give red 400 / 200 =
  // 2.0 and blue 400 / 250 = 1.6; the positive tests also rule out division by zero.
  if (!Numbers("NeutObj_neutrals", v, 4) || !(v[0] > 0) || !(v[1] > 0) || !(v[3] > 0)) return -1;
  red = v[0] / v[1];
  blue = v[0] / v[3];
  return 0;
}

int64_t RavZTiffExifLeaf::GetPreviewOffset() const {
  const auto it = m_records.find("JPEG_preview_data");
  return it == m_records.end() ? -1 : it->second.position;
}

int16_t RavZTiffExifLeaf::GetAngles(int32_t& a, int32_t& b) const {
  std::vector<double> first, second;
  if (!Numbers("CaptProf_raw_data_rotation", first, 1) || !Numbers("ImgProf_rotation_angle", second, 1)) return -1;
  if (std::fabs(first[0]) > 1e6 || std::fabs(second[0]) > 1e6) return -1;
  a = static_cast<int32_t>(first[0]);
  b = static_cast<int32_t>(second[0]);
  return 0;
}

const char* RavZTiffExifLeaf::BackName(int32_t index) { return index >= 0 && index < 18 ? kLeafBacks[index] : nullptr; }
