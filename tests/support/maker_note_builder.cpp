/*
 * Builds camera maker notes and the small files that carry them. A MakerNoteIfd collects tagged
 * values, and MakerNote::serialize lays them out behind a maker's header, with offsets counted
 * from the origin that the note's form asks for. MakerFile wraps a note in a new TIFF or JPEG,
 * while WithMakerNote appends one to an existing TIFF and redirects the pointers to it. CiffHeap
 * and MrwFile write two other containers with the same byte helpers. Failed checks throw
 * std::runtime_error.
 */
#include "support/maker_note_builder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace rav_test {

namespace {

bool NoteBig(RavZByteOrder order) { return order == RavZByteOrder::Big; }

// Appends the low bytes of v in the given order: 0x1234 in two bytes is 12 34 when big, 34 12
// otherwise. Higher bits are dropped, so a negative number cast to unsigned comes out as two's
// complement of the chosen width.
void NotePut(std::vector<uint8_t>& out, uint64_t v, int bytes, bool big) {
  for (int i = 0; i < bytes; ++i) {
    const int shift = big ? 8 * (bytes - 1 - i) : 8 * i;
    out.push_back(static_cast<uint8_t>(v >> shift));
  }
}

// Overwrites bytes in place, for pointers known only after the data they point to has been placed.
// The buffer grows with zeros if the range ends past it.
void NoteSet(std::vector<uint8_t>& out, uint64_t at, uint64_t v, int bytes, bool big) {
  if (out.size() < at + bytes) out.resize(at + bytes, 0);
  for (int i = 0; i < bytes; ++i) {
    const int shift = big ? 8 * (bytes - 1 - i) : 8 * i;
    out[at + i] = static_cast<uint8_t>(v >> shift);
  }
}

uint64_t NoteRead(const std::vector<uint8_t>& in, uint64_t at, int bytes, bool big) {
  if (at + bytes > in.size()) throw std::runtime_error("maker note writer: read past the file");
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) {
    const int shift = big ? 8 * (bytes - 1 - i) : 8 * i;
    v |= static_cast<uint64_t>(in[at + i]) << shift;
  }
  return v;
}

// Bytes of one value of a type (0 for sub-IFD pointers, which are 4).
int NoteValueBytes(uint16_t type) {
  const uint32_t s = RavTestTiffTypeSize(type);
  // Rationals are held as separate numerator and denominator values, so one stored value is 4
  // bytes, half of the TIFF element.
  return type == 5 || type == 10 ? 4 : static_cast<int>(s);
}

// An IFD's size with its out-of-line values and nested IFDs.
uint64_t IfdSize(const MakerNoteIfd& ifd);

// A nested IFD under an UNDEFINED tag is the tag's value itself: the entry
// counts its bytes and points to it, with nothing stored out of line.
bool IsInlineIfd(const MakerNoteIfd::Entry& e) { return e.sub && e.type == 7; }

// Bytes of the entry's own data. It counts the stored values and not e.count, because a rational
// has two values per counted element: one rational gives 8 bytes.
uint64_t EntryPayload(const MakerNoteIfd::Entry& e) {
  if (IsInlineIfd(e)) return 0;
  return e.sub ? 4u * e.count : static_cast<uint64_t>(NoteValueBytes(e.type)) * e.values.size();
}

// Must agree byte for byte with what WriteIfd emits, which places nested IFDs by this size. The
// fixed part is the entry count, 12 bytes per entry and the next-IFD pointer; payloads above 4
// bytes are added, rounded up to even. An IFD with one entry of three shorts takes 2 + 12 + 4 + 6
// = 24 bytes.
uint64_t IfdSize(const MakerNoteIfd& ifd) {
  uint64_t size = 2 + 12 * ifd.entries().size() + 4;
  for (const auto& e : ifd.entries()) {
    const uint64_t p = EntryPayload(e);
    if (p > 4) size += (p + 1) & ~uint64_t{1};
    if (e.sub) size += IfdSize(*e.sub);
  }
  return size;
}

// Writes ifd at out.size(); offsets written are position - origin.
void WriteIfd(std::vector<uint8_t>& out, const MakerNoteIfd& ifd, bool big, int64_t origin) {
  std::vector<MakerNoteIfd::Entry> entries = ifd.entries();
  // TIFF wants entries in ascending tag order. Tags are unique, since put() drops an earlier entry
  // of the same tag, so the order is fully determined.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.tag < b.tag; });
  const uint64_t at = out.size();
  // The layout is entry table, out-of-line values, then nested IFDs. Where the last two start is
  // worked out first, because the table is written before them and has to hold their offsets.
  uint64_t values = at + 2 + 12 * entries.size() + 4;
  // Nested IFDs follow the out-of-line values.
  uint64_t subs = values;
  for (const auto& e : entries) {
    const uint64_t p = EntryPayload(e);
    if (p > 4) subs += (p + 1) & ~uint64_t{1};
  }
  NotePut(out, entries.size(), 2, big);
  std::vector<uint8_t> tailValues;
  // The raw pointers stay valid because the local copy of the entries shares ownership of the
  // nested IFDs until the function returns.
  std::vector<std::pair<uint64_t, const MakerNoteIfd*>> nested;
  for (const auto& e : entries) {
    NotePut(out, e.tag, 2, big);
    NotePut(out, e.type, 2, big);
    if (IsInlineIfd(e)) {
      NotePut(out, IfdSize(*e.sub), 4, big);
      NotePut(out, static_cast<uint64_t>(static_cast<int64_t>(subs) - origin), 4, big);
      nested.emplace_back(subs, e.sub.get());
      subs += IfdSize(*e.sub);
      continue;
    }
    NotePut(out, e.count, 4, big);
    std::vector<uint8_t> payload;
    if (e.sub) {
      // The pointer is a 4-byte payload, so it lands in the entry's value field below.
      NotePut(payload, static_cast<uint64_t>(static_cast<int64_t>(subs) - origin), 4, big);
      nested.emplace_back(subs, e.sub.get());
      subs += IfdSize(*e.sub);
    } else {
      const int b = NoteValueBytes(e.type);
      for (uint64_t v : e.values) NotePut(payload, v, b, big);
    }
    if (payload.size() <= 4) {
      // Short payloads sit at the start of the value field in both byte orders: one big-endian
      // short 5 is stored as 00 05 00 00.
      payload.resize(4, 0);
      out.insert(out.end(), payload.begin(), payload.end());
    } else {
      NotePut(out, static_cast<uint64_t>(static_cast<int64_t>(values + tailValues.size()) - origin), 4, big);
      tailValues.insert(tailValues.end(), payload.begin(), payload.end());
      // Keeps the next value on an even distance from the start of the values area, matching the
      // rounding in IfdSize.
      if (tailValues.size() % 2) tailValues.push_back(0);
    }
  }
  NotePut(out, 0, 4, big);
  out.insert(out.end(), tailValues.begin(), tailValues.end());
  for (const auto& [pos, sub] : nested) {
    // Holds as long as IfdSize and the writer agree; a mismatch would leave the offsets already
    // written pointing at the wrong bytes.
    if (out.size() != pos) throw std::runtime_error("maker note writer: nested IFD misplaced");
    WriteIfd(out, *sub, big, origin);
  }
}

std::vector<uint64_t> Widen(const std::vector<uint8_t>& v) { return {v.begin(), v.end()}; }

}  // namespace

// --- MakerNoteIfd -------------------------------------------------------------------------------

MakerNoteIfd::Entry& MakerNoteIfd::put(uint16_t tag, uint16_t type, uint32_t count, std::vector<uint64_t> values) {
  // Setting a tag again replaces its entry and moves it to the end of the list. The returned
  // reference is good until the entries change next.
  remove(tag);
  Entry e;
  e.tag = tag;
  e.type = type;
  e.count = count;
  e.values = std::move(values);
  m_entries.push_back(std::move(e));
  return m_entries.back();
}

void MakerNoteIfd::setBytes(uint16_t tag, const std::vector<uint8_t>& v, RavTestTiffType type) {
  put(tag, static_cast<uint16_t>(type), static_cast<uint32_t>(v.size()), Widen(v));
}

// The terminating zero is part of the value and of the count: a five-letter text has count 6.
void MakerNoteIfd::setAscii(uint16_t tag, const std::string& text) {
  std::vector<uint8_t> b(text.begin(), text.end());
  b.push_back(0);
  put(tag, 2, static_cast<uint32_t>(b.size()), Widen(b));
}

void MakerNoteIfd::setShorts(uint16_t tag, const std::vector<uint16_t>& v) {
  put(tag, 3, static_cast<uint32_t>(v.size()), {v.begin(), v.end()});
}

void MakerNoteIfd::setSShorts(uint16_t tag, const std::vector<int16_t>& v) {
  std::vector<uint64_t> w;
  // Goes through the unsigned type of the same width, so -1 is kept as 65535 and not sign-extended
  // to 64 bits.
  for (int16_t x : v) w.push_back(static_cast<uint16_t>(x));
  put(tag, 8, static_cast<uint32_t>(v.size()), w);
}

void MakerNoteIfd::setLongs(uint16_t tag, const std::vector<uint32_t>& v) {
  put(tag, 4, static_cast<uint32_t>(v.size()), {v.begin(), v.end()});
}

void MakerNoteIfd::setSLongs(uint16_t tag, const std::vector<int32_t>& v) {
  std::vector<uint64_t> w;
  for (int32_t x : v) w.push_back(static_cast<uint32_t>(x));
  put(tag, 9, static_cast<uint32_t>(v.size()), w);
}

// The count is the number of pairs while the value list is twice as long: {1, 200} gives count 1
// and the values 1 and 200.
void MakerNoteIfd::setRationals(uint16_t tag, const std::vector<std::pair<uint32_t, uint32_t>>& v) {
  std::vector<uint64_t> w;
  for (const auto& [n, d] : v) w.insert(w.end(), {n, d});
  put(tag, 5, static_cast<uint32_t>(v.size()), w);
}

void MakerNoteIfd::setSRationals(uint16_t tag, const std::vector<std::pair<int32_t, int32_t>>& v) {
  std::vector<uint64_t> w;
  for (const auto& [n, d] : v) w.insert(w.end(), {static_cast<uint32_t>(n), static_cast<uint32_t>(d)});
  put(tag, 10, static_cast<uint32_t>(v.size()), w);
}

void MakerNoteIfd::setFloats(uint16_t tag, const std::vector<float>& v) {
  std::vector<uint64_t> w;
  for (float f : v) {
    uint32_t bits = 0;
    // Copies the bit pattern, as a cast would convert the number: 1.0f is stored as 0x3F800000.
    std::memcpy(&bits, &f, 4);
    w.push_back(bits);
  }
  put(tag, 11, static_cast<uint32_t>(v.size()), w);
}

void MakerNoteIfd::remove(uint16_t tag) {
  m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.tag == tag; }),
                  m_entries.end());
}

// The returned IFD is owned by the entry through a shared pointer, so the reference survives later
// additions, but not the removal or resetting of this tag. With type UNDEFINED the count of 1 is
// not what gets written: WriteIfd puts the nested IFD's size there.
MakerNoteIfd& MakerNoteIfd::addSubIfd(uint16_t tag, RavTestTiffType type) {
  Entry& e = put(tag, static_cast<uint16_t>(type), 1, {});
  e.sub = std::make_shared<MakerNoteIfd>();
  return *e.sub;
}

bool MakerNoteIfd::has(uint16_t tag) const {
  return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.tag == tag; });
}

// --- MakerNote ----------------------------------------------------------------------------------

std::vector<uint8_t> MakerNote::serialize(uint64_t notePosition) const {
  const bool big = NoteBig(order);
  std::vector<uint8_t> out = header;
  int64_t origin = 0;  // note position of offset 0
  // Makes offsets count from the start of the surrounding file: with the note at 200, a value at
  // note position 30 gets offset 230.
  if (offsets == NoteOffsets::Tiff) origin = -static_cast<int64_t>(notePosition);
  if (offsets == NoteOffsets::Embedded) {
    // Offsets count from the small TIFF header that follows the maker's header. That header is 8
    // bytes long, hence the first IFD offset of 8.
    origin = static_cast<int64_t>(out.size());
    out.push_back(big ? 'M' : 'I');
    out.push_back(big ? 'M' : 'I');
    NotePut(out, 42, 2, big);
    NotePut(out, 8, 4, big);
  }
  WriteIfd(out, ifd, big, origin);
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// Position of the tail within the note. It doesn't depend on where the note is placed, since
// offsets change with the position but sizes don't. It must follow the layout of serialize().
uint64_t MakerNote::tailAt() const {
  return header.size() + (offsets == NoteOffsets::Embedded ? 8 : 0) + IfdSize(ifd);
}

MakerNote MakerNote::Canon(RavZByteOrder order) {
  MakerNote n;
  n.order = order;
  return n;
}

// The maker's header is 10 bytes, so the embedded TIFF header stands at note position 10 and the
// IFD at 18.
MakerNote MakerNote::Nikon(RavZByteOrder order) {
  MakerNote n;
  n.order = order;
  n.header = {'N', 'i', 'k', 'o', 'n', 0, 2, 0x10, 0, 0};
  n.offsets = NoteOffsets::Embedded;
  return n;
}

MakerNote MakerNote::OlympusOld(RavZByteOrder order) {
  MakerNote n;
  n.order = order;
  n.header = {'O', 'L', 'Y', 'M', 'P', 0, 1, 0};
  return n;
}

namespace {
// The newer Olympus form under a name: the name, the note's order mark, the
// version (its low byte first in a little-endian note), note offsets.
MakerNote NewerOlympusForm(RavZByteOrder order, std::vector<uint8_t> name, uint8_t version) {
  MakerNote n;
  n.order = order;
  n.header = std::move(name);
  const bool big = NoteBig(order);
  n.header.insert(n.header.end(), {static_cast<uint8_t>(big ? 'M' : 'I'), static_cast<uint8_t>(big ? 'M' : 'I'),
                                   big ? uint8_t{0} : version, big ? version : uint8_t{0}});
  n.offsets = NoteOffsets::Note;
  return n;
}
}  // namespace

MakerNote MakerNote::OlympusNew(RavZByteOrder order) {
  return NewerOlympusForm(order, {'O', 'L', 'Y', 'M', 'P', 'U', 'S', 0}, 3);
}

MakerNote MakerNote::OmSystem(RavZByteOrder order) {
  return NewerOlympusForm(order, {'O', 'M', ' ', 'S', 'Y', 'S', 'T', 'E', 'M', 0, 0, 0}, 4);
}

MakerNote MakerNote::Minolta(RavZByteOrder order) {
  MakerNote n;
  n.order = order;
  return n;
}

MakerNote MakerNote::Sony(RavZByteOrder order) {
  MakerNote n;
  n.order = order;
  n.header = {'S', 'O', 'N', 'Y', ' ', 'D', 'S', 'C', ' ', 0, 0, 0};
  return n;
}

// --- MakerFile ----------------------------------------------------------------------------------

MakerFile::MakerFile(const std::string& make, const std::string& model, RavZByteOrder order) : m_tiff(order) {
  m_ifd0 = m_tiff.addIfd();
  m_tiff.setAscii(m_ifd0, 271, make);
  m_tiff.setAscii(m_ifd0, 272, model);
  m_exif = m_tiff.addSubIfd(m_ifd0, 34665);
}

std::vector<uint8_t> MakerFile::build() {
  if (!m_hasNote) return m_tiff.build();
  // The note's offsets may depend on its place in the file, which is known only after a build. A
  // first version serialized for position 0 has the right size, so the second one fits the same
  // slot and valueOffset still holds for the final build.
  const std::vector<uint8_t> first = m_note.serialize(0);
  m_tiff.setRaw(m_exif, 37500, 7, static_cast<uint32_t>(first.size()), first);
  m_tiff.build();
  m_noteAt = m_tiff.valueOffset(m_exif, 37500);
  const std::vector<uint8_t> placed = m_note.serialize(m_noteAt);
  m_tiff.setRaw(m_exif, 37500, 7, static_cast<uint32_t>(placed.size()), placed);
  return m_tiff.build();
}

std::vector<uint8_t> MakerFile::buildJpeg() {
  const std::vector<uint8_t> tiff = build();
  std::vector<uint8_t> out = {0xFF, 0xD8, 0xFF, 0xE1};
  // The segment length covers its own two bytes and the six of the Exif signature, so the TIFF
  // data may take at most 65527 bytes.
  const size_t length = tiff.size() + 8;
  if (length > 0xFFFF) throw std::runtime_error("maker note writer: EXIF segment too long");
  out.push_back(static_cast<uint8_t>(length >> 8));
  out.push_back(static_cast<uint8_t>(length));
  out.insert(out.end(), {'E', 'x', 'i', 'f', 0, 0});
  out.insert(out.end(), tiff.begin(), tiff.end());
  // The end marker follows at once: the file carries metadata and no image.
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// --- WithMakerNote -------------------------------------------------------------------------------

namespace {
// Set by WithMakerNote and read by LastMakerNoteAt, separately per thread. It is 0 until the
// thread's first such call, and MakerFile leaves it alone.
thread_local uint64_t g_lastNoteAt = 0;

// An entry kept as raw bytes, so it can be copied to a new table without knowing its type. Its
// offset stays right because WithMakerNote only appends to the file and doesn't move existing
// data.
struct RawEntry {
  uint16_t tag;
  std::vector<uint8_t> bytes;  // the 12 bytes as stored
};

std::vector<RawEntry> ReadEntries(const std::vector<uint8_t>& f, uint64_t at, bool big, uint32_t* next) {
  const uint64_t n = NoteRead(f, at, 2, big);
  std::vector<RawEntry> out;
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t e = at + 2 + 12 * i;
    if (e + 12 > f.size()) throw std::runtime_error("maker note writer: IFD past the file");
    out.push_back({static_cast<uint16_t>(NoteRead(f, e, 2, big)), {f.begin() + e, f.begin() + e + 12}});
  }
  if (next) *next = static_cast<uint32_t>(NoteRead(f, at + 2 + 12 * n, 4, big));
  return out;
}

// Takes the entries by value, so sorting them leaves the caller's list in its stored order.
void WriteEntries(std::vector<uint8_t>& out, std::vector<RawEntry> entries, uint32_t next, bool big) {
  std::sort(entries.begin(), entries.end(), [](const RawEntry& a, const RawEntry& b) { return a.tag < b.tag; });
  NotePut(out, entries.size(), 2, big);
  for (const auto& e : entries) out.insert(out.end(), e.bytes.begin(), e.bytes.end());
  NotePut(out, next, 4, big);
}

RawEntry MakeEntry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value, bool big) {
  std::vector<uint8_t> b;
  NotePut(b, tag, 2, big);
  NotePut(b, type, 2, big);
  NotePut(b, count, 4, big);
  NotePut(b, value, 4, big);
  return {tag, b};
}

void Align(std::vector<uint8_t>& f) {
  if (f.size() % 2) f.push_back(0);
}
}  // namespace

// Existing bytes stay where they are: the note and a new Exif IFD go to the end, and pointers are
// redirected. The Exif IFD is rewritten because a further 12-byte entry might not fit in its old
// place. The note keeps its own byte order, while the entries around it follow the file's.
std::vector<uint8_t> WithMakerNote(const std::vector<uint8_t>& file, const MakerNote& note) {
  if (file.size() < 8) throw std::runtime_error("maker note writer: no TIFF header");
  const bool big = file[0] == 'M';
  std::vector<uint8_t> f = file;
  const uint32_t ifd0 = static_cast<uint32_t>(NoteRead(f, 4, 4, big));
  uint32_t next0 = 0;
  std::vector<RawEntry> main = ReadEntries(f, ifd0, big, &next0);
  std::vector<RawEntry> exif;
  uint32_t exifNext = 0;
  bool hasExif = false;
  for (const auto& e : main) {
    if (e.tag != 34665) continue;
    // The value field is the last four bytes of the 12-byte entry.
    const uint32_t at = static_cast<uint32_t>(NoteRead(e.bytes, 8, 4, big));
    exif = ReadEntries(f, at, big, &exifNext);
    hasExif = true;
  }
  // An old note loses its entry, though its bytes remain in the file unreferenced.
  exif.erase(std::remove_if(exif.begin(), exif.end(), [](const RawEntry& e) { return e.tag == 37500; }), exif.end());
  Align(f);
  const uint64_t noteAt = f.size();
  // Has to come after Align, as offsets from the start of the file are computed from the final
  // position.
  const std::vector<uint8_t> bytes = note.serialize(noteAt);
  f.insert(f.end(), bytes.begin(), bytes.end());
  Align(f);
  g_lastNoteAt = noteAt;
  exif.push_back(MakeEntry(37500, 7, static_cast<uint32_t>(bytes.size()), static_cast<uint32_t>(noteAt), big));
  const uint64_t exifAt = f.size();
  WriteEntries(f, exif, exifNext, big);
  Align(f);
  if (hasExif) {
    for (size_t i = 0; i < main.size(); ++i) {
      if (main[i].tag != 34665) continue;
      // Patch the pointer where IFD0 stands (entries sorted as stored).
      NoteSet(f, ifd0 + 2 + 12 * i + 8, exifAt, 4, big);
    }
    return f;
  }
  // IFD0 without Exif pointer: a copy with one at the end of the file.
  main.push_back(MakeEntry(34665, 4, 1, static_cast<uint32_t>(exifAt), big));
  // The new table keeps the old next pointer, so later IFDs stay in the chain; the header's
  // pointer at byte 4 then leads to the copy.
  const uint64_t newIfd0 = f.size();
  WriteEntries(f, main, next0, big);
  NoteSet(f, 4, newIfd0, 4, big);
  return f;
}

uint64_t LastMakerNoteAt() { return g_lastNoteAt; }

// --- CIFF ---------------------------------------------------------------------------------------

void CiffHeap::add(uint16_t tag, const std::vector<uint8_t>& data) { m_records.push_back({tag, data, false, nullptr}); }

// Inline data takes the 8 bytes that otherwise hold a record's length and offset, hence the limit.
// The 0x4000 bit in the tag marks such records.
void CiffHeap::addInline(uint16_t tag, const std::vector<uint8_t>& data) {
  if (data.size() > 8) throw std::runtime_error("CIFF writer: inline data above 8 bytes");
  m_records.push_back({static_cast<uint16_t>(tag | 0x4000), data, true, nullptr});
}

CiffHeap& CiffHeap::addHeap(uint16_t tag) {
  m_records.push_back({tag, {}, false, std::make_shared<CiffHeap>()});
  return *m_records.back().heap;
}

// Lays out a heap as data, record table and a final 4-byte offset of that table. One record with 3
// bytes of data gives 4 bytes with padding, then 2 + 10 for the table and 4 for the offset, 16 in
// all. m_at is refilled on each call and stays 0 for inline records.
std::vector<uint8_t> CiffHeap::bytes() const {
  std::vector<uint8_t> heap;
  std::vector<uint8_t> table;
  m_at.assign(m_records.size(), 0);
  for (size_t i = 0; i < m_records.size(); ++i) {
    const Record& r = m_records[i];
    NotePut(table, r.tag, 2, false);
    if (r.inlineData) {
      std::vector<uint8_t> d = r.data;
      d.resize(8, 0);
      table.insert(table.end(), d.begin(), d.end());
      continue;
    }
    // A nested heap counts its offsets from its own start, so its bytes can be copied in at
    // whatever position comes next.
    const std::vector<uint8_t> data = r.heap ? r.heap->bytes() : r.data;
    if (heap.size() % 2) heap.push_back(0);
    m_at[i] = static_cast<uint32_t>(heap.size());
    NotePut(table, data.size(), 4, false);
    NotePut(table, heap.size(), 4, false);
    heap.insert(heap.end(), data.begin(), data.end());
  }
  // Stretches the data area to the requested minimum before the table is placed, which pushes the
  // table further back.
  if (heap.size() < m_minimum) heap.resize(m_minimum, 0);
  if (heap.size() % 2) heap.push_back(0);
  const uint32_t tableAt = static_cast<uint32_t>(heap.size());
  NotePut(heap, m_records.size(), 2, false);
  heap.insert(heap.end(), table.begin(), table.end());
  NotePut(heap, tableAt, 4, false);
  return heap;
}

std::vector<uint8_t> CiffFile(const CiffHeap& heap) {
  std::vector<uint8_t> f = {'I', 'I', 26, 0, 0, 0, 'H', 'E', 'A', 'P', 'C', 'C', 'D', 'R', 2, 0, 1, 0};
  // The header is filled up to 26 bytes, the heap offset stored in it. The heap then runs to the
  // end of the file, where its table offset is found.
  f.resize(26, 0);
  const std::vector<uint8_t> h = heap.bytes();
  f.insert(f.end(), h.begin(), h.end());
  return f;
}

std::vector<uint8_t> Le16s(const std::vector<uint16_t>& v) {
  std::vector<uint8_t> out;
  for (uint16_t x : v) NotePut(out, x, 2, false);
  return out;
}

std::vector<uint8_t> Le32s(const std::vector<uint32_t>& v) {
  std::vector<uint8_t> out;
  for (uint32_t x : v) NotePut(out, x, 4, false);
  return out;
}

// --- MRW ----------------------------------------------------------------------------------------

std::vector<uint8_t> MrwFile(const MrwOptions& o) {
  std::vector<uint8_t> blocks;
  // A block is a zero byte, a three-letter name, a big-endian length of the content alone, and the
  // content.
  const auto block = [&](const char* name, const std::vector<uint8_t>& content) {
    blocks.push_back(0);
    blocks.insert(blocks.end(), name, name + 3);
    NotePut(blocks, content.size(), 4, true);
    blocks.insert(blocks.end(), content.begin(), content.end());
  };
  std::vector<uint8_t> prd(8, '0');
  NotePut(prd, o.sensorHeight, 2, true);
  NotePut(prd, o.sensorWidth, 2, true);
  NotePut(prd, o.imageHeight, 2, true);
  NotePut(prd, o.imageWidth, 2, true);
  prd.push_back(o.dataBits);
  prd.push_back(o.pixelBits);
  prd.push_back(o.dataBits == 12 ? 0x59 : 0x52);
  // The fields take 19 bytes; zeros fill the block to 24.
  prd.resize(24, 0);
  block("PRD", prd);
  if (!o.wbgScales.empty()) {
    std::vector<uint8_t> wbg = o.wbgScales;
    // Cut or padded to four scales, then to 12 bytes with the levels, so the block's size is fixed
    // whatever the options hold.
    wbg.resize(4, 0);
    for (uint16_t v : o.wbgLevels) NotePut(wbg, v, 2, true);
    wbg.resize(12, 0);
    block("WBG", wbg);
  }
  block("TTW", o.ttw);
  std::vector<uint8_t> f = {0, 'M', 'R', 'M'};
  // This length covers the blocks and not the 8 bytes before them, so raw data starts at 8 plus
  // this value: 48 with no WBG block and an empty TTW.
  NotePut(f, blocks.size(), 4, true);
  f.insert(f.end(), blocks.begin(), blocks.end());
  f.insert(f.end(), o.raw.begin(), o.raw.end());
  return f;
}

}  // namespace rav_test
