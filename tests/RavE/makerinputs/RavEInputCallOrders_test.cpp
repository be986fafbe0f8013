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
#include "RavE/makerinputs/RavEMakerInputRegistry.h"
#include "RavE/pipeline/RavEPixelFormat.h"
#include "parameters/develop/RavBRawReadParam.h"
#include "rawread/RavBRawReadHost.h"
#include "support/RavTestRawContainers.h"
#include "support/RavTestRawPeers.h"
#include "support/RavTestTiffBuilder.h"
#include "support/kvr_builder.h"
#include "support/libjpeg_fixtures.h"
#include "support/maker_note_values.h"
#include "support/raw_maker_encoders.h"
#include "support/raw_packings.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What one pass gives: the first failing status (0 when none failed) and
// every row's bytes.
struct InputPass {
  int16_t status = 0;
  RavZRect rect;
  Bytes rows;
  bool operator==(const InputPass& o) const { return status == o.status && rect == o.rect && rows == o.rows; }
};

// An input with the files it was opened on (they must outlive the opening).
struct InputUnder {
  explicit InputUnder(RavEImageServerInputStorage* made) : input(made) {}
  std::deque<MemoryFile> files;  // destroyed after the input
  std::unique_ptr<RavEImageServerInputStorage> input;
  int16_t Open(const Bytes& bytes, int32_t format) {
    files.emplace_back(bytes);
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
};

InputPass InputFresh(const InputCase& c, const Bytes& bytes, int32_t format, const RavZRect* rect) {
  InputUnder u(c.make());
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
      {"nef", Maker(kNefType), InputNef(32, 16, false, 1), InputNef(24, 20, false, 2), {-2, 16}},
      {"nef huffman", Maker(kNefType), InputNef(32, 16, true, 1), InputNef(24, 20, true, 2), {-2, 16}},
  };
}

TEST(RavEInputCallOrders, EveryInputAnswersLikeAFreshOne) {
  for (const InputCase& c : InputCases()) {
    SCOPED_TRACE(c.name);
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
      InputUnder u(c.make());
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
      InputUnder u(c.make());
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
      InputUnder u(c.make());
      ASSERT_EQ(u.Open(c.file, format), 0);
      ASSERT_EQ(u.input->OpenSequentialRead(&fresh.rect, nullptr), 0);
      std::vector<uint8_t> line(fresh.rows.size() + 64, 0);
      EXPECT_EQ(u.input->GetLine(line.data()), 0);
      EXPECT_EQ(u.input->CloseInput(), 0);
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
      InputUnder u(c.make());
      ASSERT_EQ(u.Open(c.file, format), 0);
      InputRows(*u.input, nullptr, 2);
      EXPECT_EQ(u.input->CloseInput(), 0);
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
