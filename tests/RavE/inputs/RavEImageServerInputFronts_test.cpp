// The front inputs: the raw-develop input over a fake quick-reader host
// (regions, line forms, reader codes, the maker-note crop) and over the
// real host on a small maker file, and the Photoshop document input.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "RavE/inputs/RavEImageServerInputFronts.h"
#include "RavE/inputs/RavEImageServerInputPSD.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/tiffexif/RavZTiffExif.h"
#include "input_test_support.h"
#include "rawread/RavBRawReadHost.h"
#include "support/RavTestPsdBuilder.h"
#include "support/kvr_builder.h"
#include "support/maker_note_values.h"

namespace {

// A host that develops nothing: its lines hold values of the pixel's
// position, and it notes how it was opened and read.
class FrontFakeHost : public RavBRawReadHost {
 public:
  // One successful opening: whether a region was asked for, the rectangle after widening and
  // clipping, and the reader code.
  struct OpenCall {
    bool region;
    RavZRect rect;
    int32_t code;
  };

  // Failures return before the call is noted, so calls holds successful openings only. A null crop
  // opens the whole image.
  int16_t OpenWithParam(RavZStorage*, bool, const RavBRawReadParam*, int32_t readerCode, int32_t* width,
                        int32_t* height, int32_t*, bool, bool, double*, double*, const RavZRect* crop,
                        int32_t* originX, int32_t* originY) override {
    if (failAll) return -7;
    RavZRect r(0, 0, imageWidth, imageHeight);
    if (crop) {
      if (failRegion) return -1;
      // The host widens a region by 12 pixels (within the image).
      r = RavZRect(crop->left - 12, crop->top - 12, crop->right + 12, crop->bottom + 12) &
          RavZRect(0, 0, imageWidth, imageHeight);
      // The origin is reported for region openings only; a whole-file opening leaves the caller's
      // values as they were.
      if (originX) *originX = r.left;
      if (originY) *originY = r.top;
    }
    calls.push_back({crop != nullptr, r, readerCode});
    if (width) *width = r.Width();
    if (height) *height = r.Height();
    // Each opening restarts the line position at the top of its rectangle.
    m_rect = r;
    m_y = r.top;
    // Eight bytes a pixel hold four 16-bit samples; GetLine8 fills just the first half of the same
    // buffer.
    m_buffer.assign(static_cast<size_t>(r.Width()) * 8, 0);
    // Fixed results that the input is expected to pass on to its image info: the two gains as
    // factors, the exposure as the single factor, and slot 1 as colour space 1.
    lastWbGainR = 1.5;
    lastWbGainB = 0.75;
    lastExposure = 2.0;
    profileSlot = 1;
    return 0;
  }
  int16_t Close() override {
    ++closes;
    return 0;
  }
  // Gives the next row of the opened rectangle, or null below its bottom. The buffer is reused, so
  // a line is good only until the next call. Samples are computed from image coordinates, not from
  // the region's own, so an input that cuts the wrong columns shows up as wrong values.
  uint8_t* GetLine() override {
    if (m_y >= m_rect.bottom) return nullptr;
    auto* p = reinterpret_cast<uint16_t*>(m_buffer.data());
    for (int32_t x = m_rect.left; x < m_rect.right; ++x)
      for (int32_t c = 0; c < 4; ++c) *p++ = Value16(x, m_y, c);
    ++m_y;
    ++lines16;
    return m_buffer.data();
  }
  uint8_t* GetLine8() override {
    // The row does not advance at failLine, so later calls keep giving null until the host is
    // opened again.
    if (m_y >= m_rect.bottom || m_y == failLine) return nullptr;
    uint8_t* p = m_buffer.data();
    for (int32_t x = m_rect.left; x < m_rect.right; ++x)
      for (int32_t c = 0; c < 4; ++c) *p++ = Value8(x, m_y, c);
    ++m_y;
    ++lines8;
    return m_buffer.data();
  }
  // The largest value in a 400 by 300 image is 399 * 64 + 299 * 7 + 3 = 27632, so 16 bits never
  // wrap.
  static uint16_t Value16(int32_t x, int32_t y, int32_t c) { return static_cast<uint16_t>(x * 64 + y * 7 + c); }
  // Wraps modulo 256: the sum for x = 299, y = 299, c = 3 is 2395, stored as 91. The tests call
  // this same function for their expected values, so both sides wrap alike.
  static uint8_t Value8(int32_t x, int32_t y, int32_t c) { return static_cast<uint8_t>(x * 3 + y * 5 + c); }

  // Settings that a test changes through the host pointer, followed by the counters it reads back.
  int32_t imageWidth = 400;
  int32_t imageHeight = 300;
  bool failRegion = false;
  bool failAll = false;
  int32_t failLine = -1;  // GetLine8 gives none for this row
  std::vector<OpenCall> calls;
  int32_t closes = 0;
  int32_t lines8 = 0;
  int32_t lines16 = 0;

 private:
  // The opened rectangle in image coordinates; m_y is the image row the next line call gives.
  RavZRect m_rect;
  int32_t m_y = 0;
  std::vector<uint8_t> m_buffer;
};

// A front input of the maker's files over a fake host.
struct FrontOverFake {
  // The input takes ownership of the fake, and host stays as a plain pointer for settings and
  // counters. A param handed in must outlive this object, so tests declare it first.
  explicit FrontOverFake(std::vector<uint8_t> file, const RavBRawReadParam* param = nullptr)
      : bytes(std::move(file)), storage(bytes.data(), static_cast<LONG>(bytes.size())) {
    auto fake = std::make_unique<FrontFakeHost>();
    host = fake.get();
    input.AdoptHost(std::move(fake));
    input.SetRawReadParam(param);
  }
  // Declared before storage, which is constructed over these bytes.
  std::vector<uint8_t> bytes;
  RavZStorageMemBrowse storage;
  RavEImageServerInputKVR input;
  FrontFakeHost* host = nullptr;
};

// Reads rect's rows through the input; each row's bytes.
std::vector<std::vector<uint8_t>> FrontRows(RavEImageServerInput& input, const RavZRect& rect) {
  // Index 0 is the row at rect.top, and a row has 4 or 8 bytes a pixel depending on the format the
  // input was opened with. Failures are noted with EXPECT because ASSERT needs a function
  // returning void, so the read is closed in either case.
  std::vector<std::vector<uint8_t>> rows;
  EXPECT_EQ(input.OpenSequentialRead(&rect, nullptr), 0);
  for (int32_t y = rect.top; y < rect.bottom; ++y) {
    std::vector<uint8_t> row(static_cast<size_t>(rect.Width()) * input.GetBytesPerPixel());
    EXPECT_EQ(input.GetLine(row.data()), 0) << y;
    rows.push_back(std::move(row));
  }
  EXPECT_EQ(input.CloseSequentialRead(), 0);
  return rows;
}

// Note entry 56 carries the left and top of the maker's image area and entry 57 its width and
// height.
std::vector<uint8_t> FrontKvrFile(uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
  KvrBuilder builder;
  builder.SetNoteShorts(56, {x, y});
  builder.SetNoteShorts(57, {w, h});
  return builder.Build();
}

// The steps build on each other: the opened region and the host's next row carry over from one
// request to the next, and both decide whether the host is reopened. Moving a step changes the
// expected number of calls.
TEST(RavEImageServerInputRawDevelop, RegionsAndLineForms) {
  FrontOverFake f(FrontKvrFile(0, 0, 10, 10));
  RavEImageServerInputKVR& input = f.input;
  // The refused format 48 leaves no entry in calls, as the count of 1 after the next opening
  // shows. Format -2 leaves the choice to the input, which gives 8-bit RGBA.
  EXPECT_EQ(input.OpenInternalProfiled(&f.storage, 48), -1);
  ASSERT_EQ(input.OpenInternalProfiled(&f.storage, -2), 0);
  EXPECT_EQ(input.GetPixelFormat(), RAVE_PIXEL_RGBA32);
  ASSERT_EQ(f.host->calls.size(), 1u);
  EXPECT_FALSE(f.host->calls[0].region);
  EXPECT_EQ(f.host->calls[0].code, 42);
  RavZRect image;
  input.GetImageRect(&image);
  EXPECT_EQ(image, RavZRect(0, 0, 10, 10));  // the note's area
  // A null rectangle removes the note's crop, so that requests can reach the whole 400 by 300
  // image.
  input.SetCropRect(nullptr);
  input.GetImageRect(&image);
  EXPECT_EQ(image, RavZRect(0, 0, 400, 300));
  RavZChannelInfo maxima;
  input.GetChannelInfo(&maxima);
  EXPECT_EQ(maxima, (RavZChannelInfo{{255, 255, 255, 255}}));
  // What the host reports describes the output.
  RavEImageInfo* info = input.GetImageInfo();
  double fx = 0, fy = 0;
  info->GetFactors(&fx, &fy);
  EXPECT_EQ(fx, 1.5);
  EXPECT_EQ(fy, 0.75);
  EXPECT_EQ(info->GetFactor(), 2.0);
  EXPECT_EQ(info->GetColorSpace(), 1);

  // 100 pixels narrower: served from the open whole file, 8-bit lines from
  // GetLine8, the request's columns.
  auto rows = FrontRows(input, RavZRect(50, 0, 350, 300));
  EXPECT_EQ(f.host->calls.size(), 1u);
  // One host line for each requested row; the input cuts columns 50 to 349 out of the full-width
  // line.
  EXPECT_EQ(f.host->lines8, 300);
  EXPECT_EQ(f.host->lines16, 0);
  for (int32_t y : {0, 150, 299})
    for (int32_t x : {50, 200, 349})
      for (int32_t c = 0; c < 4; ++c)
        ASSERT_EQ(rows[y][4 * (x - 50) + c], FrontFakeHost::Value8(x, y, c)) << x << "," << y;

  // 200 pixels narrower: the host is opened for the request (which it
  // widens by 12).
  rows = FrontRows(input, RavZRect(100, 0, 300, 300));
  ASSERT_EQ(f.host->calls.size(), 2u);
  EXPECT_TRUE(f.host->calls[1].region);
  // Columns 100 to 300 widen to 88 and 312, while the rows stay at 0 and 300 because the widening
  // is clipped to the image.
  EXPECT_EQ(f.host->calls[1].rect, RavZRect(88, 0, 312, 300));
  EXPECT_EQ(rows[299][4 * 199 + 3], FrontFakeHost::Value8(299, 299, 3));

  // Rows above the host's line, or a band much shorter than the region,
  // reopen; the next band below is served from that region.
  rows = FrontRows(input, RavZRect(100, 100, 300, 110));
  // The last request left the host below row 299, so row 100 can only be reached by reopening.
  // Rows 100 to 110 widen to 88 and 122.
  ASSERT_EQ(f.host->calls.size(), 3u);
  EXPECT_EQ(f.host->calls[2].rect, RavZRect(88, 88, 312, 122));
  EXPECT_EQ(rows[9][4 * 99 + 3], FrontFakeHost::Value8(199, 109, 3));
  rows = FrontRows(input, RavZRect(100, 112, 300, 120));
  // The host stands at row 110 after the previous band, so rows 110 and 111 are skipped and 112 to
  // 119 still lie inside the region ending at 122.
  EXPECT_EQ(f.host->calls.size(), 3u);
  EXPECT_EQ(rows[0][0], FrontFakeHost::Value8(100, 112, 0));
  rows = FrontRows(input, RavZRect(100, 101, 300, 110));
  // The host now stands at row 120, and lines cannot be read backwards, so row 101 needs a new
  // opening.
  EXPECT_EQ(f.host->calls.size(), 4u);
  EXPECT_EQ(rows[0][4], FrontFakeHost::Value8(101, 101, 0));

  // A failed region opening falls back to the whole file.
  f.host->failRegion = true;
  rows = FrontRows(input, RavZRect(0, 200, 10, 201));
  // The failed region attempt is not recorded, so the last entry is the whole-file opening. Row
  // 200 is then reached by skipping the rows above it.
  EXPECT_FALSE(f.host->calls.back().region);
  EXPECT_EQ(input.GetOpenedRect(), RavZRect(0, 0, 400, 300));
  EXPECT_EQ(rows[0][0], FrontFakeHost::Value8(0, 200, 0));
  f.host->failRegion = false;

  // Format 64 lines come from GetLine.
  input.CloseInput();
  // Closing the input closes the host but keeps it adopted, so f.host can be used for the next
  // opening.
  EXPECT_FALSE(input.IsHostOpen());
  ASSERT_EQ(input.OpenInternalProfiled(&f.storage, 64), 0);
  input.GetChannelInfo(&maxima);
  EXPECT_EQ(maxima, (RavZChannelInfo{{65535, 65535, 65535, 65535}}));
  const int32_t before8 = f.host->lines8;
  // Only 20 pixels narrower than the image, so the whole file stays open and its 300 lines are all
  // taken through GetLine.
  rows = FrontRows(input, RavZRect(10, 0, 390, 300));
  EXPECT_EQ(f.host->lines8, before8);
  EXPECT_EQ(f.host->lines16, 300);
  uint16_t v = 0;
  // Row 2, sixth pixel, third sample: column 10 + 5 = 15, so the value is 15 * 64 + 2 * 7 + 2 =
  // 976. It is copied out because the row is a plain byte vector.
  std::memcpy(&v, &rows[2][8 * 5 + 2 * 2], 2);
  EXPECT_EQ(v, FrontFakeHost::Value16(15, 2, 2));

  // A host that gives no line fails the row, also a skipped one.
  input.CloseInput();
  f.host->failLine = 1;
  ASSERT_EQ(input.OpenInternalProfiled(&f.storage, -2), 0);
  EXPECT_EQ(input.OpenSequentialRead(nullptr, nullptr), 0);
  uint8_t line[4 * 400];
  EXPECT_EQ(input.GetLine(line), 0);
  EXPECT_EQ(input.GetLine(line), -1);
  EXPECT_EQ(input.CloseSequentialRead(), 0);
  // Row 5 lies beyond the failing row 1. Opening the read still succeeds, and the error appears
  // only when GetLine has to pass the skipped rows.
  const RavZRect later(0, 5, 400, 300);
  EXPECT_EQ(input.OpenSequentialRead(&later, nullptr), 0);
  EXPECT_EQ(input.GetLine(line), -1);
  EXPECT_EQ(input.CloseSequentialRead(), 0);
  input.CloseInput();
  f.host->failAll = true;
  // The host's own status comes back unchanged instead of a general -1.
  EXPECT_EQ(input.OpenInternalProfiled(&f.storage, -2), -7);
}

TEST(RavEImageServerInputRawDevelop, NoteCropAndReaderCodes) {
  // The note's area, halved at reduction 2; an area the image does not
  // hold leaves no crop.
  for (int32_t shrink : {1, 2}) {
    // Declared before the front input so that it outlives the pointer the input is given.
    RavBRawReadParam param;
    ASSERT_EQ(param.SetShrink(shrink), 0);
    FrontOverFake f(FrontKvrFile(20, 10, 300, 200), &param);
    ASSERT_EQ(f.input.OpenInternalProfiled(&f.storage, -2), 0) << shrink;
    RavZRect r;
    f.input.GetImageRect(&r);
    // At reduction 2 each edge is halved: left 20 to 10, top 10 to 5, right 320 to 160, bottom 210
    // to 105. The fake ignores the param and reports 400 by 300 both times, so the halving is done
    // on the input's side.
    EXPECT_EQ(r, shrink == 1 ? RavZRect(20, 10, 320, 210) : RavZRect(10, 5, 160, 105)) << shrink;
    RavZZoomMapping mapping;
    f.input.GetRegionInfo(&mapping);
    EXPECT_DOUBLE_EQ(mapping.GetScale(), 1.0 / shrink);
  }
  // The area would end at column 200 + 300 = 500 in an image 400 wide. It is dropped as a whole,
  // not clipped to fit.
  FrontOverFake outside(FrontKvrFile(200, 10, 300, 200));
  ASSERT_EQ(outside.input.OpenInternalProfiled(&outside.storage, -2), 0);
  RavZRect r;
  outside.input.GetImageRect(&r);
  EXPECT_EQ(r, RavZRect(0, 0, 400, 300));

  // Reader codes by class; the classes without one fail to open.
  const std::vector<uint8_t> file = FrontKvrFile(0, 0, 1, 1);
  RavZStorageMemBrowse storage(file.data(), static_cast<LONG>(file.size()));
  EXPECT_EQ(RavEImageServerInputRawDevelop::ReaderCodeOfClass(1610), 61);
  EXPECT_EQ(RavEImageServerInputRawDevelop::ReaderCodeOfClass(1630), 22);
  EXPECT_EQ(RavEImageServerInputRawDevelop::ReaderCodeOfClass(1640), 210);
  EXPECT_EQ(RavEImageServerInputRawDevelop::ReaderCodeOfClass(1660), 220);
  EXPECT_EQ(RavEImageServerInputRawDevelop::ReaderCodeOfClass(1670), 52);
  std::unique_ptr<RavEImageServerInputRawDevelop> without[] = {
      std::make_unique<RavEImageServerInputRAF>(),  std::make_unique<RavEImageServerInputCanonRawTiff>(),
      std::make_unique<RavEImageServerInputCR2>(),  std::make_unique<RavEImageServerInputPanaRAW>(),
      std::make_unique<RavEImageServerInputSR2>(),  std::make_unique<RavEImageServerInputARW>(),
      std::make_unique<RavEImageServerInputRawDevelop>(),
  };
  for (auto& in : without) {
    auto fake = std::make_unique<FrontFakeHost>();
    FrontFakeHost* host = fake.get();
    in->AdoptHost(std::move(fake));
    // All the inputs share one storage, so it is put back to the start before each opening.
    RavZStorage::SeekTo(&storage, 0, RAVZ_SEEK_SET);
    EXPECT_EQ(in->OpenInternalProfiled(&storage, -2), -1) << in->GetClassID();
    // This fake would have accepted and noted any opening, so an empty list shows that the refusal
    // came before the host was asked.
    EXPECT_TRUE(host->calls.empty()) << in->GetClassID();
  }
}

// Olympus: the note's output size centred in the sensor; a width of 0
// leaves the crop unset.  A shading correction drops the file's curves.
TEST(RavEImageServerInputRawDevelop, OlympusCropAndShading) {
  KvrBuilderOptions o;
  o.width = 400;
  o.height = 300;
  const std::vector<uint8_t> sensor = KvrBuilder(o).Build();
  // A width of 200 leaves (400 - 200) / 2 = 100 columns on the left, and a height of 100 leaves
  // (300 - 100) / 2 = 100 rows above, giving 100, 100, 300, 200.
  for (uint32_t width : {200u, 0u}) {
    rav_test::OlympusValues values;
    values.newer = false;
    values.outputSize = std::make_pair(width, 100u);
    const std::vector<uint8_t> file = rav_test::WithOlympusNote(sensor, values);
    RavZStorageMemBrowse storage(file.data(), static_cast<LONG>(file.size()));
    RavEImageServerInputORF input;
    input.AdoptHost(std::make_unique<FrontFakeHost>());
    RavBRawReadParam param;
    const double factor = 1.0;
    ASSERT_EQ(param.SetShad(1, &factor, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    input.SetRawReadParam(&param);
    ASSERT_EQ(input.OpenInternalProfiled(&storage, -2), 0) << width;
    // Makes sure the note was recognised as this maker's, so that the missing crop at width 0 is
    // due to the width and not to an unread note.
    ASSERT_EQ(input.GetImageInfo()->GetTiffExif()->GetClassType(), 20);
    RavZRect r;
    input.GetImageRect(&r);
    EXPECT_EQ(r, width ? RavZRect(100, 100, 300, 200) : RavZRect(0, 0, 400, 300)) << width;
    // Expected at both widths, so the flag follows from the shading and not from the crop.
    EXPECT_EQ(input.GetImageInfo()->GetFlag1(), 1);
  }
}

// The real host over a small maker file: the input's lines are the host's.
TEST(RavEImageServerInputRawDevelop, LinesOfTheRealHost) {
  KvrBuilderOptions o;
  o.width = 64;
  o.height = 48;
  const std::vector<uint8_t> file = KvrBuilder(o).Build();
  // The direct host and the input each get their own storage over the same bytes, so that reading
  // through one does not move the other's position.
  RavZStorageMemBrowse direct(file.data(), static_cast<LONG>(file.size()));
  RavBRawReadHost host;
  int32_t w = 0, h = 0;
  // Code 42 is the one the input passes for this class, as the fake host showed, so both sides
  // take the same reader.
  ASSERT_EQ(host.OpenWithParam(&direct, false, nullptr, 42, &w, &h, nullptr, false, false, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
            0);
  RavZStorageMemBrowse storage(file.data(), static_cast<LONG>(file.size()));
  RavEImageServerInputKVR input;
  // Format 64 makes the input use the host's GetLine, so its rows can be compared byte for byte
  // with the direct lines.
  ASSERT_EQ(input.OpenInternalProfiled(&storage, 64), 0);
  RavZRect image;
  input.GetImageRect(&image);
  ASSERT_EQ(image.Width(), w);
  ASSERT_EQ(image.Height(), h);
  const auto rows = FrontRows(input, RavZRect(0, 0, w, h));
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* expected = host.GetLine();
    // Stops the test before a null line could reach memcmp.
    ASSERT_NE(expected, nullptr);
    ASSERT_EQ(std::memcmp(rows[y].data(), expected, static_cast<size_t>(w) * 8), 0) << y;
  }
  host.Close();
}

// --- Photoshop documents ----------------------------------------------------------

RavTestPsdLayout PsdFixture(uint16_t mode, uint16_t channels, uint16_t depth) {
  RavTestPsdLayout l;
  l.mode = mode;
  l.channels = channels;
  l.depth = depth;
  l.rows = 3;
  l.columns = 5;
  // Supplies the IPTC record that the pixel test looks for; the refusal test clears this list to
  // get a document without image resources.
  l.resources.push_back({1028, {0x1C, 0x02, 0x05, 0x00, 0x05, 'T', 'i', 't', 'l', 'e'}});
  // The composite is planar, one whole channel after another. A plane takes 3 * 5 = 15 bytes at
  // depth 8 and 30 at depth 16.
  const size_t plane = size_t{l.rows} * l.columns * (depth / 8);
  for (uint16_t c = 0; c < channels; ++c)
    for (size_t i = 0; i < plane; ++i) l.composite.push_back(static_cast<uint8_t>(40 * c + 7 * i + 1));
  return l;
}

// Valid for 8-bit layouts only, since it counts one byte a sample. Channel 1, row 2, column 3 is
// at (1 * 3 + 2) * 5 + 3 = 28, which PsdFixture filled with 40 + 7 * 13 + 1 = 132.
uint8_t PsdSample(const RavTestPsdLayout& l, int32_t c, int32_t y, int32_t x) {
  return l.composite[(size_t(c) * l.rows + size_t(y)) * l.columns + size_t(x)];
}

TEST(RavEImageServerInputPSD, ChannelsToPixels) {
  // RGB, grey, CMYK (four inks, and with an alpha plane).
  for (const auto& [mode, channels] : {std::pair<uint16_t, uint16_t>{3, 3}, {1, 1}, {4, 4}, {4, 5}, {3, 4}}) {
    RavTestPsdLayout l = PsdFixture(mode, channels, 8);
    // Must come before the document is built. The fourth plane begins at 3 * 15 = 45, and its
    // first five bytes are row 0.
    if (mode == 4) {
      // K = 255 (no black ink) in row 0, dark ink elsewhere.
      for (int32_t x = 0; x < 5; ++x) l.composite[size_t(3) * 15 + x] = 255;
    }
    MemoryFile f(RavTestBuildPsd(l));
    RavEImageServerInputPSD input;
    ASSERT_EQ(input.OpenInternalProfiled(&f.storage, -2), 0) << mode << "/" << channels;
    EXPECT_EQ(input.GetPixelFormat(), RAVE_PIXEL_RGBA32);
    RavZRect r;
    input.GetImageRect(&r);
    EXPECT_EQ(r, RavZRect(0, 0, 5, 3));
    ASSERT_NE(input.GetImageInfo()->GetTiffExif(), nullptr);
    // The record is handed over to the caller, so the smart pointer releases it.
    std::unique_ptr<RavZIptcRecord> iptc(input.GetImageInfo()->GetTiffExif()->GetIptcRecord());
    EXPECT_NE(iptc, nullptr);
    EXPECT_EQ(input.GetImageInfo()->GetSourceFormat(), 25);
    // Starting at column 1 also checks that the left offset is applied; pixel x is therefore found
    // at index x - 1.
    const auto rows = FrontRows(input, RavZRect(1, 0, 5, 3));
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 1; x < 5; ++x) {
        const uint8_t* p = &rows[y][4 * (x - 1)];
        // A single grey channel supplies all three colours.
        int32_t red = PsdSample(l, 0, y, x), green = red, blue = red;
        if (channels >= 3) {
          green = PsdSample(l, 1, y, x);
          blue = PsdSample(l, 2, y, x);
        }
        if (mode == 4) {
          const int32_t k = PsdSample(l, 3, y, x);
          // Ink samples are stored inverted, 255 meaning no ink, so black lowers a colour by 255 -
          // k, stopping at 0. At row 1, column 1, k is 163: blue goes from 123 to 31, and red from
          // 43 would be -49 and becomes 0.
          red = std::max(0, red + k - 255);
          green = std::max(0, green + k - 255);
          blue = std::max(0, blue + k - 255);
          if (y == 0) {
            EXPECT_EQ(red, PsdSample(l, 0, y, x));
            EXPECT_EQ(blue, PsdSample(l, 2, y, x));
          }
        }
        EXPECT_EQ(p[2], red) << mode << "/" << channels << " " << x << "," << y;
        EXPECT_EQ(p[1], green) << mode << "/" << channels;
        EXPECT_EQ(p[0], blue) << mode << "/" << channels;
        // The fourth byte stays 255 even where the document has an extra alpha plane.
        EXPECT_EQ(p[3], 255);
      }
  }

  // 16-bit RGB: 16-bit blue, green, red and the fourth maximum.
  const RavTestPsdLayout wide = PsdFixture(3, 3, 16);
  MemoryFile f(RavTestBuildPsd(wide));
  RavEImageServerInputPSD input;
  EXPECT_EQ(input.OpenInternalProfiled(&f.storage, 32), -1);
  // Rewinds after the refused format, so that the second opening starts at the document's first
  // byte.
  RavZStorage::SeekTo(&f.storage, 0, RAVZ_SEEK_SET);
  ASSERT_EQ(input.OpenInternalProfiled(&f.storage, -2), 0);
  EXPECT_EQ(input.GetPixelFormat(), RAVE_PIXEL_RGBA64);
  const auto rows = FrontRows(input, RavZRect(0, 1, 5, 2));
  // Samples are two bytes, high byte first, and the row is fixed at 1 to match the rectangle read
  // above. Channel 2, column 3 starts at ((2 * 3 + 1) * 5 + 3) * 2 = 76.
  auto be16 = [&](int32_t c, int32_t x) {
    const size_t at = ((size_t(c) * 3 + 1) * 5 + size_t(x)) * 2;
    return static_cast<uint16_t>(wide.composite[at] << 8 | wide.composite[at + 1]);
  };
  uint16_t px[4];
  std::memcpy(px, &rows[0][8 * 3], 8);
  EXPECT_EQ(px[0], be16(2, 3));
  EXPECT_EQ(px[1], be16(1, 3));
  EXPECT_EQ(px[2], be16(0, 3));
  EXPECT_EQ(px[3], 65535);
}

TEST(RavEImageServerInputPSD, RefusedDocuments) {
  // Room for five columns at the widest format, 8 bytes a pixel.
  uint8_t line[8 * 5];
  // Lines without a conversion: two channels, CMYK without four inks (-1),
  // a 16-bit document that is not three-channel RGB (-2).
  const struct {
    uint16_t mode, channels, depth;
    int16_t status;
  } lines[] = {{1, 2, 8, -1}, {3, 2, 8, -1}, {4, 3, 8, -1}, {4, 1, 8, -1}, {1, 1, 16, -2}, {3, 4, 16, -2}};
  for (const auto& c : lines) {
    MemoryFile f(RavTestBuildPsd(PsdFixture(c.mode, c.channels, c.depth)));
    RavEImageServerInputPSD input;
    // These documents open normally; the missing conversion is reported by the first GetLine.
    ASSERT_EQ(input.OpenInternalProfiled(&f.storage, -2), 0) << c.mode << "/" << c.channels;
    ASSERT_EQ(input.OpenSequentialRead(nullptr, nullptr), 0);
    EXPECT_EQ(input.GetLine(line), c.status) << c.mode << "/" << c.channels << "/" << c.depth;
    input.CloseSequentialRead();
  }
  // Opening: a format the depth cannot give, no image resources, an empty
  // image, a file that is not a document.
  RavTestPsdLayout none = PsdFixture(3, 3, 8);
  none.resources.clear();
  RavTestPsdLayout empty = PsdFixture(3, 3, 8);
  // The pixel data is cleared as well, so that it agrees with a width of 0.
  empty.columns = 0;
  empty.composite.clear();
  const struct {
    std::vector<uint8_t> bytes;
    int32_t format;
  } opens[] = {
      {RavTestBuildPsd(PsdFixture(3, 3, 8)), 64},
      {RavTestBuildPsd(PsdFixture(3, 3, 8)), 48},
      {RavTestBuildPsd(none), -2},
      {RavTestBuildPsd(empty), -2},
      {std::vector<uint8_t>(64, 'x'), -2},
  };
  for (const auto& c : opens) {
    MemoryFile f(c.bytes);
    RavEImageServerInputPSD input;
    EXPECT_EQ(input.OpenInternalProfiled(&f.storage, c.format), -1) << c.format;
    // After a failed opening the input must not count as opened.
    EXPECT_FALSE(input.IsOpened());
  }
}

}  // namespace
