// Fixtures of the second group of makers' input tests.
#include "RavE/makerinputs/x02_fixtures.h"

#include <algorithm>
#include <string>

#include "RavZ/makernote/RavZTiffExifPanasonic.h"
#include "support/maker_note_builder.h"
#include "support/maker_note_builder_second.h"

namespace x02 {

// Lays the sub-IFDs first, then writes the image tags and the strip to one target IFD. The data is
// stored as given: bits and compression only fill tags 258 and 259, so the caller must have packed
// or coded the bytes to match.
std::vector<uint8_t> BuildTiff(const TiffSpec& s, uint64_t* dataOffset) {
  RavTestTiffBuilder b(s.order);
  const auto ifd0 = b.addIfd();
  if (!s.make.empty()) b.setAscii(ifd0, 271, s.make);
  if (!s.model.empty()) b.setAscii(ifd0, 272, s.model);
  auto target = ifd0;
  for (int k = 0; k < s.subIfds; ++k) {
    const auto sub = b.addSubIfd(ifd0, 330);
    b.setLongs(sub, 256, {static_cast<uint32_t>(s.width)});
    b.setLongs(sub, 257, {static_cast<uint32_t>(s.height)});
    // Only the chosen sub-IFD becomes the target; the others keep just a width and a height. With
    // dataIfd outside 0 .. subIfds - 1 the target stays IFD 0.
    if (k == s.dataIfd) target = sub;
  }
  b.setLongs(target, 256, {static_cast<uint32_t>(s.width)});
  b.setLongs(target, 257, {static_cast<uint32_t>(s.height)});
  // One entry for each sample: samples = 3 with bits = 16 writes {16, 16, 16}.
  b.setShorts(target, 258, std::vector<uint16_t>(static_cast<size_t>(s.samples), static_cast<uint16_t>(s.bits)));
  if (s.compression >= 0) b.setShorts(target, 259, {static_cast<uint16_t>(s.compression)});
  b.setShorts(target, 262, {static_cast<uint16_t>(s.photometric)});
  b.setShorts(target, 277, {static_cast<uint16_t>(s.samples)});
  // Changes the tag alone: the data still goes in as a single strip, whatever rowsPerStrip says.
  b.setLongs(target, 278, {static_cast<uint32_t>(s.rowsPerStrip > 0 ? s.rowsPerStrip : s.height)});
  b.setShorts(target, 33421, {2, 2});
  b.setBytes(target, 33422, s.cfa);
  if (s.colorSpace != 0) {
    const auto exif = b.addSubIfd(ifd0, 34665);
    b.setShorts(exif, 0xA001, {s.colorSpace});
  }
  if (s.ifd0Tags) s.ifd0Tags(b, ifd0);
  b.setStrips(target, {s.data});
  std::vector<uint8_t> out = b.build();
  // The strip's place is asked for after build(), which lays the file out; callers that need no
  // offset pass null.
  if (dataOffset) *dataOffset = b.stripOffset(target, 0);
  return out;
}

// The indexes match the texts PanaFile makes from PanaTags::model, so a test that uses another
// model number finds no entry for it here.
PanaModels::PanaModels() {
  const std::vector<std::pair<std::string, int32_t>> table = {
      {"PANA MODEL 5", 5}, {"PANA MODEL 12", 12}, {"PANA MODEL 30", 30}};
  SetPanasonicModelTable_stub(&table);
}
PanaModels::~PanaModels() { SetPanasonicModelTable_stub(nullptr); }

// Builds the TIFF twice, because tag 280 has to hold the data's offset and that is known only
// after a layout. Both builds write the same tags with the same value counts, so the data lands at
// the same place in the second.
std::vector<uint8_t> PanaFile(int w, int h, const std::vector<uint8_t>& data, uint64_t* offset, const PanaTags& t) {
  TiffSpec s;
  s.width = w;
  s.height = h;
  s.data = data;
  s.model = "PANA MODEL " + std::to_string(t.model);
  uint32_t rawOffset = 0;
  // Captures by reference: the second build runs the same lambda and picks up the rawOffset set in
  // between. s.make stays empty, so BuildTiff writes no Make and tag 271 comes from here alone.
  s.ifd0Tags = [&](RavTestTiffBuilder& b, RavTestTiffBuilder::IfdId ifd0) {
    if (!t.make.empty()) b.setAscii(ifd0, 271, t.make);
    b.setBytes(ifd0, 1, std::vector<uint8_t>(t.version.begin(), t.version.end()));
    b.setShorts(ifd0, 2, {static_cast<uint16_t>(w)});
    b.setShorts(ifd0, 3, {static_cast<uint16_t>(h)});
    b.setShorts(ifd0, 4, {0});
    b.setShorts(ifd0, 5, {0});
    b.setShorts(ifd0, 6, {static_cast<uint16_t>(h)});
    b.setShorts(ifd0, 7, {static_cast<uint16_t>(w)});
    b.setShorts(ifd0, 9, {2});
    if (t.red) b.setShorts(ifd0, 17, {*t.red});
    if (t.blue) b.setShorts(ifd0, 18, {*t.blue});
    b.setShorts(ifd0, 45, {static_cast<uint16_t>(t.coding)});
    for (const auto& [tag, values] : t.shorts) b.setShorts(ifd0, tag, values);
    b.setLongs(ifd0, 280, {rawOffset});
    // A test that gives no distortion bytes still gets the tag, as 32 zero bytes.
    b.setBytes(ifd0, 281, t.distortion.empty() ? std::vector<uint8_t>(32, 0) : t.distortion);
  };
  uint64_t at = 0;
  BuildTiff(s, &at);  // where the data lands, for tag 280
  rawOffset = static_cast<uint32_t>(at);
  std::vector<uint8_t> file = BuildTiff(s, offset);
  // Must follow the last build. In the little-endian order TiffSpec defaults to, byte 2 is the low
  // byte of the TIFF magic 42.
  file[2] = 0x55;  // "IIU"
  return file;
}

namespace {
// Fills a 16-byte block from its last byte down, high bit first: a first Put(v, 12) puts the top 8
// bits of v in out[15] and the low 4 in the high half of out[14]. Bits are only ever set, so the
// block must start zeroed, and the puts may total at most 128 bits.
struct BitWriter {
  uint8_t* out;
  int pos = 0;
  void Put(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i, ++pos) {
      const int bit = 127 - pos;
      if ((v >> i) & 1) out[bit / 8] |= static_cast<uint8_t>(1 << (bit % 8));
    }
  }
};
}  // namespace

// The fields fill the block exactly: two samples of 12 bits, then four groups of a 2-bit shift
// code and three 8-bit differences, 24 + 4 x 26 = 128 bits.
void EncodePanaBlock(const uint16_t v[14], uint8_t out[16]) {
  std::fill(out, out + 16, 0);
  BitWriter w{out};
  w.Put(v[0], 12);
  w.Put(v[1], 12);
  for (int g = 0; g < 4; ++g) {
    w.Put(0, 2);
    for (int j = 0; j < 3; ++j) {
      // Runs from 2 to 13. Each sample is coded against the one two places earlier, so even and
      // odd positions form separate chains, each started by one of the absolute samples.
      const int k = 2 + 3 * g + j;
      // base = p - 128, value = base + d.
      w.Put(static_cast<uint32_t>(v[k] - (v[k - 2] - 128)), 8);
    }
  }
}

std::vector<uint8_t> EncodePanaRows(const std::vector<uint16_t>& image, int width, int height) {
  // Rounds up to whole blocks: a width of 16 takes 2 blocks, 28 samples, 12 of them padding.
  const int k = (width + 13) / 14;
  std::vector<uint8_t> out;
  for (int y = 0; y < height; ++y) {
    // Repeats the value two places back, so the padding alternates between the row's last two
    // samples and every padded difference is 0, coded as 128. The row therefore needs at least two
    // samples.
    std::vector<uint16_t> row(image.begin() + y * width, image.begin() + (y + 1) * width);
    while (static_cast<int>(row.size()) < k * 14) row.push_back(row[row.size() - 2]);
    for (int i = 0; i < k; ++i) {
      uint8_t block[16];
      EncodePanaBlock(row.data() + 14 * i, block);
      out.insert(out.end(), block, block + 16);
    }
  }
  return out;
}

// Swaps the two parts of each 16384-byte chunk: positions 0 .. 8199 move to 8184 .. 16383, and
// 8200 .. 16383 to 0 .. 8183, so no byte leaves its chunk. The output is whole chunks; places that
// a short last chunk does not reach stay zero.
std::vector<uint8_t> RotateChunks(const std::vector<uint8_t>& logical) {
  const size_t chunks = (logical.size() + 16383) / 16384;
  std::vector<uint8_t> out(chunks * 16384, 0);
  for (size_t p = 0; p < logical.size(); ++p) {
    const size_t at = p % 16384 < 8200 ? p + 8184 : p - 8200;
    out[at] = logical[p];
  }
  return out;
}

std::vector<uint8_t> EncodePanaTwelve(const std::vector<uint16_t>& s, bool bigEndian) {
  std::vector<uint8_t> out;
  // A last group of fewer than ten samples is filled up with zeros. Ten samples take 120 bits, so
  // the top 8 bits of each block stay zero.
  for (size_t i = 0; i < s.size(); i += 10) {
    uint64_t lo = 0, hi = 0;
    for (int j = 0; j < 10; ++j) {
      const uint64_t v = i + j < s.size() ? s[i + j] & 0xFFF : 0;
      const int bit = 12 * j;
      if (bit + 12 <= 64) {
        lo |= v << bit;
      } else if (bit >= 64) {
        hi |= v << (bit - 64);
      } else {
        // Only sample 5 gets here, at bit 60: of 0xABC, the 0xC goes to the top four bits of lo
        // and 0xAB to the bottom of hi.
        lo |= v << bit;
        hi |= v >> (64 - bit);
      }
    }
    for (int word = 0; word < 8; ++word) {
      // The words go out lowest first in either byte order; bigEndian swaps only the two bytes
      // within each. Samples 0x123 and 0x456 give a first word of 0x6123, written 23 61 or 61 23.
      const uint16_t wv = static_cast<uint16_t>(word < 4 ? lo >> (16 * word) : hi >> (16 * (word - 4)));
      if (bigEndian) {
        out.push_back(static_cast<uint8_t>(wv >> 8));
        out.push_back(static_cast<uint8_t>(wv));
      } else {
        out.push_back(static_cast<uint8_t>(wv));
        out.push_back(static_cast<uint8_t>(wv >> 8));
      }
    }
  }
  return out;
}

// The values depend on the seed and the size alone, so a test can build the same image again for
// its expected samples.
std::vector<uint16_t> SmoothImage(int width, int height, uint32_t seed) {
  std::vector<uint16_t> out(static_cast<size_t>(width) * height);
  uint32_t r = seed * 2654435761u + 1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      r = r * 1103515245u + 12345u;
      // Odd columns lie about 400 higher, but samples two columns apart differ by 14 plus noise of
      // at most 49 either way, -35 .. 63, which fits the block encoder's 8-bit differences. The
      // lowest value, 600, also keeps its base of value - 128 positive.
      const int base = 600 + 400 * (x % 2) + 7 * x + 11 * y;
      out[static_cast<size_t>(y) * width + x] = static_cast<uint16_t>(std::min(4000, base + static_cast<int>((r >> 16) % 50)));
    }
  return out;
}

std::vector<uint8_t> RafFile(const RafSpec& r, const std::vector<uint16_t>& plane) {
  rav_test::MakerNote note = rav_test::FujiNote();
  // Only one byte of the offset is written, so noteOffset must stay below 256, and above 8 or the
  // resize below would cut this byte off. The resize makes the header as long as the offset says,
  // so that the IFD follows at that place.
  note.header[8] = static_cast<uint8_t>(r.noteOffset);
  note.header.resize(static_cast<size_t>(r.noteOffset), 0);
  if (r.mode5122) note.ifd.setShorts(5122, {*r.mode5122});
  note.ifd.setShorts(0x1000, {0});
  rav_test::MakerFile jpeg("FUJIFILM", "FinePix Test");
  jpeg.setNote(note);
  rav_test::RafOptions o;
  o.cameraId = r.id;
  o.jpeg = jpeg.buildJpeg();
  // Sizes are stored height first: the default 8 x 4 image gives {4, 8}, and an area two smaller
  // each way, {2, 6}. These records are big-endian, while the plane's samples below are
  // little-endian.
  o.directory = rav_test::RafDirectory(
      {{0x100, rav_test::Be16s({static_cast<uint16_t>(r.h), static_cast<uint16_t>(r.w)})},
       {0x110, rav_test::Be16s({2, 2})},
       {0x111, rav_test::Be16s({static_cast<uint16_t>(r.h - 2), static_cast<uint16_t>(r.w - 2)})},
       {0x130, r.layout},
       {0x2ff0, rav_test::Be16s({200, 300, 200, 400})}});
  for (uint16_t v : plane) {
    o.plane.push_back(static_cast<uint8_t>(v));
    o.plane.push_back(static_cast<uint8_t>(v >> 8));
  }
  // Passed on apart from the plane's bytes, so a test can state a length that differs from the
  // data.
  o.planeLength = r.planeLength;
  if (r.second) {
    o.secondDirectory = o.directory;
    for (uint16_t v : plane) {
      // Flipping fixed bits makes every sample differ from the first plane's, 0x0123 becoming
      // 0x0E2C, so a test can tell which plane was read.
      const uint16_t w2 = static_cast<uint16_t>(v ^ 0x0F0F);
      o.secondPlane.push_back(static_cast<uint8_t>(w2));
      o.secondPlane.push_back(static_cast<uint8_t>(w2 >> 8));
    }
  }
  return rav_test::RafFile(o);
}

std::vector<uint8_t> OrfFile(const std::string& model, int w, int h, int bits, const std::vector<uint8_t>& data,
                             const rav_test::OlympusValues& note) {
  x02::TiffSpec s;
  s.model = model;
  s.width = w;
  s.height = h;
  s.bits = bits;
  s.data = data;
  return rav_test::WithOlympusNote(x02::BuildTiff(s), note);
}

// The note is built twice: once with zero offsets to learn where the block and the data lie, then
// with the real offsets, copied over the start of the finished file. rows and blacks each need one
// entry for every image row.
std::vector<uint8_t> PhaseOneFile(int w, int h, const std::vector<std::vector<uint8_t>>& rows,
                                  const std::vector<std::pair<uint16_t, uint16_t>>& blacks) {
  x02::TiffSpec s;
  s.width = 1;
  s.height = 1;
  s.data = {0, 0};
  const std::vector<uint8_t> base = x02::BuildTiff(s);
  // A first build places the block, the last writes its offsets.
  auto block = [&](uint32_t data, uint32_t rowTable, uint32_t blackTable) {
    return rav_test::PhaseOneNote(rav_test::PhaseOneBlock(
        {rav_test::PhaseOneInt(264, w, false), rav_test::PhaseOneInt(265, h, false), rav_test::PhaseOneInt(266, 0, false),
         rav_test::PhaseOneInt(267, 0, false), rav_test::PhaseOneInt(268, w, false), rav_test::PhaseOneInt(269, h, false),
         rav_test::PhaseOneInt(271, static_cast<int32_t>(data), false),
         rav_test::PhaseOneInt(540, static_cast<int32_t>(rowTable), false), rav_test::PhaseOneInt(546, 3, false),
         rav_test::PhaseOneInt(547, static_cast<int32_t>(blackTable), false), rav_test::PhaseOneText(0x410, "P21")},
        false));
  };
  std::vector<uint8_t> file = rav_test::WithMakerNote(base, block(0, 0, 0));
  // Has to be read before the second WithMakerNote call below, as it refers to the latest note
  // written.
  const uint32_t blockAt = static_cast<uint32_t>(rav_test::LastMakerNoteAt());
  const uint32_t dataOffset = static_cast<uint32_t>(file.size());
  std::vector<uint32_t> rowOffsets;
  for (const auto& row : rows) {
    // Row offsets count from the first coded row, not from the block: rows of 10 and 12 bytes get
    // 0 and 10.
    rowOffsets.push_back(static_cast<uint32_t>(file.size() - dataOffset));
    file.insert(file.end(), row.begin(), row.end());
  }
  const uint32_t rowTable = static_cast<uint32_t>(file.size());
  for (uint32_t o : rowOffsets)
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(o >> (8 * i)));
  const uint32_t blackTable = static_cast<uint32_t>(file.size());
  for (const auto& [left, right] : blacks)
    for (uint16_t b : {left, right}) {
      file.push_back(static_cast<uint8_t>(b));
      file.push_back(static_cast<uint8_t>(b >> 8));
    }
  const std::vector<uint8_t> head =
      rav_test::WithMakerNote(base, block(dataOffset - blockAt, rowTable - blockAt, blackTable - blockAt));
  // The new offsets fit the old layout only if the second build has the same size; otherwise the
  // copy would not end where the rows begin.
  EXPECT_EQ(head.size(), dataOffset);
  std::copy(head.begin(), head.end(), file.begin());
  return file;
}

std::vector<uint8_t> KdcFile(const std::string& model, int w, int h,
                             const std::function<void(RavTestTiffBuilder&, RavTestTiffBuilder::IfdId ifd0,
                                                      RavTestTiffBuilder::IfdId exif)>& edit) {
  std::vector<uint8_t> file;
  uint32_t dataAt = 0;
  // The first pass finds the structure's size, the second writes it as the raw rows' offset. edit
  // runs in both passes and must add the same amount each time, or the offset would miss the
  // appended rows.
  for (int pass = 0; pass < 2; ++pass) {
    RavTestTiffBuilder b(RavZByteOrder::Little);
    const auto ifd0 = b.addIfd();
    b.setAscii(ifd0, 271, "EASTMAN KODAK COMPANY");
    b.setAscii(ifd0, 272, model);
    b.setLongs(ifd0, 256, {static_cast<uint32_t>(w)});
    b.setLongs(ifd0, 257, {static_cast<uint32_t>(h)});
    // The strip of IFD 0 holds other bytes than the 0x5A of the raw rows, so reading the wrong
    // data shows.
    b.setStrips(ifd0, {std::vector<uint8_t>(16, 0x66)});
    const auto exif = b.addSubIfd(ifd0, 34665);
    b.setLongs(exif, 0xA002, {static_cast<uint32_t>(w)});
    b.setLongs(exif, 0xA003, {static_cast<uint32_t>(h)});
    const auto info = b.addSubIfd(ifd0, 0xFE00);
    std::vector<uint32_t> raw(16, 0);
    raw[4] = dataAt;
    b.setLongs(info, 64772, raw);
    if (edit) edit(b, ifd0, exif);
    file = b.build();
    dataAt = static_cast<uint32_t>(file.size());
  }
  // Two 12-bit samples take three bytes: 8 x 4 pixels append 48 bytes.
  file.resize(file.size() + static_cast<size_t>(w) * h * 3 / 2, 0x5A);
  return file;
}

std::vector<uint8_t> ErfFile(const std::string& model, int w, int h, int compression,
                             const std::vector<uint8_t>& data, uint16_t colorSpace, uint32_t noteWidth,
                             uint32_t noteHeight, const std::vector<uint8_t>& diag,
                             const std::string& make) {
  x02::TiffSpec s;
  s.make = make;
  s.order = RavZByteOrder::Big;
  s.model = model;
  s.width = w;
  s.height = h;
  s.bits = 12;
  s.compression = compression;
  // One sub-IFD with dataIfd at 0 moves the data out of IFD 0, which keeps the Make, the Model and
  // the link.
  s.subIfds = 1;
  s.data = data;
  s.colorSpace = colorSpace;
  rav_test::MakerNote note = rav_test::EpsonNote(RavZByteOrder::Big);
  // Both sizes are written even when they are 0, unlike the diagnostic bytes, which are left out
  // when empty.
  note.ifd.setLongs(523, {noteWidth});
  note.ifd.setLongs(524, {noteHeight});
  if (!diag.empty()) note.ifd.setBytes(3712, diag);
  return rav_test::WithMakerNote(x02::BuildTiff(s), note);
}

std::vector<uint8_t> MrwFile(int sw, int sh, int iw, int ih, const std::string& model, bool wbg,
                             const std::vector<uint8_t>& scales, const std::vector<uint16_t>& levels,
                             const std::vector<uint8_t>& rows, uint32_t* blockLength,
                             const rav_test::MinoltaValues& note) {
  std::vector<uint8_t> blocks;
  auto be32 = [](std::vector<uint8_t>& o, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) o.push_back(static_cast<uint8_t>(v >> s));
  };
  auto be16 = [](std::vector<uint8_t>& o, uint16_t v) {
    o.push_back(static_cast<uint8_t>(v >> 8));
    o.push_back(static_cast<uint8_t>(v));
  };
  blocks.insert(blocks.end(), {0, 'P', 'R', 'D'});
  // The length counts the payload alone: 8 text bytes, four 16-bit sizes and 8 zero bytes.
  be32(blocks, 24);
  for (int i = 0; i < 8; ++i) blocks.push_back('0');
  be16(blocks, static_cast<uint16_t>(sh));
  be16(blocks, static_cast<uint16_t>(sw));
  be16(blocks, static_cast<uint16_t>(ih));
  be16(blocks, static_cast<uint16_t>(iw));
  for (int i = 0; i < 8; ++i) blocks.push_back(0);
  if (wbg) {
    blocks.insert(blocks.end(), {0, 'W', 'B', 'G'});
    // Room for four scale bytes and four 16-bit levels, so the caller must pass exactly four of
    // each for the next block to be found.
    be32(blocks, 12);
    blocks.insert(blocks.end(), scales.begin(), scales.end());
    for (uint16_t v : levels) be16(blocks, v);
  }
  x02::TiffSpec tiff;
  tiff.order = RavZByteOrder::Big;
  tiff.model = model;
  tiff.width = 1;
  tiff.height = 1;
  tiff.data = {0, 0};
  std::vector<uint8_t> ttw = rav_test::WithMakerNote(x02::BuildTiff(tiff), rav_test::MinoltaNote(note, RavZByteOrder::Big));
  // Eight spare bytes at the block's end: the rows begin there.
  ttw.resize(ttw.size() + 8, 0);
  blocks.insert(blocks.end(), {0, 'T', 'T', 'W'});
  // Taken after the resize, so the spare bytes count as part of this block.
  be32(blocks, static_cast<uint32_t>(ttw.size()));
  blocks.insert(blocks.end(), ttw.begin(), ttw.end());
  std::vector<uint8_t> file = {0, 'M', 'R', 'M'};
  be32(file, static_cast<uint32_t>(blocks.size()));
  file.insert(file.end(), blocks.begin(), blocks.end());
  *blockLength = static_cast<uint32_t>(blocks.size());
  // Rows start at L: 8 bytes before the end of the block area.
  file.resize(blocks.size());
  // The file was just cut by the 8 bytes of its own header, which removes the spare bytes and lets
  // the rows overlap the declared block area: with L = 200 the 208 bytes become 200 and the first
  // row starts at 200.
  file.insert(file.end(), rows.begin(), rows.end());
  // The block area lies inside the file also without rows.
  if (file.size() < blocks.size() + 8) file.resize(blocks.size() + 8, 0);
  return file;
}

std::vector<uint8_t> X3FTestFile(const X3FContents& s) {
  rav_test::X3FOptions o;
  o.columns = static_cast<uint32_t>(s.w);
  o.rows = static_cast<uint32_t>(s.h);
  o.properties = {{"CAMMODEL", s.model}};
  if (!s.wb.empty()) o.properties.push_back({"WB_DESC", s.wb});
  rav_test::X3FImage image;
  image.format = static_cast<uint32_t>(s.format);
  image.columns = static_cast<uint32_t>(s.w);
  image.rows = static_cast<uint32_t>(s.h);
  image.rowSize = static_cast<uint32_t>(s.w * 6);
  image.planeHeader = s.planes;
  image.planeSizes = s.planeSizes;
  image.data = s.data;
  o.images = {image};
  o.hasCamf = true;
  for (const auto& [name, values] : s.camf) {
    // The entry type is chosen by name: SaturationLevel is written with type 6, ActiveImageArea
    // with type 3. A new entry whose name contains "Level" becomes an integer one too.
    const bool integers = name.find("Level") != std::string::npos;
    const std::vector<uint8_t> entry =
        rav_test::CamfEntry(name, integers ? 6 : 3, {static_cast<uint32_t>(values.size())}, values);
    o.camf.block.insert(o.camf.block.end(), entry.begin(), entry.end());
  }
  return rav_test::X3FFile(o);
}

// The output is 2048 bytes whatever the input; values past the 1024th are dropped. Negative
// differences keep their two's complement form, -2 giving FE FF.
std::vector<uint8_t> DifferenceTable(const std::vector<int16_t>& first) {
  std::vector<uint8_t> out;
  for (int i = 0; i < 1024; ++i) {
    const uint16_t v = static_cast<uint16_t>(i < static_cast<int>(first.size()) ? first[i] : 0);
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  }
  return out;
}

void PutLE32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The table comes first, then one word for each pixel: indices {1, 2, 3} make 0x00300801, stored
// as 01 08 30 00. Indices are not masked, so each must lie in 0 .. 1023 or it would spill into the
// next channel's bits.
std::vector<uint8_t> Differential(const std::vector<int16_t>& table, const std::vector<std::array<int, 3>>& indices) {
  std::vector<uint8_t> out = DifferenceTable(table);
  for (const auto& p : indices)
    PutLE32(out, static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 10 | static_cast<uint32_t>(p[2]) << 20);
  return out;
}

}  // namespace x02
