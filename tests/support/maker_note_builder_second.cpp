/*
 * Builds camera notes and raw containers as byte vectors for tests. The functions returning a
 * MakerNote only fill in its header, byte order and offset base; the caller adds tags and the note
 * serializes itself later. The others append to a growing vector whose index doubles as the file
 * or block offset, so an offset not yet known is written as zero and patched once its target is
 * placed. Small builders feed larger ones: directory and plane bytes go into the RAF options, CAMF
 * entries into the X3F block. No state is kept between calls.
 */
#include "support/maker_note_builder_second.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "support/RavTestTiffBuilder.h"

namespace rav_test {

namespace {

// Appends the low bytes of v and drops higher ones without notice: 0x1234 in two bytes gives 12 34
// when big, 34 12 otherwise.
void SecondPut(std::vector<uint8_t>& out, uint64_t v, int bytes, bool big) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (big ? 8 * (bytes - 1 - i) : 8 * i)));
}

// Overwrites bytes in place and never grows the vector, so the whole field must have been reserved
// beforehand.
void SecondSet(std::vector<uint8_t>& out, size_t at, uint64_t v, int bytes, bool big) {
  for (int i = 0; i < bytes; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (big ? 8 * (bytes - 1 - i) : 8 * i));
}

// Pads with zeros up to a multiple of unit, which must not be zero; a size of 13 with unit 4
// becomes 16.
void SecondAlign(std::vector<uint8_t>& out, size_t unit) {
  while (out.size() % unit != 0) out.push_back(0);
}

uint32_t FloatBits(float f) {
  uint32_t u = 0;
  std::memcpy(&u, &f, 4);
  return u;
}

}  // namespace

MakerNote EpsonNote(RavZByteOrder order) {
  MakerNote n;
  n.header = {'E', 'P', 'S', 'O', 'N', 0, 1, 0};
  n.order = order;
  n.offsets = NoteOffsets::Tiff;
  return n;
}

MakerNote FujiNote() {
  MakerNote n;
  // The last four bytes hold 12, this header's own length, so the IFD must follow directly; change
  // both together.
  n.header = {'F', 'U', 'J', 'I', 'F', 'I', 'L', 'M', 12, 0, 0, 0};
  n.order = RavZByteOrder::Little;
  n.offsets = NoteOffsets::Note;
  return n;
}

MakerNote BareNote(RavZByteOrder order) {
  MakerNote n;
  n.order = order;
  n.offsets = NoteOffsets::Tiff;
  return n;
}

// --- Phase One ---------------------------------------------------------------------------------

PhaseOneEntry PhaseOneInt(uint32_t tag, int32_t value, bool big) {
  PhaseOneEntry e;
  e.tag = tag;
  SecondPut(e.bytes, static_cast<uint32_t>(value), 4, big);
  return e;
}

PhaseOneEntry PhaseOneFloats(uint32_t tag, const std::vector<float>& values, bool big) {
  PhaseOneEntry e;
  e.tag = tag;
  for (float f : values) SecondPut(e.bytes, FloatBits(f), 4, big);
  return e;
}

PhaseOneEntry PhaseOneText(uint32_t tag, const std::string& text) {
  PhaseOneEntry e;
  e.tag = tag;
  e.sizeCode = 1;
  e.bytes.assign(text.begin(), text.end());
  // The terminator counts as part of the value, so "ABC" fits in the entry's four bytes while
  // "ABCD" is stored outside it.
  e.bytes.push_back(0);
  return e;
}

// One 8-byte value shows the layout: mark and directory offset take 12 bytes, the value lies at
// 12, the directory starts at 20 and the block ends at 44.
std::vector<uint8_t> PhaseOneBlock(const std::vector<PhaseOneEntry>& entries, bool big) {
  std::vector<uint8_t> b;
  if (big) b = {'M', 'M', 'M', 'M', 'R', 'a', 'w', 'T'};
  else b = {'I', 'I', 'I', 'I', 'T', 'w', 'a', 'R'};
  SecondPut(b, 0, 4, big);  // the directory's offset, set below
  std::vector<uint32_t> at(entries.size(), 0);
  for (size_t i = 0; i < entries.size(); ++i) {
    // Values this short go into the entry itself, so their position stays 0 and is never written.
    if (entries[i].bytes.size() <= 4) continue;
    SecondAlign(b, 4);
    at[i] = static_cast<uint32_t>(b.size());
    b.insert(b.end(), entries[i].bytes.begin(), entries[i].bytes.end());
  }
  SecondAlign(b, 4);
  SecondSet(b, 8, b.size(), 4, big);
  SecondPut(b, entries.size(), 4, big);
  SecondPut(b, 0, 4, big);
  for (size_t i = 0; i < entries.size(); ++i) {
    const PhaseOneEntry& e = entries[i];
    SecondPut(b, e.tag, 4, big);
    SecondPut(b, e.sizeCode, 4, big);
    SecondPut(b, e.bytes.size(), 4, big);
    if (e.bytes.size() > 4) {
      SecondPut(b, at[i], 4, big);
    } else {
      std::vector<uint8_t> v = e.bytes;
      // A short value is padded at its end in either byte order; the entry's byte count still
      // tells its real size.
      v.resize(4, 0);
      b.insert(b.end(), v.begin(), v.end());
    }
  }
  return b;
}

MakerNote PhaseOneNote(const std::vector<uint8_t>& block) {
  MakerNote n;
  n.header = block;
  // The IFD stays empty and the order at its default even for a big-endian block, which carries
  // its own order mark.
  n.offsets = NoteOffsets::Note;
  return n;
}

// --- Leaf ------------------------------------------------------------------------------------

std::vector<uint8_t> LeafRecords(const std::vector<LeafRecord>& records, bool big) {
  std::vector<uint8_t> out;
  for (const LeafRecord& r : records) {
    std::vector<uint8_t> value;
    // Children take precedence over text. A child with 3 bytes of text takes 55 bytes, so its
    // parent's value length is 55 and the parent takes 107.
    if (!r.children.empty()) value = LeafRecords(r.children, big);
    else value.assign(r.text.begin(), r.text.end());
    out.insert(out.end(), {'P', 'K', 'T', 'S', 0, 0, 0, 1});
    std::vector<uint8_t> name(40, 0);
    // At most 39 characters are copied, which keeps a zero at the end of the 40-byte field.
    std::memcpy(name.data(), r.name.data(), std::min<size_t>(r.name.size(), 39));
    out.insert(out.end(), name.begin(), name.end());
    SecondPut(out, value.size(), 4, big);
    out.insert(out.end(), value.begin(), value.end());
  }
  return out;
}

// --- RAF -------------------------------------------------------------------------------------

std::vector<uint8_t> Be16s(const std::vector<uint16_t>& v) {
  std::vector<uint8_t> out;
  for (uint16_t x : v) SecondPut(out, x, 2, true);
  return out;
}

std::vector<uint8_t> RafDirectory(const std::vector<RafRecord>& records) {
  std::vector<uint8_t> d;
  SecondPut(d, records.size(), 4, true);
  for (const RafRecord& r : records) {
    SecondPut(d, r.tag, 2, true);
    // The length field has two bytes, so a record must stay below 65536 bytes.
    SecondPut(d, r.bytes.size(), 2, true);
    d.insert(d.end(), r.bytes.begin(), r.bytes.end());
  }
  return d;
}

std::vector<uint8_t> RafFile(const RafOptions& o, RafLayout* layout) {
  std::vector<uint8_t> f(160, 0);
  std::memcpy(f.data(), "FUJIFILMCCD-RAW ", 16);
  std::memcpy(f.data() + 16, o.version.data(), std::min<size_t>(4, o.version.size()));
  std::memcpy(f.data() + 20, o.cameraId.data(), std::min<size_t>(8, o.cameraId.size()));
  RafLayout at;
  // Empty parts get offset 0, which cannot clash with a real one because the header fills the
  // first 160 bytes. A 10-byte JPEG lands at 160 and the directory after it at 176.
  auto place = [&](const std::vector<uint8_t>& bytes) -> uint32_t {
    if (bytes.empty()) return 0;
    SecondAlign(f, 16);
    const uint32_t p = static_cast<uint32_t>(f.size());
    f.insert(f.end(), bytes.begin(), bytes.end());
    return p;
  };
  at.jpeg = place(o.jpeg);
  at.directory = place(o.directory);
  at.secondDirectory = place(o.secondDirectory);
  at.plane = place(o.plane);
  at.secondPlane = place(o.secondPlane);
  SecondSet(f, 84, at.jpeg, 4, true);
  SecondSet(f, 88, o.jpeg.size(), 4, true);
  SecondSet(f, 92, at.directory, 4, true);
  SecondSet(f, 96, o.directory.size(), 4, true);
  SecondSet(f, 100, at.plane, 4, true);
  // A non-negative planeLength replaces the real size in the header only, letting a test declare a
  // length that differs from the stored data.
  SecondSet(f, 104, o.planeLength < 0 ? o.plane.size() : static_cast<uint64_t>(o.planeLength), 4, true);
  SecondSet(f, 108, o.cfaFormat, 4, true);
  SecondSet(f, 120, at.secondDirectory, 4, true);
  SecondSet(f, 124, o.secondDirectory.size(), 4, true);
  SecondSet(f, 128, at.secondPlane, 4, true);
  SecondSet(f, 132, o.secondPlane.size(), 4, true);
  if (layout) *layout = at;
  return f;
}

std::vector<uint8_t> FujiRawPlane(const MakerNoteIfd& tags, const std::vector<uint8_t>& data, bool big) {
  const RavZByteOrder order = big ? RavZByteOrder::Big : RavZByteOrder::Little;
  // The TIFF is built twice: first to learn where the data will start.
  auto build = [&](uint32_t dataAt) {
    RavTestTiffBuilder t(order);
    const auto ifd0 = t.addIfd();
    const auto sub = t.addSubIfd(ifd0, 0xF000);
    for (const auto& e : tags.entries()) {
      std::vector<uint8_t> payload;
      // A rational is kept as two values, so its 8-byte type is written as two 4-byte halves: 1/2
      // gives the values 1 and 2.
      for (uint64_t v : e.values) SecondPut(payload, v, static_cast<int>(RavTestTiffTypeSize(e.type) == 8 ? 4 : RavTestTiffTypeSize(e.type)), big);
      t.setRaw(sub, e.tag, e.type, e.count, payload);
    }
    t.setLongs(sub, 0xF007, {dataAt});
    t.setLongs(sub, 0xF008, {static_cast<uint32_t>(data.size())});
    return t.build();
  };
  std::vector<uint8_t> first = build(0);
  SecondAlign(first, 16);
  std::vector<uint8_t> plane = build(static_cast<uint32_t>(first.size()));
  // Relies on both builds having the same length, as only the offset's value differs. A 150-byte
  // TIFF is padded to 160, the offset already stored in it.
  plane.resize(first.size(), 0);
  plane.insert(plane.end(), data.begin(), data.end());
  return plane;
}

// --- X3F -------------------------------------------------------------------------------------

std::vector<uint8_t> CamfEntry(const std::string& name, uint32_t kind, const std::vector<uint32_t>& dims,
                               const std::vector<double>& values) {
  std::vector<uint8_t> e = {'C', 'M', 'b', 'M'};
  SecondPut(e, 2, 4, false);
  SecondPut(e, 0, 4, false);  // size, set below
  // The name starts at 20, right after the five 4-byte fields.
  SecondPut(e, 20, 4, false);
  SecondPut(e, 0, 4, false);  // value offset, set below
  e.insert(e.end(), name.begin(), name.end());
  e.push_back(0);
  SecondAlign(e, 4);
  const size_t value = e.size();
  // Offsets count from the entry's start. For the name "Gain", one dimension and three floats, the
  // value part is at 28, the data at 44 and the size is 56.
  SecondSet(e, 16, value, 4, false);
  SecondPut(e, kind, 4, false);
  SecondPut(e, dims.size(), 4, false);
  const size_t dataField = e.size();
  SecondPut(e, 0, 4, false);
  for (uint32_t d : dims) SecondPut(e, d, 4, false);
  SecondSet(e, dataField, e.size(), 4, false);
  for (double v : values) {
    switch (kind) {
      // Going through the signed type keeps negative values: -2 becomes FFFE, whereas converting a
      // negative double straight to unsigned is undefined.
      case 0: SecondPut(e, static_cast<uint16_t>(static_cast<int16_t>(v)), 2, false); break;
      case 1: SecondPut(e, static_cast<uint16_t>(v), 2, false); break;
      case 3: SecondPut(e, FloatBits(static_cast<float>(v)), 4, false); break;
      case 5: SecondPut(e, static_cast<uint32_t>(v), 4, false); break;
      default: SecondPut(e, static_cast<uint32_t>(static_cast<int32_t>(v)), 4, false); break;
    }
  }
  SecondAlign(e, 4);
  // The size is set after padding, so it includes the filler: three 16-bit values count as 8
  // bytes.
  SecondSet(e, 8, e.size(), 4, false);
  return e;
}

std::vector<uint8_t> X3FFile(const X3FOptions& o, X3FLayout* layout) {
  std::vector<uint8_t> f = {'F', 'O', 'V', 'b'};
  SecondPut(f, 0x00020002, 4, false);
  f.resize(28, 0);
  SecondPut(f, o.columns, 4, false);
  SecondPut(f, o.rows, 4, false);
  SecondPut(f, o.rotation, 4, false);
  std::vector<uint8_t> wb(32, 0);
  std::memcpy(wb.data(), o.wb.data(), std::min<size_t>(31, o.wb.size()));
  f.insert(f.end(), wb.begin(), wb.end());
  // The fixed header ends at 232, so the first 16-byte aligned section starts at 240.
  f.resize(232, 0);
  struct Dir {
    uint32_t offset, length;
    const char* kind;
  };
  std::vector<Dir> dir;
  X3FLayout where;
  for (const X3FImage& im : o.images) {
    SecondAlign(f, 16);
    const uint32_t start = static_cast<uint32_t>(f.size());
    f.insert(f.end(), {'S', 'E', 'C', 'i'});
    SecondPut(f, 0x00020000, 4, false);
    SecondPut(f, im.type, 4, false);
    SecondPut(f, im.format, 4, false);
    SecondPut(f, im.columns, 4, false);
    SecondPut(f, im.rows, 4, false);
    SecondPut(f, im.rowSize, 4, false);
    if (im.planeHeader) {
      for (uint16_t v : im.planeStarts) SecondPut(f, v, 2, false);
      for (uint16_t v : im.planeCodes) SecondPut(f, v, 2, false);
      // Fills the 34 bytes of starts and codes up to 36, giving a plane header of 48 bytes with
      // the sizes. Data of a first image thus begins at 316 instead of 268.
      SecondPut(f, 0, 2, false);
      for (uint32_t v : im.planeSizes) SecondPut(f, v, 4, false);
    }
    where.imageData.push_back(f.size());
    f.insert(f.end(), im.data.begin(), im.data.end());
    // The length covers the section's header as well as its data. The kind must have exactly four
    // characters, since the directory copies four.
    dir.push_back({start, static_cast<uint32_t>(f.size() - start), im.type == 2 ? "IMA2" : "IMAG"});
  }
  if (!o.properties.empty()) {
    SecondAlign(f, 16);
    const uint32_t start = static_cast<uint32_t>(f.size());
    std::vector<uint16_t> chars;
    std::vector<std::pair<uint32_t, uint32_t>> at;
    for (const auto& [name, value] : o.properties) {
      // Positions count 16-bit characters from the start of the text, not bytes. For "ISO" = "100"
      // the name is at 0, the value at 4 and the next name at 8.
      const uint32_t n = static_cast<uint32_t>(chars.size());
      // The unsigned cast stops sign extension where char is signed: byte E9 becomes 00E9 rather
      // than FFE9.
      for (char c : name) chars.push_back(static_cast<uint8_t>(c));
      chars.push_back(0);
      const uint32_t v = static_cast<uint32_t>(chars.size());
      for (char c : value) chars.push_back(static_cast<uint8_t>(c));
      chars.push_back(0);
      at.push_back({n, v});
    }
    f.insert(f.end(), {'S', 'E', 'C', 'p'});
    SecondPut(f, 0x00020000, 4, false);
    SecondPut(f, at.size(), 4, false);
    SecondPut(f, 0, 4, false);
    SecondPut(f, 0, 4, false);
    SecondPut(f, chars.size(), 4, false);
    for (const auto& [n, v] : at) {
      SecondPut(f, n, 4, false);
      SecondPut(f, v, 4, false);
    }
    for (uint16_t c : chars) SecondPut(f, c, 2, false);
    dir.push_back({start, static_cast<uint32_t>(f.size() - start), "PROP"});
  }
  if (o.hasCamf) {
    SecondAlign(f, 16);
    const uint32_t start = static_cast<uint32_t>(f.size());
    f.insert(f.end(), {'S', 'E', 'C', 'c'});
    SecondPut(f, 0x00020000, 4, false);
    SecondPut(f, o.camf.type, 4, false);
    for (uint32_t v : o.camf.values) SecondPut(f, v, 4, false);
    // Only this type has a code table between the four values and the block. Three codes move the
    // block from 28 to 44 bytes after the section's start.
    if (o.camf.type == 4) {
      SecondPut(f, o.camf.codes.size(), 4, false);
      for (uint32_t c : o.camf.codes) SecondPut(f, c, 4, false);
    }
    where.camf = f.size();
    f.insert(f.end(), o.camf.block.begin(), o.camf.block.end());
    dir.push_back({start, static_cast<uint32_t>(f.size() - start), "CAMF"});
  }
  SecondAlign(f, 4);
  const uint32_t directory = static_cast<uint32_t>(f.size());
  f.insert(f.end(), {'S', 'E', 'C', 'd'});
  SecondPut(f, 0x00020000, 4, false);
  SecondPut(f, dir.size(), 4, false);
  for (const Dir& d : dir) {
    SecondPut(f, d.offset, 4, false);
    SecondPut(f, d.length, 4, false);
    f.insert(f.end(), d.kind, d.kind + 4);
  }
  // The directory's offset must be the file's last four bytes, as nothing in the header points to
  // the directory; append nothing after it.
  SecondPut(f, directory, 4, false);
  if (layout) *layout = where;
  return f;
}

}  // namespace rav_test
