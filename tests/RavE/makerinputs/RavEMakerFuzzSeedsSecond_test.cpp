// The seeds of the second group of makers' inputs for the fuzz targets
// maker_inputs (support/maker_inputs_seed.h), raw_containers
// and x3f_codings.  The test checks that every maker seed opens and
// delivers its rows; with RAV_WRITE_X02_SEEDS=corpus-folder it also writes
// the seeds there (fuzz/corpus/NAME/).
#include <gtest/gtest.h>

#include <algorithm>
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "RavE/makerinputs/RavEISInputBayerGP.h"
#include "RavE/makerinputs/RavEISInputBayerX3F.h"
#include "RavE/makerinputs/RavEISInputBayerX3F.h"
#include "RavE/makerinputs/RavEMakerInputRegistry.h"
#include "RavE/makerinputs/x02_fixtures.h"
#include "RavZ/makernote/RavZTiffExifFuji.h"
#include "RavZ/makernote/RavZTiffExifMinolta.h"
#include "support/maker_inputs_seed.h"
#include "support/maker_note_builder_second.h"
#include "support/maker_note_values.h"
#include "support/RavTestRawPeers.h"
#include "support/raw_packings.h"

namespace {

// Builds small raw files in memory, has the matching reader take each one in, and only then writes
// it out as a seed. SecondSeeds returns whole files with the type and selector they belong to;
// RafSeed, MrwSeed and X3FSeed return the bytes for the container readers and the X3F decoder. The
// first test opens a seed, reads its rows and closes it, while the second parses the containers
// and decodes both X3F codings. In both, a failed ASSERT ends the test before the writes that
// follow it, so a seed that cannot be opened is not stored.
struct SecondSeed {
  std::string name;
  uint8_t selector;  // maker_inputs' selector (6 GP, 7 container, 8 ORF, 14 ERF, 15 Panasonic, 18 Leaf, 19 Verivaz)
  int32_t type;
  std::vector<uint8_t> file;
};

std::vector<SecondSeed> SecondSeeds() {
  std::vector<SecondSeed> seeds;
  const int w = 28, h = 8;
  const auto img12 = RavTestNoisyImage(w, h, 12, 71);
  {
    // Generic: the layout goes in front of the file.
    seeds.push_back({"gp_4097.bin", 6, 110, rav_test::PackWords(img12, true)});
  }
  {
    // The container starts with width and height as 32-bit big-endian numbers. Only the last byte
    // of each is filled, which holds as long as both stay below 256 (28 and 8 here).
    std::vector<uint8_t> file = {0, 0, 0, static_cast<uint8_t>(w), 0, 0, 0, static_cast<uint8_t>(h)};
    const auto words = rav_test::PackWords(img12, true);
    file.insert(file.end(), words.begin(), words.end());
    seeds.push_back({"container.bin", 7, 111, file});
  }
  for (int coding : {1, 2, 3, 4}) {
    const auto smooth = x02::SmoothImage(w, h, 80 + coding);
    std::vector<uint8_t> data;
    if (coding == 1) {
      std::vector<uint16_t> shifted;
      // Coding 1 is stored as little-endian 16-bit words with each sample moved up four places, so
      // 0x123 is written as 0x1230.
      for (uint16_t v : smooth) shifted.push_back(static_cast<uint16_t>(v << 4));
      data = rav_test::PackWords(shifted, false);
    } else if (coding == 2) {
      data = x02::EncodePanaTwelve(smooth, false);
    } else {
      data = x02::EncodePanaRows(smooth, w, h);
      // Coding 4 is the row coding of 3 with its chunks rotated, so both share the encoder above.
      if (coding == 4) data = x02::RotateChunks(data);
    }
    x02::TiffSpec s;
    s.width = w;
    s.height = h;
    s.data = data;
    // The tag callback captures this by reference, so each build of the file writes the value it
    // has at that moment.
    uint32_t rawOffset = 0;
    s.ifd0Tags = [&](RavTestTiffBuilder& b, RavTestTiffBuilder::IfdId ifd0) {
      b.setBytes(ifd0, 1, {'0', '1', '0', '0'});
      b.setShorts(ifd0, 2, {w});
      b.setShorts(ifd0, 3, {h});
      // Tags 4 to 7 are the top, left, bottom and right borders: 2, 2, 6 and 26, which leave an
      // area of 24 x 4 inside the 28 x 8 rows.
      b.setShorts(ifd0, 4, {2});
      b.setShorts(ifd0, 5, {2});
      b.setShorts(ifd0, 6, {h - 2});
      b.setShorts(ifd0, 7, {w - 2});
      b.setShorts(ifd0, 9, {1});
      b.setShorts(ifd0, 17, {512});
      b.setShorts(ifd0, 18, {400});
      b.setShorts(ifd0, 45, {static_cast<uint16_t>(coding)});
      b.setLongs(ifd0, 280, {rawOffset});
      b.setBytes(ifd0, 281, std::vector<uint8_t>(32, 0));
    };
    // The file is built twice because tag 280 must hold the position of data that is only known
    // once the file is laid out. The first build writes 0 there and reports the offset, the second
    // writes that offset. The tag is one LONG either way, so the new value does not move the data.
    uint64_t offset = 0;
    x02::BuildTiff(s, &offset);
    rawOffset = static_cast<uint32_t>(offset);
    std::vector<uint8_t> file = x02::BuildTiff(s);
    // The low byte of TIFF's number 42 becomes 0x55, the mark of a Panasonic raw file. It is
    // patched last because the builder writes an ordinary TIFF header.
    file[2] = 0x55;
    seeds.push_back({"panasonic_" + std::to_string(coding) + ".bin", 15, 312, file});
  }
  {
    x02::TiffSpec s;
    s.order = RavZByteOrder::Big;
    // A model of no fixed area (the R-D1s's starts at row 15): the note's
    // size centred.
    s.model = "R-D1S";
    s.width = w;
    s.height = h;
    s.bits = 12;
    s.compression = 32769;
    s.subIfds = 1;
    s.data = rav_test::PackTenIn16(img12, w, h);
    rav_test::MakerNote note = rav_test::EpsonNote(RavZByteOrder::Big);
    // A size of 20 x 6 centred in 28 x 8 leaves four columns on the left and right and one row
    // above and below.
    note.ifd.setLongs(523, {20});
    note.ifd.setLongs(524, {6});
    seeds.push_back({"erf.bin", 14, 302, rav_test::WithMakerNote(x02::BuildTiff(s), note)});
  }
  for (int bits : {12, 16}) {
    x02::TiffSpec s;
    s.width = w;
    s.height = h;
    s.bits = bits;
    std::vector<uint16_t> words;
    // Used only by the 16-bit file, which holds the same 12-bit samples moved to the top of each
    // word; the 12-bit file packs img12 directly.
    for (uint16_t v : img12) words.push_back(static_cast<uint16_t>(v << 4));
    s.data = bits == 12 ? rav_test::PackTwelve(img12, w, h, true) : rav_test::PackWords(words, false);
    rav_test::OlympusValues note;
    note.newer = false;
    note.cameraType = "SX851";
    note.outputSize = std::make_pair(static_cast<uint32_t>(w - 4), static_cast<uint32_t>(h - 2));
    note.wbGains = std::make_pair(1.8, 1.3);
    note.black = std::vector<uint16_t>{64, 64, 64, 64};
    seeds.push_back({"orf_" + std::to_string(bits) + ".bin", 8, 222, rav_test::WithOlympusNote(x02::BuildTiff(s), note)});
  }
  {
    x02::TiffSpec s;
    s.width = w;
    s.height = h;
    s.data = rav_test::PackWords(img12, false);
    s.ifd0Tags = [](RavTestTiffBuilder& b, RavTestTiffBuilder::IfdId ifd0) {
      // The last argument of LeafRecords is the big-endian flag; it is false here to go with the
      // little-endian words of the data.
      b.setBytes(ifd0, 0x8606,
                 rav_test::LeafRecords({{"CamProf_back_type", "13"},
                                        {"CaptProf_raw_data_rotation", "90"},
                                        {"ImgProf_rotation_angle", "90"}},
                                       false));
    };
    seeds.push_back({"mos.bin", 18, 370, x02::BuildTiff(s)});
  }
  {
    x02::TiffSpec s;
    s.model = "NX10           ";
    s.width = w;
    s.height = h;
    s.bits = 12;
    s.subIfds = 2;
    s.dataIfd = 1;
    s.data = rav_test::PackTwelve(img12, w, h, true);
    rav_test::MakerNote note = rav_test::BareNote(RavZByteOrder::Little);
    note.ifd.setLongs(40976, {0, 0, 0, 0, 4, 2, w - 4, h - 2});
    // 4095 is the largest value of twelve bits, in step with the bits set above.
    note.ifd.setShorts(41032, {4095});
    seeds.push_back({"srw.bin", 19, 384, rav_test::WithMakerNote(x02::BuildTiff(s), note)});
  }
  return seeds;
}

// The folder root/target must already exist, since an ofstream creates the file but no folders. A
// file of the same name is replaced, and binary mode keeps the bytes unchanged on platforms that
// translate line ends.
void WriteSeed(const char* root, const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream(std::string(root) + "/" + target + "/" + name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(RavEMakerFuzzSeedsSecond, EverySeedOpensAndDelivers) {
  const char* root = std::getenv("RAV_WRITE_X02_SEEDS");
  for (const SecondSeed& s : SecondSeeds()) {
    SCOPED_TRACE(s.name);
    std::unique_ptr<RavEISInputBayerBase> input(RavECreateMakerInput(s.type));
    ASSERT_NE(input, nullptr);
    // The generic file is bare samples with no header, so its size, coding, pattern and white
    // level have to be set before the open. The same numbers go into the layout stored with the
    // seed below; change both together.
    if (auto* gp = dynamic_cast<RavEISInputBayerGP*>(input.get())) {
      const uint16_t black[4] = {0, 0, 0, 0};
      ASSERT_EQ(gp->SetRawFormat(0, 28, 8, 4097, 1, black, 4095, nullptr, 0, 0, 0, 0), 0);
    }
    MemoryFile file(s.file);
    ASSERT_EQ(input->OpenInternalProfiled(&file.storage, -2), 0);
    int16_t st = 0;
    ReadInputRows(*input, nullptr, &st);
    EXPECT_EQ(st, 0);
    // The file object is declared after the input and so is destroyed first; closing here comes
    // while its storage still exists.
    input->CloseInput();
    if (root) {
      // The generic input's layout: offset, width, height, coding, pattern,
      // white level, stride.
      const int32_t layout[rav_test::kMakerInputsLayoutValues] = {0, 28, 8, 4097, 1, 4095, 0};
      // Only the generic type passes a layout, the others pass null because their files describe
      // themselves.
      WriteSeed(root, "maker_inputs", s.name,
                rav_test::MakerInputsSeed(s.selector, s.file, s.type == rav_test::kMakerInputsGenericType ? layout : nullptr));
    }
  }
}


// Appends the most significant byte first, so 5 becomes 0, 0, 0, 5; Le32 below appends the same
// bytes in reverse.
void Be32(std::vector<uint8_t>& o, uint32_t v) {
  for (int sh = 24; sh >= 0; sh -= 8) o.push_back(static_cast<uint8_t>(v >> sh));
}
void Be16(std::vector<uint8_t>& o, uint16_t v) {
  o.push_back(static_cast<uint8_t>(v >> 8));
  o.push_back(static_cast<uint8_t>(v));
}
void Le32(std::vector<uint8_t>& o, uint32_t v) {
  for (int sh = 0; sh < 32; sh += 8) o.push_back(static_cast<uint8_t>(v >> sh));
}

// A RAF: header "0201", camera id, a CFA directory (sizes, areas, layout,
// balance) and a plane of 16-bit samples.
std::vector<uint8_t> RafSeed() {
  // Everything before the plane fits in these 256 bytes: the header fields up to 108 and the
  // directory from 160.
  std::vector<uint8_t> f(256, 0);
  // The 28 characters are 16 of signature, 4 of version and 8 hexadecimal digits of camera id,
  // copied without the closing zero. The test reads the digits back as 0xFF383501.
  std::memcpy(f.data(), "FUJIFILMCCD-RAW 0201FF383501", 28);
  std::vector<uint8_t> dir;
  // The directory opens with its number of entries, which must match the list below.
  Be32(dir, 5);
  const std::vector<std::pair<uint16_t, std::vector<uint16_t>>> entries = {
      {0x100, {8, 16}}, {0x110, {4, 6}}, {0x111, {4, 8}}, {0x130, {0x0001, 0x0201}}, {0x2ff0, {300, 400, 300, 500}}};
  for (const auto& [tag, values] : entries) {
    Be16(dir, tag);
    // The length counts bytes, not values: two values give 4, the four of 0x2ff0 give 8. Sizes are
    // stored height first, so {8, 16} is 8 rows of 16 columns.
    Be16(dir, static_cast<uint16_t>(values.size() * 2));
    for (uint16_t v : values) Be16(dir, v);
  }
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
  };
  // Offset and length of the directory, then offset and length of the plane. The directory takes 4
  // + 4 x 8 + 12 = 48 bytes, so it ends at 208, clear of the plane at 256.
  put32(92, 160);
  put32(96, static_cast<uint32_t>(dir.size()));
  put32(100, 256);
  put32(104, 16 * 8 * 2);
  std::copy(dir.begin(), dir.end(), f.begin() + 160);
  // Be16 appends, so the plane starts exactly at 256. The largest sample is 127 x 31 = 3937.
  for (int i = 0; i < 16 * 8; ++i) Be16(f, static_cast<uint16_t>(i * 31));
  return f;
}

// An MRW: MRM, PRD, WBG and a TTW block with a small TIFF, then rows.
std::vector<uint8_t> MrwSeed() {
  std::vector<uint8_t> blocks = {0, 'P', 'R', 'D'};
  // Each block is a four-byte name, a big-endian length and that many bytes. PRD's 24 are eight
  // digits, four 16-bit sizes (sensor height 6 and width 8, image height 4 and width 6) and eight
  // zeros.
  Be32(blocks, 24);
  for (int i = 0; i < 8; ++i) blocks.push_back('0');
  for (uint16_t v : {6, 8, 4, 6}) Be16(blocks, v);
  blocks.resize(blocks.size() + 8, 0);
  blocks.insert(blocks.end(), {0, 'W', 'B', 'G'});
  // Four single bytes and four 16-bit gains make 12.
  Be32(blocks, 12);
  blocks.insert(blocks.end(), {0, 1, 0, 1});
  for (uint16_t v : {512, 256, 256, 384}) Be16(blocks, v);
  x02::TiffSpec tiff;
  tiff.order = RavZByteOrder::Big;
  tiff.model = "MAXXUM 7D";
  tiff.width = 1;
  tiff.height = 1;
  tiff.data = {0, 0};
  std::vector<uint8_t> ttw = x02::BuildTiff(tiff);
  // The padding has to come before the length is written below, which counts it. TTW is the last
  // block, so these zeros end the block area.
  ttw.resize(ttw.size() + 8, 0);
  blocks.insert(blocks.end(), {0, 'T', 'T', 'W'});
  Be32(blocks, static_cast<uint32_t>(ttw.size()));
  blocks.insert(blocks.end(), ttw.begin(), ttw.end());
  std::vector<uint8_t> f = {0, 'M', 'R', 'M'};
  // The length leaves out the eight bytes of this header, so the rows start at length + 8.
  Be32(f, static_cast<uint32_t>(blocks.size()));
  f.insert(f.end(), blocks.begin(), blocks.end());
  // 48 samples of twelve bits take 72 bytes.
  for (int i = 0; i < 8 * 6 * 3 / 2; ++i) f.push_back(static_cast<uint8_t>(i * 7));
  return f;
}

// X3F codings: the selector, size 4 x 2, the difference table, then
// (coding 6) a prefix code of one to twenty bits and its words, or (coding
// 5) one word a pixel.
std::vector<uint8_t> X3FSeed(int coding) {
  // One selector byte, then width 4 and height 2 as little-endian 16-bit numbers; the test skips
  // these five bytes before decoding.
  std::vector<uint8_t> d = {static_cast<uint8_t>(coding == 5 ? 0 : 1), 4, 0, 2, 0};
  for (int i = 0; i < 1024; ++i) {
    const int16_t v = static_cast<int16_t>(i < 21 ? i * 3 - 10 : 0);
    d.push_back(static_cast<uint8_t>(v));
    d.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
  }
  if (coding == 5) {
    // Three ten-bit fields a pixel, wide enough for the 1024 table entries. Pixel 6 gives 1, 6 and
    // 0, packed as 0x1801; no field exceeds 6, so the non-zero part of the table is used.
    for (uint32_t p = 0; p < 8; ++p) Le32(d, (p % 5) | ((p % 7) << 10) | ((p % 3) << 20));
    return d;
  }
  for (int i = 0; i < 1024; ++i) {
    uint32_t word = 0xFFFFFFFFu;
    // The top five bits hold the code's length, the low bits the code: i ones and a zero. Entry 3
    // is 1110 with length 4, or 0x2000000E.
    if (i < 20) word = static_cast<uint32_t>(i + 1) << 27 | (((1u << i) - 1) << 1);
    // Twenty ones without a closing zero, the one pattern the entries before leave free, so the
    // code is complete. Later entries keep all bits set.
    if (i == 20) word = 20u << 27 | ((1u << 20) - 1);
    Le32(d, word);
  }
  // Big-endian, so the bits are read from the top. The first word ends on a zero and thus on a
  // whole code; 0xFFFFF000 is then the twenty-bit code followed by twelve one-bit codes. Each zero
  // bit of the last two words is a code by itself.
  for (uint32_t w : {0x5A5A5A5Au, 0xFFFFF000u, 0x12345678u, 0x0F0F0F0Fu, 0u, 0u}) Be32(d, w);
  return d;
}

TEST(RavEMakerFuzzSeedsSecond, ContainerAndCodingSeeds) {
  RavZTiffExifFuji fuji;
  const std::vector<uint8_t> raf = RafSeed();
  RavZStorageMemBrowse rafStorage(raf.data(), static_cast<LONG>(raf.size()));
  ASSERT_EQ(fuji.Read(&rafStorage), 0);
  ASSERT_NE(fuji.GetCFARecord(), nullptr);
  EXPECT_EQ(fuji.GetCFARecord()->rawWidth, 16);
  EXPECT_EQ(fuji.GetCameraID(), 0xFF383501u);
  RavZTiffExifMinolta minolta;
  const std::vector<uint8_t> mrw = MrwSeed();
  RavZStorageMemBrowse mrwStorage(mrw.data(), static_cast<LONG>(mrw.size()));
  ASSERT_EQ(minolta.ReadMRW(&mrwStorage), 0);
  EXPECT_EQ(minolta.GetRawWidth(), 8);
  EXPECT_TRUE(minolta.HasWBG());
  for (int coding : {5, 6}) {
    const std::vector<uint8_t> seed = X3FSeed(coding);
    // Selector and size are skipped here and given through SetLayoutForDecoding instead, so the
    // storage starts at the difference table.
    RavZStorageMemBrowse storage(seed.data() + 5, static_cast<LONG>(seed.size() - 5));
    RavEISInputBayerX3F input;
    input.SetLayoutForDecoding(coding, 4, 2, 0);
    EXPECT_EQ(input.DecodeWholeImage(&storage), 0) << coding;
  }
  if (const char* root = std::getenv("RAV_WRITE_X02_SEEDS")) {
    // The raw_containers seeds need a leading selector byte: 0 for the RAF, 1 for the MRW, 2 for
    // the cut copy of the MRW. X3FSeed already puts its own in front.
    std::vector<uint8_t> seed = {0};
    seed.insert(seed.end(), raf.begin(), raf.end());
    WriteSeed(root, "raw_containers", "raf.bin", seed);
    seed = {1};
    seed.insert(seed.end(), mrw.begin(), mrw.end());
    WriteSeed(root, "raw_containers", "mrw.bin", seed);
    seed = {2};
    // At most the first 300 bytes; the minimum keeps the end iterator inside a shorter file.
    seed.insert(seed.end(), mrw.begin(), mrw.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(mrw.size(), 300)));
    WriteSeed(root, "raw_containers", "headers.bin", seed);
    WriteSeed(root, "x3f_codings", "differential.bin", X3FSeed(5));
    WriteSeed(root, "x3f_codings", "huffman.bin", X3FSeed(6));
  }
}

}  // namespace
