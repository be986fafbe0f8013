/*
 * Assembles ICC data as big-endian bytes in growing vectors. The tag functions each answer the
 * bytes of one tag, starting with the 8 bytes of TypeHeader; Builder collects such tags as
 * entries, and Build lays out header, tag table and data. Declared counts and sizes are kept apart
 * from the real ones, so malformed profiles come out of the same code as valid ones. MatrixShaper
 * shows the whole path for a display profile.
 */
#include "support/RavTestIccBuilder.h"

#include <cstring>

namespace RavTestIcc {

// Overwrites in place or grows the vector with zeros as needed, so writing at b.size() appends.
void PutU32(Bytes& b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  b[at] = uint8_t(v >> 24);
  b[at + 1] = uint8_t(v >> 16);
  b[at + 2] = uint8_t(v >> 8);
  b[at + 3] = uint8_t(v);
}

// Only the low 16 bits of v are stored.
void PutU16(Bytes& b, size_t at, uint32_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = uint8_t(v >> 8);
  b[at + 1] = uint8_t(v);
}

// Does not grow the vector: at + 4 must not pass its end.
uint32_t U32At(const Bytes& b, size_t at) {
  return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}

void AppendU32(Bytes& b, uint32_t v) { PutU32(b, b.size(), v); }
void AppendU16(Bytes& b, uint32_t v) { PutU16(b, b.size(), v); }

static Bytes TypeHeader(uint32_t type) {
  Bytes b;
  AppendU32(b, type);
  AppendU32(b, 0);
  return b;
}

// The values are 16.16 fixed point, 65536 being 1.0. Negative ones keep their two's complement
// bits: -65536 is stored as FF FF 00 00.
Bytes Xyz(int32_t x, int32_t y, int32_t z, uint32_t type) {
  Bytes b = TypeHeader(type);
  AppendU32(b, uint32_t(x));
  AppendU32(b, uint32_t(y));
  AppendU32(b, uint32_t(z));
  return b;
}

// The declared count changes only the number stored: two entries declared as 1000 still take 4
// bytes.
Bytes Curve(const std::vector<uint16_t>& entries, int64_t declaredCount) {
  Bytes b = TypeHeader(Sig("curv"));
  AppendU32(b, declaredCount >= 0 ? uint32_t(declaredCount) : uint32_t(entries.size()));
  for (uint16_t e : entries) AppendU16(b, e);
  return b;
}

Bytes Text(const std::string& text, bool terminate) {
  Bytes b = TypeHeader(Sig("text"));
  b.insert(b.end(), text.begin(), text.end());
  if (terminate) b.push_back(0);
  return b;
}

Bytes Desc(const DescForm& f) {
  Bytes b = TypeHeader(Sig("desc"));
  // The default count includes the terminator. A given asciiCount sets both the count and the
  // bytes written: "abc" with 3 has no terminator, with 2 it is cut to "ab", with 6 it gets three
  // zeros.
  const uint32_t a = f.asciiCount >= 0 ? uint32_t(f.asciiCount) : uint32_t(f.ascii.size() + 1);
  AppendU32(b, a);
  Bytes text(f.ascii.begin(), f.ascii.end());
  text.resize(f.asciiCount >= 0 ? size_t(f.asciiCount) : f.ascii.size() + 1, 0);
  b.insert(b.end(), text.begin(), text.end());
  AppendU32(b, 0);  // Unicode language
  // The bytes that follow go by unicodeCount, so a declared count can claim characters that are
  // not there.
  AppendU32(b, f.declaredUnicodeCount >= 0 ? uint32_t(f.declaredUnicodeCount) : f.unicodeCount);
  b.resize(b.size() + 2 * size_t(f.unicodeCount), 0);
  // The ScriptCode code and count are dropped with the text field, which leaves the tag 70 bytes
  // short of the full form.
  if (f.cutAtEnd) return b;
  AppendU16(b, 0);  // ScriptCode code
  const size_t sc = f.script.empty() ? 0 : f.script.size() + 1;
  // The count includes the terminator and stops at the field's 67 bytes. At most 66 characters are
  // copied, so the field still ends in a zero.
  b.push_back(uint8_t(sc > 67 ? 67 : sc));
  Bytes script(67, 0);
  std::memcpy(script.data(), f.script.data(), f.script.size() < 66 ? f.script.size() : 66);
  b.insert(b.end(), script.begin(), script.end());
  return b;
}

Bytes Desc(const std::string& ascii) {
  DescForm f;
  f.ascii = ascii;
  return Desc(f);
}

Bytes Mluc(const std::vector<MlucRecord>& records, int64_t declaredCount) {
  Bytes b = TypeHeader(Sig("mluc"));
  AppendU32(b, declaredCount >= 0 ? uint32_t(declaredCount) : uint32_t(records.size()));
  AppendU32(b, 12);
  // Offsets count from the start of the tag, past 16 fixed bytes and 12 per record. With two
  // records the first string is at 40; if it has two characters, the second is at 44.
  size_t offset = 16 + 12 * records.size();
  for (const MlucRecord& r : records) {
    AppendU16(b, (uint32_t(uint8_t(r.language[0])) << 8) | uint8_t(r.language[1]));
    AppendU16(b, (uint32_t(uint8_t(r.country[0])) << 8) | uint8_t(r.country[1]));
    AppendU32(b, uint32_t(2 * r.text.size()));
    AppendU32(b, uint32_t(offset));
    offset += 2 * r.text.size();
  }
  for (const MlucRecord& r : records)
    for (char16_t c : r.text) AppendU16(b, c);
  return b;
}

static uint64_t Power(uint64_t base, unsigned n) {
  uint64_t r = 1;
  for (unsigned i = 0; i < n; ++i) r *= base;
  return r;
}

Bytes Lut16(uint8_t inputs, uint8_t outputs, uint8_t grid, uint16_t inputEntries, uint16_t outputEntries) {
  Bytes b = TypeHeader(Sig("mft2"));
  b.push_back(inputs);
  b.push_back(outputs);
  b.push_back(grid);
  b.push_back(0);
  // Indices 0, 4 and 8 are the diagonal of the 3 × 3 matrix, each 1.0 in 16.16 fixed point.
  for (int i = 0; i < 9; ++i) AppendU32(b, i % 4 == 0 ? 0x10000u : 0u);  // identity
  AppendU16(b, inputEntries);
  AppendU16(b, outputEntries);
  // Input tables, grid and output tables in that order. Three inputs, three outputs, grid 2 and
  // two entries per table give 6 + 24 + 6 = 36 values.
  const uint64_t n = uint64_t(inputEntries) * inputs + Power(grid, inputs) * outputs + uint64_t(outputEntries) * outputs;
  for (uint64_t k = 0; k < n; ++k) AppendU16(b, uint32_t(k & 0xFFFF));
  return b;
}

Bytes Lut8(uint8_t inputs, uint8_t outputs, uint8_t grid) {
  Bytes b = TypeHeader(Sig("mft1"));
  b.push_back(inputs);
  b.push_back(outputs);
  b.push_back(grid);
  b.push_back(0);
  for (int i = 0; i < 9; ++i) AppendU32(b, i % 4 == 0 ? 0x10000u : 0u);
  // This type has a fixed 256 entries per table, so no entry counts are stored ahead of the data.
  const uint64_t n = 256u * inputs + Power(grid, inputs) * outputs + 256u * outputs;
  for (uint64_t k = 0; k < n; ++k) b.push_back(uint8_t(k));
  return b;
}

Builder::Builder() {
  // Header and Acsp change only their own fields, so the rest of the header must be zeroed first.
  std::memset(m_header, 0, sizeof m_header);
  Header(Sig("mntr"), Sig("RGB "), Sig("XYZ "));
  Acsp(true);
}

Builder& Builder::Header(uint32_t deviceClass, uint32_t colorSpace, uint32_t pcs, uint32_t version) {
  // PutU32 works on a vector, so the header is copied out and back. The offsets stay below 128, so
  // the copy never grows.
  Bytes h(m_header, m_header + 128);
  PutU32(h, 8, version);
  PutU32(h, 12, deviceClass);
  PutU32(h, 16, colorSpace);
  PutU32(h, 20, pcs);
  PutU32(h, 68, 63190);  // D50 illuminant
  PutU32(h, 72, 65536);
  PutU32(h, 76, 54061);
  std::memcpy(m_header, h.data(), 128);
  return *this;
}

Builder& Builder::Acsp(bool present) {
  Bytes h(m_header, m_header + 128);
  PutU32(h, 36, present ? Sig("acsp") : 0);
  std::memcpy(m_header, h.data(), 128);
  return *this;
}

Builder& Builder::Tag(uint32_t signature, const Bytes& bytes) {
  m_entries.push_back({signature, bytes, false, 0, 0, -1});
  return *this;
}

Builder& Builder::RawEntry(uint32_t signature, uint32_t offset, uint32_t size) {
  m_entries.push_back({signature, {}, true, offset, size, -1});
  return *this;
}

// The index counts raw and shared entries too. It must name an earlier entry, because Build fills
// in places in order.
Builder& Builder::Shared(uint32_t signature, size_t index) {
  m_entries.push_back({signature, {}, false, 0, 0, int64_t(index)});
  return *this;
}

Builder& Builder::DeclaredSize(int64_t size) {
  m_declaredSize = size;
  return *this;
}

Bytes Builder::Build() const {
  Bytes out(m_header, m_header + 128);
  AppendU32(out, uint32_t(m_entries.size()));
  const size_t table = out.size();
  out.resize(table + 12 * m_entries.size(), 0);
  std::vector<std::pair<uint32_t, uint32_t>> placed(m_entries.size(), {0, 0});
  for (size_t i = 0; i < m_entries.size(); ++i) {
    const Entry& e = m_entries[i];
    if (e.raw) {
      placed[i] = {e.offset, e.size};
    } else if (e.shares >= 0) {
      placed[i] = placed[size_t(e.shares)];
    } else {
      while (out.size() % 4) out.push_back(0);
      // The padding before a tag is not part of any size: a 14-byte tag at 156 ends at 170, and
      // the next starts at 172.
      placed[i] = {uint32_t(out.size()), uint32_t(e.bytes.size())};
      out.insert(out.end(), e.bytes.begin(), e.bytes.end());
    }
    PutU32(out, table + 12 * i, e.signature);
    PutU32(out, table + 12 * i + 4, placed[i].first);
    PutU32(out, table + 12 * i + 8, placed[i].second);
  }
  // Written last, when the full length is known.
  PutU32(out, 0, m_declaredSize >= 0 ? uint32_t(m_declaredSize) : uint32_t(out.size()));
  return out;
}

Bytes MatrixShaper(const int32_t white[3], const int32_t red[3], const int32_t green[3], const int32_t blue[3],
                   const std::vector<uint16_t>& curve, const std::string& description, bool withLumi) {
  Builder b;
  b.Tag(Sig("desc"), Desc(description));
  b.Tag(Sig("wtpt"), Xyz(white[0], white[1], white[2]));
  b.Tag(Sig("rXYZ"), Xyz(red[0], red[1], red[2]));
  b.Tag(Sig("gXYZ"), Xyz(green[0], green[1], green[2]));
  b.Tag(Sig("bXYZ"), Xyz(blue[0], blue[1], blue[2]));
  b.Tag(Sig("rTRC"), Curve(curve));
  // Entry 5 is rTRC, counting from desc as 0. A tag inserted before it would shift this index; the
  // optional lumi comes last and does not.
  b.Shared(Sig("gTRC"), 5);
  b.Shared(Sig("bTRC"), 5);
  if (withLumi) b.Tag(Sig("lumi"), Xyz(4983126, 5242880, 5709799));
  return b.Build();
}

}  // namespace RavTestIcc
