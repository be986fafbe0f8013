/*
 * Builds synthetic KVR raw files as TIFF bytes, optionally in a DNG form or inside a JPEG APP1
 * segment. The constructor fills a map of note tags with defaults, the setters replace or remove
 * them, and further TIFF tags are queued as functions that run during the build. BuildTiff draws
 * pixels from Sample, codes them into strips and serialises the note through BuildNoteBlock. With
 * automatic preview tags it lays the file out twice, because the note must hold the distance to a
 * preview whose position is known only after the first layout.
 */
#include "support/kvr_builder.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "support/RavTestTiffBuilder.h"
#include "support/korvel_huffman_encoder.h"
#include "support/libjpeg_fixtures.h"

namespace {

// Overwrites two bytes that must already exist. 0x1234 is written as 12 34 in big-endian order and
// as 34 12 otherwise.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v, bool big) {
  b[at] = static_cast<uint8_t>(big ? v >> 8 : v);
  b[at + 1] = static_cast<uint8_t>(big ? v : v >> 8);
}
// The byte order applies to the halves as well as within them: little-endian 0x11223344 becomes 44
// 33 22 11.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v, bool big) {
  Put16(b, at + (big ? 0 : 2), v >> 16, big);
  Put16(b, at + (big ? 2 : 0), v & 0xFFFF, big);
}
std::vector<uint8_t> Words(const std::vector<uint16_t>& w) {  // big-endian blob
  std::vector<uint8_t> b;
  // These words stay big-endian whatever the file's byte order, unlike values stored through
  // SetNoteShorts. Code that reads such tags back must do the same.
  for (uint16_t v : w) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
  }
  return b;
}
// Bytes per value of a TIFF field type; SetNoteBytes divides by it to get the count. Types not
// listed count as one byte a value.
uint32_t TypeSize(uint16_t type) {
  switch (type) {
    case 3: case 8: return 2;
    case 4: case 9: case 11: return 4;
    case 5: case 10: case 12: return 8;
    default: return 1;
  }
}

}  // namespace

// The options must be in place before the first setter runs, since the setters encode values in
// the chosen byte order at once. Tags 3 and 4 are not set here; BuildNoteBlock supplies them while
// m_autoPreviewTags holds.
KvrBuilder::KvrBuilder(const KvrBuilderOptions& options) : m_options(options) {
  SetNoteBytes(0, {'0', '1', '0', '0'});
  SetNoteLongs(5, {m_options.modelId});
  SetNoteShorts(31, {1});
  SetNoteShorts(32, {2});
  SetNoteShorts(33, {3});
  SetNoteBytes(51, {1, 2, 3});
  SetNoteShorts(55, {0});
  SetNoteShorts(56, {0, 0});
  SetNoteShorts(57, {static_cast<uint16_t>(m_options.width), static_cast<uint16_t>(m_options.height)});
  SetNoteLongs(61, {8192});
  SetNoteShorts(79, {1});
  // The largest sample value: 4095 for 12 bits, 16383 for 14.
  SetNoteShorts(126, {static_cast<uint16_t>((1u << m_options.bits) - 1)});
  SetNoteShorts(512, {256, 256, 256, 256});
  // Gains in units of 1/8192, in the order red, green, green, blue: 2.0, 1.0, 1.0 and 1.5.
  SetNoteBytes(513, Words({16384, 8192, 8192, 12288}));
  // The two colour matrices as signed 16-bit values in the note's byte
  // order, each stored m9, m6, m3, m8, m5, m2, m7, m4, m1: the identity
  // into sRGB, and into the wide colour space the linear sRGB-to-Adobe RGB
  // matrix (red 0.7152 R + 0.2848 G, green G, blue 0.0412 G + 0.9588 B).
  // Each colour's values sum to 1, so greys develop alike in both spaces
  // while colours come out less saturated in the wide one.
  const std::vector<uint16_t> identity = {8192, 0, 0, 0, 8192, 0, 0, 0, 8192};
  std::vector<int16_t> two(identity.begin(), identity.end());
  // The numbers are 1-based positions in the matrix, hence the - 1. The identity above needs no
  // reordering, as it reads the same in this order.
  for (const int m : {9, 6, 3, 8, 5, 2, 7, 4, 1}) two.push_back(kKvrWideMatrix[m - 1]);
  SetNoteSShorts(515, two);
  // The white-balance presets by the maker's ids (tag 525 + id): daylight
  // 5200 K, shade 7000 K, cloudy 6000 K, tungsten 3200 K, fluorescent
  // daylight 6500 K, daytime white 5000 K and white 4200 K, flash 5500 K,
  // each the gains the white-balance calculator gives its temperature (tint
  // 0) from the reference gains of tag 542 at 5500 K, as a camera writes
  // them.
  for (int id = 0; id < kKvrPresetCount; ++id) {
    const KvrPreset& p = kKvrPresets[id];
    SetNoteBytes(static_cast<uint16_t>(525 + id), Words({p.red, 8192, 8192, p.blue}));
  }
  SetNoteBytes(538, Words({2, 128, 5, 1, 19, 0, 5}));
  std::vector<uint16_t> list = {1};
  list.insert(list.end(), identity.begin(), identity.end());
  SetNoteBytes(539, Words(list));
  SetNoteBytes(540, Words(identity));
  SetNoteBytes(541, Words(identity));
  SetNoteBytes(542, Words({kKvrReferenceRed, 8192, 8192, kKvrReferenceBlue}));
  // The newer models' light sources (tag 556: code, temperature, tint) and
  // preset records (557: code, then the four words of 513): the same
  // presets, and two further lights at 5500 K.
  std::vector<uint8_t> lights = {10};
  for (int i = 0; i < 10; ++i) {
    const uint16_t kelvin = i < kKvrPresetCount ? kKvrPresets[i].kelvin : 5500;
    // The temperature is stored high byte first: 5500 is 0x157C and gives 0x15, 0x7C.
    const std::vector<uint8_t> rec = {0, static_cast<uint8_t>(i), static_cast<uint8_t>(kelvin >> 8),
                                      static_cast<uint8_t>(kelvin), 0, 0, 0, 0};
    lights.insert(lights.end(), rec.begin(), rec.end());
  }
  SetNoteBytes(556, lights);
  // Again a leading record count, here with 9-byte records: one code byte and four words, 82 bytes
  // in all. Codes beyond the preset table take the gains of tag 513.
  std::vector<uint8_t> presets = {9};
  for (int i = 0; i < 9; ++i) {
    const uint16_t red = i < kKvrPresetCount ? kKvrPresets[i].red : 16384;
    const uint16_t blue = i < kKvrPresetCount ? kKvrPresets[i].blue : 12288;
    std::vector<uint8_t> rec = {static_cast<uint8_t>(i)};
    const std::vector<uint8_t> words = Words({red, 8192, 8192, blue});
    rec.insert(rec.end(), words.begin(), words.end());
    presets.insert(presets.end(), rec.begin(), rec.end());
  }
  SetNoteBytes(557, presets);
  SetNoteBytes(1024, Words({2, 10, 4, 20, 8}));
  SetNoteShorts(1025, {static_cast<uint16_t>(m_options.width), static_cast<uint16_t>(m_options.height)});
  // KvrSampleBuilder writes this tag again from its own list, so a change made here alone does not
  // reach the files it builds.
  SetNoteBytes(546, {0x20, 0xA8, 0x1F, 0x5E, 0x1F, 0x7C, 0x20, 0x9E, 0x21, 0x48, 0x20, 0xF8, 0x1F, 0x36, 0x1F, 0x0E,
                     0x01, 0xFE});
  SetNoteBytes(1026, KvrGammaToneTable());
  // Tone blocks: two 256-byte ramps; one 4096-byte table list.
  std::vector<uint8_t> blocks = {0, 0, 1, 0, 0, 0, 0, 2};
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < 256; ++i) blocks.push_back(static_cast<uint8_t>(k == 0 ? i : 255 - i));
  SetNoteBytes(1027, blocks);
  // The same header form with length 4096 and count 1. Shifting by 4 spreads the 4096 entries
  // evenly over 0 to 255, 16 entries a step.
  std::vector<uint8_t> tables = {0, 0, 0x10, 0, 0, 0, 0, 1};
  for (int i = 0; i < 4096; ++i) tables.push_back(static_cast<uint8_t>(i >> 4));
  SetNoteBytes(1030, tables);
}

std::vector<uint8_t> KvrWords(const std::vector<uint16_t>& words) { return Words(words); }

std::function<uint16_t(int, int)> KvrColumnRamp(int width, int bits) {
  const int low = 300, high = (1 << bits) - 64;
  return [=](int x, int) {
    // For 12 bits and width 64 the ramp runs from 300 at x = 0 through 1544 at x = 21 to 4032 at x
    // = 63. The product is taken in 64 bits, and a width of 1 divides by 1 instead of 0.
    return static_cast<uint16_t>(low + static_cast<int64_t>(high - low) * x / (width > 1 ? width - 1 : 1));
  };
}

std::function<uint16_t(int, int)> KvrBrightBlock(int bits, int size) {
  const int dark = 400, bright = (1 << bits) - 64;
  // The bright square sits in the top left corner. For 12 bits it has the value 4032, on a ground
  // of 400.
  return [=](int x, int y) { return static_cast<uint16_t>(x < size && y < size ? bright : dark); };
}

std::vector<uint8_t> KvrGammaToneTable() {
  std::vector<uint8_t> tone(4096);
  // Dividing by 4095 maps the last entry to exactly 1.0, so the table runs from 0 to 255. Entry
  // 1024, about a quarter of full scale, becomes 136.
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<uint8_t>(std::lround(255.0 * std::pow(static_cast<double>(i) / 4095.0, 1 / 2.2)));
  return tone;
}

std::vector<uint8_t> KvrLiftedToneTable(int factor) {
  std::vector<uint8_t> tone(4096);
  for (size_t i = 0; i < tone.size(); ++i) {
    // The factor applies to the linear value before the gamma curve, and the limit of 1.0 keeps
    // the result within a byte. With factor 4, entries from 1024 upwards are 255.
    const double v = std::min(1.0, static_cast<double>(factor) * static_cast<double>(i) / 4095.0);
    tone[i] = static_cast<uint8_t>(std::lround(255.0 * std::pow(v, 1 / 2.2)));
  }
  return tone;
}

// Rewrites each tag that holds gains, so that the as-shot gains, the presets, the reference and
// the preset records stay in proportion. Green keeps 8192. The division truncates and needs a
// divisor other than 0; a divisor of 2 turns 16384 and 12288 into 8192 and 6144.
void KvrDivideGains(KvrBuilder& builder, int divisor) {
  const auto divided = [divisor](uint16_t red, uint16_t blue) {
    return Words({static_cast<uint16_t>(red / divisor), 8192, 8192, static_cast<uint16_t>(blue / divisor)});
  };
  builder.SetNoteBytes(513, divided(16384, 12288));
  for (int id = 0; id < kKvrPresetCount; ++id)
    builder.SetNoteBytes(static_cast<uint16_t>(525 + id), divided(kKvrPresets[id].red, kKvrPresets[id].blue));
  builder.SetNoteBytes(542, divided(kKvrReferenceRed, kKvrReferenceBlue));
  std::vector<uint8_t> records = {9};
  for (int i = 0; i < 9; ++i) {
    const std::vector<uint8_t> words =
        i < kKvrPresetCount ? divided(kKvrPresets[i].red, kKvrPresets[i].blue) : divided(16384, 12288);
    records.push_back(static_cast<uint8_t>(i));
    records.insert(records.end(), words.begin(), words.end());
  }
  builder.SetNoteBytes(557, records);
}

KvrBuilder KvrSampleBuilder(const std::function<void(KvrBuilderOptions&)>& options) {
  KvrBuilderOptions o;
  o.width = 64;
  o.height = 48;
  o.compression = 32773;
  // The callback runs before the scene is assigned below, so a sample function it sets is
  // replaced. The scene is laid out for 64 columns: the ramp divides by 63, and x / 16 picks one
  // of four patches.
  if (options) options(o);
  // The camera's fine white-balance adjustment (note tag 546, as the
  // builder writes it): eight factors f0..f7 in units of 1/8192, then the
  // steps 1 and -2.  Developing "as shot" takes it back out of the note's
  // gains (tag 513: red 2.0, blue 1.5): red x 1 / (f2 f4^2), blue x
  // 1 / (f3 f5^2).
  const std::vector<uint16_t> f = {0x20A8, 0x1F5E, 0x1F7C, 0x209E, 0x2148, 0x20F8, 0x1F36, 0x1F0E};
  std::vector<uint8_t> fine;
  for (const uint16_t v : f) fine.insert(fine.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
  fine.insert(fine.end(), {1, 0xFE});
  // The factors give a red gain of about 1.88 and a blue gain of about 1.39, in place of the
  // note's 2.0 and 1.5.
  const double red = 2.0 / (f[2] / 8192.0 * f[4] / 8192.0 * f[4] / 8192.0);
  const double blue = 1.5 / (f[3] / 8192.0 * f[5] / 8192.0 * f[5] / 8192.0);
  o.sample = [red, blue](int x, int y) -> uint16_t {
    const int site = ((y & 1) << 1) | (x & 1);  // 0 red, 3 blue, else green
    static const int kPatches[4][3] = {{3000, 700, 500}, {600, 2600, 600}, {500, 900, 3000}, {2000, 2000, 2000}};
    // The upper rows hold a ramp from 300 to 3800 that is alike for all colours. Below it, each
    // 16-column patch supplies its red, green or blue level according to the site.
    const int level = y < kKvrSampleRampRows ? 300 + 3500 * x / 63
                                             : kPatches[x / 16][site == 0 ? 0 : site == 3 ? 2 : 1];
    // The scene is stored as the camera saw it under the gains it develops
    // with (over black 256), so the ramp and the light patch develop
    // neutral under the as-shot white balance.
    const double gain = site == 0 ? red : site == 3 ? blue : 1.0;
    // Only the part above black is divided. In the light patch, level 2000 at a red site is stored
    // as 256 + 1744 / 1.88, about 1184, while green keeps 2000.
    return static_cast<uint16_t>(256 + std::lround((level - 256) / gain));
  };
  // The camera tone table is the builder's own 2.2-gamma ramp.
  KvrBuilder builder(o);
  // This has to follow the construction, as the constructor sets tag 546 itself.
  builder.SetNoteBytes(546, fine);
  return builder;
}

uint16_t KvrBuilder::Sample(int x, int y) const {
  // A value set for a single pixel wins over the sample function, which wins over the built-in
  // pattern. Only the pattern is masked to the bit depth: at 12 bits, x = 100 and y = 10 give
  // 4727, stored as 632.
  if (const auto it = m_samples.find({x, y}); it != m_samples.end()) return it->second;
  if (m_options.sample) return m_options.sample(x, y);
  const uint32_t max = (1u << m_options.bits) - 1;
  return static_cast<uint16_t>((static_cast<uint32_t>(x) * 37u + static_cast<uint32_t>(y) * 101u + 17u) & max);
}

void KvrBuilder::SetNoteShorts(uint16_t tag, const std::vector<uint16_t>& values) {
  // Touching tag 3 or 4 by hand ends the automatic preview tags for good, so that BuildNoteBlock
  // does not overwrite the caller's value.
  if (tag == 3 || tag == 4) m_autoPreviewTags = false;
  KvrNoteTag t;
  t.type = 3;
  t.count = static_cast<uint32_t>(values.size());
  t.bytes.resize(values.size() * 2);
  for (size_t i = 0; i < values.size(); ++i) Put16(t.bytes, i * 2, values[i], m_options.bigEndian);
  m_note[tag] = t;
}

void KvrBuilder::SetNoteLongs(uint16_t tag, const std::vector<uint32_t>& values) {
  if (tag == 3 || tag == 4) m_autoPreviewTags = false;
  KvrNoteTag t;
  t.type = 4;
  t.count = static_cast<uint32_t>(values.size());
  t.bytes.resize(values.size() * 4);
  for (size_t i = 0; i < values.size(); ++i) Put32(t.bytes, i * 4, values[i], m_options.bigEndian);
  m_note[tag] = t;
}

void KvrBuilder::SetNoteSShorts(uint16_t tag, const std::vector<int16_t>& values) {
  // The conversion to unsigned keeps the bit pattern, so -2 is stored as 0xFFFE.
  std::vector<uint16_t> words(values.begin(), values.end());
  SetNoteShorts(tag, words);
  // The type is changed last because SetNoteShorts replaces the whole entry with type 3.
  m_note[tag].type = 8;
}

void KvrBuilder::SetNoteBytes(uint16_t tag, const std::vector<uint8_t>& bytes, uint16_t type) {
  if (tag == 3 || tag == 4) m_autoPreviewTags = false;
  KvrNoteTag t;
  t.type = type;
  // The bytes are stored exactly as given, so multi-byte values must already be in the wanted
  // order. The count is in values: 18 bytes of type 3 count as 9.
  t.count = static_cast<uint32_t>(bytes.size() / TypeSize(type));
  t.bytes = bytes;
  m_note[tag] = t;
}

// Changes only the fields given and leaves the stored bytes alone, so an entry can announce a
// count or type that its data does not match. The tag must exist already. Setting the tag again
// later discards these changes, since the setters replace the whole entry.
void KvrBuilder::SetNoteEntryFields(uint16_t tag, std::optional<uint16_t> type, std::optional<uint32_t> count,
                                    std::optional<uint32_t> valueField) {
  const auto it = m_note.find(tag);
  assert(it != m_note.end());
  if (it == m_note.end()) return;
  if (type) it->second.type = *type;
  if (count) it->second.count = *count;
  if (valueField) it->second.valueField = valueField;
}

void KvrBuilder::RemoveNoteTag(uint16_t tag) {
  // Without this, BuildNoteBlock would put a removed preview tag back.
  if (tag == 3 || tag == 4) m_autoPreviewTags = false;
  m_note.erase(tag);
}

void KvrBuilder::SetIfd0Ascii(uint16_t tag, const std::string& text) {
  // The arguments are captured by copy and applied at each build, after the main tags and in the
  // order of the calls. The two unnamed or named handles passed in are the main directory and the
  // Exif directory.
  m_extraTags.push_back([=](RavTestTiffBuilder& t, size_t ifd0, size_t) { t.setAscii(ifd0, tag, text); });
}

void KvrBuilder::SetIfd0Shorts(uint16_t tag, const std::vector<uint16_t>& values) {
  m_extraTags.push_back([=](RavTestTiffBuilder& t, size_t ifd0, size_t) { t.setShorts(ifd0, tag, values); });
}

void KvrBuilder::SetIfd0Longs(uint16_t tag, const std::vector<uint32_t>& values) {
  m_extraTags.push_back([=](RavTestTiffBuilder& t, size_t ifd0, size_t) { t.setLongs(ifd0, tag, values); });
}

void KvrBuilder::SetIfd0Bytes(uint16_t tag, const std::vector<uint8_t>& bytes, uint16_t type) {
  m_extraTags.push_back([=](RavTestTiffBuilder& t, size_t ifd0, size_t) {
    t.setBytes(ifd0, tag, bytes, static_cast<RavTestTiffType>(type));
  });
}

void KvrBuilder::SetExifAscii(uint16_t tag, const std::string& text) {
  m_extraTags.push_back([=](RavTestTiffBuilder& t, size_t, size_t exif) { t.setAscii(exif, tag, text); });
}

void KvrBuilder::SetExifShorts(uint16_t tag, const std::vector<uint16_t>& values) {
  m_extraTags.push_back([=](RavTestTiffBuilder& t, size_t, size_t exif) { t.setShorts(exif, tag, values); });
}

void KvrBuilder::SetExifRational(uint16_t tag, uint32_t numerator, uint32_t denominator) {
  m_extraTags.push_back(
      [=](RavTestTiffBuilder& t, size_t, size_t exif) { t.setRationals(exif, tag, {{numerator, denominator}}); });
}

std::vector<uint8_t> KvrBuilder::BuildNote() const {
  const uint8_t order = m_options.bigEndian ? 'M' : 'I';
  return BuildNoteBlock({'Z', 'O', 'T', 0, order, order});
}

std::vector<uint8_t> KvrBuilder::BuildPrivateData() const {
  const uint8_t order = m_options.bigEndian ? 'M' : 'I';
  return BuildNoteBlock({'K', 'O', 'R', 'V', 'E', 'L', ' ', 0, order, order});
}

// Lays out the header, a directory in TIFF form and then the longer values. Offsets count from the
// first byte of the header, so the block can be placed anywhere in a file. The header length moves
// everything behind it: 6 bytes for the note, 10 for the DNG private data.
std::vector<uint8_t> KvrBuilder::BuildNoteBlock(const std::vector<uint8_t>& header, int64_t previewAt,
                                                uint32_t previewLength) const {
  const bool big = m_options.bigEndian;
  const size_t ifd = header.size();
  // Generated tags go into a copy, so building leaves m_note unchanged and can be repeated.
  std::map<uint16_t, KvrNoteTag> note = m_note;
  if (m_autoPreviewTags) {
    KvrNoteTag t;
    t.type = 4;
    t.count = 1;
    t.bytes.resize(4);
    Put32(t.bytes, 0, previewLength, big);
    note[3] = t;
    Put32(t.bytes, 0, static_cast<uint32_t>(previewAt), big);
    note[4] = t;
  }
  // A table is generated only when the note has no tag 544, so a test can supply its own.
  if (m_options.compression == 65001 && note.count(544) == 0) {
    KvrNoteTag t;
    t.type = 7;
    t.bytes = HuffmanTableTag();
    t.count = static_cast<uint32_t>(t.bytes.size());
    note[544] = t;
  }
  const size_t n = note.size();
  // Room for the count, 12 bytes an entry and a four-byte next-directory field left at zero. Three
  // entries behind a 6-byte header take 6 + 2 + 36 + 4 = 48 bytes, and the first long value starts
  // there.
  std::vector<uint8_t> b(ifd + 2 + n * 12 + 4, 0);
  std::memcpy(b.data(), header.data(), header.size());
  Put16(b, ifd, static_cast<uint32_t>(n), big);
  size_t i = 0;
  // The map yields the tags in ascending order, as TIFF directories require.
  for (const auto& [tag, t] : note) {
    const size_t e = ifd + 2 + i * 12;
    Put16(b, e, tag, big);
    Put16(b, e + 2, t.type, big);
    Put32(b, e + 4, t.count, big);
    // Values of up to four bytes sit in the entry itself, aligned to its start, with the rest left
    // zero.
    if (t.bytes.size() <= 4) {
      // (A tag of no values writes nothing.)
      if (!t.bytes.empty()) std::memcpy(&b[e + 8], t.bytes.data(), t.bytes.size());
    } else {
      // Padding comes before the offset is taken, so the value starts at an even position and the
      // entry points at its first byte.
      if (b.size() % 2) b.push_back(0);
      Put32(b, e + 8, static_cast<uint32_t>(b.size()), big);
      b.insert(b.end(), t.bytes.begin(), t.bytes.end());
    }
    // Applied last, so that it replaces either an inline value or an offset. Data already appended
    // stays in the block.
    if (t.valueField) Put32(b, e + 8, *t.valueField, big);
    ++i;
  }
  if (b.size() % 2) b.push_back(0);
  return b;
}

// Packs two 12-bit samples into three bytes: 0xABC and 0xDEF become AB CD EF. Samples are taken in
// pairs, so the width must be even; 64 samples make 96 bytes.
std::vector<uint8_t> KvrBuilder::PackedRow(int y) const {
  const int w = m_options.width;
  std::vector<uint8_t> row(static_cast<size_t>((12 * w + 7) / 8), 0);
  for (int x = 0; x + 1 < w; x += 2) {
    const uint16_t s0 = Sample(x, y), s1 = Sample(x + 1, y);
    const size_t at = static_cast<size_t>(x / 2 * 3);
    row[at] = static_cast<uint8_t>(s0 >> 4);
    row[at + 1] = static_cast<uint8_t>(((s0 & 15) << 4) | (s1 >> 8));
    row[at + 2] = static_cast<uint8_t>(s1 & 255);
  }
  return row;
}

std::vector<uint16_t> KvrBuilder::AllSamples() const {
  std::vector<uint16_t> samples;
  samples.reserve(static_cast<size_t>(m_options.width) * static_cast<size_t>(m_options.height));
  for (int y = 0; y < m_options.height; ++y)
    for (int x = 0; x < m_options.width; ++x) samples.push_back(Sample(x, y));
  return samples;
}

int KvrBuilder::HuffmanKind() const {
  // An explicit kind takes precedence over the bit depth, so the two can be set to disagree.
  if (m_options.huffmanKind != 0) return m_options.huffmanKind;
  return m_options.bits == 14 ? 3 : 1;
}

std::vector<uint8_t> KvrBuilder::HuffmanTableTag() const {
  const int kind = HuffmanKind();
  const int entries = kind == 3 ? 15 : 13;
  const auto samples = AllSamples();
  // The image is coded here just for its code lengths. BuildTiff codes the same samples with the
  // same kind, so its stream has the same lengths.
  const auto stream = rav_test::EncodeKorvelHuffman(samples.data(), m_options.width, m_options.height, kind);
  // Canonical codes from the lengths: by length, then by category.
  uint16_t codes[15] = {};
  uint32_t next = 0;
  int current = 1;
  // This must assign codes just as EncodeKorvelHuffman does, or the tag would not describe the
  // stream. The six codes of length 3 are 000 to 101; the next value, 6, is shifted once to give
  // 1100 as the first code of length 4.
  for (int l = 1; l <= 16; ++l)
    for (int s = 0; s < entries; ++s)
      if (stream.record.lengths[s] == l) {
        next <<= (l - current);
        current = l;
        codes[s] = static_cast<uint16_t>(next++);
      }
  std::vector<uint16_t> words = {static_cast<uint16_t>(kind)};
  for (uint16_t h : stream.record.header) words.push_back(h);
  for (int s = 0; s < entries; ++s) words.push_back(codes[s]);
  std::vector<uint8_t> tag = Words(words);
  for (int s = 0; s < entries; ++s) tag.push_back(static_cast<uint8_t>(stream.record.lengths[s]));
  return tag;
}

std::vector<uint8_t> KvrBuilder::Build() const {
  std::vector<uint8_t> tiff = BuildTiff();
  if (tiff.empty()) return tiff;
  if (!m_options.app1Wrapper) return tiff;
  // One APP1 segment holds at most 65,533 payload bytes: "Exif", two zero
  // bytes and the TIFF.
  if (tiff.size() + 6 > 65533) return {};
  // The segment length counts its own two bytes and the six of the Exif prefix, but not the
  // marker: a 100-byte TIFF gives 108. The limit above keeps it within 16 bits.
  const size_t length = tiff.size() + 8;
  std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE1, static_cast<uint8_t>(length >> 8),
                               static_cast<uint8_t>(length), 'E', 'x', 'i', 'f', 0, 0};
  jpeg.insert(jpeg.end(), tiff.begin(), tiff.end());
  // The segment is followed by a marker, as a JPEG stream goes on.
  jpeg.push_back(0xFF);
  jpeg.push_back(0xD9);
  return jpeg;
}

std::vector<uint8_t> KvrBuilder::BuildTiff() const {
  const KvrBuilderOptions& o = m_options;
  // Packed rows and Huffman rows take samples two at a time, so the width must be even except for
  // plain 16-bit words. Huffman coding also needs an even height.
  assert(o.width % 2 == 0 || o.compression == 1);
  assert(o.compression != 65001 || o.height % 2 == 0);
  RavTestTiffBuilder tiff(o.bigEndian ? RavZByteOrder::Big : RavZByteOrder::Little);
  const auto ifd0 = tiff.addIfd();
  const auto ifd1 = tiff.addIfd();
  const auto ifd2 = tiff.addIfd();
  tiff.setLongs(ifd0, 256, {static_cast<uint32_t>(o.width)});
  tiff.setLongs(ifd0, 257, {static_cast<uint32_t>(o.height)});
  assert(!o.dngForm || o.compression == 1);
  // The DNG form stores each sample in a 16-bit word, so it announces 16 bits here; the real depth
  // shows in its white level, tag 50717.
  tiff.setShorts(ifd0, 258, {static_cast<uint16_t>(o.dngForm ? 16 : o.bits)});
  tiff.setShorts(ifd0, 259, {static_cast<uint16_t>(o.compression)});
  tiff.setShorts(ifd0, 262, {32803});
  tiff.setAscii(ifd0, 271, "KORVEL");
  tiff.setAscii(ifd0, 272, "KVR TEST");
  tiff.setShorts(ifd0, 274, {o.orientation});
  tiff.setShorts(ifd0, 277, {1});
  const int strips = o.strips < 1 ? 1 : o.strips;
  // Rounded up, so the last strip may be shorter: 48 rows in 5 strips give four strips of 10 rows
  // and one of 8.
  int rowsPerStrip = (o.height + strips - 1) / strips;
  // Huffman rows are coded in pairs, so a strip of its own holds whole pairs.
  if (o.compression == 65001 && strips > 1 && !o.huffmanByteRuns) rowsPerStrip += rowsPerStrip & 1;
  tiff.setLongs(ifd0, 278, {static_cast<uint32_t>(rowsPerStrip)});
  if (!o.software.empty()) tiff.setAscii(ifd0, 305, o.software);
  tiff.setShorts(ifd0, 33421, {2, 2});
  static const uint8_t kPatterns[5][4] = {{0, 1, 1, 2}, {1, 0, 2, 1}, {1, 2, 0, 1}, {2, 1, 1, 0}, {1, 1, 1, 1}};
  // In these patterns 0 is red, 1 green and 2 blue. The mask keeps the index within the first
  // four; the fifth, all green, stands for an unknown layout.
  const uint8_t* pattern = kPatterns[o.unknownCfa ? 4 : (o.cfaCode & 3)];
  tiff.setBytes(ifd0, 33422, std::vector<uint8_t>(pattern, pattern + 4));
  std::vector<uint8_t> strip;
  if (o.compression == 65001) {
    const auto samples = AllSamples();
    strip = rav_test::EncodeKorvelHuffman(samples.data(), o.width, o.height, HuffmanKind()).bytes;
  }
  for (int y = 0; y < o.height && o.compression != 65001; ++y) {
    if (o.compression == 32773) {
      const auto row = PackedRow(y);
      strip.insert(strip.end(), row.begin(), row.end());
    } else {
      for (int x = 0; x < o.width; ++x) {
        const uint16_t s = Sample(x, y);
        // 16-bit words, most significant byte first (a DNG in the file's
        // byte order).
        const bool high = !o.dngForm || o.bigEndian;
        strip.push_back(static_cast<uint8_t>(high ? s >> 8 : s));
        strip.push_back(static_cast<uint8_t>(high ? s : s >> 8));
      }
    }
  }
  std::vector<std::vector<uint8_t>> stripList;
  if (o.compression == 65001 && strips > 1 && !o.huffmanByteRuns) {
    // Every strip with the image's code table (the note's).
    const auto samples = AllSamples();
    const int kind = HuffmanKind();
    // The table comes from the whole image, because the note has room for one table that all
    // strips share. Each strip is still coded on its own, with prediction starting again from
    // mid-range at its first rows.
    const RavBHJMakerHuffmanRecord table = rav_test::EncodeKorvelHuffman(samples.data(), o.width, o.height, kind).record;
    for (int top = 0; top < o.height; top += rowsPerStrip) {
      const int rows = std::min(rowsPerStrip, o.height - top);
      stripList.push_back(
          rav_test::EncodeKorvelHuffman(samples.data() + static_cast<size_t>(top) * o.width, o.width, rows, kind, &table)
              .bytes);
    }
  } else if (strips == 1) {
    stripList.push_back(strip);
  } else {
    // Row runs for row data, equal byte runs for a Huffman stream.
    const size_t rowBytes = strip.size() / static_cast<size_t>(o.height);
    // Byte runs are rounded up: a stream of 1000 bytes in 3 strips is cut into 334, 334 and 332.
    // Such cuts may fall inside a code, so the strips decode only when joined.
    const size_t run = o.compression == 65001 ? (strip.size() + strips - 1) / strips
                                              : rowBytes * static_cast<size_t>(rowsPerStrip);
    for (size_t at = 0; at < strip.size(); at += run)
      stripList.emplace_back(strip.begin() + static_cast<std::ptrdiff_t>(at),
                             strip.begin() + static_cast<std::ptrdiff_t>(std::min(strip.size(), at + run)));
  }
  tiff.setStrips(ifd0, stripList);
  const auto exif = tiff.addSubIfd(ifd0, 34665);
  tiff.setRationals(exif, 33434, {{1, 60}});
  tiff.setRationals(exif, 33437, {{28, 10}});
  tiff.setShorts(exif, 34855, {o.iso});
  tiff.setBytes(exif, 36864, {'0', '2', '3', '0'}, RavTestTiffType::Undefined);
  tiff.setAscii(exif, 36867, "2026:01:02 03:04:05");
  tiff.setShorts(exif, 40961, {1});
  // The Exif form of the pattern starts with its two dimensions as 16-bit values in the file's
  // byte order, followed by the four colour codes.
  std::vector<uint8_t> cfa(4, 0);
  Put16(cfa, 0, 2, o.bigEndian);
  Put16(cfa, 2, 2, o.bigEndian);
  for (int i = 0; i < 4; ++i) cfa.push_back(pattern[i]);
  tiff.setBytes(exif, 41730, cfa, RavTestTiffType::Undefined);
  // The DNG form carries its note data in tag 50740 instead. The preview tags in this first
  // version are provisional; the second layout below fills in the real values.
  if (o.withNote && !o.dngForm) tiff.setBytes(exif, 37500, BuildNote(), RavTestTiffType::Undefined);
  if (!o.settingsBlob.empty()) {
    const auto sub = tiff.addSubIfd(ifd0, 330);
    tiff.setShorts(sub, 254, {1});
    tiff.setBytes(sub, 60728, o.settingsBlob, RavTestTiffType::Undefined);
  }
  // Queued tags run before the DNG tags below are set.
  for (const auto& extra : m_extraTags) extra(tiff, ifd0, exif);
  if (o.dngForm) {
    tiff.setLongs(ifd0, 254, {0});
    tiff.setShorts(ifd0, 284, {1});
    tiff.setShorts(ifd0, 50714, {256});
    tiff.setLongs(ifd0, 50717, {(1u << o.bits) - 1});
    // The note's first tag-515 matrix (8192 = 1.0) and 1 / the tag-513 gains.
    // (Identity and unit gains when a test removed those tags.)
    std::vector<std::pair<int32_t, int32_t>> matrix;
    const auto m515 = m_note.find(515);
    for (int i = 0; i < 9; ++i) {
      const auto& m = m515 == m_note.end() ? std::vector<uint8_t>() : m515->second.bytes;
      // Signed 16-bit values in the note's byte order.
      const int hi = o.bigEndian ? 0 : 1;
      // The nine values need 18 bytes; a shorter tag gives the identity, whose diagonal falls at i
      // = 0, 4 and 8.
      const int32_t v =
          m.size() >= 18 ? static_cast<int16_t>(m[2 * i + hi] << 8 | m[2 * i + 1 - hi]) : (i % 4 ? 0 : 8192);
      matrix.push_back({v, 8192});
    }
    tiff.setSRationals(ifd0, 50721, matrix);
    const auto m513 = m_note.find(513);
    const std::vector<uint8_t> g = m513 == m_note.end() ? std::vector<uint8_t>() : m513->second.bytes;
    auto gain = [&g](int i) {
      // Tag 513 is read big-endian, as Words writes it, whatever the file's order. A zero gain
      // becomes 8192, since the gains serve as denominators below.
      const uint32_t v = g.size() >= 8 ? static_cast<uint32_t>(g[2 * i] << 8 | g[2 * i + 1]) : 8192u;
      return v == 0 ? 8192u : v;
    };
    // The neutral value is the inverse of the gain: a red gain of 16384 gives 8192 / 16384 = 0.5.
    // Index 3 is blue, as index 2 holds the second green.
    tiff.setRationals(ifd0, 50728, {{8192, gain(0)}, {8192, gain(1)}, {8192, gain(3)}});
    tiff.setShorts(ifd0, 50778, {21});
    tiff.setBytes(ifd0, 50706, {1, 4, 0, 0});
    tiff.setAscii(ifd0, 50708, "KORVEL KVR TEST");
    if (o.withNote) tiff.setBytes(ifd0, 50740, BuildPrivateData());
  }

  rav_test::LibjpegOptions jo;
  const auto thumb = tiff.addBlob(rav_test::MakeLibjpegFile(16, 16, jo));
  tiff.setShorts(ifd1, 259, {6});
  tiff.setBlobOffsetTag(ifd1, 513, thumb);
  tiff.setLongs(ifd1, 514, {static_cast<uint32_t>(rav_test::MakeLibjpegFile(16, 16, jo).size())});
  const auto preview = rav_test::MakeLibjpegFile(32, 24, jo);
  const auto previewBlob = tiff.addBlob(preview);
  tiff.setShorts(ifd2, 259, {6});
  tiff.setBlobOffsetTag(ifd2, 513, previewBlob);
  tiff.setLongs(ifd2, 514, {static_cast<uint32_t>(preview.size())});
  // This first layout settles where the note and the preview lie; the offsets queried below depend
  // on it.
  std::vector<uint8_t> bytes = tiff.build();
  // The file-start test looks for the Make text within bytes 2..505.
  assert(tiff.valueOffset(ifd0, 271) >= 2 && tiff.valueOffset(ifd0, 271) + 6 <= 512);
  if (o.withNote && m_autoPreviewTags) {
    // The note's tag 4 counts from the note's first byte to the preview.
    const uint64_t noteAt = o.dngForm ? tiff.valueOffset(ifd0, 50740) : tiff.valueOffset(exif, 37500);
    // With the note at 1200 and the preview at 5000, the tag holds 3800.
    const int64_t at = static_cast<int64_t>(tiff.blobOffset(previewBlob)) - static_cast<int64_t>(noteAt);
    const auto length = static_cast<uint32_t>(preview.size());
    if (o.dngForm) {
      const uint8_t order = o.bigEndian ? 'M' : 'I';
      // Both preview tags fit inside their entries, so the new block is as long as the first one
      // and the distance just measured still holds after the second layout.
      tiff.setBytes(ifd0, 50740, BuildNoteBlock({'K', 'O', 'R', 'V', 'E', 'L', ' ', 0, order, order}, at, length));
    } else {
      const uint8_t order = o.bigEndian ? 'M' : 'I';
      tiff.setBytes(exif, 37500, BuildNoteBlock({'Z', 'O', 'T', 0, order, order}, at, length),
                    RavTestTiffType::Undefined);
    }
    bytes = tiff.build();
  }
  // Patched into the finished bytes, after the last layout, so only the announced size of the
  // first strip changes and the pixel data stays as it is.
  if (o.firstStripByteCount >= 0)
    Put32(bytes, tiff.valueOffset(ifd0, 279), static_cast<uint32_t>(o.firstStripByteCount), o.bigEndian);
  return bytes;
}

bool KvrBuilder::WriteFile(const std::string& path) const {
  const auto bytes = Build();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The file is closed even after a short write, and a failing close counts as failure because
  // buffered data may be written only then.
  return std::fclose(f) == 0 && ok;
}
