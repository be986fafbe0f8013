// The seeds of the fuzz targets quickraw_kvr and quickraw_readers: each is
// checked to open and read here; with RAV_WRITE_QUICKRAW_SEEDS=folder they
// are also written there (folder/quickraw_kvr/, folder/quickraw_readers/).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rawread/RavBRawReadBase.h"
#include "fastdevelop/RavFDevelopParam.h"
#include "parameters/develop/RavBRawReadParam.h"
#include "rawread/RavBRawReadKorvelKVR.h"
#include "rawread/RavBRawReadOlympusORF.h"
#include "rawread/RavBRawReadRGB.h"
#include "rawread_test_support.h"
#include "support/RavTestTiffBuilder.h"
#include "support/quickraw_fuzz_values.h"
#include "support/RavTestRawContainers.h"
#include "support/maker_note_values.h"
#include "support/RavTestRawPeers.h"
#include "support/raw_maker_encoders.h"
#include "support/kvr_builder.h"

namespace {

using Seed = std::pair<std::string, std::vector<uint8_t>>;

// Does nothing unless the environment variable is set, so an ordinary test run leaves no files.
// The seed's name becomes the file name, so names must be unique within a target or a later seed
// replaces an earlier one.
void WriteSeeds(const std::string& target, const std::vector<Seed>& seeds) {
  const char* dir = std::getenv("RAV_WRITE_QUICKRAW_SEEDS");
  if (!dir) return;
  const std::filesystem::path folder = std::filesystem::path(dir) / target;
  std::filesystem::create_directories(folder);
  for (const auto& [name, bytes] : seeds) {
    std::ofstream out(folder / (name + ".bin"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
}

// Builds each seed as one choice byte followed by a complete KVR file. The choice byte is input
// for the fuzz target and no part of the file, so whoever opens the file has to drop it first.
std::vector<Seed> KvrSeeds() {
  std::vector<Seed> seeds;
  struct Form {
    const char* name;
    int compression;
    bool big;
    int bits;
    int strips;
    uint8_t choice;
  };
  // The four forms pair each compression value with both byte orders and vary the strip count from
  // 1 to 3.
  for (const Form f : {Form{"packed12_mm", 32773, true, 12, 1, 0x21}, Form{"packed12_ii", 32773, false, 12, 2, 0x42},
                       Form{"words16_mm", 1, true, 16, 1, 0x10}, Form{"words16_ii", 1, false, 12, 3, 0x64}}) {
    KvrBuilderOptions o;
    o.compression = f.compression;
    o.bigEndian = f.big;
    o.bits = f.bits;
    o.strips = f.strips;
    o.width = 48;
    o.height = 24;
    o.modelId = f.big ? 10020 : 10047;  // one seed with the mode tables of models 2 to 5
    std::vector<uint8_t> bytes = {f.choice};
    const auto file = KvrBuilder(o).Build();
    bytes.insert(bytes.end(), file.begin(), file.end());
    seeds.push_back({f.name, bytes});
  }
  return seeds;
}

TEST(RavBRawReadFuzzSeeds, KvrSeedsOpenAndRead) {
  const auto seeds = KvrSeeds();
  for (const auto& [name, bytes] : seeds) {
    SCOPED_TRACE(name);
    // Skips the choice byte; with it in front, every offset in the file would be off by one.
    RawReadTestStorage storage(std::vector<uint8_t>(bytes.begin() + 1, bytes.end()));
    RavBRawReadKorvelKVR reader;
    int32_t w = 0, h = 0;
    ASSERT_EQ(reader.Open(&storage, &w, &h, nullptr, nullptr, nullptr), 0);
    for (int y = 0; y < h; ++y) ASSERT_NE(reader.ReadLine(), nullptr);
    reader.Close();
    // Both opens share one storage, so it is rewound to the file's start wherever the raw reader
    // left it.
    storage.Seek(0, RAVZ_SEEK_SET);
    RavBRawReadScreenNail preview;
    EXPECT_EQ(preview.Open(&storage, &w, &h), 0);
    preview.Close();
  }
  // A failed ASSERT leaves the test before this point, so no seed is written unless all of them
  // opened and delivered their lines.
  WriteSeeds("quickraw_kvr", seeds);
}

// The selector of a code in the target's table.
// A reader seed: the selector byte, then the file.
std::vector<uint8_t> QuickSeed(uint8_t selector, const std::vector<uint8_t>& file) {
  std::vector<uint8_t> out = {selector};
  out.insert(out.end(), file.begin(), file.end());
  return out;
}

// Returns the position of a reader code in the table, which is what the seed's first byte stores:
// 220 gives 17. A code that is not listed gives 0, the same as code 21, so a new seed needs its
// code in the table first.
uint8_t Selector(int32_t code) {
  // The order is part of the seed format. The reading test below keeps its own copy, and both must
  // change together, or a seed opens with the wrong reader.
  constexpr int32_t kCodes[19] = {21, 22, 30, 41, 50, 51, 52, 53, 60, 61, 70, 72, 80, 90, 100, 200, 210, 220, 1000};
  for (uint8_t i = 0; i < 19; ++i)
    if (kCodes[i] == code) return i;
  return 0;
}

// A fixed-layout file: the header, then `lines` lines of a ramp.
std::vector<uint8_t> FixedFile(size_t header, size_t lineBytes, int lines) {
  std::vector<uint8_t> b(header + lineBytes * size_t(lines), 0);
  // The header stays zero. The second term grows by one per lineBytes, so neighbouring lines
  // differ even where the first term repeats: with no header and 32-byte lines, byte 32 is 224 + 1
  // = 225.
  for (size_t i = header; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7 + i / lineBytes);
  return b;
}

std::vector<Seed> ReaderSeeds() {
  struct Fixed {
    const char* name;
    int32_t code;
    size_t header, lineBytes;
    int lines;
  };
  std::vector<Seed> seeds;
  // Header and line sizes are in bytes, so nikon_d1 comes to 62660 + 3 x 3018 = 71714 bytes. A few
  // lines are enough for most entries because the test reads just the first one.
  for (const Fixed f : {Fixed{"nikon_d1", 21, 62660, 3018, 3}, Fixed{"fuji", 30, 0, 2624, 4},
                        Fixed{"korvel1", 41, 0, 6144, 3}, Fixed{"mamiya", 50, 6658, 6144, 3},
                        Fixed{"mamiya2", 52, 0, 8016, 3}, Fixed{"mamiya3", 53, 0, 8064, 3},
                        Fixed{"olympus", 60, 0, 4512, 3}, Fixed{"kyocera", 70, 2048, 4608, 4},
                        Fixed{"kyocera16", 72, 4920, 4920, 3}, Fixed{"sanyo", 80, 2724, 2704, 3},
                        Fixed{"vudiv", 90, 0, 324, 242}, Fixed{"chinon", 100, 3680, 3600, 3},
                        Fixed{"panasonic", 200, 12288, 3264, 3}, Fixed{"rgb", 1000, 0, 352 * 3, 3}}) {
    seeds.push_back({f.name, QuickSeed(Selector(f.code), FixedFile(f.header, f.lineBytes, f.lines))});
  }
  // Canon CRW: sizes, offset, decoder table and pattern code in the heap.
  {
    const int w = 32, h = 16;
    const auto img = RavTestNoisyImage(w, h, 10, 9);
    rav_test::CanonValues heap;
    heap.ciffPatternCode = 3;
    seeds.push_back({"canon_crw", QuickSeed(Selector(220), RavTestCanonHeapFile(rav_test::EncodeCanon(img, w, h, 1, false, 514),
                                                                          1, w, h, "Canon EOS D30", &heap))});
  }
  // Nikon NEF: 12-bit lossless Huffman rows, and padded plain rows.
  {
    const int w = 32, h = 8;
    const auto img = RavTestNoisyImage(w, h, 12, 10);
    const std::vector<int32_t> values(img.begin(), img.end());
    const int32_t zero[4] = {0, 0, 0, 0};
    std::vector<int32_t> recon;
    rav_test::NikonValues note = rav_test::NikonKind(3);
    note.tag150 = RavTestNikonDecodeRecord(false, {}, 0);
    note.wbRed = 2.0;
    note.wbBlue = 1.5;
    seeds.push_back(
        {"nikon_huffman",
         QuickSeed(Selector(22), rav_test::WithNikonNote(RavTestNikonFile(rav_test::EncodeNikon(values, w, h, 1, 0, zero, &recon),
                                                                     w, h, 12, false, {}, 0, nullptr),
                                                    note))});
    RavTestNefOptions o;
    o.width = w;
    o.height = h;
    o.compression = 34713;
    // 32 samples of 12 bits take 48 bytes, which round up to 4 groups of 15, each stored as 16
    // bytes; 8 rows make 512 bytes of data.
    o.data.assign(size_t(h) * 64, 0x5A);  // rows of ((48 + 14) / 15) x 16 = 64 bytes
    rav_test::NikonValues padded;
    padded.value304 = 200;
    seeds.push_back(
        {"nikon_padded", QuickSeed(Selector(22), rav_test::WithNikonNote(RavTestNefFile(o, nullptr), padded))});
  }
  // A 16-bit grey TIFF of two strips (ORF and Mamiya TIFF files).
  auto stripTiff = [](RavZByteOrder order, int w, int h, int rowsPerStrip) {
    // The tags set are the TIFF width, height, bits per sample, samples per pixel and rows per
    // strip. rowsPerStrip should divide h, because every strip is built at full size: 16 x 8 with
    // 2 rows gives four strips of 64 bytes, with 4 rows two of 128.
    RavTestTiffBuilder t(order);
    const auto ifd0 = t.addIfd();
    t.setLongs(ifd0, 256, {uint32_t(w)});
    t.setLongs(ifd0, 257, {uint32_t(h)});
    t.setShorts(ifd0, 258, {16});
    t.setShorts(ifd0, 277, {1});
    t.setLongs(ifd0, 278, {uint32_t(rowsPerStrip)});
    std::vector<std::vector<uint8_t>> strips;
    // Each strip is generated on its own as a single line, so the ramp starts again at 0 and all
    // strips hold the same bytes.
    for (int y = 0; y < h; y += rowsPerStrip) strips.push_back(FixedFile(0, size_t(w) * 2 * size_t(rowsPerStrip), 1));
    t.setStrips(ifd0, strips);
    return t.build();
  };
  // ORF: two fields in the older note, read as stored and in the packed
  // layout (the selector's switch).
  rav_test::OlympusValues orf;
  orf.newer = false;
  orf.wbGains = std::make_pair(2.0, 1.5);
  orf.matrix = std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1};
  orf.black = std::vector<uint16_t>{64, 64, 64, 64};
  orf.tone = 1;
  orf.fields = 2;
  orf.validBits = 12;
  const auto orfFile = rav_test::WithOlympusNote(stripTiff(RavZByteOrder::Big, 16, 8, 2), orf);
  seeds.push_back({"olympus_orf", QuickSeed(Selector(61), orfFile)});
  // Adding the table's length keeps the reader and changes only the layout switch: 9 + 19 = 28,
  // and 28 % 19 is 9 again, code 61.
  seeds.push_back({"olympus_orf_packed", QuickSeed(static_cast<uint8_t>(Selector(61) + 19), orfFile)});
  seeds.push_back({"mamiya1", QuickSeed(Selector(51), stripTiff(RavZByteOrder::Little, 16, 8, 4))});
  {
    // The lengths are big-endian: the outer 32 covers the inner block's 8-byte head and its 24
    // bytes of content. The rows therefore start at byte 8 + 32 = 40.
    std::vector<uint8_t> mrw = {0, 'M', 'R', 'M', 0, 0, 0, 32, 0, 'P', 'R', 'D', 0, 0, 0, 24};
    std::vector<uint8_t> prd(24, 0);
    // Height and width are big-endian 16-bit values, and setting the low byte is enough for
    // numbers below 256.
    prd[9] = 8;    // height
    prd[11] = 16;  // width
    mrw.insert(mrw.end(), prd.begin(), prd.end());
    // 16 samples of two bytes make the 32 bytes of a row, for 8 rows, matching the size set in the
    // block above.
    const auto rows = FixedFile(0, 32, 8);
    mrw.insert(mrw.end(), rows.begin(), rows.end());
    seeds.push_back({"minolta_mrw", QuickSeed(Selector(210), mrw)});
  }
  return seeds;
}

TEST(RavBRawReadFuzzSeeds, ReaderSeedsOpenAndReadAFirstLine) {
  const auto seeds = ReaderSeeds();
  constexpr int32_t kCodes[19] = {21, 22, 30, 41, 50, 51, 52, 53, 60, 61, 70, 72, 80, 90, 100, 200, 210, 220, 1000};
  for (const auto& [name, bytes] : seeds) {
    SCOPED_TRACE(name);
    // The remainder removes the layout switch, so selectors 9 and 28 both yield code 61.
    const int32_t code = kCodes[bytes[0] % 19];
    RawReadTestStorage storage(std::vector<uint8_t>(bytes.begin() + 1, bytes.end()));
    std::unique_ptr<RavBRawReadBase> reader(RavBRawReadCreate(code));
    ASSERT_NE(reader, nullptr);
    // The RGB seed has no header to take a size from, so the frame is set before Open. Its width
    // matches the seed's 352 x 3 byte lines; the seed holds fewer lines than the frame, which is
    // enough for one read.
    if (code == 1000) static_cast<RavBRawReadRGB*>(reader.get())->SetFrameSize(352, 287);
    ASSERT_EQ(reader->Open(&storage, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    // The cast to the ORF reader relies on the packed layout being selected only by a seed of code
    // 61. The settings call comes before ReadLine so that the line is read in layout 2, the index
    // given to the parameter.
    if (rav_test::QuickFuzzPackedLayout(bytes[0])) {
      RavBRawReadParam param;
      param.SetModeParamIndex(2);
      auto out = std::make_unique<RavFDevelopParam>();
      int32_t slot = -1;
      reader->GetDevelopSettings(out.get(), &param, &slot);
      EXPECT_EQ(static_cast<RavBRawReadOlympusORF*>(reader.get())->GetLayout(), 2);
    }
    EXPECT_NE(reader->ReadLine(), nullptr);
    reader->Close();
  }
  WriteSeeds("quickraw_readers", seeds);
}

}  // namespace
