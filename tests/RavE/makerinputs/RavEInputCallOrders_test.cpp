// The pipeline's front inputs and the quick-raw host in unusual call orders:
// an open on an input that is open, a close twice, rows and sizes asked for
// after the close, rows above the ones a pass reached, and an open with
// another rectangle or pixel format after a close.  Whatever an input gives
// then must equal what a fresh input gives for the same request; a call it
// cannot serve must fail rather than answer the file before.  One table of
// inputs, one driver, fixtures made in code.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "RavE/inputs/RavEISInputBayerDNG.h"
#include "RavE/inputs/RavEISInputBayerKVR.h"
#include "RavE/inputs/RavEISInputJpeg4Develop.h"
#include "RavE/inputs/RavEISInputTiff4Develop.h"
#include "RavE/inputs/RavEImageServerInputFronts.h"
#include "RavE/inputs/RavEImageServerInputJpeg.h"
#include "RavE/inputs/RavEImageServerInputTiff.h"
#include "RavE/inputs/input_test_support.h"
#include "RavE/makerinputs/RavEISInputBayerARW.h"
#include "RavE/makerinputs/RavEISInputBayerCRW.h"
#include "RavE/makerinputs/RavEISInputBayerDCR.h"
#include "RavE/makerinputs/RavEISInputBayerERF.h"
#include "RavE/makerinputs/RavEISInputBayerGP.h"
#include "RavE/makerinputs/RavEISInputBayerMEF.h"
#include "RavE/makerinputs/RavEISInputBayerMOS.h"
#include "RavE/makerinputs/RavEISInputBayerMRW.h"
#include "RavE/makerinputs/RavEISInputBayerNEF.h"
#include "RavE/makerinputs/RavEISInputBayerORF.h"
#include "RavE/makerinputs/RavEISInputBayerPanaRAW.h"
#include "RavE/makerinputs/RavEISInputBayerPhaseOne.h"
#include "RavE/makerinputs/RavEISInputBayerRAF.h"
#include "RavE/makerinputs/RavEISInputBayerSR2.h"
#include "RavE/makerinputs/RavEISInputBayerSRW.h"
#include "RavE/makerinputs/RavEISInputBayerTELMORANRAW.h"
#include "RavE/makerinputs/RavEISInputBayerX3F.h"
#include "RavE/makerinputs/RavEMakerInputRegistry.h"
#include "RavE/makerinputs/maker_test_support.h"
#include "RavE/makerinputs/x02_fixtures.h"
#include "RavE/pipeline/RavEPixelFormat.h"
#include "parameters/develop/RavBRawReadParam.h"
#include "rawread/RavBRawReadHost.h"
#include "support/RavTestRawContainers.h"
#include "support/RavTestRawPeers.h"
#include "support/RavTestTiffBuilder.h"
#include "support/kvr_builder.h"
#include "support/libjpeg_fixtures.h"
#include "support/lossless_jpeg_encoder.h"
#include "support/maker_note_builder_second.h"
#include "support/maker_note_values.h"
#include "support/raw_maker_encoders.h"
#include "support/raw_packings.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What one pass gives: the first failing status (0 when none failed) and
// every row's bytes, with what the input describes of the file then (its
// valid and crop rectangles, pattern code, black levels and maxima).
struct InputPass {
  int16_t status = 0;
  RavZRect rect;
  Bytes rows;
  RavZRect valid, crop;
  int32_t pattern = 0;
  std::vector<uint16_t> levels;
  bool operator==(const InputPass& o) const {
    return status == o.status && rect == o.rect && rows == o.rows && valid == o.valid && crop == o.crop &&
           pattern == o.pattern && levels == o.levels;
  }
};
std::ostream& operator<<(std::ostream& os, const InputPass& p) {
  auto rect = [&](const char* name, const RavZRect& r) {
    os << " " << name << " " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  };
  os << "status " << p.status;
  rect("rect", p.rect);
  rect("valid", p.valid);
  rect("crop", p.crop);
  os << " pattern " << p.pattern << " levels";
  for (uint16_t v : p.levels) os << " " << v;
  os << " rows";
  for (size_t i = 0; i < p.rows.size() && i < 64; ++i) os << " " << static_cast<int>(p.rows[i]);
  return os;
}

// An input with the files it was opened on (they must outlive the opening).
struct InputUnder {
  // prepare: what a caller sets on a closed input before it opens a file
  // (the layout of a headerless file).
  using Prepare = std::function<void(RavEImageServerInputStorage&, const Bytes&)>;
  explicit InputUnder(RavEImageServerInputStorage* made, Prepare before = nullptr)
      : input(made), prepare(std::move(before)) {}
  std::deque<MemoryFile> files;  // destroyed after the input
  std::unique_ptr<RavEImageServerInputStorage> input;
  Prepare prepare;
  int16_t Open(const Bytes& bytes, int32_t format) {
    files.emplace_back(bytes);
    if (prepare && !input->IsOpened()) prepare(*input, bytes);
    return input->OpenInternalProfiled(&files.back().storage, format);
  }
};

// Rows [first, last) of a pass over rect (null: the image), read into a
// line of the opened format's size.
InputPass InputRows(RavEImageServerInputStorage& in, const RavZRect* rect, int32_t rows = -1) {
  InputPass pass;
  if (rect) {
    pass.rect = *rect;
  } else {
    in.GetImageRect(&pass.rect);
  }
  in.GetValidRect(&pass.valid);
  in.GetCropRect(&pass.crop);
  pass.pattern = in.GetBayerPattern();
  RavZChannelInfo black{}, maxima{};
  in.GetChannelBlack(&black);
  in.GetChannelInfo(&maxima);
  pass.levels.assign(black.ch, black.ch + 4);
  pass.levels.insert(pass.levels.end(), maxima.ch, maxima.ch + 4);
  const size_t lineBytes = static_cast<size_t>(pass.rect.Width()) * RavEPixelFormatBytes(in.GetPixelFormat());
  pass.status = in.OpenSequentialRead(&pass.rect, nullptr);
  if (pass.status != 0) return pass;
  const int32_t count = rows < 0 ? pass.rect.Height() : rows;
  pass.rows.assign(lineBytes * static_cast<size_t>(count), 0);
  for (int32_t y = 0; y < count && pass.status == 0; ++y) pass.status = in.GetLine(pass.rows.data() + lineBytes * y);
  in.CloseSequentialRead();
  return pass;
}

struct InputCase {
  const char* name;
  std::function<RavEImageServerInputStorage*()> make;
  Bytes file;
  Bytes other;                   // another file the input reads, of another size
  std::vector<int32_t> formats;  // the pixel formats it opens for, first the default
  InputUnder::Prepare prepare = nullptr;
  // What closing an open input answers (its reader's close status: the
  // inputs that hold nothing to free answer -1).
  int16_t closeStatus = 0;
};

InputPass InputFresh(const InputCase& c, const Bytes& bytes, int32_t format, const RavZRect* rect) {
  InputUnder u(c.make(), c.prepare);
  InputPass pass;
  pass.status = u.Open(bytes, format);
  if (pass.status == 0) pass = InputRows(*u.input, rect);
  u.input->CloseInput();
  return pass;
}

// Fixtures.

Bytes InputTiffRgb(uint32_t width, uint32_t height, uint8_t seed) {
  RavTestTiffBuilder tiff(RavZByteOrder::Little);
  const auto ifd = tiff.addIfd();
  tiff.setLongs(ifd, 256, {width});
  tiff.setLongs(ifd, 257, {height});
  tiff.setShorts(ifd, 258, {8, 8, 8});
  tiff.setShorts(ifd, 262, {2});
  tiff.setShorts(ifd, 277, {3});
  Bytes strip(3 * size_t{width} * height);
  for (size_t i = 0; i < strip.size(); ++i) strip[i] = static_cast<uint8_t>(i * 13 + seed);
  tiff.setStrips(ifd, {strip});
  return tiff.build();
}

Bytes InputJpeg(int32_t width, int32_t height) {
  return rav_test::MakeLibjpegFile(width, height, rav_test::LibjpegOptions{});
}

Bytes InputKvr(int width, int height, int compression, bool dng = false) {
  KvrBuilderOptions o;
  o.width = width;
  o.height = height;
  o.compression = compression;
  o.dngForm = dng;
  return KvrBuilder(o).Build();
}

// A NEF of 12-bit samples, uncompressed or Huffman-coded.
Bytes InputNef(int width, int height, bool huffman, uint32_t seed) {
  const std::vector<uint16_t> image = RavTestNoisyImage(width, height, 12, seed);
  RavTestNefOptions o;
  o.width = width;
  o.height = height;
  o.bits = 12;
  const int32_t zero[4] = {0, 0, 0, 0};
  std::vector<uint16_t> points;
  for (int i = 0; i <= 16; ++i) points.push_back(static_cast<uint16_t>(i * 256 * 3 + 5));
  if (huffman) {
    o.compression = 34713;
    o.data =
        rav_test::EncodeNikon(std::vector<int32_t>(image.begin(), image.end()), width, height, 0, 9, zero, nullptr);
  } else {
    o.compression = 1;
    o.data = rav_test::PackTwelve(image, width, height, true);
  }
  rav_test::NikonValues v = rav_test::NikonKind(huffman ? 2 : 0);
  if (huffman) v.tag150 = RavTestNikonDecodeRecord(true, points, 9);
  v.wbRed = 2.1;
  v.wbBlue = 1.4;
  return rav_test::WithNikonNote(RavTestNefFile(o, nullptr), v);
}

// The makers' files: two sizes of each, in the uncompressed and the coded
// form where the maker has both.

// A headerless file of 16-bit big-endian words and its layout (the generic
// input takes it from the caller).
Bytes OrdersGp(int width, int height) { return rav_test::PackWords(RavTestNoisyImage(width, height, 12, 7), true); }
void OrdersGpLayout(RavEImageServerInputStorage& input, const Bytes& bytes) {
  const int32_t width = bytes.size() == OrdersGp(28, 8).size() ? 28 : 20;
  const uint16_t black[4] = {0, 0, 0, 0};
  static_cast<RavEISInputBayerGP&>(input).SetRawFormat(0, width, static_cast<int32_t>(bytes.size() / 2 / width), 4097,
                                                       1, black, 4095, nullptr, 0, 0, 0, 0);
}

// The container: width and height big-endian, then 16-bit big-endian words.
Bytes OrdersContainer(int width, int height) {
  Bytes file;
  for (int v : {width, height})
    for (int sh = 24; sh >= 0; sh -= 8) file.push_back(static_cast<uint8_t>(v >> sh));
  const Bytes words = rav_test::PackWords(RavTestNoisyImage(width, height, 12, 8), true);
  file.insert(file.end(), words.begin(), words.end());
  return file;
}

// A CRW of Canon's block code (height a multiple of 8).
Bytes OrdersCrw(int width, int height) {
  return RavTestD30Crw(RavTestNoisyImage(width, height, 12, 9), width, height,
                       {8, 1, static_cast<uint16_t>(width - 1), static_cast<uint16_t>(height - 2), 2, 2, 5,
                        static_cast<uint16_t>(height - 4)});
}

// Canon's raw TIFF and CR2 of lossless frames (a CR2 in one slice or two).
Bytes OrdersCanonRawTiff(int width, int height) {
  uint64_t at = 0;
  const Bytes plain = RavTestCanonRawTiffFile(
      width, height, SlicedFrame(RavTestNoisyImage(width, height, 12, 10), width, height, 1, 0, 12), &at);
  rav_test::CanonValues v;
  v.modelId = 0x80000001;
  v.tag129 = static_cast<int32_t>(at);
  v.shotInfo = std::vector<uint16_t>{0, 0, 0, 0, 0, 0, 0, 0};
  v.sensorInfo = std::vector<uint16_t>{
      static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0, 0, 2, 2, 45, 17, 0, 0, 0, 0, 0, 0, 0, 0};
  return rav_test::WithCanonNote(plain, v);
}
Bytes OrdersCr2(int width, int height, bool slices) {
  RavTestCr2Options o;
  o.width = width;
  o.height = height;
  const std::vector<uint16_t> image = RavTestNoisyImage(width, height, 14, 11);
  const int slice = width / 4 * 2;
  o.frame = slices ? SlicedFrame(image, width, height, 1, slice, 14) : SlicedFrame(image, width, height, 1, 0, 14);
  if (slices) o.slices = {1, static_cast<uint16_t>(slice), static_cast<uint16_t>(width - slice)};
  rav_test::CanonValues v;
  v.modelId = slices ? 0x80000218 : 0x80000175;
  v.shotInfo = std::vector<uint16_t>{0, 0, 0, 0, 0, 0, 0, 0};
  return rav_test::WithCanonNote(RavTestCr2File(o, nullptr), v);
}

// An ORF of 12-bit packed or 16-bit rows (the older note).
Bytes OrdersOrf(int width, int height, int bits) {
  const std::vector<uint16_t> image = RavTestNoisyImage(width, height, 12, 12);
  std::vector<uint16_t> words;
  for (uint16_t v : image) words.push_back(static_cast<uint16_t>(v << 4));
  rav_test::OlympusValues note;
  note.newer = false;
  note.cameraType = "SX851";
  note.outputSize = std::make_pair(static_cast<uint32_t>(width - 4), static_cast<uint32_t>(height - 2));
  note.wbGains = std::make_pair(1.8, 1.3);
  return x02::OrfFile("", width, height, bits,
                      bits == 12 ? rav_test::PackTwelve(image, width, height, true) : rav_test::PackWords(words, false),
                      note);
}

// An MRW of 12-bit rows in the Minolta byte order.
Bytes OrdersMrw(int width, int height) {
  const Bytes rows = rav_test::PackTwelveMinolta(RavTestNoisyImage(width, height, 12, 13));
  uint32_t length = 0;
  return x02::MrwFile(width, height, width - 8, height - 2, "MAXXUM 7D", false, {}, {}, rows, &length);
}

// A RAF of a 16-bit plane, of a camera group with a crop of its own or
// of one without.
Bytes OrdersRaf(int width, int height, const char* camera) {
  x02::RafSpec r;
  r.id = camera;
  r.w = width;
  r.h = height;
  return x02::RafFile(r, RavTestNoisyImage(width, height, 14, 14));
}

// A DCR of Kodak's block code in SubIFD 1; a KDC of 12-bit packed rows.
Bytes OrdersDcr(int width, int height) {
  x02::TiffSpec s;
  s.model = "DCS720X";
  s.width = width;
  s.height = height;
  s.bits = 12;
  s.compression = 65000;
  s.subIfds = 2;
  s.dataIfd = 1;
  s.data = rav_test::EncodeKodakCFA(RavTestNoisyImage(width, height, 12, 15), width, height);
  return x02::BuildTiff(s);
}
Bytes OrdersKdc(int width, int height) { return x02::KdcFile("KODAK P850 ZOOM DIGITAL CAMERA", width, height); }

// A Mamiya file of 12-bit packed rows in SubIFD 0.
Bytes OrdersMef(int width, int height) {
  x02::TiffSpec s;
  s.width = width;
  s.height = height;
  s.bits = 12;
  s.subIfds = 3;
  s.data = rav_test::PackTwelve(RavTestNoisyImage(width, height, 12, 16), width, height, true);
  return rav_test::WithMakerNote(x02::BuildTiff(s), rav_test::BareNote(RavZByteOrder::Little));
}

// An ERF of ten-in-16 groups.
Bytes OrdersErf(int width, int height) {
  return x02::ErfFile("R-D1", width, height, 32769,
                      rav_test::PackTenIn16(RavTestNoisyImage(width, height, 12, 17), width, height), 0,
                      static_cast<uint32_t>(width - 4), static_cast<uint32_t>(height));
}

// A Panasonic file of 16-bit words (coding 1) or of the block code (3).
Bytes OrdersPana(int width, int height, int coding) {
  const std::vector<uint16_t> image = x02::SmoothImage(width, height, 18);
  Bytes data;
  if (coding == 1) {
    for (uint16_t v : image) {
      const uint16_t word = static_cast<uint16_t>(v << 4 | 5);
      data.push_back(static_cast<uint8_t>(word));
      data.push_back(static_cast<uint8_t>(word >> 8));
    }
  } else {
    data = x02::EncodePanaRows(image, width, height);
  }
  x02::PanaTags tags;
  tags.coding = coding;
  return x02::PanaFile(width, height, data, nullptr, tags);
}

// Sony: an SR2 of 16-bit words; an ARW of 12-bit packed rows or the
// Huffman-coded columns.
Bytes OrdersSr2(int width, int height) {
  return RavTestSr2File(width, height, rav_test::PackWords(RavTestNoisyImage(width, height, 14, 19), true), 0xFFFFFFFFu,
                        nullptr);
}
Bytes OrdersArw(int width, int height, bool huffman) {
  const std::vector<uint16_t> image = RavTestNoisyImage(width, height, 12, 20);
  RavTestArwOptions o;
  o.width = width;
  o.height = height;
  o.coding = huffman ? 3 : 1;
  o.data =
      huffman ? rav_test::EncodeSony(image, width, height, nullptr) : rav_test::PackTwelve(image, width, height, false);
  o.sony = rav_test::SonyModel(256);
  for (uint16_t tag : {0x7820, 0x782B, 0x782A, 0x782D}) o.sony.privateTags[tag] = {400, 200, 200, 300};
  o.sony.privateTags[0x7313] = {800, 400, 400, 600};
  return RavTestArwFile(o, nullptr);
}

// A Phase One file of coded rows.
Bytes OrdersPhaseOne(int width, int height) {
  const std::vector<uint16_t> image = RavTestNoisyImage(width, height, 14, 21);
  std::vector<Bytes> rows;
  for (int y = 0; y < height; ++y) rows.push_back(rav_test::EncodePhaseOneRow(image.data() + y * width, width, false));
  return x02::PhaseOneFile(width, height, rows, std::vector<std::pair<uint16_t, uint16_t>>(height, {10, 20}));
}

// An X3F of 16-bit pixels (format 0) or of the differential code (5), its
// model and saturation levels given (they shape the linearisation tables).
Bytes OrdersX3f(int width, int height, bool coded, const char* model, double level) {
  x02::X3FContents x3f;
  x3f.model = model;
  x3f.w = width;
  x3f.h = height;
  x3f.camf = {{"RawSaturationLevel", {level, level, level}}, {"SaturationLevel", {level, level, level}}};
  if (coded) {
    x3f.format = 5;
    std::vector<std::array<int, 3>> indices;
    for (int i = 0; i < width * height; ++i) indices.push_back({1 + i % 3, 2 - i % 2, 3 - i % 3});
    x3f.data = x02::Differential({0, 10, -5, 3}, indices);
  } else {
    const std::vector<uint16_t> image = RavTestNoisyImage(width * 3, height, 12, 22);
    x3f.data = rav_test::PackWords(image, false);
  }
  return x02::X3FTestFile(x02::X3FWholeArea(x3f));
}

// A Leaf file of 16-bit words.
Bytes OrdersMos(int width, int height) {
  x02::TiffSpec s;
  s.width = width;
  s.height = height;
  s.data = rav_test::PackWords(RavTestNoisyImage(width, height, 14, 23), false);
  s.ifd0Tags = [](RavTestTiffBuilder& b, RavTestTiffBuilder::IfdId ifd0) {
    b.setBytes(
        ifd0, 0x8606,
        rav_test::LeafRecords(
            {{"CamProf_back_type", "13"}, {"CaptProf_raw_data_rotation", "90"}, {"ImgProf_rotation_angle", "90"}},
            false));
  };
  return x02::BuildTiff(s);
}

// A Verivaz file of 12-bit packed rows in SubIFD 1, the note's active
// rectangle (which gives a crop) given or not.
Bytes OrdersSrw(int width, int height, bool rectangle) {
  x02::TiffSpec s;
  s.model = "NX10           ";
  s.width = width;
  s.height = height;
  s.bits = 12;
  s.subIfds = 2;
  s.dataIfd = 1;
  s.data = rav_test::PackTwelve(RavTestNoisyImage(width, height, 12, 24), width, height, true);
  rav_test::MakerNote note = rav_test::BareNote(RavZByteOrder::Little);
  if (rectangle)
    note.ifd.setLongs(40976, {0, 0, 0, 0, 4, 2, static_cast<uint32_t>(width - 4), static_cast<uint32_t>(height - 2)});
  note.ifd.setShorts(41032, {4095});
  return rav_test::WithMakerNote(x02::BuildTiff(s), note);
}

// Whether an input still holds its pass lock (a pass another thread would
// wait for without end).
struct PassProbe {
  virtual ~PassProbe() = default;
  virtual bool PassHeld() const = 0;
};

template <class Input>
struct Probed : Input, PassProbe {
  bool PassHeld() const override { return this->m_inputLock.IsHeld(); }
};

template <class Input>
std::function<RavEImageServerInputStorage*()> Make() {
  return [] { return new Probed<Input>; };
}

std::function<RavEImageServerInputStorage*()> Maker(int32_t type) {
  return [type] { return RavECreateMakerInput(type); };
}

std::vector<InputCase> InputCases() {
  constexpr int32_t kNefType = 212;
  return {
      {"tiff", Make<RavEImageServerInputTiff>(), InputTiffRgb(6, 5, 0), InputTiffRgb(4, 7, 90), {-2, 32}},
      {"jpeg", Make<RavEImageServerInputJpeg>(), InputJpeg(32, 24), InputJpeg(16, 40), {-2, 32}},
      {"tiff develop", Make<RavEISInputTiff4Develop>(), InputTiffRgb(6, 5, 0), InputTiffRgb(4, 7, 90), {-2}},
      {"jpeg develop", Make<RavEISInputJpeg4Develop>(), InputJpeg(32, 24), InputJpeg(16, 40), {-2}},
      {"kvr", Make<RavEISInputBayerKVR>(), InputKvr(64, 32, 1), InputKvr(32, 48, 1), {-2, 16}},
      {"kvr huffman", Make<RavEISInputBayerKVR>(), InputKvr(64, 32, 65001), InputKvr(32, 48, 65001), {-2, 16}},
      {"dng", Make<RavEISInputBayerDNG>(), InputKvr(64, 32, 1, true), InputKvr(32, 48, 1, true), {-2, 16}},
      {"kvr raw develop", Make<RavEImageServerInputKVR>(), InputKvr(64, 32, 1), InputKvr(32, 48, 1), {-2, 64}},
      {"nef", Maker(kNefType), InputNef(32, 18, false, 1), InputNef(24, 20, false, 2), {-2, 16}},
      {"nef huffman", Maker(kNefType), InputNef(32, 18, true, 1), InputNef(24, 20, true, 2), {-2, 16}},
      {"nef probed", Make<RavEISInputBayerNEF>(), InputNef(32, 18, true, 1), InputNef(24, 20, false, 2), {-2, 16}},
      {"generic", Make<RavEISInputBayerGP>(), OrdersGp(28, 8), OrdersGp(20, 12), {-2, 16}, &OrdersGpLayout},
      {"container", Make<RavEISInputBayerTELMORANRAW>(), OrdersContainer(28, 8), OrdersContainer(20, 12), {-2, 16}},
      {"crw", Make<RavEISInputBayerCRW>(), OrdersCrw(32, 16), OrdersCrw(48, 24), {-2, 16}},
      {"canon raw tiff",
       Make<RavEISInputBayerCanonRawTiff>(),
       OrdersCanonRawTiff(48, 20),
       OrdersCanonRawTiff(32, 12),
       {-2, 16}},
      {"cr2", Make<RavEISInputBayerCR2>(), OrdersCr2(32, 16, false), OrdersCr2(48, 12, false), {-2, 16}},
      {"cr2 slices", Make<RavEISInputBayerCR2>(), OrdersCr2(32, 16, true), OrdersCr2(48, 12, true), {-2, 16}},
      {"orf 12", Make<RavEISInputBayerORF>(), OrdersOrf(28, 8, 12), OrdersOrf(20, 12, 12), {-2, 16}},
      {"orf 16", Make<RavEISInputBayerORF>(), OrdersOrf(28, 8, 16), OrdersOrf(20, 12, 16), {-2, 16}},
      {"mrw", Make<RavEISInputBayerMRW>(), OrdersMrw(16, 6), OrdersMrw(24, 10), {-2, 16}},
      {"raf", Make<RavEISInputBayerRAF>(), OrdersRaf(80, 12, "FF392001"), OrdersRaf(60, 10, "FF129502"), {-2, 16}},
      {"dcr", Make<RavEISInputBayerDCR>(), OrdersDcr(300, 18), OrdersDcr(40, 20), {-2, 16}},
      {"kdc", Make<RavEISInputBayerKDC>(), OrdersKdc(40, 20), OrdersKdc(24, 12), {-2, 16}},
      {"mef", Make<RavEISInputBayerMEF>(), OrdersMef(40, 20), OrdersMef(24, 18), {-2, 16}},
      {"erf", Make<RavEISInputBayerERF>(), OrdersErf(30, 16), OrdersErf(24, 18), {-2, 16}},
      {"panasonic", Make<RavEISInputBayerPanaRAW>(), OrdersPana(40, 6, 1), OrdersPana(28, 10, 1), {-2, 16}},
      {"panasonic blocks", Make<RavEISInputBayerPanaRAW>(), OrdersPana(40, 6, 3), OrdersPana(28, 10, 3), {-2, 16}},
      {"sr2", Make<RavEISInputBayerSR2>(), OrdersSr2(32, 16), OrdersSr2(24, 20), {-2, 16}, nullptr, -1},
      {"arw", Make<RavEISInputBayerARW>(), OrdersArw(32, 24, false), OrdersArw(24, 32, false), {-2, 16}},
      {"arw huffman", Make<RavEISInputBayerARW>(), OrdersArw(32, 24, true), OrdersArw(24, 32, true), {-2, 16}},
      {"phase one",
       Make<RavEISInputBayerPhaseOne>(),
       OrdersPhaseOne(21, 6),
       OrdersPhaseOne(16, 10),
       {-2, 16},
       nullptr,
       -1},
      {"x3f",
       Make<RavEISInputBayerX3F>(),
       OrdersX3f(8, 4, false, "SIGMA DP1", 3000),
       OrdersX3f(6, 6, false, "SIGMA DP2", 2400),
       {-2}},
      {"x3f differential",
       Make<RavEISInputBayerX3F>(),
       OrdersX3f(8, 4, true, "SIGMA SD14", 3000),
       OrdersX3f(6, 6, true, "SIGMA SD14", 2400),
       {-2}},
      {"mos", Make<RavEISInputBayerMOS>(), OrdersMos(28, 8), OrdersMos(20, 12), {-2, 16}, nullptr, -1},
      {"srw", Make<RavEISInputBayerSRW>(), OrdersSrw(28, 8, true), OrdersSrw(20, 12, false), {-2, 16}},
  };
}

// One input through every order (a failed assertion ends its case only).
void ExpectLikeAFreshInput(const InputCase& c) {
  {
    ASSERT_FALSE(c.file.empty());
    ASSERT_FALSE(c.other.empty());
    const int32_t format = c.formats.front();
    const InputPass fresh = InputFresh(c, c.file, format, nullptr);
    ASSERT_EQ(fresh.status, 0);
    ASSERT_FALSE(fresh.rows.empty());
    const InputPass freshOther = InputFresh(c, c.other, format, nullptr);
    ASSERT_EQ(freshOther.status, 0);
    ASSERT_NE(freshOther.rect, fresh.rect);

    // Some rows of one file, then an open of another without a close: the
    // input refuses it and still reads the first file, or reads the other
    // as a fresh input does.
    {
      InputUnder u(c.make(), c.prepare);
      ASSERT_EQ(u.Open(c.file, format), 0);
      InputRows(*u.input, nullptr, 2);
      if (u.Open(c.other, format) != 0) {
        EXPECT_EQ(InputRows(*u.input, nullptr), fresh) << "open refused, first file's rows";
      } else {
        EXPECT_EQ(InputRows(*u.input, nullptr), freshOther) << "second open, other file's rows";
      }
    }
    // Rows from the middle, then a pass from the top (rows above the ones
    // reached): the rows of a fresh input.
    {
      InputUnder u(c.make(), c.prepare);
      ASSERT_EQ(u.Open(c.file, format), 0);
      RavZRect lower = fresh.rect;
      lower.top += fresh.rect.Height() / 2;
      const InputPass lowerPass = InputRows(*u.input, &lower, 2);
      EXPECT_EQ(lowerPass.status, 0);
      EXPECT_EQ(InputRows(*u.input, nullptr), fresh) << "rows from the middle, then from the top";
      EXPECT_EQ(InputRows(*u.input, &lower), InputFresh(c, c.file, format, &lower)) << "then from the middle";
    }
    // The input closed while a pass is open: no row after, and the pass
    // ends with it (no lock left for another thread to wait on); the input
    // then reads as a fresh one.
    {
      InputUnder u(c.make(), c.prepare);
      ASSERT_EQ(u.Open(c.file, format), 0);
      ASSERT_EQ(u.input->OpenSequentialRead(&fresh.rect, nullptr), 0);
      std::vector<uint8_t> line(fresh.rows.size() + 64, 0);
      EXPECT_EQ(u.input->GetLine(line.data()), 0);
      EXPECT_EQ(u.input->CloseInput(), c.closeStatus);
      EXPECT_NE(u.input->GetLine(line.data()), 0) << "GetLine after a close in a pass";
      u.input->CloseSequentialRead();
      if (auto* probe = dynamic_cast<PassProbe*>(u.input.get())) {
        EXPECT_FALSE(probe->PassHeld());
      }
      ASSERT_EQ(u.Open(c.file, format), 0);
      EXPECT_EQ(InputRows(*u.input, nullptr), fresh) << "close in a pass, open again";
      u.input->CloseInput();
      if (auto* probe = dynamic_cast<PassProbe*>(u.input.get())) {
        EXPECT_FALSE(probe->PassHeld());
      }
    }
    // Some rows, the input closed twice: no rows, no pass and no size
    // after; then the other file at each format and over a smaller
    // rectangle reads as a fresh input does.
    for (int32_t next : c.formats) {
      SCOPED_TRACE("next format " + std::to_string(next));
      InputUnder u(c.make(), c.prepare);
      ASSERT_EQ(u.Open(c.file, format), 0);
      InputRows(*u.input, nullptr, 2);
      EXPECT_EQ(u.input->CloseInput(), c.closeStatus);
      for (int32_t closes = 1; closes <= 2; ++closes) {
        SCOPED_TRACE("after close " + std::to_string(closes));
        if (closes == 2) {
          EXPECT_NE(u.input->CloseInput(), 0);
        }
        EXPECT_FALSE(u.input->IsOpened());
        RavZRect rect;
        u.input->GetImageRect(&rect);
        // A crop rectangle outlives the close (the raw-develop inputs' rule);
        // the image's own rectangle does not.
        if (u.input->GetStoredCropRect().IsEmpty()) {
          EXPECT_TRUE(rect.IsEmpty()) << "image rectangle";
        }
        std::vector<uint8_t> line(fresh.rows.size() + 64, 0);
        EXPECT_NE(u.input->GetLine(line.data()), 0) << "GetLine";
        EXPECT_NE(u.input->OpenSequentialRead(&fresh.rect, nullptr), 0) << "OpenSequentialRead";
        EXPECT_NE(u.input->GetLine(line.data()), 0) << "GetLine after a refused pass";
        u.input->CloseSequentialRead();
      }
      ASSERT_EQ(u.Open(c.other, next), 0);
      RavZRect smaller = freshOther.rect;
      smaller.left += 1;
      smaller.top += 2;
      smaller.right -= 1;
      EXPECT_EQ(InputRows(*u.input, &smaller), InputFresh(c, c.other, next, &smaller)) << "other file, smaller";
      EXPECT_EQ(InputRows(*u.input, nullptr), InputFresh(c, c.other, next, nullptr)) << "other file, whole";
    }
  }
}

TEST(RavEInputCallOrders, EveryInputAnswersLikeAFreshOne) {
  // The Panasonic files name models of the test's table.
  x02::PanaModels models;
  for (const InputCase& c : InputCases()) {
    SCOPED_TRACE(c.name);
    ExpectLikeAFreshInput(c);
  }
}

// The quick-raw host: lines of one file, another opened without a close
// (the host ends the first itself), lines after a close and a close twice.
TEST(RavEInputCallOrders, QuickRawHostReopensAndClosesLikeAFreshOne) {
  constexpr int32_t kKvrCode = 42;
  const Bytes first = InputKvr(64, 32, 1);
  const Bytes second = InputKvr(32, 48, 32773);
  const RavBRawReadParam param;
  auto lines = [&](RavBRawReadHost& host, RavZStorage* storage, int32_t* w, int32_t* h) {
    std::vector<Bytes> out;
    int32_t kind = 0;
    if (host.OpenWithParam(storage, false, &param, kKvrCode, w, h, &kind, false, false, nullptr, nullptr, nullptr,
                           nullptr, nullptr) != 0)
      return out;
    for (int32_t y = 0; y < *h; ++y) {
      const uint8_t* line = host.GetLine();
      if (!line) break;
      out.emplace_back(line, line + static_cast<size_t>(*w) * 8);
    }
    return out;
  };
  RavZStorageMemBrowse firstStorage(first.data(), static_cast<LONG>(first.size()));
  RavZStorageMemBrowse secondStorage(second.data(), static_cast<LONG>(second.size()));
  int32_t w = 0, h = 0;
  std::vector<Bytes> freshSecond;
  {
    RavBRawReadHost fresh;
    freshSecond = lines(fresh, &secondStorage, &w, &h);
  }
  ASSERT_EQ(freshSecond.size(), 48u);

  RavBRawReadHost host;
  int32_t w1 = 0, h1 = 0, kind = 0;
  ASSERT_EQ(host.OpenWithParam(&firstStorage, false, &param, kKvrCode, &w1, &h1, &kind, false, false, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
            0);
  ASSERT_NE(host.GetLine(), nullptr);
  ASSERT_NE(host.GetLine(), nullptr);
  int32_t w2 = 0, h2 = 0;
  EXPECT_EQ(lines(host, &secondStorage, &w2, &h2), freshSecond) << "second open without a close";
  EXPECT_EQ(w2, w);
  EXPECT_EQ(h2, h);
  for (int32_t closes = 1; closes <= 2; ++closes) {
    SCOPED_TRACE("after close " + std::to_string(closes));
    EXPECT_EQ(host.Close(), 0);
    EXPECT_EQ(host.GetLine(), nullptr);
    EXPECT_EQ(host.GetLine8(), nullptr);
    EXPECT_EQ(host.SkipLine(), nullptr);
    EXPECT_NE(host.GetSize(&w2, &h2), 0);
  }
  EXPECT_EQ(lines(host, &secondStorage, &w2, &h2), freshSecond) << "open after two closes";
}

}  // namespace
