// Every image-file reader against itself in unusual call orders: what a
// reader delivers after a rewind, a new size, an end and a new beginning,
// another image and back, or a file closed and another opened, must equal
// what a fresh reader delivers for the same request, and a read past the
// last row must fail rather than answer stale rows.  One table, one driver,
// a small fixture made in code per format; the readers are reached directly
// (over a byte reader, as the reader facade hands them theirs) and, for the
// multi-size and multi-image ones, also through the reader facade and the
// true-colour facade, which keep size facts of their own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RavBG3/RavBGIOAccess.h"
#include "RavBG3/RavBGIOR24.h"
#include "RavBG3/RavBGIORDerive.h"
#include "RavBG3/RavBGIOR_PCX.h"
#include "RavBG3/RavBMDevice.h"
#include "imagefileio/RavNImageFileFIOMem.h"
#include "imagefileio/RavNImageFileIO.h"
#include "support/RavTestBmpBuilder.h"
#include "support/RavTestGif.h"
#include "support/RavTestMagEncoder.h"
#include "support/RavTestMemoryWriter.h"
#include "support/RavTestPictBuilder.h"
#include "support/RavTestPsdBuilder.h"
#include "support/RavTestTempDir.h"
#include "support/RavTestTrpBuilder.h"
#include "support/libjpeg_fixtures.h"

namespace {

// Reader kinds of the registry that has every built-in reader.
enum OrdersKind : int32_t {
  kOrdersBmp = 0,
  kOrdersJpeg = 1,
  kOrdersPict = 4,
  kOrdersPsd = 5,
  kOrdersImg = 6,
  kOrdersTga = 7,
  kOrdersPcx = 8,
  kOrdersDcx = 10,
  kOrdersMag = 13,
  kOrdersTrp = 16,
  kOrdersGif = 22,
};

RavBGIORAccessAllNoExifDLL& OrdersRegistry() {
  static RavBGIORAccessAllNoExifDLL registry;
  return registry;
}

// The calls the driver makes, over a reader or over a facade.  The two
// name the same calls alike but for the open and the two closes.
class OrdersFront {
 public:
  virtual ~OrdersFront() = default;
  virtual int16_t Open(const std::vector<uint8_t>& bytes) = 0;
  virtual int16_t CloseFile() = 0;
  virtual int16_t CloseImage() = 0;
  virtual bool IsFileOpen() = 0;
  virtual int16_t SelectImage(int32_t index) = 0;
  virtual int16_t GetImageSize(int32_t* width, int32_t* height, int32_t sizeIndex) = 0;
  virtual int16_t SelectSize(int32_t width, int32_t height) = 0;
  virtual int32_t GetImageInfoSize() = 0;
  virtual int16_t GetImageInfo(RavBBitmapInfoHeader* info) = 0;
  virtual int32_t GetHeight() = 0;
  virtual int32_t GetRowBytes() = 0;
  virtual int16_t BeginRead() = 0;
  virtual int16_t EndRead() = 0;
  virtual int16_t Rewind() = 0;
  virtual const uint8_t* ReadLines(int32_t count, int32_t* countOut, void* buffer) = 0;
};

template <class Target>
class OrdersFrontOver : public OrdersFront {
 public:
  explicit OrdersFrontOver(Target* target) : m_target(target) {}
  bool IsFileOpen() override { return m_target->IsFileOpen(); }
  int16_t SelectImage(int32_t index) override {
    m_target->GetImageCount();
    return m_target->SelectImage(index);
  }
  int16_t GetImageSize(int32_t* width, int32_t* height, int32_t sizeIndex) override {
    return m_target->GetImageSize(width, height, sizeIndex);
  }
  int16_t SelectSize(int32_t width, int32_t height) override { return m_target->SelectSize(width, height); }
  int32_t GetImageInfoSize() override { return m_target->GetImageInfoSize(); }
  int16_t GetImageInfo(RavBBitmapInfoHeader* info) override { return m_target->GetImageInfo(info); }
  int32_t GetHeight() override { return m_target->GetHeight(); }
  int32_t GetRowBytes() override { return m_target->GetRowBytes(); }
  int16_t BeginRead() override { return m_target->BeginRead(); }
  int16_t EndRead() override { return m_target->EndRead(); }
  int16_t Rewind() override { return m_target->Rewind(); }
  const uint8_t* ReadLines(int32_t count, int32_t* countOut, void* buffer) override {
    return m_target->ReadLines(count, countOut, buffer);
  }

 protected:
  std::unique_ptr<Target> m_target;
};

// A reader of the registry over a memory byte reader per opened file.
class OrdersReaderFront : public OrdersFrontOver<RavBGIOR> {
 public:
  explicit OrdersReaderFront(int32_t kind) : OrdersFrontOver(OrdersRegistry().NewReaderOfKind(kind)) {}
  int16_t Open(const std::vector<uint8_t>& bytes) override {
    if (m_target == nullptr) return -100;
    // A reader's byte reader is not swapped under its open file: the open
    // over it is asked for as it is.
    if (m_target->IsFileOpen()) return m_target->OpenFile(nullptr, nullptr, 0);
    m_bytes.push_back(std::make_unique<RavBMRead_Mem>());
    if (m_bytes.back()->Open(nullptr, bytes.data(), static_cast<int32_t>(bytes.size())) != 0) return -100;
    m_target->SetByteReader(m_bytes.back().get());
    return m_target->OpenFile(nullptr, nullptr, 0);
  }
  int16_t CloseFile() override { return m_target->CloseFile(); }
  int16_t CloseImage() override { return m_target->Close(); }
  ~OrdersReaderFront() override { m_target.reset(); }

 private:
  // The byte readers outlive the reader, which may still point at one.
  std::vector<std::unique_ptr<RavBMRead_Mem>> m_bytes;
};

// The reader facade (or the true-colour facade) over a reader of the
// registry opened on the file's bytes.
class OrdersFacadeFront : public OrdersFrontOver<RavBGIORDerive> {
 public:
  OrdersFacadeFront(int32_t kind, bool trueColour)
      : OrdersFrontOver(trueColour ? new RavBGIOR24 : new RavBGIORDerive), m_kind(kind) {
    if (trueColour) static_cast<RavBGIOR24*>(m_target.get())->SetOutputFormat(32);
  }
  int16_t Open(const std::vector<uint8_t>& bytes) override {
    return m_target->OpenMemory(bytes.data(), static_cast<int32_t>(bytes.size()), m_kind, &OrdersRegistry());
  }
  int16_t CloseFile() override { return m_target->Close(); }
  int16_t CloseImage() override { return m_target->CloseImage(); }

 private:
  int32_t m_kind;
};

// What a front gives for one request: the description, the size facts it
// answers, every row and whether a read past the last row was refused.
struct OrdersPass {
  std::string failed;  // the first step that failed, empty when none did
  std::vector<uint8_t> info;
  int32_t height = 0;
  int32_t rowBytes = 0;
  std::vector<uint8_t> rows;
  int32_t rowsRead = 0;  // rows delivered before a failed read
  bool pastEndRefused = false;
};

void OrdersStep(OrdersPass& pass, const char* step, int16_t status) {
  if (status != 0 && pass.failed.empty()) pass.failed = std::string(step) + " " + std::to_string(status);
}

// Selects image `image` (unless select is false) and its size `sizeIndex`,
// and takes the description and the size facts.
void OrdersChoose(OrdersFront& f, OrdersPass& pass, int32_t image, int32_t sizeIndex, bool select = true) {
  if (select) OrdersStep(pass, "SelectImage", f.SelectImage(image));
  int32_t w = 0;
  int32_t h = 0;
  OrdersStep(pass, "GetImageSize", f.GetImageSize(&w, &h, sizeIndex));
  OrdersStep(pass, "SelectSize", f.SelectSize(w, h));
  const int32_t size = f.GetImageInfoSize();
  if (size < 40 || size > (1 << 16)) return OrdersStep(pass, "GetImageInfoSize", -100);
  pass.info.assign(static_cast<size_t>(size), 0);
  OrdersStep(pass, "GetImageInfo", f.GetImageInfo(reinterpret_cast<RavBBitmapInfoHeader*>(pass.info.data())));
  pass.height = f.GetHeight();
  pass.rowBytes = f.GetRowBytes();
}

int32_t OrdersRows(const OrdersPass& pass) {
  if (pass.info.size() < 40) return 0;
  RavBBitmapInfoHeader h;
  std::memcpy(&h, pass.info.data(), 40);
  return std::abs(h.biHeight);
}

int32_t OrdersRowBytes(const OrdersPass& pass) {
  if (pass.info.size() < 40) return 0;
  RavBBitmapInfoHeader h;
  std::memcpy(&h, pass.info.data(), 40);
  return RavBDibRowBytes(h.biWidth, h.biBitCount);
}

// Reads rows (about half the image) and keeps nothing of them.
void OrdersReadSome(OrdersFront& f, const OrdersPass& pass) {
  const int32_t rows = OrdersRows(pass) / 2 > 0 ? OrdersRows(pass) / 2 : 1;
  std::vector<uint8_t> scratch(static_cast<size_t>(OrdersRowBytes(pass)) * static_cast<size_t>(rows) + 64);
  int32_t got = 0;
  f.ReadLines(rows, &got, scratch.data());
}

// Reads every row from the current one, two rows a call, into the caller's
// buffer and through the front's own storage in turn, then once past the
// last row both ways.
void OrdersReadAll(OrdersFront& f, OrdersPass& pass) {
  const int32_t height = OrdersRows(pass);
  const int32_t rowBytes = OrdersRowBytes(pass);
  if (!pass.failed.empty() || height < 1 || rowBytes < 1) return OrdersStep(pass, "description", -100);
  pass.rows.assign(static_cast<size_t>(rowBytes) * static_cast<size_t>(height), 0);
  int32_t y = 0;
  for (int32_t call = 0; y < height; ++call) {
    const int32_t ask = height - y < 2 ? height - y : 2;
    uint8_t* target = pass.rows.data() + static_cast<size_t>(rowBytes) * static_cast<size_t>(y);
    int32_t got = 0;
    const uint8_t* out = f.ReadLines(ask, &got, call % 2 == 0 ? target : nullptr);
    if (out == nullptr || got < 1 || got > ask) return OrdersStep(pass, "ReadLines", -100);
    if (out != target) std::memcpy(target, out, static_cast<size_t>(rowBytes) * static_cast<size_t>(got));
    y += got;
    pass.rowsRead = y;
  }
  std::vector<uint8_t> spare(static_cast<size_t>(rowBytes) + 64, 0);
  int32_t got = 0;
  const bool intoBuffer = f.ReadLines(1, &got, spare.data()) == nullptr;
  const bool intoOwn = f.ReadLines(1, &got, nullptr) == nullptr;
  pass.pastEndRefused = intoBuffer && intoOwn;
}

struct OrdersCase {
  const char* name;
  std::function<std::unique_ptr<OrdersFront>()> make;
  std::vector<uint8_t> file;
  std::vector<uint8_t> other;  // another file of the format, for the reopen
  int32_t images = 1;
  std::vector<int32_t> sizes = {-1};  // size indices offered
};

OrdersPass OrdersFresh(const OrdersCase& c, const std::vector<uint8_t>& file, int32_t image, int32_t sizeIndex) {
  OrdersPass pass;
  std::unique_ptr<OrdersFront> f = c.make();
  OrdersStep(pass, "Open", f->Open(file));
  OrdersChoose(*f, pass, image, sizeIndex);
  OrdersStep(pass, "BeginRead", f->BeginRead());
  OrdersReadAll(*f, pass);
  f->EndRead();
  f->CloseImage();
  f->CloseFile();
  return pass;
}

// The description asked for right after the image is chosen, before a size
// is: its status and bytes.
std::pair<int16_t, std::vector<uint8_t>> OrdersEarlyInfo(OrdersFront& f) {
  const int32_t size = f.GetImageInfoSize();
  if (size < 40 || size > (1 << 16)) return {-100, {}};
  std::vector<uint8_t> info(static_cast<size_t>(size), 0);
  const int16_t status = f.GetImageInfo(reinterpret_cast<RavBBitmapInfoHeader*>(info.data()));
  if (status != 0) info.clear();
  return {status, info};
}

void OrdersExpectSame(const OrdersPass& got, const OrdersPass& fresh, const std::string& order) {
  SCOPED_TRACE(order);
  ASSERT_EQ(got.failed, "");
  EXPECT_EQ(got.info, fresh.info);
  EXPECT_EQ(got.height, fresh.height);
  EXPECT_EQ(got.rowBytes, fresh.rowBytes);
  EXPECT_EQ(got.rows, fresh.rows);
  EXPECT_TRUE(got.pastEndRefused);
}

// A front whose file is closed (`open` described it before) answers no
// image, size, description or row.
void OrdersExpectClosed(OrdersFront& f, const OrdersPass& open, int32_t sizeIndex) {
  int32_t w = 0;
  int32_t h = 0;
  EXPECT_NE(f.GetImageSize(&w, &h, sizeIndex), 0) << "GetImageSize";
  EXPECT_NE(f.SelectImage(0), 0) << "SelectImage";
  const RavBBitmapInfoHeader* was = reinterpret_cast<const RavBBitmapInfoHeader*>(open.info.data());
  EXPECT_NE(f.SelectSize(was->biWidth, std::abs(was->biHeight)), 0) << "SelectSize";
  EXPECT_NE(OrdersEarlyInfo(f).first, 0) << "GetImageInfo";
  EXPECT_EQ(f.GetHeight(), 0) << "GetHeight";
  EXPECT_EQ(f.GetRowBytes(), 0) << "GetRowBytes";
  std::vector<uint8_t> scratch(static_cast<size_t>(OrdersRowBytes(open)) * 2 + 64, 0);
  int32_t got = 0;
  EXPECT_EQ(f.ReadLines(1, &got, scratch.data()), nullptr) << "ReadLines into a buffer";
  EXPECT_EQ(f.ReadLines(1, &got, nullptr), nullptr) << "ReadLines";
  f.Rewind();
  EXPECT_EQ(f.ReadLines(1, &got, nullptr), nullptr) << "ReadLines after Rewind";
  f.BeginRead();
  EXPECT_EQ(f.ReadLines(1, &got, scratch.data()), nullptr) << "ReadLines after BeginRead";
  f.EndRead();
}

// Fixtures.

std::vector<uint8_t> OrdersBmp(int32_t width, int32_t height, int32_t bits) {
  return RavTestMakeBmp(RavTestBmpPattern(width, height, bits, bits <= 8 ? 1 << bits : 0));
}

std::vector<uint8_t> OrdersJpeg(int32_t width, int32_t height) {
  return rav_test::MakeLibjpegFile(width, height, rav_test::LibjpegOptions{});
}

std::vector<uint8_t> OrdersPsd(uint32_t columns, uint32_t rows, uint8_t seed) {
  RavTestPsdLayout layout;
  layout.columns = columns;
  layout.rows = rows;
  layout.composite.resize(3 * size_t{columns} * rows);
  for (size_t i = 0; i < layout.composite.size(); ++i) layout.composite[i] = static_cast<uint8_t>(i * 29 + seed);
  // Two layers of other sizes than the composite and of each other.
  for (int32_t n = 0; n < 2; ++n) {
    RavTestPsdLayer layer;
    layer.top = n;
    layer.left = 1;
    layer.bottom = layer.top + 2 + 2 * n;
    layer.right = layer.left + 3 - n;
    const size_t samples = size_t(layer.bottom - layer.top) * size_t(layer.right - layer.left);
    for (int16_t id = -1; id <= 2; ++id) {
      RavTestPsdChannel channel;
      channel.id = id;
      channel.packed = n == 1;
      for (size_t i = 0; i < samples; ++i) channel.samples.push_back(static_cast<uint8_t>(i * 13 + id * 50 + n + seed));
      layer.channels.push_back(channel);
    }
    layout.layers.push_back(layer);
  }
  return RavTestBuildPsd(layout);
}

std::vector<uint8_t> OrdersPict(int16_t width, int16_t height, uint8_t seed) {
  RavTestPictBuilder b(height, width);
  b.Opcode(0x90);
  b.PixMap(false, 8, width, height, 0, 8, 1);
  b.ColourTable({0, 0, 0, 0xFFFF, 0, 0, 0, 0xFFFF, 0, 0, 0, 0xFFFF});
  b.SourceDestinationMode(width, height);
  std::vector<uint8_t> rows;
  for (int32_t i = 0; i < 8 * height; ++i) rows.push_back(static_cast<uint8_t>((i + seed) % 4));
  b.Bytes(rows);
  b.Align();
  return b.Finish();
}

std::vector<uint8_t> OrdersImg(uint32_t width, uint32_t height, uint8_t seed) {
  std::vector<uint8_t> b(8 + 3 * size_t{width} * height);
  std::memcpy(b.data(), &width, 4);
  std::memcpy(b.data() + 4, &height, 4);
  for (size_t i = 8; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7 + seed);
  return b;
}

std::vector<uint8_t> OrdersTga(int32_t width, int32_t height, uint8_t seed) {
  std::vector<uint8_t> b = {
      0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(width), 0, static_cast<uint8_t>(height), 0, 24, 0};
  for (int32_t i = 0; i < 3 * width * height; ++i) b.push_back(static_cast<uint8_t>(i * 11 + seed));
  return b;
}

// A PCX file (mode 0) or a DCX container (mode 1) of 24-bit pages of the
// given sizes, written by the format's writer.
std::vector<uint8_t> OrdersPcx(int32_t mode, const std::vector<std::pair<int32_t, int32_t>>& pages) {
  RavBGIOW_PCX writer(mode);
  RavTestMemoryWriter bytes;
  writer.OpenDevice(&bytes);
  writer.SetPageCount(static_cast<int32_t>(pages.size()));
  for (size_t p = 0; p < pages.size(); ++p) {
    const auto [width, height] = pages[p];
    RavBBitmapInfoHeader h{};
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = -height;
    h.biPlanes = 1;
    h.biBitCount = 24;
    std::vector<uint8_t> rows(static_cast<size_t>(RavBDibRowBytes(width, 24)) * height);
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 37 + p * 91);
    writer.BeginPage(static_cast<int32_t>(p));
    writer.SetHeader(&h, 40);
    int32_t written = 0;
    writer.WriteLines(height, &written, rows.data());
    writer.EndPage();
  }
  writer.CloseFile();
  return bytes.data;
}

std::vector<uint8_t> OrdersMag(int32_t width, int32_t height, uint8_t seed) {
  RavTestMagImage image;
  image.width = width;
  image.height = height;
  for (int32_t i = 0; i < width * height; ++i) image.indices.push_back(static_cast<uint8_t>((i / 3 + seed) % 16));
  for (int32_t i = 0; i < 48; ++i) image.palette.push_back(static_cast<uint8_t>(i * 5 + seed));
  return RavTestEncodeMag(image).bytes;
}

// A stack of two run-coded images of other sizes.
std::vector<uint8_t> OrdersTrp(uint8_t seed) {
  RavTestTrpImage a;
  a.width = 3;
  a.height = 4;
  a.runs = {5, static_cast<uint8_t>(seed), 20, 30, 7, 40, static_cast<uint8_t>(seed + 50), 60, 0, 0, 0, 0};
  RavTestTrpImage b;
  b.x = 2;
  b.y = 1;
  b.width = 2;
  b.height = 5;
  b.runs = {4, 1, 2, static_cast<uint8_t>(seed), 6, 7, 8, 9, 0, 0, 0, 0};
  return RavTestTrpKindG({a, b}, true);
}

std::vector<uint8_t> OrdersGif(int32_t width, int32_t height) {
  RavTestTempDir dir;
  RavTestGifLayout layout;
  layout.width = width;
  layout.height = height;
  const std::string path = dir.file("orders.gif");
  if (!RavTestWriteGif(path, layout)) return {};
  std::vector<uint8_t> bytes;
  if (std::FILE* in = std::fopen(path.c_str(), "rb")) {
    for (int ch = std::fgetc(in); ch != EOF; ch = std::fgetc(in)) bytes.push_back(static_cast<uint8_t>(ch));
    std::fclose(in);
  }
  return bytes;
}

std::function<std::unique_ptr<OrdersFront>()> Direct(int32_t kind) {
  return [kind] { return std::make_unique<OrdersReaderFront>(kind); };
}

std::function<std::unique_ptr<OrdersFront>()> Facade(int32_t kind, bool trueColour) {
  return [kind, trueColour] { return std::make_unique<OrdersFacadeFront>(kind, trueColour); };
}

std::vector<OrdersCase> OrdersCases() {
  const std::vector<uint8_t> jpeg = OrdersJpeg(48, 32);
  const std::vector<uint8_t> jpegOther = OrdersJpeg(24, 40);
  const std::vector<uint8_t> psd = OrdersPsd(5, 4, 0);
  const std::vector<uint8_t> psdOther = OrdersPsd(3, 6, 100);
  const std::vector<uint8_t> dcx = OrdersPcx(1, {{5, 4}, {3, 6}});
  const std::vector<uint8_t> dcxOther = OrdersPcx(1, {{7, 2}, {2, 3}});
  const std::vector<uint8_t> trp = OrdersTrp(10);
  const std::vector<uint8_t> trpOther = OrdersTrp(200);
  return {
      {"bmp", Direct(kOrdersBmp), OrdersBmp(5, 4, 24), OrdersBmp(7, 3, 8)},
      {"jpeg", Direct(kOrdersJpeg), jpeg, jpegOther, 1, {0, 1}},
      {"jpeg facade", Facade(kOrdersJpeg, false), jpeg, jpegOther, 1, {0, 1}},
      {"jpeg true colour", Facade(kOrdersJpeg, true), jpeg, jpegOther, 1, {0, 1}},
      {"psd", Direct(kOrdersPsd), psd, psdOther, 3},
      {"psd facade", Facade(kOrdersPsd, false), psd, psdOther, 3},
      {"pict", Direct(kOrdersPict), OrdersPict(3, 4, 0), OrdersPict(5, 2, 1)},
      {"tga", Direct(kOrdersTga), OrdersTga(3, 4, 0), OrdersTga(5, 2, 9)},
      {"pcx", Direct(kOrdersPcx), OrdersPcx(0, {{5, 4}}), OrdersPcx(0, {{3, 6}})},
      {"dcx", Direct(kOrdersDcx), dcx, dcxOther, 2},
      {"dcx true colour", Facade(kOrdersDcx, true), dcx, dcxOther, 2},
      {"img", Direct(kOrdersImg), OrdersImg(5, 4, 0), OrdersImg(3, 6, 50)},
      {"mag", Direct(kOrdersMag), OrdersMag(8, 4, 0), OrdersMag(16, 3, 5)},
      {"trp", Direct(kOrdersTrp), trp, trpOther, 2},
      {"trp facade", Facade(kOrdersTrp, false), trp, trpOther, 2},
      {"gif", Direct(kOrdersGif), OrdersGif(8, 5), OrdersGif(5, 7)},
  };
}

// A front of the case with image 0 of its file chosen at size `size`,
// reading begun and some rows read; `pass` takes the description.
std::unique_ptr<OrdersFront> OrdersMidRead(const OrdersCase& c, int32_t size, OrdersPass& pass) {
  std::unique_ptr<OrdersFront> f = c.make();
  OrdersStep(pass, "Open", f->Open(c.file));
  OrdersChoose(*f, pass, 0, size);
  OrdersStep(pass, "BeginRead", f->BeginRead());
  OrdersReadSome(*f, pass);
  return f;
}

TEST(RavBGIORCallOrders, EveryReaderAnswersLikeAFreshOne) {
  for (const OrdersCase& c : OrdersCases()) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.file.empty());
    ASSERT_FALSE(c.other.empty());
    for (int32_t image = 0; image < c.images; ++image) {
      for (int32_t size : c.sizes) {
        const OrdersPass fresh = OrdersFresh(c, c.file, image, size);
        ASSERT_EQ(fresh.failed, "") << "image " << image << " size " << size;
        EXPECT_TRUE(fresh.pastEndRefused) << "image " << image << " size " << size;
      }
    }
    const int32_t first = c.sizes.front();
    const OrdersPass fresh = OrdersFresh(c, c.file, 0, first);

    // Some rows, a rewind, every row.
    {
      OrdersPass pass;
      std::unique_ptr<OrdersFront> f = OrdersMidRead(c, first, pass);
      OrdersStep(pass, "Rewind", f->Rewind());
      OrdersReadAll(*f, pass);
      OrdersExpectSame(pass, fresh, "rows, Rewind, all rows");
      // Past the end, a rewind reads them all again.
      OrdersStep(pass, "Rewind", f->Rewind());
      OrdersReadAll(*f, pass);
      OrdersExpectSame(pass, fresh, "all rows, Rewind, all rows");
    }
    // Some rows, EndRead, BeginRead, every row.
    {
      OrdersPass pass;
      std::unique_ptr<OrdersFront> f = OrdersMidRead(c, first, pass);
      OrdersStep(pass, "EndRead", f->EndRead());
      OrdersStep(pass, "BeginRead", f->BeginRead());
      OrdersReadAll(*f, pass);
      OrdersExpectSame(pass, fresh, "rows, EndRead, BeginRead, all rows");
    }
    // Some rows at one size, another size chosen, BeginRead, every row; the
    // sizes in turn, larger and smaller.
    for (int32_t from : c.sizes) {
      for (int32_t to : c.sizes) {
        if (from == to) continue;
        OrdersPass before;
        std::unique_ptr<OrdersFront> f = OrdersMidRead(c, from, before);
        ASSERT_EQ(before.failed, "");
        OrdersPass pass;
        OrdersChoose(*f, pass, 0, to, false);
        OrdersStep(pass, "BeginRead", f->BeginRead());
        OrdersReadAll(*f, pass);
        OrdersExpectSame(pass, OrdersFresh(c, c.file, 0, to),
                         "size " + std::to_string(from) + " rows, size " + std::to_string(to));
        // Back to the first size and rows asked for without BeginRead: a
        // reader refuses them (a facade begins reading itself), but never
        // answers rows of the other size or rows left from the first pass.
        OrdersPass back;
        OrdersChoose(*f, back, 0, from, false);
        OrdersReadAll(*f, back);
        if (back.failed != "ReadLines -100" || back.rowsRead != 0) {
          OrdersExpectSame(back, OrdersFresh(c, c.file, 0, from),
                           "size " + std::to_string(to) + " rows, size " + std::to_string(from) + " without BeginRead");
        }
      }
    }
    // Every image in turn after some rows of the one before, and back to
    // the first.
    if (c.images > 1) {
      OrdersPass before;
      std::unique_ptr<OrdersFront> f = OrdersMidRead(c, first, before);
      ASSERT_EQ(before.failed, "");
      for (int32_t image = 1; image <= c.images; ++image) {
        const int32_t index = image % c.images;
        f->EndRead();
        OrdersPass pass;
        OrdersStep(pass, "CloseImage", f->CloseImage());
        OrdersChoose(*f, pass, index, first);
        OrdersStep(pass, "BeginRead", f->BeginRead());
        if (image < c.images) OrdersReadSome(*f, pass);
        OrdersStep(pass, "Rewind", f->Rewind());
        OrdersReadAll(*f, pass);
        OrdersExpectSame(pass, OrdersFresh(c, c.file, index, first), "to image " + std::to_string(index));
      }
      // Another image chosen while rows of the first are being read: a
      // reader may refuse it, but one that takes it delivers that image.
      OrdersPass next;
      OrdersStep(next, "SelectImage", f->SelectImage(1));
      if (next.failed.empty()) {
        OrdersChoose(*f, next, 1, first, false);
        OrdersStep(next, "BeginRead", f->BeginRead());
        OrdersReadAll(*f, next);
        OrdersExpectSame(next, OrdersFresh(c, c.file, 1, first), "image 1 chosen while reading image 0");
      }
    }
    // Some rows of one file, the file closed (its image still chosen) and
    // another opened: that file as a fresh reader reads it.
    {
      OrdersPass before;
      std::unique_ptr<OrdersFront> f = OrdersMidRead(c, first, before);
      ASSERT_EQ(before.failed, "");
      f->CloseFile();
      EXPECT_FALSE(f->IsFileOpen());
      OrdersPass pass;
      OrdersStep(pass, "Open", f->Open(c.other));
      OrdersStep(pass, "SelectImage", f->SelectImage(0));
      std::unique_ptr<OrdersFront> other = c.make();
      ASSERT_EQ(other->Open(c.other), 0);
      ASSERT_EQ(other->SelectImage(0), 0);
      EXPECT_EQ(OrdersEarlyInfo(*f), OrdersEarlyInfo(*other)) << "description before a size is chosen";
      OrdersChoose(*f, pass, 0, first, false);
      OrdersStep(pass, "BeginRead", f->BeginRead());
      OrdersReadAll(*f, pass);
      OrdersExpectSame(pass, OrdersFresh(c, c.other, 0, first), "CloseFile, another file");
    }
    // Some rows of one file and another opened without CloseFile: the
    // front refuses the open and still reads the first file, or takes it
    // and reads the other file as a fresh front does.
    {
      OrdersPass before;
      std::unique_ptr<OrdersFront> f = OrdersMidRead(c, first, before);
      ASSERT_EQ(before.failed, "");
      if (f->Open(c.other) != 0) {
        OrdersPass pass = before;
        OrdersStep(pass, "Rewind", f->Rewind());
        OrdersReadAll(*f, pass);
        OrdersExpectSame(pass, fresh, "open refused while reading, first file's rows");
      } else {
        OrdersPass pass;
        OrdersStep(pass, "SelectImage", f->SelectImage(0));
        std::unique_ptr<OrdersFront> other = c.make();
        ASSERT_EQ(other->Open(c.other), 0);
        ASSERT_EQ(other->SelectImage(0), 0);
        EXPECT_EQ(OrdersEarlyInfo(*f), OrdersEarlyInfo(*other)) << "description before a size, second open";
        OrdersChoose(*f, pass, 0, first, false);
        OrdersStep(pass, "BeginRead", f->BeginRead());
        OrdersReadAll(*f, pass);
        OrdersExpectSame(pass, OrdersFresh(c, c.other, 0, first), "Open while reading, another file");
      }
    }
    // The file closed while rows are read, and closed again: every row and
    // size call then fails, and another file opened reads as a fresh
    // front's.
    {
      OrdersPass before;
      std::unique_ptr<OrdersFront> f = OrdersMidRead(c, first, before);
      ASSERT_EQ(before.failed, "");
      for (int32_t closes = 1; closes <= 2; ++closes) {
        SCOPED_TRACE("after CloseFile " + std::to_string(closes));
        f->CloseFile();
        EXPECT_FALSE(f->IsFileOpen());
        OrdersExpectClosed(*f, before, first);
      }
      OrdersPass pass;
      OrdersStep(pass, "Open", f->Open(c.other));
      OrdersStep(pass, "SelectImage", f->SelectImage(0));
      OrdersChoose(*f, pass, 0, first, false);
      OrdersStep(pass, "BeginRead", f->BeginRead());
      OrdersReadAll(*f, pass);
      OrdersExpectSame(pass, OrdersFresh(c, c.other, 0, first), "CloseFile twice, another file");
    }
  }
}

// The engine's image-file reader: every row of image 0 (empty when a step
// fails), and whether a row past the last was refused.
std::pair<std::vector<uint8_t>, bool> OrdersFileRows(RavNImageFileIORead& reader) {
  RavZImageFileIOLayerInfo* info = reader.NewLayerInfo();
  int32_t width = 0;
  int32_t height = 0;
  const bool described = info != nullptr && reader.GetLayerInfo(info, 0) == 0;
  if (info != nullptr) info->GetLayerSize(&width, &height, -1);
  reader.DeleteLayerInfo(info);
  if (!described || width < 1 || height < 1 || reader.BeginRead(32, 0, -1) != 0) return {};
  std::vector<uint8_t> rows;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = reader.ReadLine();
    if (row == nullptr) return {};
    rows.insert(rows.end(), row, row + 4 * static_cast<size_t>(width));
  }
  const bool pastEndRefused = reader.ReadLine() == nullptr;
  reader.EndRead();
  return {rows, pastEndRefused};
}

// Another file opened (by path, device or memory) while rows of one are
// read, without a close, reads as a fresh reader; after a close, and a
// second one, nothing is described or read.
TEST(RavBGIORCallOrders, ImageFileReaderOpensAgainAndClosesLikeAFreshOne) {
  RavBMDeviceAccess devices;
  RavBGIORAccessAllNoExifDLL readers;
  RavTestTempDir dir;
  const std::vector<uint8_t> first = OrdersJpeg(48, 32);
  const std::vector<uint8_t> second = OrdersJpeg(24, 40);
  const std::string firstPath = dir.writeFile("first.jpg", first.data(), first.size());
  const std::string secondPath = dir.writeFile("second.jpg", second.data(), second.size());
  RavNImageFileFIOMem firstStream(first.data(), static_cast<int32_t>(first.size()));
  RavNImageFileFIOMem secondStream(second.data(), static_cast<int32_t>(second.size()));
  const auto openFirst = std::vector<std::function<int16_t(RavNImageFileIORead&)>>{
      [&](RavNImageFileIORead& r) { return r.Open(firstPath.c_str()); },
      [&](RavNImageFileIORead& r) { return r.OpenDevice(&firstStream, "jpg"); },
      [&](RavNImageFileIORead& r) { return r.OpenMemory(first.data(), static_cast<int32_t>(first.size()), "jpg"); },
  };
  const auto openSecond = std::vector<std::function<int16_t(RavNImageFileIORead&)>>{
      [&](RavNImageFileIORead& r) { return r.Open(secondPath.c_str()); },
      [&](RavNImageFileIORead& r) { return r.OpenDevice(&secondStream, "jpg"); },
      [&](RavNImageFileIORead& r) { return r.OpenMemory(second.data(), static_cast<int32_t>(second.size()), "jpg"); },
  };
  std::pair<std::vector<uint8_t>, bool> fresh;
  {
    RavNImageFileIORead reader(&devices, &readers, 0);
    ASSERT_EQ(reader.OpenMemory(second.data(), static_cast<int32_t>(second.size()), "jpg"), 0);
    fresh = OrdersFileRows(reader);
  }
  ASSERT_FALSE(fresh.first.empty());
  EXPECT_TRUE(fresh.second);
  for (size_t a = 0; a < openFirst.size(); ++a) {
    for (size_t b = 0; b < openSecond.size(); ++b) {
      SCOPED_TRACE("open " + std::to_string(a) + " then open " + std::to_string(b));
      RavNImageFileIORead reader(&devices, &readers, 0);
      ASSERT_EQ(openFirst[a](reader), 0);
      ASSERT_EQ(reader.BeginRead(32, 0, -1), 0);
      ASSERT_NE(reader.ReadLine(), nullptr);
      ASSERT_NE(reader.ReadLine(), nullptr);
      ASSERT_EQ(openSecond[b](reader), 0);
      EXPECT_EQ(OrdersFileRows(reader), fresh);
      ASSERT_EQ(reader.BeginRead(32, 0, -1), 0);
      ASSERT_NE(reader.ReadLine(), nullptr);
      EXPECT_EQ(reader.Close(), 0);
      for (int32_t closes = 1; closes <= 2; ++closes) {
        SCOPED_TRACE("after close " + std::to_string(closes));
        if (closes == 2) {
          EXPECT_NE(reader.Close(), 0);
        }
        EXPECT_EQ(reader.ReadLine(), nullptr);
        EXPECT_EQ(reader.GetImageCount(), 0);
        RavZImageFileIOLayerInfo* info = reader.NewLayerInfo();
        EXPECT_NE(reader.GetLayerInfo(info, 0), 0);
        reader.DeleteLayerInfo(info);
        EXPECT_NE(reader.BeginRead(32, 0, -1), 0);
        EXPECT_EQ(reader.ReadLine(), nullptr);
        EXPECT_NE(reader.EndRead(), 0);
      }
      ASSERT_EQ(openSecond[b](reader), 0);
      EXPECT_EQ(OrdersFileRows(reader), fresh) << "after two closes";
    }
  }
}

}  // namespace
