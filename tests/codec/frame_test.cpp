#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <thread>

#include "RavZ/foundation/RavZAllocationFailures.h"
#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZDecodeLimits.h"
#include "RavZ/foundation/RavZMemVirtualPool.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/tiffexif/RavZTiffExif.h"
#include "RavZ/tccb/RavYTccbManager.h"
#include "codec/KVRFileCheck.h"
#include "host/RavXTccbHost.h"
#include "platform/rav_threadstart.h"
#include "frontend_test_support.h"

namespace {

class Frame : public CodecFrontEnd {};

// The cache pixel that the rotation table gives for output (x, y).
const uint16_t* CachePixel(const KVRRawFrameDecode* f, int rotation, int64_t x, int64_t y) {
  const KVRRotationRow& t = KVRRotationTable[rotation];
  const int64_t w = f->CacheWidth(), h = f->CacheHeight();
  const int64_t col = t.e1 * (w - 1) + t.e3 * x + t.e4 * y;
  const int64_t row = t.e2 * (h - 1) + t.e5 * x + t.e6 * y;
  return f->Cache() + (row * w + col) * 3;
}

TEST_F(Frame, SizeFollowsOrientationAndRotation) {
  KvrBuilderOptions o;
  o.width = 64;
  o.height = 32;
  o.orientation = 6;
  OpenFile file(KvrBuilder(o).Build());
  ASSERT_EQ(file.initialize, S_OK);
  UINT w = 0, h = 0;
  ASSERT_EQ(file.frame->GetSize(&w, &h), S_OK);
  EXPECT_EQ(w, 32u);
  EXPECT_EQ(h, 64u);
  ASSERT_EQ(file.raw->SetRotation(90), S_OK);
  ASSERT_EQ(file.frame->GetSize(&w, &h), S_OK);
  EXPECT_EQ(w, 64u);
  EXPECT_EQ(h, 32u);
  EXPECT_EQ(file.raw->SetRotation(-90), S_OK);
  ASSERT_EQ(file.frame->GetSize(&w, &h), S_OK);
  EXPECT_EQ(w, 64u);
}

TEST_F(Frame, RotationsAndRectanglesFollowTheTableWithoutDeveloping) {
  OpenFile file(KvrBuilder().Build());
  ASSERT_EQ(file.initialize, S_OK);
  KVRRawFrameDecode* f = file.Frame();
  const auto upright = file.Copy();
  ASSERT_NE(*std::min_element(upright.begin(), upright.end()), *std::max_element(upright.begin(), upright.end()))
      << "a flat picture shows no turn";
  const int developed = f->DevelopCount();
  ASSERT_EQ(f->CacheWidth(), 64u);
  ASSERT_EQ(f->CacheHeight(), 32u);
  EXPECT_EQ(std::vector<uint16_t>(f->Cache(), f->Cache() + upright.size()), upright);

  for (const double angle : {90.0, 180.0, 270.0, -90.0}) {
    ASSERT_EQ(file.raw->SetRotation(angle), S_OK);
    const int rotation = KVRRotationIndex(angle);
    UINT w = 0, h = 0;
    file.frame->GetSize(&w, &h);
    const auto turned = file.Copy();
    for (UINT y = 0; y < h; ++y)
      for (UINT x = 0; x < w; ++x)
        ASSERT_EQ(std::memcmp(&turned[(y * w + x) * 3], CachePixel(f, rotation, x, y), 6), 0)
            << angle << " at " << x << "," << y;
    if (angle == 90.0) {
      // Output (0, 0) is the cache's bottom-left pixel.
      EXPECT_EQ(std::memcmp(&turned[0], f->Cache() + (31 * 64) * 3, 6), 0);
    }
    // A sub-rectangle is that region of the full copy.
    const WICRect part = {3, 5, 7, 9};
    const auto region = file.Copy(nullptr, &part);
    for (int y = 0; y < part.Height; ++y)
      for (int x = 0; x < part.Width; ++x)
        ASSERT_EQ(std::memcmp(&region[(y * part.Width + x) * 3], &turned[((part.Y + y) * w + part.X + x) * 3], 6), 0);
  }
  EXPECT_EQ(f->DevelopCount(), developed);
}

TEST_F(Frame, FastCopiesEqualThePerPixelFormula) {
  const uint32_t w = 150, h = 97;
  std::vector<uint16_t> cache(w * h * 3);
  std::mt19937 random(7);
  for (auto& v : cache) v = static_cast<uint16_t>(random());
  for (int rotation = 0; rotation < 4; ++rotation) {
    const bool swap = KVRRotationTable[rotation].swap;
    const INT ow = swap ? h : w, oh = swap ? w : h;
    for (int trial = 0; trial < 20; ++trial) {
      WICRect r;
      r.X = static_cast<INT>(random() % ow);
      r.Y = static_cast<INT>(random() % oh);
      r.Width = static_cast<INT>(random() % (ow - r.X)) + 1;
      r.Height = static_cast<INT>(random() % (oh - r.Y)) + 1;
      const UINT stride = static_cast<UINT>(r.Width) * 6 + 10;
      std::vector<BYTE> fast(stride * r.Height, 0xAB), reference(stride * r.Height, 0xAB);
      KVRRawFrameDecode::CopyRotatedFast(cache.data(), w, h, rotation, r, stride, fast.data(), 0,
                                         static_cast<UINT>(r.Height));
      KVRRawFrameDecode::CopyRotatedReference(cache.data(), w, h, rotation, r, stride, reference.data());
      ASSERT_EQ(fast, reference) << rotation << " " << r.X << "," << r.Y << " " << r.Width << "x" << r.Height;
    }
  }
}

TEST_F(Frame, BadRectanglesAreRefusedAndWriteNothing) {
  OpenFile file(KvrBuilder().Build());
  ASSERT_EQ(file.initialize, S_OK);
  const int developed = file.Frame()->DevelopCount();
  std::vector<BYTE> buffer(64 * 32 * 6, 0x5A);
  const struct {
    WICRect rect;
    UINT stride;
    UINT size;
  } bad[] = {
      {{0, 0, 65, 1}, 65 * 6, 65 * 6},              // one pixel beyond the width
      {{0, 31, 1, 2}, 6, 12},                       // one row beyond the height
      {{-1, 0, 2, 2}, 12, 24},                      // negative position
      {{0, 0, -2, 2}, 12, 24},                      // negative size
      {{0, 0, 64, 32}, 64 * 6 - 1, 64 * 32 * 6},    // stride below the row
      {{0, 0, 64, 32}, 64 * 6, 64 * 32 * 6 - 1},    // buffer below the rows
      {{0, 0, 64, 32}, 0x80000000u, 0xFFFFFFFFu},   // rows x stride beyond 32 bits
      {{0x7FFFFFFF, 0, 1, 1}, 6, 6},                 // position + width beyond 32 bits
  };
  for (const auto& c : bad) {
    EXPECT_EQ(file.frame->CopyPixels(&c.rect, c.stride, c.size, buffer.data()), E_INVALIDARG)
        << c.rect.X << "," << c.rect.Y << " " << c.rect.Width << "x" << c.rect.Height;
    for (BYTE b : buffer) ASSERT_EQ(b, 0x5A);
  }
  EXPECT_EQ(file.frame->CopyPixels(nullptr, 64 * 6, 64 * 32 * 6, nullptr), E_INVALIDARG);
  EXPECT_EQ(file.Frame()->DevelopCount(), developed);
}

TEST_F(Frame, ReRendersOnlyForChangedSettings) {
  OpenFile file(KvrBuilder().Build());
  ASSERT_EQ(file.initialize, S_OK);
  KVRRawFrameDecode* f = file.Frame();
  ComPtr<IWICBitmapSource> thumbnail;
  EXPECT_EQ(file.frame->GetThumbnail(&thumbnail), S_OK);
  const auto first = file.Copy();
  const int developed = f->DevelopCount();
  file.Copy();
  EXPECT_EQ(f->DevelopCount(), developed);
  ASSERT_EQ(file.raw->SetExposureCompensation(1.0), S_OK);
  EXPECT_EQ(file.frame->GetThumbnail(&thumbnail), WINCODEC_ERR_CODECNOTHUMBNAIL);
  const auto brighter = file.Copy();
  EXPECT_EQ(f->DevelopCount(), developed + 1);
  EXPECT_GT(Mean(brighter), Mean(first));
  EXPECT_DOUBLE_EQ(f->DevelopParameter().exposureCompensation, 1.0);

  // A changed tone curve re-renders; the same curve again does not.
  std::vector<uint8_t> block(kKVRToneCurveBytes);
  auto* curve = reinterpret_cast<WICRawToneCurve*>(block.data());
  UINT actual = 0;
  ASSERT_EQ(file.raw->GetToneCurve(kKVRToneCurveBytes, curve, &actual), S_OK);
  curve->cPoints = 2;
  curve->aPoints[1] = {1.0, 0.5};
  ASSERT_EQ(file.raw->SetToneCurve(kKVRToneCurveBytes, curve), S_OK);
  file.Copy();
  EXPECT_EQ(f->DevelopCount(), developed + 2);
  ASSERT_EQ(file.raw->SetToneCurve(kKVRToneCurveBytes, curve), S_OK);
  file.Copy();
  EXPECT_EQ(f->DevelopCount(), developed + 2);
}

// Re-renders write into the block of the pixels they drop (at the same
// size) or into a new one (after a change of size); either way every pixel
// is the new development's.
TEST_F(Frame, ReRendersGiveAFreshFramesPixels) {
  KvrBuilderOptions o;
  o.width = 70;
  o.height = 50;
  const auto bytes = KvrBuilder(o).Build();
  OpenFile file(bytes);
  ASSERT_EQ(file.initialize, S_OK);
  const auto first = file.Copy();
  ASSERT_EQ(file.raw->SetExposureCompensation(1.0), S_OK);
  const auto brighter = file.Copy();
  EXPECT_NE(brighter, first);

  ComPtr<IWICBitmapSourceTransform> transform;
  ASSERT_EQ(file.frame->QueryInterface(IID_IWICBitmapSourceTransform, transform.Out()), S_OK);
  UINT w = 34, h = 0;
  ASSERT_EQ(transform->GetClosestSize(&w, &h), S_OK);
  std::vector<uint16_t> half(static_cast<size_t>(w) * h * 3);
  ASSERT_EQ(transform->CopyPixels(nullptr, w, h, nullptr, WICBitmapTransformRotate0, w * 6, w * h * 6,
                                  reinterpret_cast<BYTE*>(half.data())),
            S_OK);
  EXPECT_EQ(file.Copy(), brighter);
  ASSERT_EQ(file.raw->SetExposureCompensation(0.0), S_OK);
  EXPECT_EQ(file.Copy(), first);

  OpenFile fresh(bytes);
  ASSERT_EQ(fresh.initialize, S_OK);
  ASSERT_EQ(fresh.raw->SetExposureCompensation(1.0), S_OK);
  EXPECT_EQ(fresh.Copy(), brighter);
}

TEST_F(Frame, DecodedImageLimitRefusesBeforeDeveloping) {
  const uint64_t previous = RavZGetDecodedImageLimit();
  RavZSetDecodedImageLimit(1u << 20);
  KvrBuilderOptions o;
  o.width = 1000;
  o.height = 1000;
  ComPtr<IStream> stream;
  stream.p = KvrStream(KvrBuilder(o).Build());
  auto* frame = new KVRRawFrameDecode();
  EXPECT_EQ(frame->Initialize(stream.p, nullptr), E_OUTOFMEMORY);
  EXPECT_EQ(frame->DevelopCount(), 0);
  static_cast<IWICDevelopRaw*>(frame)->Release();
  RavZSetDecodedImageLimit(previous);
}

// A declared size beyond the limit is too little memory only when the file
// could hold the image: a size its bytes cannot hold (at one bit a sample,
// the least any coding takes), or one no image has, is damage.
TEST_F(Frame, DeclaredSizeTheFileCannotHoldIsDamage) {
  const uint64_t previous = RavZGetDecodedImageLimit();
  RavZSetDecodedImageLimit(1u << 20);
  const struct {
    uint16_t tag;
    uint32_t value;
  } cases[] = {{256, 0x10000000}, {256, 0x7FFFFFFF}, {256, 0x80000000}, {256, 0xFFFFFFFF},
               {257, 0x01000000}, {257, 0x7FFFFFFF}, {257, 0x80000000}, {257, 0xFFFFFFFF}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "tag " << c.tag << " = " << c.value);
    KvrBuilder builder;
    builder.SetIfd0Longs(c.tag, {c.value});
    ComPtr<IStream> stream;
    stream.p = KvrStream(builder.Build());
    auto* frame = new KVRRawFrameDecode();
    EXPECT_EQ(frame->Initialize(stream.p, nullptr), E_FAIL);
    EXPECT_EQ(frame->DevelopCount(), 0);
    static_cast<IWICDevelopRaw*>(frame)->Release();
  }
  RavZSetDecodedImageLimit(previous);
}

TEST_F(Frame, AttachGivesTheReadersTheDecodedImageCap) {
  // Attaching gives the readers' process-wide limits the module's cap on
  // bytes (never above their own); the other limits keep their values.
  KVRModuleProcessDetach();
  RavZDecodeLimits stale;
  stale.maxBytes = 1;
  stale.maxScans = 1;
  RavZSetDefaultDecodeLimits(stale);
  ASSERT_TRUE(KVRModuleProcessAttach(nullptr));
  const RavZDecodeLimits own;
  const RavZDecodeLimits set = RavZDecodeLimits::Default();
  const int64_t cap = static_cast<int64_t>(RavZGetDecodedImageLimit());
  ASSERT_GE(cap, static_cast<int64_t>(kKVRMinimumImageLimit));
  EXPECT_EQ(set.maxBytes, std::min(cap, own.maxBytes));
  EXPECT_EQ(set.maxPixels, own.maxPixels);
  EXPECT_EQ(set.maxScans, own.maxScans);
}

TEST_F(Frame, DamagedFilesGiveStatuses) {
  const std::vector<uint8_t> good = KvrBuilder().Build();
  // Cut sensor data: the file ends inside the strip.
  std::vector<uint8_t> cut = good;
  cut.resize(good.size() / 2);
  for (const auto& bytes : {cut, std::vector<uint8_t>(good.begin(), good.begin() + 64)}) {
    OpenFile file(bytes);
    EXPECT_TRUE(FAILED(file.initialize));
  }
  // Single-byte flips across the file: any status, never a crash.
  std::mt19937 random(3);
  for (int trial = 0; trial < 40; ++trial) {
    std::vector<uint8_t> flipped = good;
    flipped[random() % flipped.size()] ^= static_cast<uint8_t>(1 + random() % 255);
    OpenFile file(flipped);
    if (SUCCEEDED(file.initialize)) {
      HRESULT hr = S_OK;
      file.Copy(&hr);
    }
  }
}

// Memory that runs short during a development is reported as such, not as
// a damaged file: at the first development (Initialize) and at the pixels'
// (CopyPixels), also where a stage reports the refused allocation only as a
// general failure.  The file itself, developed again with memory, is fine.
bool RefuseAllBuffers(size_t) { return true; }
void NoRetrySleep(uint32_t) {}

TEST_F(Frame, MemoryRunningShortIsOutOfMemoryNotDamage) {
  const std::vector<uint8_t> good = KvrBuilder().Build();
  RavZBufferSetRetrySleepHook(&NoRetrySleep);
  {
    RavZBufferSetAllocFailHook(&RefuseAllBuffers);
    OpenFile file(good);
    RavZBufferSetAllocFailHook(nullptr);
    EXPECT_EQ(file.initialize, E_OUTOFMEMORY);
  }
  {
    OpenFile file(good);
    ASSERT_EQ(file.initialize, S_OK);
    HRESULT hr = S_OK;
    RavZBufferSetAllocFailHook(&RefuseAllBuffers);
    file.Copy(&hr);
    RavZBufferSetAllocFailHook(nullptr);
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    file.Copy(&hr);
    EXPECT_EQ(hr, S_OK);
  }
  RavZBufferSetRetrySleepHook(nullptr);
  // A damaged file with memory to spare stays a damaged file.
  std::vector<uint8_t> cut = good;
  cut.resize(good.size() / 2);
  OpenFile file(cut);
  EXPECT_TRUE(FAILED(file.initialize));
  EXPECT_NE(file.initialize, E_OUTOFMEMORY);
}

// Damage inside Huffman-coded sensor data fails the decode: the stream
// falls out of step and its samples leave the 12-bit range (or its rows end
// before the strip does), instead of a picture garbled from the damaged row
// down.
// The first sensor strip of a file: its offset and byte count (0, 0 when
// the file's structure cannot be read).
std::pair<size_t, size_t> FirstStrip(const std::vector<uint8_t>& file) {
  RavZStorageMemBrowse storage(file.data(), static_cast<LONG>(file.size()));
  RavZTiffExif tiff;
  RavZBufferINT32U offsets, counts;
  if (tiff.Read(&storage) != 0 || tiff.GetStripOffsets(offsets, 0) != 0 || tiff.GetStripByteCounts(counts, 0) != 0)
    return {0, 0};
  return {offsets[0], counts[0]};
}

TEST_F(Frame, DamagedHuffmanRowsFailTheDecode) {
  KvrBuilderOptions o;
  o.compression = 65001;
  const std::vector<uint8_t> good = KvrBuilder(o).Build();
  const auto [start, bytes] = FirstStrip(good);
  ASSERT_GT(bytes, 0u);
  for (const size_t at : {start + bytes / 4, start + bytes / 2, start + bytes - 24}) {
    for (const uint8_t run : {0x00, 0xFF}) {
      std::vector<uint8_t> damaged = good;
      std::fill_n(damaged.begin() + static_cast<long>(at), 8, run);
      OpenFile file(damaged);
      HRESULT hr = file.initialize;
      if (SUCCEEDED(hr)) file.Copy(&hr);
      EXPECT_TRUE(FAILED(hr)) << "8 bytes of " << int{run} << " at " << at - start << " of " << bytes;
    }
  }
}

// --- Developments through the whole chain ------------------------------------------

// One set of 12-bit samples in the three encodings gives the same pixels.
TEST_F(Frame, ThreeEncodingsGiveIdenticalPixels) {
  std::vector<uint16_t> first;
  for (const int compression : {1, 32773, 65001}) {
    KvrBuilderOptions o;
    o.compression = compression;
    OpenFile file(KvrBuilder(o).Build());
    ASSERT_EQ(file.initialize, S_OK) << compression;
    const auto pixels = file.Copy();
    if (first.empty()) first = pixels;
    else EXPECT_EQ(pixels, first) << compression;
  }
}

// Huffman data in strips coded one by one (decoded side by side) develop to
// the pixels of the uncompressed file at full size and at half size, and the
// file check gives the decoder's verdict.
TEST_F(Frame, StripCodedHuffmanFilesDevelopAsTheUncompressedOne) {
  auto develop = [](const KvrBuilderOptions& o, UINT factor) {
    OpenFile file(KvrBuilder(o).Build());
    EXPECT_EQ(file.initialize, S_OK);
    if (file.initialize != S_OK) return std::vector<uint16_t>{};
    if (factor == 1) return file.Copy();
    ComPtr<IWICBitmapSourceTransform> transform;
    EXPECT_EQ(file.frame->QueryInterface(IID_IWICBitmapSourceTransform, transform.Out()), S_OK);
    UINT w = static_cast<UINT>(o.width) / factor, h = static_cast<UINT>(o.height) / factor;
    EXPECT_EQ(transform->GetClosestSize(&w, &h), S_OK);
    EXPECT_EQ(w, static_cast<UINT>(o.width) / factor);
    std::vector<uint16_t> pixels(static_cast<size_t>(w) * h * 3);
    EXPECT_EQ(transform->CopyPixels(nullptr, w, h, nullptr, WICBitmapTransformRotate0, w * 6, w * h * 6,
                                    reinterpret_cast<BYTE*>(pixels.data())),
              S_OK);
    return pixels;
  };
  KvrBuilderOptions plain;
  plain.width = 96;
  plain.height = 64;
  for (const UINT factor : {1u, 2u}) {
    const auto want = develop(plain, factor);
    ASSERT_FALSE(want.empty());
    for (const int strips : {2, 5}) {
      KvrBuilderOptions o = plain;
      o.compression = 65001;
      o.strips = strips;
      EXPECT_EQ(develop(o, factor), want) << "strips " << strips << " factor " << factor;
      if (factor == 1) {
        IStream* stream = KvrStream(KvrBuilder(o).Build());
        const KVRFileCheck check = KVRCheckFile(stream);
        stream->Release();
        EXPECT_EQ(check.verdict, KVRFileVerdict::kDecodes) << strips << ": " << check.fault;
      }
    }
  }
}

// The writer's defaults develop into a picture: its camera tone table rises
// and the note's typed values (the colour matrices) read the same in either
// byte order, so both orders give the same, varied pixels.
TEST_F(Frame, WriterDefaultsDevelopAlikeInEitherByteOrder) {
  std::vector<uint16_t> pixels[2];
  for (const bool big : {true, false}) {
    KvrBuilderOptions o;
    o.bigEndian = big;
    OpenFile file(KvrBuilder(o).Build());
    ASSERT_EQ(file.initialize, S_OK) << big;
    pixels[big] = file.Copy();
  }
  EXPECT_EQ(pixels[0], pixels[1]);
  for (int c = 0; c < 3; ++c) {
    uint16_t low = 65535, high = 0;
    for (size_t i = c; i < pixels[1].size(); i += 3) {
      low = std::min(low, pixels[1][i]);
      high = std::max(high, pixels[1][i]);
    }
    EXPECT_GT(high - low, 16384) << "channel " << c << ": " << low << ".." << high;
  }
}

TEST_F(Frame, RampRisesAndABrightCornerFollowsTheOrientation) {
  KvrBuilderOptions o;
  o.sample = KvrColumnRamp(o.width, o.bits);
  OpenFile ramp(KvrBuilder(o).Build());
  ASSERT_EQ(ramp.initialize, S_OK);
  const auto pixels = ramp.Copy();
  UINT w = 0, h = 0;
  ramp.frame->GetSize(&w, &h);
  std::vector<double> columns(w, 0.0);
  for (UINT y = 0; y < h; ++y)
    for (UINT x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) columns[x] += pixels[(y * w + x) * 3 + c];
  // Rising from the left quarter to the right quarter, and nowhere falling by much.
  EXPECT_LT(columns[w / 8], columns[w - 1 - w / 8]);
  for (UINT x = 4; x + 4 < w; x += 4) EXPECT_LE(columns[x - 4], columns[x + 4] * 1.02) << x;

  KvrBuilderOptions b;
  b.orientation = 6;
  b.sample = KvrBrightBlock(b.bits, 8);
  OpenFile turned(KvrBuilder(b).Build());
  ASSERT_EQ(turned.initialize, S_OK);
  const auto out = turned.Copy();
  turned.frame->GetSize(&w, &h);
  auto brightness = [&](UINT x, UINT y) {
    return out[(y * w + x) * 3] + out[(y * w + x) * 3 + 1] + out[(y * w + x) * 3 + 2];
  };
  // The sensor's top-left block ends top-right.
  EXPECT_GT(brightness(w - 3, 2), 2 * brightness(2, 2));
  EXPECT_GT(brightness(w - 3, 2), 2 * brightness(w - 3, h - 3));
}

// The camera's tone table (note tag 1026) holds one 8-bit value for each
// level of the 12-bit working scale, and the output is taken at those
// levels: a ramp over 1800 levels comes out in no more than the table's 256
// steps per channel (kept on purpose, docs/kept-behaviours.md).
TEST_F(Frame, ToneStepsAreThoseOfTheCameraTable) {
  KvrBuilderOptions o;
  o.width = 2048;
  o.height = 8;
  o.sample = KvrColumnRamp(o.width, o.bits);
  OpenFile ramp(KvrBuilder(o).Build());
  ASSERT_EQ(ramp.initialize, S_OK);
  const auto pixels = ramp.Copy();
  for (int c = 0; c < 3; ++c) {
    std::vector<uint16_t> levels;
    for (size_t i = static_cast<size_t>(c); i < pixels.size(); i += 3) levels.push_back(pixels[i]);
    std::sort(levels.begin(), levels.end());
    const size_t count = static_cast<size_t>(std::unique(levels.begin(), levels.end()) - levels.begin());
    EXPECT_LE(count, 256u) << "channel " << c;
    EXPECT_GT(count, 128u) << "channel " << c;
  }
}

}  // namespace

namespace {

// The source transform develops at the reduction GetClosestSize reports,
// also for sizes the factor does not divide, and the whole reduced picture
// copies into a buffer of the reported size.
TEST_F(Frame, ClosestSizeDevelopsTheReducedPicture) {
  KvrBuilderOptions o;
  o.width = 70;
  o.height = 50;
  OpenFile file(KvrBuilder(o).Build());
  ASSERT_EQ(file.initialize, S_OK);
  ComPtr<IWICBitmapSourceTransform> transform;
  ASSERT_EQ(file.frame->QueryInterface(IID_IWICBitmapSourceTransform, transform.Out()), S_OK);
  const auto full = file.Copy();
  for (const UINT factor : {2u, 4u, 8u, 1u}) {
    UINT w = 70 / factor, h = 50 / factor;
    ASSERT_EQ(transform->GetClosestSize(&w, &h), S_OK);
    EXPECT_EQ(w, 70 / factor) << factor;
    EXPECT_EQ(h, 50 / factor) << factor;
    std::vector<uint16_t> pixels(static_cast<size_t>(w) * h * 3);
    ASSERT_EQ(transform->CopyPixels(nullptr, w, h, nullptr, WICBitmapTransformRotate0, w * 6, w * h * 6,
                                    reinterpret_cast<BYTE*>(pixels.data())),
              S_OK)
        << factor;
    EXPECT_NEAR(Mean(pixels), Mean(full), Mean(full) / 10) << factor;
  }
}

// A reduction develops the whole sensor image at 1/N through stages that
// each read a window of 2 x 2 pixels: on a 4 x 6 sensor GetClosestSize
// answers 1/2 (2 x 3) for any smaller size asked for, never 1/4 (1 x 1) or
// 1/8, and a copy at the size 1/4 would give is refused as no size
// GetClosestSize gives.
TEST_F(Frame, ClosestSizeKeepsTheReducedSensorImageTwoByTwo) {
  KvrBuilderOptions o;
  o.width = 4;
  o.height = 6;
  OpenFile file(KvrBuilder(o).Build());
  ASSERT_EQ(file.initialize, S_OK);
  ComPtr<IWICBitmapSourceTransform> transform;
  ASSERT_EQ(file.frame->QueryInterface(IID_IWICBitmapSourceTransform, transform.Out()), S_OK);
  for (const auto& [askedWidth, askedHeight] : {std::pair{2u, 3u}, std::pair{1u, 1u}, std::pair{1u, 3u}}) {
    UINT w = askedWidth, h = askedHeight;
    ASSERT_EQ(transform->GetClosestSize(&w, &h), S_OK);
    EXPECT_EQ(w, 2u) << askedWidth << " x " << askedHeight;
    EXPECT_EQ(h, 3u) << askedWidth << " x " << askedHeight;
  }
  std::vector<uint16_t> pixels(2 * 3 * 3);
  EXPECT_EQ(transform->CopyPixels(nullptr, 2, 3, nullptr, WICBitmapTransformRotate0, 2 * 6, 2 * 3 * 6,
                                  reinterpret_cast<BYTE*>(pixels.data())),
            S_OK);
  EXPECT_EQ(transform->CopyPixels(nullptr, 1, 1, nullptr, WICBitmapTransformRotate0, 6, 6,
                                  reinterpret_cast<BYTE*>(pixels.data())),
            E_INVALIDARG);
}

}  // namespace

namespace {

// Active areas that start off the reduction's grid and reach the sensor's
// edge, and some that do not.  At every reduction the frame develops the
// area: the picture of the reported size, pixel (i, j) within the
// full-size picture's values in its block of d x d pixels; a copy of the
// whole (null rectangle) equal to copies band by band; and the information
// tool's verdict that the file decodes.  The masked margin is white and the
// area a ramp, so a reduced picture that takes in the margin or is shifted
// by a block shows.
TEST_F(Frame, ReducedDevelopmentsCoverTheActiveArea) {
  const struct {
    int x, y, w, h;
  } areas[] = {{1, 1, 63, 47}, {2, 2, 62, 46}, {2, 0, 62, 48}, {0, 2, 64, 46},
               {0, 8, 64, 40}, {16, 0, 48, 48}, {1, 0, 62, 48}};
  for (const auto& a : areas) {
    KvrBuilderOptions o;
    o.width = 64;
    o.height = 48;
    o.compression = 32773;
    o.sample = [a](int x, int y) -> uint16_t {
      if (x < a.x || y < a.y || x >= a.x + a.w || y >= a.y + a.h) return 4095;
      return static_cast<uint16_t>(300 + 25 * (x - a.x) + 30 * (y - a.y));
    };
    KvrBuilder builder(o);
    builder.SetNoteShorts(56, {static_cast<uint16_t>(a.x), static_cast<uint16_t>(a.y)});
    builder.SetNoteShorts(57, {static_cast<uint16_t>(a.w), static_cast<uint16_t>(a.h)});
    const std::vector<uint8_t> bytes = builder.Build();
    const std::string where = std::to_string(a.x) + "," + std::to_string(a.y);
    {
      IStream* stream = KvrStream(bytes);
      const KVRFileCheck check = KVRCheckFile(stream);
      stream->Release();
      EXPECT_EQ(check.verdict, KVRFileVerdict::kDecodes) << where << ": " << check.fault;
    }
    OpenFile file(bytes);
    ASSERT_EQ(file.initialize, S_OK) << where;
    const UINT fw = static_cast<UINT>(a.w), fh = static_cast<UINT>(a.h);
    const auto full = file.Copy();
    ASSERT_EQ(full.size(), size_t{fw} * fh * 3) << where;
    ComPtr<IWICBitmapSourceTransform> transform;
    ASSERT_EQ(file.frame->QueryInterface(IID_IWICBitmapSourceTransform, transform.Out()), S_OK);
    for (const UINT d : {2u, 4u, 8u}) {
      UINT w = fw / d, h = fh / d;
      ASSERT_EQ(transform->GetClosestSize(&w, &h), S_OK);
      ASSERT_EQ(w, fw / d);
      ASSERT_EQ(h, fh / d);
      // Bands of three rows, copied one after the other.
      std::vector<uint16_t> bands(size_t{w} * h * 3);
      for (UINT y = 0; y < h; y += 3) {
        const WICRect band = {0, static_cast<INT>(y), static_cast<INT>(w), static_cast<INT>(std::min(3u, h - y))};
        ASSERT_EQ(transform->CopyPixels(&band, w, h, nullptr, WICBitmapTransformRotate0, w * 6,
                                        static_cast<UINT>(band.Height) * w * 6,
                                        reinterpret_cast<BYTE*>(bands.data() + size_t{y} * w * 3)),
                  S_OK)
            << where << " 1/" << d << " row " << y;
      }
      std::vector<uint16_t> whole(size_t{w} * h * 3);
      EXPECT_EQ(transform->CopyPixels(nullptr, w, h, nullptr, WICBitmapTransformRotate0, w * 6, w * h * 6,
                                      reinterpret_cast<BYTE*>(whole.data())),
                S_OK)
          << where << " 1/" << d;
      EXPECT_EQ(whole, bands) << where << " 1/" << d;
      // Inner pixels (the edge ones also read the margin through their
      // neighbours): the reduced chain demosaics bilinearly, the full one
      // with its own method and sharpening, so they may differ by a little.
      constexpr int kSlack = 1024;
      for (UINT j = 1; j + 1 < h; ++j)
        for (UINT i = 1; i + 1 < w; ++i)
          for (int c = 0; c < 3; ++c) {
            int low = 65535, high = 0;
            for (UINT y = j * d; y < (j + 1) * d; ++y)
              for (UINT x = i * d; x < (i + 1) * d; ++x) {
                low = std::min<int>(low, full[(size_t{y} * fw + x) * 3 + c]);
                high = std::max<int>(high, full[(size_t{y} * fw + x) * 3 + c]);
              }
            const int v = bands[(size_t{j} * w + i) * 3 + c];
            ASSERT_TRUE(v >= low - kSlack && v <= high + kSlack)
                << where << " 1/" << d << " at " << i << "," << j << " channel " << c << ": " << v << " outside "
                << low << ".." << high;
          }
    }
  }
}

}  // namespace

// The codec's road at either depth: the same light written at 12 and at 14
// bits (black 1024, levels four times as large), uncompressed and
// Huffman-coded, gives the same picture within a small bound (a one-step
// difference of the working scale may tip a demosaic decision).
TEST_F(Frame, FourteenBitFilesDevelopLikeTwelveBitOnes) {
  const auto level = [](int x, int y) {
    const uint32_t hash = (static_cast<uint32_t>(x) * 2654435761u) ^ (static_cast<uint32_t>(y) * 40503u);
    int v = 120 + 2 * x + y;
    if ((x / 3 + y / 2) % 2 == 0) v += 260;
    if ((x + y) % 11 < 2) v += 700;
    v += static_cast<int>(hash % 61) - 30;
    if ((y % 2 == 0) && (x % 2 == 0)) v = v * 3 / 2;
    if ((y % 2 == 1) && (x % 2 == 1)) v = v / 2 + 150 * ((x / 13) % 2);
    return std::clamp(v, 0, 3600);
  };
  for (const int compression : {1, 65001}) {
    std::vector<uint16_t> pixels[2];
    for (const int bits : {12, 14}) {
      KvrBuilderOptions o;
      o.width = 128;
      o.height = 96;
      o.bits = bits;
      o.compression = compression;
      o.sample = [bits, level](int x, int y) {
        return static_cast<uint16_t>(bits == 14 ? 1024 + 4 * level(x, y) : 256 + level(x, y));
      };
      KvrBuilder builder(o);
      const uint16_t black = bits == 14 ? 1024 : 256;
      builder.SetNoteShorts(512, {black, black, black, black});
      OpenFile file(builder.Build());
      ASSERT_EQ(file.initialize, S_OK) << compression << " " << bits;
      pixels[bits == 14] = file.Copy();
    }
    ASSERT_EQ(pixels[0].size(), pixels[1].size());
    int outliers = 0, worst = 0;
    double squares = 0;
    for (size_t i = 0; i < pixels[0].size(); ++i) {
      const int d = std::abs(int{pixels[0][i]} - int{pixels[1][i]});
      worst = std::max(worst, d);
      outliers += d > 1024 ? 1 : 0;
      squares += double(d) * d;
    }
    const double rms = std::sqrt(squares / double(pixels[0].size()));
    EXPECT_LE(outliers, 2) << compression << ": largest difference " << worst << ", rms " << rms;
    EXPECT_LT(rms, 32.0) << compression << ": largest difference " << worst;
  }
}

// One working scale for the samples and the note's black levels at every
// depth and white level: the same light (a fraction of the white over a
// black of 1/16 of it) written at 12 bits with whites of 4095, 3800 and
// 2000 and at 14 bits with 16383 and 15000, in words and Huffman-coded,
// develops alike, under the builder's as-shot gains: the unlit columns
// black, the shadow ramp beside them within a few levels of the 12-bit
// file's of white 4095 (a white of 2000 has half the steps).
TEST_F(Frame, TheSameLightDevelopsAlikeAtEveryDepthAndWhite) {
  constexpr int kWidth = 64, kHeight = 48, kUnlit = 16;
  const auto light = [](int x, int y) {
    return x < kUnlit ? 0.0 : (x - kUnlit) / 500.0 + ((x / 3 + y / 2) % 2) * 0.004;
  };
  struct Depth {
    int bits, white;
  };
  for (const int compression : {1, 65001}) {
    std::vector<uint16_t> reference;
    for (const Depth d : {Depth{12, 4095}, Depth{12, 3800}, Depth{12, 2000}, Depth{14, 16383}, Depth{14, 15000}}) {
      SCOPED_TRACE(std::to_string(compression) + ": " + std::to_string(d.bits) + " bits, white " +
                   std::to_string(d.white));
      const int black = d.white / 16;
      KvrBuilderOptions o;
      o.width = kWidth;
      o.height = kHeight;
      o.bits = d.bits;
      o.compression = compression;
      o.sample = [&](int x, int y) {
        return static_cast<uint16_t>(std::lround(black + light(x, y) * (d.white - black)));
      };
      KvrBuilder builder(o);
      builder.SetNoteShorts(126, {static_cast<uint16_t>(d.white)});
      const uint16_t b = static_cast<uint16_t>(black);
      builder.SetNoteShorts(512, {b, b, b, b});
      OpenFile file(builder.Build());
      ASSERT_EQ(file.initialize, S_OK);
      const std::vector<uint16_t> pixels = file.Copy();
      ASSERT_EQ(pixels.size(), size_t{kWidth} * kHeight * 3);
      uint16_t unlit = 0;
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kUnlit - 6; ++x)
          for (int c = 0; c < 3; ++c) unlit = std::max(unlit, pixels[(size_t(y) * kWidth + x) * 3 + c]);
      EXPECT_EQ(unlit, 0);
      if (reference.empty()) {
        reference = pixels;
        continue;
      }
      // The ramp's columns away from the border, each colour's mean.
      double worst = 0;
      for (int x = kUnlit + 2; x < kWidth - 2; ++x)
        for (int c = 0; c < 3; ++c) {
          double sum[2] = {0, 0};
          for (int y = 2; y < kHeight - 2; ++y) {
            sum[0] += pixels[(size_t(y) * kWidth + x) * 3 + c];
            sum[1] += reference[(size_t(y) * kWidth + x) * 3 + c];
          }
          worst = std::max(worst, std::fabs(sum[0] - sum[1]) / (kHeight - 4));
        }
      EXPECT_LT(worst, 600.0);
    }
  }
}

// Samples beyond the declared depth are damage: a 12-bit file whose row of
// 16-bit words reads 4096 (or whose Huffman rows, coded with the 14-bit
// table, reach it) fails at every scale, and the information tool's
// verdict names the row; a row of 4095 develops.  So does a sample beyond
// the depth outside the active area: the check and the development read
// the same rows.
TEST_F(Frame, SamplesBeyondTheDepthAreDamageAtEveryScaleAndForTheVerdict) {
  struct Case {
    const char* what;
    int compression, kind;
    uint16_t sample;
    bool insideArea, decodes;
  };
  const Case cases[] = {
      {"words of 4095", 1, 0, 4095, true, true},
      {"words of 4096", 1, 0, 4096, true, false},
      {"Huffman rows of 4096", 65001, 3, 4096, true, false},
      {"a word of 4096 outside the active area", 1, 0, 4096, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KvrBuilderOptions o;
    o.width = 64;
    o.height = 48;
    o.compression = c.compression;
    o.huffmanKind = c.kind;
    KvrBuilder builder(o);
    builder.SetNoteShorts(56, {4, 4});
    builder.SetNoteShorts(57, {56, 40});
    if (c.insideArea) {
      for (int x = 0; x < 64; ++x) builder.SetSample(x, 9, c.sample);
    } else {
      builder.SetSample(1, 1, c.sample);
    }
    const std::vector<uint8_t> bytes = builder.Build();
    ComPtr<IStream> stream;
    stream.p = KvrStream(bytes);
    const KVRFileCheck check = KVRCheckFile(stream.p);
    EXPECT_EQ(check.verdict, c.decodes ? KVRFileVerdict::kDecodes : KVRFileVerdict::kDamaged) << check.fault;
    if (!c.decodes && c.insideArea) {
      EXPECT_NE(check.fault.find("sensor row 9"), std::string::npos) << check.fault;
    }
    for (const UINT factor : {1u, 2u, 4u, 8u}) {
      const DecodedFile d = DecodeFile(bytes, factor);
      EXPECT_EQ(SUCCEEDED(d.hr), c.decodes) << "1/" << factor << ": " << std::hex << d.hr;
    }
  }
}

// The lowest exposures keep their colour at every size: three bands of
// neutral light (stored under the builder's as-shot gains, red 2 and blue
// 1.5) develop at full size as at 1/2, 1/4 and 1/8, neutral, from 0 down to
// -10 stops and with an exposure factor of 0.25.  A band's mean may differ
// from the full size's, and its colours from its green, by an eighth of the
// value and 64 (one step of the working scale at the foot of the tone
// curve, where a lost colour shows, is 1536).
TEST_F(Frame, LowExposuresStayNeutralAndAgreeAtEveryScale) {
  constexpr int kWidth = 128, kHeight = 96, kBand = 32;
  constexpr int kLevels[3] = {3800, 2000, 700};
  KvrBuilderOptions o;
  o.width = kWidth;
  o.height = kHeight;
  o.sample = [&](int x, int y) {
    const double gain = (y & 1) == 0 && (x & 1) == 0 ? 2.0 : (y & 1) == 1 && (x & 1) == 1 ? 1.5 : 1.0;
    return static_cast<uint16_t>(256 + std::lround((kLevels[y / kBand] - 256) / gain));
  };
  struct Case {
    uint32_t factor;  // tag 61, over 8192
    double ev;
  };
  for (const Case c : {Case{8192, 0}, Case{8192, -4}, Case{8192, -7}, Case{8192, -9}, Case{8192, -10},
                       Case{2048, -7}, Case{2048, -9}}) {
    SCOPED_TRACE("exposure factor " + std::to_string(c.factor / 8192.0) + ", ev " + std::to_string(c.ev));
    KvrBuilder builder(o);
    builder.SetNoteLongs(61, {c.factor});
    // A camera that writes a factor below 1 lifts it back in its tone
    // table (else the note is refused: its white would develop dim).
    if (c.factor < 8192) builder.SetNoteBytes(1026, KvrLiftedToneTable(static_cast<int>(8192 / c.factor)));
    const std::vector<uint8_t> bytes = builder.Build();
    double full[3][3] = {};
    for (const UINT f : {1u, 2u, 4u, 8u}) {
      const DecodedFile d =
          DecodeFile(bytes, f, [&](IWICDevelopRaw* raw) { return raw->SetExposureCompensation(c.ev); });
      ASSERT_EQ(d.hr, S_OK) << "1/" << f;
      // Each band's middle, away from its edges.
      const int side = static_cast<int>(d.width) / 4, rows = static_cast<int>(d.height) / 3;
      for (int band = 0; band < 3; ++band) {
        double mean[3] = {0, 0, 0};
        int n = 0;
        for (int y = band * rows + rows / 4; y < band * rows + rows - rows / 4; ++y)
          for (int x = side; x < static_cast<int>(d.width) - side; ++x, ++n)
            for (int k = 0; k < 3; ++k) mean[k] += d.pixels[(size_t(y) * d.width + x) * 3 + k];
        ASSERT_GT(n, 0);
        for (double& m : mean) m /= n;
        const auto near = [](double a, double b) { return std::fabs(a - b) <= std::max(a, b) / 8 + 64; };
        const std::string where = "1/" + std::to_string(f) + " band " + std::to_string(kLevels[band]) + ": " +
                                  std::to_string(mean[0]) + " " + std::to_string(mean[1]) + " " +
                                  std::to_string(mean[2]);
        EXPECT_TRUE(near(mean[0], mean[1]) && near(mean[2], mean[1])) << where;
        for (int k = 0; k < 3; ++k) {
          if (f == 1) full[band][k] = mean[k];
          EXPECT_TRUE(near(mean[k], full[band][k])) << where << " against " << full[band][k];
        }
      }
    }
  }
}

namespace {

// Active areas of a few rows or columns: the closest size never has a side
// of 0, the picture develops at every size the query gives exactly when it
// develops at full size, and the information tool's verdict agrees (never
// "out of memory", which only a failed allocation may give).
TEST_F(Frame, TinyActiveAreasDevelopAtEverySizeAndAgreeWithTheVerdict) {
  const struct {
    int x, y, w, h;
  } areas[] = {{0, 0, 64, 1}, {0, 0, 64, 2}, {0, 5, 64, 3}, {0, 0, 64, 7}, {0, 1, 64, 7}, {0, 0, 64, 8},
               {0, 0, 2, 48}, {3, 0, 5, 48}, {0, 0, 7, 3}};
  for (const auto& a : areas) {
    KvrBuilderOptions o;
    o.width = 64;
    o.height = 48;
    KvrBuilder builder(o);
    builder.SetNoteShorts(56, {static_cast<uint16_t>(a.x), static_cast<uint16_t>(a.y)});
    builder.SetNoteShorts(57, {static_cast<uint16_t>(a.w), static_cast<uint16_t>(a.h)});
    const std::vector<uint8_t> bytes = builder.Build();
    const std::string where = std::to_string(a.w) + " x " + std::to_string(a.h);
    ComPtr<IStream> stream;
    stream.p = KvrStream(bytes);
    const KVRFileCheck check = KVRCheckFile(stream.p);
    EXPECT_NE(check.verdict, KVRFileVerdict::kOutOfMemory) << where << ": " << check.fault;
    OpenFile file(bytes);
    ASSERT_EQ(file.initialize, S_OK) << where;
    HRESULT full = E_FAIL;
    file.Copy(&full);
    EXPECT_EQ(check.verdict == KVRFileVerdict::kDecodes, SUCCEEDED(full)) << where << ": " << check.fault;
    // A few rows of the whole width develop.
    if (a.w >= 64) {
      EXPECT_EQ(full, S_OK) << where;
    }
    ComPtr<IWICBitmapSourceTransform> transform;
    ASSERT_EQ(file.frame->QueryInterface(IID_IWICBitmapSourceTransform, transform.Out()), S_OK);
    UINT fw = 0, fh = 0;
    ASSERT_EQ(file.frame->GetSize(&fw, &fh), S_OK);
    for (const UINT d : {2u, 4u, 8u}) {
      UINT w = fw / d, h = fh / d;
      ASSERT_EQ(transform->GetClosestSize(&w, &h), S_OK);
      ASSERT_GT(w, 0u) << where << " 1/" << d;
      ASSERT_GT(h, 0u) << where << " 1/" << d;
      std::vector<uint16_t> pixels(size_t{w} * h * 3);
      EXPECT_EQ(transform->CopyPixels(nullptr, w, h, nullptr, WICBitmapTransformRotate0, w * 6, w * h * 6,
                                      reinterpret_cast<BYTE*>(pixels.data())),
                full)
          << where << " 1/" << d;
    }
  }
}

}  // namespace

namespace {

// The output pixel (x, y) of a picture of w x h (before turning) turned by
// EXIF orientation o comes from this pixel of the upright picture: the
// orientation's mirror left to right first, then its clockwise turn.
std::pair<UINT, UINT> UprightPixel(int o, UINT w, UINT h, UINT x, UINT y) {
  switch (o) {
    case 2: return {w - 1 - x, y};
    case 3: return {w - 1 - x, h - 1 - y};
    case 4: return {x, h - 1 - y};
    case 5: return {y, x};
    case 6: return {y, h - 1 - x};
    case 7: return {w - 1 - y, h - 1 - x};
    case 8: return {w - 1 - y, x};
    default: return {x, y};
  }
}

std::vector<uint8_t> ScatteredFile(uint16_t orientation) {
  KvrBuilderOptions o;
  // Wider than two 64-pixel tiles and taller than one band of 64 rows.
  o.width = 150;
  o.height = 70;
  o.orientation = orientation;
  o.sample = [](int x, int y) -> uint16_t { return static_cast<uint16_t>(300 + (x * 37 + y * 91 + x * y) % 3500); };
  return KvrBuilder(o).Build();
}

// Every orientation's picture is the upright one turned, pixel for pixel,
// at full size and reduced, and the frame's own rotation turns it further.
TEST_F(Frame, EveryOrientationIsTheUprightPictureTurned) {
  for (const UINT factor : {1u, 2u, 4u}) {
    std::vector<uint16_t> upright;
    UINT uw = 0, uh = 0;
    for (uint16_t orientation = 1; orientation <= 8; ++orientation) {
      OpenFile file(ScatteredFile(orientation));
      ASSERT_EQ(file.initialize, S_OK) << orientation;
      UINT w = 0, h = 0;
      ASSERT_EQ(file.frame->GetSize(&w, &h), S_OK);
      std::vector<uint16_t> pixels;
      if (factor > 1) {
        // The reduced picture comes through the source transform, at the
        // size it answers for both sides reduced (the frame's own copy is
        // always at its full size).
        const UINT fullW = w, fullH = h;
        ComPtr<IWICBitmapSourceTransform> transform;
        ASSERT_EQ(file.frame->QueryInterface(IID_IWICBitmapSourceTransform, transform.Out()), S_OK);
        w = fullW / factor;
        h = fullH / factor;
        ASSERT_EQ(transform->GetClosestSize(&w, &h), S_OK);
        ASSERT_EQ(w, fullW / factor) << orientation;
        ASSERT_EQ(h, fullH / factor) << orientation;
        pixels.resize(size_t{w} * h * 3);
        ASSERT_EQ(transform->CopyPixels(nullptr, w, h, nullptr, WICBitmapTransformRotate0, w * 6, w * h * 6,
                                        reinterpret_cast<BYTE*>(pixels.data())),
                  S_OK)
            << orientation;
      } else {
        pixels.resize(size_t{w} * h * 3);
        ASSERT_EQ(file.frame->CopyPixels(nullptr, w * 6, w * h * 6, reinterpret_cast<BYTE*>(pixels.data())), S_OK);
      }
      if (orientation == 1) {
        upright = pixels;
        uw = w;
        uh = h;
        continue;
      }
      const bool swap = orientation >= 5;
      ASSERT_EQ(w, swap ? uh : uw) << orientation;
      ASSERT_EQ(h, swap ? uw : uh) << orientation;
      for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x) {
          const auto [ux, uy] = UprightPixel(orientation, uw, uh, x, y);
          ASSERT_EQ(std::memcmp(&pixels[(size_t{y} * w + x) * 3], &upright[(size_t{uy} * uw + ux) * 3], 6), 0)
              << "orientation " << orientation << " 1/" << factor << " at " << x << "," << y;
        }
      if (factor == 1 && orientation == 6) {
        // A further quarter turn of the client's: orientation 6 and 90
        // degrees make a half turn of the upright picture.
        ASSERT_EQ(file.raw->SetRotation(90), S_OK);
        const auto half = file.Copy();
        for (UINT y = 0; y < uh; ++y)
          for (UINT x = 0; x < uw; ++x)
            ASSERT_EQ(std::memcmp(&half[(size_t{y} * uw + x) * 3],
                                  &upright[(size_t{uh - 1 - y} * uw + (uw - 1 - x)) * 3], 6),
                      0)
                << "6 and 90 degrees at " << x << "," << y;
      }
    }
  }
}

// A turned picture costs no more of the engine's tiled memory than the
// upright one: it is turned into the frame's pixels, not first rendered,
// copied and turned in tiled images of the whole picture.
TEST_F(Frame, TurnedPictureTakesNoMoreTiledMemoryThanTheUprightOne) {
  RavZMemVirtualPool& pool = RavXTccbHost::GetManager().GetPool();
  int32_t peak[9] = {};
  for (const uint16_t orientation : {1, 3, 6, 8, 5}) {
    KvrBuilderOptions o;
    o.width = 512;
    o.height = 384;
    o.orientation = orientation;
    OpenFile file(KvrBuilder(o).Build());
    ASSERT_EQ(file.initialize, S_OK) << orientation;
    pool.ResetPeakUsedBlocks();
    file.Copy();
    peak[orientation] = pool.GetPeakUsedBlocks();
  }
  ASSERT_GT(peak[1], 0);
  for (const int orientation : {3, 6, 8, 5})
    EXPECT_LE(peak[orientation], peak[1] + std::max(1, peak[1] / 10))
        << "orientation " << orientation << " against " << peak[1];
}

}  // namespace

namespace {

// A stream over a fixture that, once armed, runs a hook at its next read
// after the first skip reads, on the reading thread, then reads on.
class HookedStream final : public RavComObjectBase<IStream> {
 public:
  explicit HookedStream(const std::vector<uint8_t>& bytes, int skip = 0) : m_inner(KvrStream(bytes)), m_skip(skip) {}
  ~HookedStream() override {
    if (m_inner) m_inner->Release();
  }
  void Arm(std::function<void()> hook) { m_hook = std::move(hook); }
  HRESULT QueryInterface(REFIID iid, void** object) override {
    static const IID* const kAnswered[] = {&IID_IStream, &IID_ISequentialStream};
    return RavComQueryInterface(this, iid, object, kAnswered, 2);
  }
  HRESULT Read(void* buffer, ULONG cb, ULONG* read) override {
    if (m_hook && m_skip-- <= 0) {
      const std::function<void()> hook = std::move(m_hook);
      m_hook = nullptr;
      hook();
    }
    return m_inner->Read(buffer, cb, read);
  }
  HRESULT Write(const void* buffer, ULONG cb, ULONG* written) override { return m_inner->Write(buffer, cb, written); }
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    return m_inner->Seek(move, origin, position);
  }
  HRESULT SetSize(ULARGE_INTEGER size) override { return m_inner->SetSize(size); }
  HRESULT CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override {
    return m_inner->CopyTo(target, cb, read, written);
  }
  HRESULT Commit(DWORD flags) override { return m_inner->Commit(flags); }
  HRESULT Revert() override { return m_inner->Revert(); }
  HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD type) override {
    return m_inner->LockRegion(offset, cb, type);
  }
  HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD type) override {
    return m_inner->UnlockRegion(offset, cb, type);
  }
  HRESULT Stat(STATSTG* stat, DWORD flags) override { return m_inner->Stat(stat, flags); }
  HRESULT Clone(IStream** clone) override { return m_inner->Clone(clone); }

 private:
  IStream* m_inner;
  int m_skip;
  std::function<void()> m_hook;
};

// Typed buffers are refused to one operation only: the one whose record is
// g_starved (its jobs and engine threads carry it).
std::atomic<RavZAllocationRecord*> g_starved{nullptr};
bool RefuseTheStarvedOperation(size_t) {
  RavZAllocationRecord* record = RavZCurrentAllocationRecord();
  return record != nullptr && record == g_starved.load();
}
void NoWait(uint32_t) {}

// Two decodes in one process: one starved of memory, the other of a file
// whose coded sensor rows are damaged, the starved one failing while the
// other develops.  Each gets its own verdict: the shortage of the one is
// not the other's.
TEST_F(Frame, TwoDecodesAtOnceGetTheirOwnVerdicts) {
  KvrBuilderOptions o;
  o.compression = 65001;
  const std::vector<uint8_t> good = KvrBuilder(o).Build();
  std::vector<uint8_t> damaged = good;
  const auto [start, bytes] = FirstStrip(good);
  ASSERT_GT(bytes, 0u);
  std::fill_n(damaged.begin() + static_cast<long>(start + bytes / 2), 8, 0xFF);
  auto* stream = new HookedStream(damaged);
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  ASSERT_EQ(KVRCreateDecoder(IID_IWICBitmapDecoder, decoder.Out()), S_OK);
  ASSERT_EQ(decoder->Initialize(stream, WICDecodeMetadataCacheOnDemand), S_OK);
  ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);

  RavZBufferSetRetrySleepHook(&NoWait);
  RavZBufferSetAllocFailHook(&RefuseTheStarvedOperation);
  HRESULT starved = S_OK;
  // The damaged file's development stops at its first read until the
  // starved decode, on another thread, has failed.
  stream->Arm([&] {
    std::thread([&] {
      const RavZAllocationWatch operation;
      g_starved = operation.Record();
      OpenFile file(good);
      g_starved = nullptr;
      starved = file.initialize;
    }).join();
  });
  std::vector<uint16_t> pixels(64 * 48 * 3);
  const HRESULT hr = frame->CopyPixels(nullptr, 64 * 6, 64 * 48 * 6, reinterpret_cast<BYTE*>(pixels.data()));
  RavZBufferSetAllocFailHook(nullptr);
  RavZBufferSetRetrySleepHook(nullptr);
  stream->Release();
  EXPECT_EQ(starved, E_OUTOFMEMORY);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_NE(hr, E_OUTOFMEMORY);
}

// A thread the system refuses (a limit on threads or processes) is neither
// memory nor damage; a thread whose stack cannot be had is memory.  Either
// way the next copy, with threads again, develops.
DWORD g_threadRefusal = ERROR_SUCCESS;
DWORD RefuseThreads() { return g_threadRefusal; }

TEST_F(Frame, ARefusedThreadIsNamedAsSuch) {
  OpenFile file(KvrBuilder().Build());
  ASSERT_EQ(file.initialize, S_OK);
  RavPlatformSetThreadStartHook(&RefuseThreads);
  for (const auto& [refusal, expected] : {std::pair<DWORD, HRESULT>{ERROR_MAX_THRDS_REACHED, KVR_E_THREAD_REFUSED},
                                          {ERROR_NOT_ENOUGH_MEMORY, E_OUTOFMEMORY}}) {
    g_threadRefusal = refusal;
    ASSERT_EQ(file.raw->SetExposureCompensation(refusal == ERROR_NOT_ENOUGH_MEMORY ? 0.5 : 0.25), S_OK);
    HRESULT hr = S_OK;
    file.Copy(&hr);
    EXPECT_EQ(hr, expected) << refusal;
  }
  g_threadRefusal = ERROR_SUCCESS;
  RavPlatformSetThreadStartHook(nullptr);
  HRESULT hr = E_FAIL;
  file.Copy(&hr);
  EXPECT_EQ(hr, S_OK);
}

}  // namespace

namespace {

// Only memory's exception is memory: a standard exception of another kind
// met while the file is checked (a container's length or range refused for
// a count of the file's) says the file is damaged or foreign, never that
// memory ran short.
TEST_F(Frame, OnlyBadAllocIsMemoryToTheFileCheck) {
  const std::vector<uint8_t> good = KvrBuilder().Build();
  const struct {
    std::function<void()> thrower;
    bool memory;
  } cases[] = {
      {[] { throw std::length_error("vector"); }, false},
      {[] { throw std::out_of_range("at"); }, false},
      {[] { throw std::bad_alloc(); }, true},
  };
  for (int skip : {0, 3, 12}) {
    for (const auto& c : cases) {
      auto* stream = new HookedStream(good, skip);
      stream->Arm(c.thrower);
      const KVRFileCheck check = KVRCheckFile(stream);
      stream->Release();
      EXPECT_NE(check.verdict, KVRFileVerdict::kDecodes) << skip;
      EXPECT_EQ(check.verdict == KVRFileVerdict::kOutOfMemory, c.memory) << skip << ": " << check.fault;
    }
  }
}

}  // namespace
