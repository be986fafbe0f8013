// The seeds of the fuzz target maker_inputs: one small file of every coding
// the inputs read, its makers' values in its notes.  The test
// checks that every seed opens and delivers its rows; with
// RAV_WRITE_MAKER_SEEDS=folder it also writes them there
// (fuzz/corpus/maker_inputs/).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "RavE/makerinputs/RavEMakerInputRegistry.h"
#include "RavE/makerinputs/maker_test_support.h"
#include "support/maker_inputs_seed.h"
#include "support/RavTestRawContainers.h"
#include "support/maker_note_values.h"
#include "support/RavTestRawPeers.h"
#include "support/lossless_jpeg_encoder.h"
#include "support/raw_maker_encoders.h"
#include "support/raw_packings.h"

namespace {

// Builds one small raw file after another from synthetic images, adds each maker's note or heap
// values, and checks that the registered input reads it. MakerSeeds does the building, with a
// local helper for the NEF files and one for the ARW files that fill in the shared options. The
// test turns a seed's selector into an input type, opens the file, reads all rows and closes it.
// Only after that is the seed written, with its selector, if a folder is given.
struct SeedFile {
  std::string name;
  uint8_t selector;  // 0 CRW, 1 raw TIFF, 2 CR2, 3 NEF, 4 SR2, 5 ARW
  std::vector<uint8_t> file;
  // Handed to OpenInternalProfiled as its second argument; the seeds below leave it out and so
  // take -2.
  int32_t format = -2;
};

// The NEF's note: the values of the raw data's kind, a decoding record and
// an as-shot balance.
rav_test::NikonValues NefNote(int8_t kind, const std::vector<uint8_t>& tag150 = {}) {
  rav_test::NikonValues v = rav_test::NikonKind(kind);
  // An empty record means the kind keeps the tag 150 that NikonKind gave it, rather than losing
  // it.
  if (!tag150.empty()) v.tag150 = tag150;
  v.wbRed = 2.1;
  v.wbBlue = 1.4;
  return v;
}

std::vector<SeedFile> MakerSeeds() {
  std::vector<SeedFile> seeds;
  const int w = 32, h = 16;
  {
    // NEF, of 18 rows: the models' active areas leave a border of 8.
    const int nh = 18;
    // Takes the packed data and wraps it in a NEF with its note. The data must hold w x 18 samples
    // in the stated packing, since width and height are fixed here.
    auto nef = [&](const std::string& name, const std::string& model, int bits, uint16_t compression,
                   std::vector<uint8_t> data, int8_t kind, RavZByteOrder order, std::vector<uint8_t> tag150 = {}) {
      RavTestNefOptions o;
      o.model = model;
      o.width = w;
      o.height = nh;
      o.bits = bits;
      o.compression = compression;
      o.order = order;
      o.data = std::move(data);
      seeds.push_back({name, 3, rav_test::WithNikonNote(RavTestNefFile(o, nullptr), NefNote(kind, tag150))});
    };
    const auto img12 = RavTestNoisyImage(w, nh, 12, 1);
    const auto img14 = RavTestNoisyImage(w, nh, 14, 2);
    nef("nef12.bin", "NIKON D3X", 12, 1, rav_test::PackTwelve(img12, w, nh, true), 0, RavZByteOrder::Big);
    nef("nef14_mm.bin", "NIKON D3X", 14, 1, rav_test::PackWords(img14, true), 4, RavZByteOrder::Big);
    // The compression is the same 34713 as in the Huffman files below, though these rows are
    // merely packed; the note gets kind 1 here, and 2 or 6 there.
    nef("nef_packed16.bin", "NIKON D300", 12, 34713, rav_test::PackTenIn16(img12, w, nh), 1, RavZByteOrder::Big);
    nef("nef_p6000.bin", "COOLPIX P6000", 12, 1, rav_test::PackTwelveSwappedWords(img12, w, nh), 0,
        RavZByteOrder::Little);
    // The E5700 file stores its picture as two fields: rows 0, 2, ... 16 first, then 1, 3, ... 17.
    // The rows are reordered before packing.
    std::vector<uint16_t> fields;
    for (int parity = 0; parity < 2; ++parity)
      for (int y = parity; y < nh; y += 2)
        fields.insert(fields.end(), img12.begin() + y * w, img12.begin() + (y + 1) * w);
    nef("nef_e5700.bin", "E5700", 12, 1, rav_test::PackTwelve(fields, w, nh, true), 0, RavZByteOrder::Big);
    const int32_t zero[4] = {0, 0, 0, 0};
    // Seventeen curve points, 768 apart, from 5 to 12293.
    std::vector<uint16_t> points;
    for (int i = 0; i <= 16; ++i) points.push_back(static_cast<uint16_t>(i * 256 * 3 + 5));
    // The 9, half of the 18 rows, goes both to the encoder and into the decoding record. The two
    // must agree, as the record is what tells the reader how the stream was coded; the lossless
    // file below passes 0 to both.
    nef("nef_huffman12_lossy.bin", "NIKON D3X", 12, 34713,
        rav_test::EncodeNikon(std::vector<int32_t>(img12.begin(), img12.end()), w, nh, 0, 9, zero, nullptr), 2,
        RavZByteOrder::Big, RavTestNikonDecodeRecord(true, points, 9));
    nef("nef_huffman14_lossless.bin", "NIKON D3X", 14, 34713,
        rav_test::EncodeNikon(std::vector<int32_t>(img14.begin(), img14.end()), w, nh, 3, 0, zero, nullptr), 6,
        RavZByteOrder::Big, RavTestNikonDecodeRecord(false, {}, 0));
    {
      // The D1: a bare note IFD and no ISO speed in the EXIF.
      RavTestNefOptions o;
      o.model = "NIKON D1 ";
      o.width = w;
      o.height = nh;
      o.compression = 1;
      o.iso = 0;
      o.data = rav_test::PackTwelve(img12, w, nh, true);
      rav_test::NikonValues d1 = NefNote(0);
      d1.form = rav_test::NikonForm::kBare;
      // With the EXIF speed left out above, the note's 400 is the speed this file carries.
      d1.iso = 400;
      d1.serialOld = "NO= 20025585";
      seeds.push_back({"nef_d1_bare.bin", 3, rav_test::WithNikonNote(RavTestNefFile(o, nullptr), d1)});
    }
  }
  // These images have 16 rows; the 18-row ones of the same names belong to the NEF block and ended
  // with it.
  const auto img12 = RavTestNoisyImage(w, h, 12, 1);
  const auto img14 = RavTestNoisyImage(w, h, 14, 2);
  // ARW.
  rav_test::SonyValues sony = rav_test::SonyModel(256);
  for (uint16_t tag : {0x7820, 0x782B, 0x782A, 0x782D}) sony.privateTags[tag] = {400, 200, 200, 300};
  sony.privateTags[0x7313] = {800, 400, 400, 600};
  auto arw = [&](const std::string& name, int coding, int bits, uint16_t compression, std::vector<uint8_t> data,
                 std::vector<uint16_t> tone = {}) {
    RavTestArwOptions o;
    o.width = w;
    // ARW files have 24 rows, so their data must come from images of h + 8 rows such as img24, not
    // from img12 or img14.
    o.height = h + 8;
    o.coding = coding;
    o.bits = bits;
    o.compression = compression;
    o.data = std::move(data);
    o.toneCurve = std::move(tone);
    o.sony = sony;
    seeds.push_back({name, 5, RavTestArwFile(o, nullptr)});
  };
  const auto img24 = RavTestNoisyImage(w, h + 8, 12, 3);
  arw("arw_kind0.bin", 3, 12, 32767, rav_test::EncodeSony(img24, w, h + 8, nullptr));
  arw("arw_kind1.bin", 1, 12, 32767, rav_test::PackTwelve(img24, w, h + 8, false));
  // The one ARW seed with a tone curve; the others leave that argument empty. Its image has 11-bit
  // samples while the file states 8 bits.
  arw("arw_kind2.bin", 2, 8, 32767, rav_test::EncodeSonyBlocks(RavTestNoisyImage(w, h + 8, 11, 4), w, h + 8, nullptr),
      {1000, 3000, 8000, 12000, 500, 1200, 4500, 9000});
  arw("arw_kind3.bin", 0, 16, 1, rav_test::PackWords(img24, true));
  // SR2.
  seeds.push_back({"sr2.bin", 4, RavTestSr2File(w, h, rav_test::PackWords(img14, true), 0xFFFFFFFFu, nullptr)});
  // Canon.
  // The Canon files carry their values in their notes and heaps.
  auto canonNote = [](uint32_t model) {
    rav_test::CanonValues v;
    v.modelId = model;
    v.shotInfo = std::vector<uint16_t>{0, 0, 0, 0, 0, 0, 1, 0};
    std::vector<uint16_t> colorData(63 + 140, 0);
    // Fills 28 groups of five from entry 63 on: four gains and a colour temperature of 5000. The
    // last group starts at 198 and ends at 202, the final entry; a size past 63 that is no
    // multiple of five would make the loop write beyond the end.
    for (size_t i = 63; i < colorData.size(); i += 5) {
      colorData[i] = 2000;
      colorData[i + 1] = colorData[i + 2] = 1024;
      colorData[i + 3] = 1500;
      colorData[i + 4] = 5000;
    }
    v.colorData = colorData;
    v.colorMatrices = std::vector<uint16_t>(5 * 18, 600);
    return v;
  };
  rav_test::LosslessJpegOptions lj;
  // Two components put two neighbouring samples into each JPEG column, which is why the frames
  // below are encoded w / 2 = 16 columns wide for 32 samples a row.
  lj.components = 2;
  lj.precision = 14;
  RavTestCr2Options cr2;
  cr2.width = w;
  cr2.height = h;
  // The samples are put in slice order before encoding: a slice of 20 columns, then one of 12. The
  // slice record {1, 20, 12} must describe the same split, and 1 x 20 + 12 gives the full width of
  // 32.
  const auto sliced = rav_test::SliceFrameOrder(img14, w, h, 2, 20);
  cr2.frame = rav_test::EncodeLosslessJpeg(sliced.data(), w / 2, h, lj);
  cr2.slices = {1, 20, 12};
  seeds.push_back({"cr2_slices.bin", 2, rav_test::WithCanonNote(RavTestCr2File(cr2, nullptr), canonNote(0x80000218))});
  cr2.frame = rav_test::EncodeLosslessJpeg(img14.data(), w / 2, h, lj);
  // The options are reused, so the slice record has to be cleared: this frame holds the samples in
  // plain row order.
  cr2.slices = {};
  seeds.push_back({"cr2_rows.bin", 2, rav_test::WithCanonNote(RavTestCr2File(cr2, nullptr), canonNote(0x80000175))});
  // Chroma has half the luma's columns and all its rows. 16384 is the middle of the 15-bit range,
  // so the colour is neutral; luma runs from 400 to 7043.
  std::vector<uint16_t> luma(w * h), chroma(w / 2 * h, 16384);
  for (int i = 0; i < w * h; ++i) luma[i] = static_cast<uint16_t>(400 + 13 * i);
  cr2.frame = rav_test::EncodeLosslessJpegReducedSize(luma, chroma, chroma, w, h, 2, 1, 15);
  cr2.sRawType = 4;
  seeds.push_back({"cr2_sraw.bin", 2, rav_test::WithCanonNote(RavTestCr2File(cr2, nullptr), canonNote(0x80000215))});
  uint64_t at = 0;
  rav_test::LosslessJpegOptions one;
  one.precision = 12;
  // Building the file also sets the position in `at`, which the note's tag 129 needs, so this must
  // come before the note is filled.
  const auto rawTiff = RavTestCanonRawTiffFile(w, h, rav_test::EncodeLosslessJpeg(img12.data(), w, h, one), &at);
  rav_test::CanonValues tiffNote;
  tiffNote.modelId = 0x80000200;
  tiffNote.tag129 = static_cast<int32_t>(at);
  tiffNote.imageType = "Canon EOS-1D";
  tiffNote.shotInfo = std::vector<uint16_t>{0, 0, 0, 0, 0, 0, 2, 0};
  tiffNote.wbTable = std::vector<uint16_t>(3 * 24, 1000);
  seeds.push_back({"canon_raw_tiff.bin", 1, rav_test::WithCanonNote(rawTiff, tiffNote)});
  rav_test::CanonValues crw;
  crw.modelId = 0x80000168;
  crw.shotInfo = std::vector<uint16_t>{0, 0, 0, 0, 0, 0, 1, 0};
  // An empty vector is assigned first because the loop below appends through the member and needs
  // one to be there.
  crw.ciffWB = std::vector<_RAVCIFF_WB_PARAM>();
  // The first gain rises from 900 to 1170 in steps of 30, so the ten entries can be told apart.
  for (int i = 0; i < 10; ++i) crw.ciffWB->push_back({static_cast<uint16_t>(900 + 30 * i), 1000, 1010, 800});
  // The model's rows carry low bits.
  seeds.push_back({"crw.bin", 0,
                   RavTestCanonHeapFile(rav_test::EncodeCanon(img12, w, h, 1, true, 514), 1, w, h, "Canon EOS D30",
                                        &crw)});
  // A D30's: no black level records, its sensor record's borders.
  seeds.push_back({"crw_masked_border.bin", 0, RavTestD30Crw(img12, w, h, {8, 1, 31, 14, 2, 2, 5, 12})});
  return seeds;
}

TEST(RavEMakerFuzzSeeds, EverySeedOpensAndDelivers) {
  // Indexed by the seed's selector, so the order must follow the list at SeedFile's selector, and
  // a new selector needs an entry here.
  constexpr int32_t kTypes[6] = {202, 203, 204, 212, 322, 332};
  const char* dir = std::getenv("RAV_WRITE_MAKER_SEEDS");
  for (const SeedFile& s : MakerSeeds()) {
    SCOPED_TRACE(s.name);
    std::unique_ptr<RavEISInputBayerBase> input(RavECreateMakerInput(kTypes[s.selector]));
    MemoryFile file(s.file);
    ASSERT_EQ(input->OpenInternalProfiled(&file.storage, s.format), 0);
    int16_t st = 0;
    // Pixel format 48 means three 16-bit samples a pixel, so rows are read three times as wide;
    // other formats have one.
    const auto rows = ReadInputRows(*input, nullptr, &st, nullptr, input->GetPixelFormat() == 48 ? 3 : 1);
    EXPECT_EQ(st, 0);
    // The file object is destroyed before the input, being declared later, so the input is closed
    // while the storage still exists.
    input->CloseInput();
    if (dir) {
      // The selector is stored with the file so that the fuzz target can choose the same input;
      // the folder must already exist.
      const std::vector<uint8_t> seed = rav_test::MakerInputsSeed(s.selector, s.file);
      std::ofstream(std::string(dir) + "/" + s.name, std::ios::binary)
          .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    }
  }
}

}  // namespace
