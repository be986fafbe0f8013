// Builds ICC profiles and single ICC tags in memory for tests and fuzz seeds,
// including hostile forms: cut tags, counts that over-claim their bytes and
// table entries that point anywhere.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace RavTestIcc {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t Sig(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}
void PutU32(Bytes& b, size_t at, uint32_t v);
void PutU16(Bytes& b, size_t at, uint32_t v);
void AppendU32(Bytes& b, uint32_t v);
uint32_t U32At(const Bytes& b, size_t at);
void AppendU16(Bytes& b, uint32_t v);

// Tags (type signature, 4 reserved bytes, content).
Bytes Xyz(int32_t x, int32_t y, int32_t z, uint32_t type = Sig("XYZ "));
// A "curv" of the entries; declaredCount replaces the stored count.
Bytes Curve(const std::vector<uint16_t>& entries, int64_t declaredCount = -1);
Bytes Text(const std::string& text, bool terminate = true);
// A "desc" record: ASCII text (count = length + 1 unless asciiCount is
// given, no terminator when the count is the length), Unicode count u with
// u zero characters (or unicodeCount declared without them), ScriptCode text.
struct DescForm {
  std::string ascii;
  int64_t asciiCount = -1;
  uint32_t unicodeCount = 0;
  int64_t declaredUnicodeCount = -1;
  std::string script;
  bool cutAtEnd = false;  // drop the 67 ScriptCode bytes
};
Bytes Desc(const DescForm& form);
Bytes Desc(const std::string& ascii);
struct MlucRecord {
  std::string language;  // two letters
  std::string country;   // two letters
  std::u16string text;
};
// Records and their UTF-16 big-endian strings; declaredCount replaces n.
Bytes Mluc(const std::vector<MlucRecord>& records, int64_t declaredCount = -1);
// An "mft2" with entry values 0, 1, 2, ... in table order.
Bytes Lut16(uint8_t inputs, uint8_t outputs, uint8_t grid, uint16_t inputEntries, uint16_t outputEntries);
// An "mft1" with byte values 0, 1, 2, ... (modulo 256) in table order.
Bytes Lut8(uint8_t inputs, uint8_t outputs, uint8_t grid);

// A profile: header fields, then tags laid out in order on 4-byte
// boundaries.  Raw entries point anywhere.
class Builder {
 public:
  Builder();
  Builder& Header(uint32_t deviceClass, uint32_t colorSpace, uint32_t pcs, uint32_t version = 0x02100000);
  Builder& Tag(uint32_t signature, const Bytes& bytes);
  // A table entry with the given offset and size and no data of its own.
  Builder& RawEntry(uint32_t signature, uint32_t offset, uint32_t size);
  // A table entry sharing the data of tag number `index` (0-based).
  Builder& Shared(uint32_t signature, size_t index);
  // Replaces the size field after building (-1: the real size).
  Builder& DeclaredSize(int64_t size);
  Builder& Acsp(bool present);
  Bytes Build() const;

 private:
  struct Entry {
    uint32_t signature;
    Bytes bytes;
    bool raw;
    uint32_t offset;
    uint32_t size;
    int64_t shares;
  };
  uint8_t m_header[128];
  std::vector<Entry> m_entries;
  int64_t m_declaredSize = -1;
};

// A display matrix-and-curve RGB profile: white point, colorants and one
// curve per channel (entries, or a gamma when one value is given).
Bytes MatrixShaper(const int32_t white[3], const int32_t red[3], const int32_t green[3], const int32_t blue[3],
                   const std::vector<uint16_t>& curve, const std::string& description = "test profile",
                   bool withLumi = false);

}  // namespace RavTestIcc
