// The codec's public interface driven in the order and with the arguments a
// script picks, over one ".kvr" file, with every answer checked against
// what a client may rely on.
//
// Input: byte 0 is the script's length n, bytes 1..n the script, the rest
// the file (inputs above 1 MB are skipped; the decoded-image limit is
// 256 KiB, as in kvr_decoder, whose 64 x 32 files make good tails).  The
// script is a list of ops: an op byte (modulo the op count) and the bytes
// of its arguments; an exhausted script reads zeros, and at most 48 ops
// run (copies and Initialize calls stop after a budget of developments).
// The objects a client holds live in slots (a decoder, its frame with the
// raw-settings and transform views, a second frame, query readers, a
// thumbnail or preview), and any of them may be released in any order and
// then the others used on.
//
// The stream under the decoder can turn hostile from a byte offset the
// script gives: its reads fail there, stop there (a short read), or hand
// out a few bytes at a time; or its seeks fail after a count; or its Stat
// fails.  It can heal again.
//
// What is checked after every call (a broken check aborts):
// - a failing call leaves its out pointers null and its counts as the
//   interface says; a failed setter changes no setting a getter shows; a
//   value within the range the capability record advertises is taken;
// - a successful CopyPixels (the frame's or the transform's) writes every
//   byte of every row of its rectangle (two copies over different fills
//   agree) and nothing else: the stride's padding and a guard region after
//   the buffer keep their fill; a refused one writes nothing; a rectangle
//   copy is the same region of the whole picture;
// - two renders with the same settings (and reduction and turn) give the
//   same bytes, across re-renders and decoders, as long as every
//   development the frame kept ran over a healthy stream;
// - the frame's size follows its rotation; GetClosestSize answers a size
//   that the transform's CopyPixels takes.
//
// The seeds (fuzz/corpus/codec_calls/) are made by
// tests/support/codec_calls_seeds.py from kvr_decoder's seeds and a few
// scripts written out there by op name.  CODEC_CALLS_TRACE=1 prints the ops
// a run makes and what its developing calls answered.
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "RavZ/foundation/RavZDecodedImageLimit.h"
#include "codec/KVRCodecModule.h"
#include "codec/KVRDecoder.h"
#include "codec/KVRMetadata.h"
#include "codec/KVRRawFrameDecode.h"
#include "codec/KVRRawSettings.h"
#include "fuzz/RavFuzzCodecAttach.h"
#include "fuzz/RavFuzzPlainSchedule.h"
#include "wic/RavWicInterfaces.h"

namespace {

constexpr uint32_t kImageLimit = 256u << 10;
constexpr int kMaxOps = 48;
// A development costs some tens of milliseconds here whatever the image's
// size: after this many (copies that developed, Initialize calls) the copies
// and Initialize calls of a script are skipped, so that a run stays short.
constexpr int kDevelopBudget = 8;
constexpr int kInitializeBudget = 3;
constexpr size_t kGuard = 64;
constexpr BYTE kFillA = 0xA5, kFillB = 0x3C;

void Fail(const char* what, int line) {
  std::fprintf(stderr, "codec_calls: broken invariant at line %d: %s\n", line, what);
  std::abort();
}
#define CHECK(cond)                     \
  do {                                  \
    if (!(cond)) Fail(#cond, __LINE__); \
  } while (0)

// CODEC_CALLS_TRACE=1 prints each op and what the calls that develop
// answered, for reading a finding's script.
bool Tracing() {
  static const bool on = std::getenv("CODEC_CALLS_TRACE") != nullptr;
  return on;
}

// A pointer that is not null and no object: what an out parameter holds
// before a call that must set it.
template <class T>
T* Garbage() {
  static char byte;
  return reinterpret_cast<T*>(&byte);
}

template <class T>
void Drop(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// --- The script ------------------------------------------------------------------------

class Script {
 public:
  Script(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool Done() const { return m_at >= m_size; }
  uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
  uint16_t Word() {
    const uint16_t lo = Byte();
    return static_cast<uint16_t>(lo | Byte() << 8);
  }
  uint32_t Long() {
    const uint32_t lo = Word();
    return lo | static_cast<uint32_t>(Word()) << 16;
  }
  double Raw64() {
    uint64_t v = Long();
    v |= static_cast<uint64_t>(Long()) << 32;
    double d;
    std::memcpy(&d, &v, sizeof d);
    return d;
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
};

// A double the script picks: inside, at and beyond the ranges of the
// settings, the non-finite ones, or eight bytes of its own.
double PickDouble(Script& s) {
  static const double kValues[] = {0.0,
                                   -0.0,
                                   0.5,
                                   -0.5,
                                   1.0,
                                   -1.0,
                                   2.0,
                                   -3.0,
                                   10.0,
                                   -10.0,
                                   10.000001,
                                   -10.5,
                                   90.0,
                                   -90.0,
                                   180.0,
                                   270.0,
                                   360.0,
                                   450.0,
                                   89.5,
                                   90.9,
                                   91.5,
                                   44.0,
                                   1e-300,
                                   1e300,
                                   -1e300,
                                   std::numeric_limits<double>::denorm_min(),
                                   std::numeric_limits<double>::max(),
                                   std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(),
                                   1e10,
                                   0.999};
  constexpr size_t n = sizeof kValues / sizeof kValues[0];
  const uint8_t k = s.Byte();
  if (k == 0xFF) return s.Raw64();
  return kValues[k % n];
}

UINT PickUint(Script& s) {
  static const UINT kValues[] = {0,    1,     2,     100,   2499,  2500,       2501,        5000,
                                 9999, 10000, 10001, 65535, 65536, 0x7FFFFFFF, 0xFFFFFFFFu, 3};
  const uint8_t k = s.Byte();
  if (k == 0xFF) return s.Long();
  return kValues[k % (sizeof kValues / sizeof kValues[0])];
}

// --- A stream that turns hostile -----------------------------------------------------------

enum StreamMode : uint8_t { kHealthy, kReadsFail, kReadsStop, kReadsDribble, kSeeksFail, kStatFails, kModeCount };

class HostileStream final : public RavComObjectBase<IStream> {
 public:
  explicit HostileStream(IStream* inner) : m_inner(inner) {}
  ~HostileStream() override { m_inner->Release(); }

  void SetMode(StreamMode mode, uint64_t offset, int seeks) {
    m_mode = mode;
    m_offset = offset;
    m_seeksLeft = seeks;
  }
  StreamMode Mode() const { return m_mode; }

  HRESULT QueryInterface(REFIID iid, void** object) override {
    static const IID* const kAnswered[] = {&IID_IStream, &IID_ISequentialStream};
    return RavComQueryInterface(this, iid, object, kAnswered, 2);
  }
  HRESULT Read(void* buffer, ULONG cb, ULONG* read) override {
    if (m_mode != kReadsFail && m_mode != kReadsStop && m_mode != kReadsDribble) return m_inner->Read(buffer, cb, read);
    ULARGE_INTEGER here{};
    LARGE_INTEGER zero{};
    if (FAILED(m_inner->Seek(zero, STREAM_SEEK_CUR, &here))) return E_FAIL;
    ULONG allowed = cb;
    if (here.QuadPart + cb > m_offset) {
      const uint64_t before = here.QuadPart >= m_offset ? 0 : m_offset - here.QuadPart;
      allowed = static_cast<ULONG>(before);
      if (m_mode == kReadsDribble) allowed = std::min<ULONG>(cb, static_cast<ULONG>(before) + 3);
    }
    ULONG got = 0;
    const HRESULT hr = m_inner->Read(buffer, allowed, &got);
    if (read) *read = got;
    if (FAILED(hr)) return hr;
    if (m_mode == kReadsFail && allowed < cb) return STG_E_READFAULT;
    return S_OK;
  }
  HRESULT Write(const void*, ULONG, ULONG* written) override {
    if (written) *written = 0;
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    if (m_mode == kSeeksFail) {
      if (m_seeksLeft <= 0) return STG_E_INVALIDFUNCTION;
      --m_seeksLeft;
    }
    return m_inner->Seek(move, origin, position);
  }
  HRESULT SetSize(ULARGE_INTEGER) override { return STG_E_INVALIDFUNCTION; }
  HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT Stat(STATSTG* stat, DWORD flags) override {
    if (m_mode == kStatFails) return E_FAIL;
    return m_inner->Stat(stat, flags);
  }
  HRESULT Clone(IStream** clone) override {
    if (clone) *clone = nullptr;
    return E_NOTIMPL;
  }

 private:
  IStream* m_inner;
  StreamMode m_mode = kHealthy;
  uint64_t m_offset = 0;
  int m_seeksLeft = 0;
};

// --- Callbacks a client registers -------------------------------------------------------------

class Notices final : public RavComObjectBase<IWICDevelopRawNotificationCallback> {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    static const IID* const kAnswered[] = {&IID_IWICDevelopRawNotificationCallback};
    return RavComQueryInterface(this, iid, object, kAnswered, 1);
  }
  HRESULT Notify(UINT mask) override {
    masks |= mask;
    // A client that asks a frame back from inside the callback.
    if (frame != nullptr) {
      double v = 0;
      frame->GetExposureCompensation(&v);
    }
    return S_OK;
  }
  UINT masks = 0;
  // Referenced; the run lets go of it first, which ends the cycle through
  // the frame's reference to the callback.
  IWICDevelopRaw* frame = nullptr;
  void Ask(IWICDevelopRaw* f) {
    if (f) f->AddRef();
    if (frame) frame->Release();
    frame = f;
  }
};

struct Progress {
  double cancelAt = 2.0;  // above 1: never
  int calls = 0;
};

HRESULT OnProgress(void* data, ULONG, WICProgressOperation, double progress) {
  auto* p = static_cast<Progress*>(data);
  ++p->calls;
  return progress >= p->cancelAt ? E_ABORT : S_OK;
}

// --- The client's objects ---------------------------------------------------------------------

// A frame a client holds, with its views and what the run learnt of it.
struct FrameSlot {
  IWICBitmapFrameDecode* frame = nullptr;
  IWICDevelopRaw* raw = nullptr;
  IWICBitmapSourceTransform* transform = nullptr;
  KVRRawFrameDecode* Impl() const { return raw ? static_cast<KVRRawFrameDecode*>(raw) : nullptr; }
  bool Held() const { return frame != nullptr; }
  void Release() {
    Drop(transform);
    Drop(raw);
    Drop(frame);
  }
};

struct Run {
  HostileStream* stream = nullptr;
  IWICComponentFactory* factory = nullptr;
  IWICBitmapDecoder* decoder = nullptr;
  bool decoderInitialized = false;
  bool decoderClean = false;
  FrameSlot frames[2];
  IWICMetadataQueryReader* queries[3] = {};
  IWICBitmapSource* pictures[2] = {};
  Notices* notices = nullptr;
  Progress progress;
  // The pixels of a whole copy by settings, reduction and turn.
  std::map<std::string, std::vector<BYTE>> renders;
  // Frames that kept a development of a hostile stream (the Initialize's
  // or a copy's): their pixels are that stream's, not the file's.
  std::set<const KVRRawFrameDecode*> tainted;

  bool Clean(const FrameSlot& f) const { return f.Impl() != nullptr && tainted.count(f.Impl()) == 0; }

  ~Run() {
    if (notices) notices->Ask(nullptr);
    for (auto& f : frames) f.Release();
    for (auto*& q : queries) Drop(q);
    for (auto*& p : pictures) Drop(p);
    Drop(decoder);
    Drop(notices);
    Drop(factory);
    Drop(stream);
  }
};

// --- Settings as a getter shows them ---------------------------------------------------------------

struct Shown {
  double exposure = 0, contrast = 0, gamma = 0, sharpness = 0, saturation = 0, tint = 0, noise = 0, rotation = 0;
  UINT red = 0, green = 0, blue = 0, kelvin = 0;
  WICNamedWhitePoint named = WICWhitePointDefault;
  WICRawRenderMode mode = WICRawRenderModeNormal;
  std::vector<uint8_t> curve;
};

bool SameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

Shown Show(IWICDevelopRaw* raw) {
  Shown s;
  CHECK(raw->GetExposureCompensation(&s.exposure) == S_OK);
  CHECK(raw->GetContrast(&s.contrast) == S_OK);
  CHECK(raw->GetGamma(&s.gamma) == S_OK);
  CHECK(raw->GetSharpness(&s.sharpness) == S_OK);
  CHECK(raw->GetSaturation(&s.saturation) == S_OK);
  CHECK(raw->GetTint(&s.tint) == S_OK);
  CHECK(raw->GetNoiseReduction(&s.noise) == S_OK);
  CHECK(raw->GetRotation(&s.rotation) == S_OK);
  CHECK(raw->GetWhitePointRGB(&s.red, &s.green, &s.blue) == S_OK);
  CHECK(raw->GetWhitePointKelvin(&s.kelvin) == S_OK);
  CHECK(raw->GetNamedWhitePoint(&s.named) == S_OK);
  CHECK(raw->GetRenderMode(&s.mode) == S_OK);
  UINT size = 0;
  CHECK(raw->GetToneCurve(0, nullptr, &size) == S_OK);
  CHECK(size >= offsetof(WICRawToneCurve, aPoints) && size <= kKVRToneCurveBytes);
  s.curve.assign(size, 0);
  UINT actual = 0;
  const HRESULT hr = raw->GetToneCurve(size, reinterpret_cast<WICRawToneCurve*>(s.curve.data()), &actual);
  if (SUCCEEDED(hr))
    CHECK(actual == size);
  else
    s.curve.clear();
  return s;
}

bool SameShown(const Shown& a, const Shown& b) {
  return SameDouble(a.exposure, b.exposure) && SameDouble(a.contrast, b.contrast) && SameDouble(a.gamma, b.gamma) &&
         SameDouble(a.sharpness, b.sharpness) && SameDouble(a.saturation, b.saturation) && SameDouble(a.tint, b.tint) &&
         SameDouble(a.noise, b.noise) && SameDouble(a.rotation, b.rotation) && a.red == b.red && a.green == b.green &&
         a.blue == b.blue && a.kelvin == b.kelvin && a.named == b.named && a.mode == b.mode && a.curve == b.curve;
}

// The record the frame renders from (through the parameter-set bag) as
// bytes: the settings blob and the curve.
std::string SettingsKey(IWICDevelopRaw* raw) {
  IPropertyBag2* bag = nullptr;
  CHECK(raw->GetCurrentParameterSet(&bag) == S_OK && bag != nullptr);
  PROPBAG2 property{};
  property.pstrName = const_cast<wchar_t*>(kKVRRawDevelopParameters);
  VARIANT value;
  PropVariantInit(&value);
  HRESULT error = S_OK;
  CHECK(bag->Read(1, &property, nullptr, &value, &error) == S_OK && value.vt == VT_PTR && value.byref != nullptr);
  const auto* record = static_cast<const KVRRawSettings*>(value.byref);
  uint8_t blob[kKVRSettingsBlobBytes];
  record->WriteBlob(blob);
  std::string key(reinterpret_cast<const char*>(blob), sizeof blob);
  if (record->curve != nullptr) {
    const UINT n = std::min(record->curve->cPoints, kKVRToneCurvePoints);
    key.append(reinterpret_cast<const char*>(&n), sizeof n);
    key.append(reinterpret_cast<const char*>(record->curve->aPoints), n * sizeof(WICRawToneCurvePoint));
  } else {
    key.append("-");
  }
  bag->Release();
  return key;
}

// --- Copies ---------------------------------------------------------------------------

// A copy call's rectangle, stride and buffer size from the script, for a
// picture of w x h with bpp bytes a pixel.
struct CopyRequest {
  bool hasRect = false;
  WICRect rect{};
  UINT stride = 0;
  UINT size = 0;
  bool nullBuffer = false;
};

CopyRequest PickCopy(Script& s, UINT w, UINT h, UINT bpp) {
  CopyRequest c;
  const uint8_t shape = s.Byte();
  const int iw = static_cast<int>(std::min<UINT>(w, 1u << 20)), ih = static_cast<int>(std::min<UINT>(h, 1u << 20));
  const int a = s.Byte(), b = s.Byte();
  switch (shape % 8) {
    case 0: break;  // null: the whole picture
    case 1: {       // inside
      c.hasRect = true;
      const int x = iw > 0 ? a % iw : 0, y = ih > 0 ? b % ih : 0;
      c.rect = {x, y, iw > 0 ? 1 + (a * 7 + b) % (iw - x) : 0, ih > 0 ? 1 + (b * 5 + a) % (ih - y) : 0};
      break;
    }
    case 2:  // partly outside
      c.hasRect = true;
      c.rect = {iw - 1 - a % 4, ih - 1 - b % 4, 2 + a % 8, 2 + b % 8};
      break;
    case 3:  // empty
      c.hasRect = true;
      c.rect = {a % (iw + 1), b % (ih + 1), (a & 1) ? 0 : 1, (a & 1) ? 1 : 0};
      if (a & 2) c.rect.Width = c.rect.Height = 0;
      break;
    case 4:  // negative
      c.hasRect = true;
      c.rect = {(a & 1) ? -1 : 0, (a & 2) ? -1 : 0, (a & 4) ? -1 : 2, (a & 8) ? -2 : 2};
      if ((a & 15) == 0) c.rect.X = INT32_MIN;
      break;
    case 5:  // the whole picture as a rectangle
      c.hasRect = true;
      c.rect = {0, 0, iw, ih};
      break;
    case 6:  // huge
      c.hasRect = true;
      c.rect = {(a & 1) ? 0x7FFFFFFF : 0, 0, (a & 2) ? 0x7FFFFFFF : 1, (b & 1) ? 0x7FFFFFFF : 1};
      break;
    default:  // anywhere
      c.hasRect = true;
      c.rect = {a - 128, b - 128, static_cast<int>(s.Byte()), static_cast<int>(s.Byte())};
      break;
  }
  const UINT rw = c.hasRect ? static_cast<UINT>(std::max(c.rect.Width, 0)) : w;
  const UINT rh = c.hasRect ? static_cast<UINT>(std::max(c.rect.Height, 0)) : h;
  const uint64_t row = static_cast<uint64_t>(std::min<UINT>(rw, 1u << 20)) * bpp;
  const uint8_t strideKind = s.Byte();
  switch (strideKind % 6) {
    case 0: c.stride = static_cast<UINT>(row); break;                       // exact
    case 1: c.stride = row > 0 ? static_cast<UINT>(row - 1) : 0; break;     // too small
    case 2: c.stride = static_cast<UINT>(row + 1 + strideKind / 6); break;  // odd, larger
    case 3: c.stride = static_cast<UINT>(row + 16); break;                  // larger
    case 4: c.stride = 0; break;
    default: c.stride = 0x80000000u; break;
  }
  const uint64_t rows = static_cast<uint64_t>(std::min<UINT>(rh, 1u << 20));
  const uint64_t exact = rows * c.stride;
  const uint8_t sizeKind = s.Byte();
  switch (sizeKind % 5) {
    case 0: c.size = static_cast<UINT>(std::min<uint64_t>(exact, 0xFFFFFFFFu)); break;
    case 1: c.size = exact > 0 ? static_cast<UINT>(std::min<uint64_t>(exact - 1, 0xFFFFFFFFu)) : 0; break;
    case 2: c.size = static_cast<UINT>(std::min<uint64_t>(exact + 7, 0xFFFFFFFFu)); break;
    // The last row without its padding.
    case 3:
      c.size = rows > 0 ? static_cast<UINT>(std::min<uint64_t>((rows - 1) * c.stride + row, 0xFFFFFFFFu)) : 0;
      break;
    default: c.size = 0xFFFFFFFFu; break;
  }
  c.nullBuffer = (sizeKind / 5) % 17 == 16;
  return c;
}

// What a copy may allocate here: the claimed size up to a cap; a claim above
// it is given a buffer of the cap with the claim kept (the copy must refuse
// it before writing, or the guard shows the overrun).
constexpr uint64_t kBufferCap = 1u << 20;

struct Buffer {
  std::vector<BYTE> bytes;  // claimed (capped) + guard
  size_t usable = 0;
  void Fill(size_t claimed, BYTE fill) {
    usable = static_cast<size_t>(std::min<uint64_t>(claimed, kBufferCap));
    bytes.assign(usable + kGuard, fill);
  }
};

using CopyCall = HRESULT (*)(void* target, const WICRect* rect, UINT stride, UINT size, BYTE* buffer);

// One copy, checked: a refusal writes nothing; a success writes exactly
// the rectangle's rows (w x h of bpp bytes at stride), the same bytes over
// either fill.  The copied rows come back in out (tightly packed).
HRESULT CheckedCopy(const CopyRequest& c, UINT w, UINT h, UINT bpp, CopyCall call, void* target, std::vector<BYTE>* out,
                    bool cancellable) {
  const WICRect* rect = c.hasRect ? &c.rect : nullptr;
  Buffer a;
  a.Fill(c.size, kFillA);
  const bool capped = c.size > kBufferCap;
  const HRESULT hr = call(target, rect, c.stride, c.size, c.nullBuffer ? nullptr : a.bytes.data());
  if (FAILED(hr)) {
    // A cancel may stop between rows it wrote; the guard holds regardless.
    if (!(cancellable && hr == KVR_E_CANCELLED))
      for (BYTE v : a.bytes) CHECK(v == kFillA);
    for (size_t i = a.usable; i < a.bytes.size(); ++i) CHECK(a.bytes[i] == kFillA);
    return hr;
  }
  CHECK(!c.nullBuffer);
  // What was copied: the rectangle, which must lie inside the picture.
  WICRect r = rect ? *rect : WICRect{0, 0, static_cast<INT>(w), static_cast<INT>(h)};
  CHECK(r.X >= 0 && r.Y >= 0 && r.Width >= 0 && r.Height >= 0);
  CHECK(static_cast<uint64_t>(r.X) + static_cast<uint64_t>(r.Width) <= w);
  CHECK(static_cast<uint64_t>(r.Y) + static_cast<uint64_t>(r.Height) <= h);
  const uint64_t row = static_cast<uint64_t>(r.Width) * bpp;
  CHECK(r.Height == 0 || row <= c.stride);
  const uint64_t need = r.Height == 0 ? 0 : static_cast<uint64_t>(r.Height - 1) * c.stride + row;
  CHECK(need <= c.size);
  CHECK(!capped || need <= kBufferCap);  // (a cap far below any of the seeds' sizes)
  // Again over another fill: every byte of the rows written, the same.
  Buffer b;
  b.Fill(c.size, kFillB);
  const HRESULT again = call(target, rect, c.stride, c.size, b.bytes.data());
  if (cancellable && again == KVR_E_CANCELLED) return again;
  CHECK(again == hr);
  for (uint64_t i = 0; i < a.bytes.size(); ++i) {
    const uint64_t y = c.stride ? i / c.stride : 0, x = c.stride ? i % c.stride : i;
    const bool inRows = i < need && y < static_cast<uint64_t>(r.Height) && x < row;
    if (inRows)
      CHECK(a.bytes[i] == b.bytes[i]);
    else
      CHECK(a.bytes[i] == kFillA && b.bytes[i] == kFillB);
  }
  if (out) {
    out->clear();
    out->reserve(static_cast<size_t>(row * r.Height));
    for (INT y = 0; y < r.Height; ++y)
      out->insert(out->end(), a.bytes.begin() + static_cast<ptrdiff_t>(y * static_cast<uint64_t>(c.stride)),
                  a.bytes.begin() + static_cast<ptrdiff_t>(y * static_cast<uint64_t>(c.stride) + row));
  }
  return hr;
}

HRESULT FrameCopyCall(void* target, const WICRect* rect, UINT stride, UINT size, BYTE* buffer) {
  return static_cast<IWICBitmapSource*>(target)->CopyPixels(rect, stride, size, buffer);
}

struct TransformCopy {
  IWICBitmapSourceTransform* transform;
  UINT width, height;
  WICPixelFormatGUID* format;
  WICBitmapTransformOptions options;
};
HRESULT TransformCopyCall(void* target, const WICRect* rect, UINT stride, UINT size, BYTE* buffer) {
  auto* t = static_cast<TransformCopy*>(target);
  return t->transform->CopyPixels(rect, t->width, t->height, t->format, t->options, stride, size, buffer);
}

// The whole picture as the frame gives it now; empty when the copy fails.
std::vector<BYTE> WholeFrame(IWICBitmapFrameDecode* frame, UINT w, UINT h) {
  std::vector<BYTE> pixels(static_cast<size_t>(w) * h * 6);
  if (pixels.empty() || FAILED(frame->CopyPixels(nullptr, w * 6, static_cast<UINT>(pixels.size()), pixels.data())))
    pixels.clear();
  return pixels;
}

// --- The ops ----------------------------------------------------------------------------

class Driver {
 public:
  Driver(Run& run, size_t fileSize) : m_run(run), m_fileSize(fileSize) {}

  void Op(Script& s) {
    const uint8_t op = s.Byte();
    if (Tracing()) std::fprintf(stderr, "op %d (%d developments)\n", op % 22, m_developments);
    switch (op % 22) {
      case 0: NewDecoder(); break;
      case 1: Capability(s); break;
      case 2: Initialize(s); break;
      case 3: FrameCount(); break;
      case 4: GetFrame(s); break;
      case 5: FrameFacts(s); break;
      case 6: ColorContexts(s); break;
      case 7: Copy(s); break;
      case 8: TransformCopyOp(s); break;
      case 9: Pictures(s); break;
      case 10: QueryReader(s); break;
      case 11: Query(s); break;
      case 12:
      case 13: Setting(s); break;
      case 14: ToneCurve(s); break;
      case 15: ParameterSets(s); break;
      case 16: Capabilities(s); break;
      case 17: ReleaseSome(s); break;
      case 18: StreamTurn(s); break;
      case 19: Callbacks(s); break;
      case 20: Destination(s); break;
      default: BlockReader(s); break;
    }
  }

 private:
  FrameSlot& Slot(Script& s) { return m_run.frames[s.Byte() & 1]; }

  void NewDecoder() {
    Drop(m_run.decoder);
    CHECK(KVRCreateDecoder(IID_IWICBitmapDecoder, reinterpret_cast<void**>(&m_run.decoder)) == S_OK);
    CHECK(m_run.decoder != nullptr);
    m_run.decoderInitialized = false;
    m_run.decoderClean = false;
  }

  IWICBitmapDecoder* Decoder() {
    if (m_run.decoder == nullptr) NewDecoder();
    return m_run.decoder;
  }

  void Capability(Script& s) {
    const uint8_t how = s.Byte();
    DWORD capability = 0xDEAD;
    ULARGE_INTEGER before{}, after{};
    LARGE_INTEGER move{};
    move.QuadPart = how >> 2;
    const bool seekable = SUCCEEDED(m_run.stream->Seek(move, STREAM_SEEK_SET, &before));
    const HRESULT hr =
        Decoder()->QueryCapability((how & 1) ? nullptr : m_run.stream, (how & 2) ? nullptr : &capability);
    if ((how & 3) != 0) {
      CHECK(FAILED(hr));
      return;
    }
    if (SUCCEEDED(hr))
      CHECK(capability != 0 && capability != 0xDEAD);
    else
      CHECK(capability == 0);
    // The stream is where the caller left it.
    LARGE_INTEGER zero{};
    if (seekable && m_run.stream->Mode() != kSeeksFail && SUCCEEDED(m_run.stream->Seek(zero, STREAM_SEEK_CUR, &after)))
      CHECK(after.QuadPart == before.QuadPart);
  }

  void Initialize(Script& s) {
    const uint8_t how = s.Byte();
    if (++m_initializes > kInitializeBudget) return;
    IWICBitmapDecoder* d = Decoder();
    const bool clean = m_run.stream->Mode() == kHealthy;
    LARGE_INTEGER move{};
    move.QuadPart = how >> 2;
    m_run.stream->Seek(move, STREAM_SEEK_SET, nullptr);
    const HRESULT hr = d->Initialize((how & 1) ? nullptr : m_run.stream,
                                     (how & 2) ? WICDecodeMetadataCacheOnLoad : WICDecodeMetadataCacheOnDemand);
    if (Tracing()) std::fprintf(stderr, "  Initialize: 0x%08X\n", static_cast<unsigned>(hr));
    if (how & 1) CHECK(FAILED(hr));
    if (m_run.decoderInitialized) CHECK(FAILED(hr));  // a second Initialize
    if (SUCCEEDED(hr)) {
      m_run.decoderInitialized = true;
      m_run.decoderClean = clean;
    }
  }

  void FrameCount() {
    UINT count = 7;
    const HRESULT hr = Decoder()->GetFrameCount(&count);
    if (SUCCEEDED(hr))
      CHECK(m_run.decoderInitialized && count == 1);
    else
      CHECK(!m_run.decoderInitialized && count == 0);
    CHECK(FAILED(Decoder()->GetFrameCount(nullptr)));
  }

  void GetFrame(Script& s) {
    FrameSlot& slot = Slot(s);
    const uint8_t which = s.Byte();
    const UINT index = which % 4 == 0 ? 0 : which % 4 == 1 ? 1 : which % 4 == 2 ? 0xFFFFFFFFu : which;
    IWICBitmapFrameDecode* frame = Garbage<IWICBitmapFrameDecode>();
    const HRESULT hr = Decoder()->GetFrame(index, &frame);
    if (FAILED(hr)) {
      CHECK(frame == nullptr);
      CHECK(!(m_run.decoderInitialized && index == 0));
      return;
    }
    CHECK(m_run.decoderInitialized && index == 0 && frame != nullptr);
    slot.Release();
    slot.frame = frame;
    CHECK(frame->QueryInterface(IID_IWICDevelopRaw, reinterpret_cast<void**>(&slot.raw)) == S_OK);
    CHECK(frame->QueryInterface(IID_IWICBitmapSourceTransform, reinterpret_cast<void**>(&slot.transform)) == S_OK);
    if (!m_run.decoderClean) m_run.tainted.insert(slot.Impl());
  }

  // Size, format, resolution, palette; the size against the rotation.
  void FrameFacts(Script& s) {
    FrameSlot& slot = Slot(s);
    if (!slot.Held()) return;
    UINT w = 0, h = 0;
    CHECK(slot.frame->GetSize(&w, &h) == S_OK);
    CHECK(w > 0 && h > 0 && static_cast<uint64_t>(w) * h * 6 <= kImageLimit);
    CHECK(FAILED(slot.frame->GetSize(nullptr, &h)));
    WICPixelFormatGUID format = GUID_NULL;
    CHECK(slot.frame->GetPixelFormat(&format) == S_OK && format == GUID_WICPixelFormat48bppRGB);
    double x = 0, y = 0;
    CHECK(slot.frame->GetResolution(&x, &y) == S_OK && x > 0 && y > 0);
    CHECK(FAILED(slot.frame->CopyPalette(nullptr)));
    // A quarter turn swaps the sides; back, they are as they were.
    double rotation = 0;
    CHECK(slot.raw->GetRotation(&rotation) == S_OK);
    if ((s.Byte() & 1) && std::fabs(rotation) < 1e6) {
      const double turned = rotation + 90.0;
      if (SUCCEEDED(slot.raw->SetRotation(turned))) {
        UINT tw = 0, th = 0;
        CHECK(slot.frame->GetSize(&tw, &th) == S_OK && tw == h && th == w);
        CHECK(slot.raw->SetRotation(rotation) == S_OK);
        CHECK(slot.frame->GetSize(&tw, &th) == S_OK && tw == w && th == h);
      }
    }
  }

  void ColorContexts(Script& s) {
    const uint8_t how = s.Byte();
    IWICColorContext* contexts[3] = {};
    const UINT made = how % 4;
    for (UINT i = 0; i < made; ++i) CHECK(m_run.factory->CreateColorContext(&contexts[i]) == S_OK);
    if ((how & 4) && made > 0) contexts[0]->InitializeFromExifColorSpace(1);  // a used context
    if ((how & 8) && made > 1) {
      contexts[1]->Release();
      contexts[1] = nullptr;  // a gap
    }
    const UINT count = (how >> 4) % 4;
    UINT actual = 0xDEAD;
    const bool noArray = (how & 0x40) != 0;
    const bool noActual = (how & 0x80) != 0;
    if (s.Byte() & 1) {
      const HRESULT hr = Decoder()->GetColorContexts(count, noArray ? nullptr : contexts, noActual ? nullptr : &actual);
      if (FAILED(hr) && !noActual) CHECK(actual == 0);
    } else {
      FrameSlot& slot = Slot(s);
      if (slot.Held()) {
        const HRESULT hr =
            slot.frame->GetColorContexts(count, noArray ? nullptr : contexts, noActual ? nullptr : &actual);
        if (SUCCEEDED(hr) && !noActual) {
          // The frame's count without an array, else how many were filled
          // (a count of 0 leaves it as it was).
          CHECK(noArray ? actual == 2 : count == 0 ? actual == 0xDEAD : actual == std::min<UINT>(count, 2));
          for (UINT i = 0; i < std::min<UINT>(count, 2) && !noArray; ++i) {
            CHECK(contexts[i] != nullptr);
            WICColorContextType type = WICColorContextUninitialized;
            CHECK(contexts[i]->GetType(&type) == S_OK && type == WICColorContextExifColorSpace);
          }
        }
        if (SUCCEEDED(hr) && !noArray) {
          // The first filled one is the destination's colour space.
          UINT space = 0;
          if (count >= 1 && contexts[0] != nullptr && !(how & 4))
            CHECK(contexts[0]->GetExifColorSpace(&space) == S_OK && (space == 1 || space == 0xFFFF));
        }
        if (noArray && noActual) CHECK(FAILED(hr));
        // A context in use cannot take the frame's colour space.
        if ((how & 4) && made > 0 && count >= 1 && !noArray) CHECK(FAILED(hr));
      }
    }
    for (auto* c : contexts)
      if (c) c->Release();
  }

  // The frame's CopyPixels, checked, then against the whole picture and the
  // renders of the same settings.
  void Copy(Script& s) {
    FrameSlot& slot = Slot(s);
    if (!slot.Held() || m_developments >= kDevelopBudget) return;
    UINT w = 0, h = 0;
    CHECK(slot.frame->GetSize(&w, &h) == S_OK);
    const CopyRequest c = PickCopy(s, w, h, 6);
    KVRRawFrameDecode* impl = slot.Impl();
    const int developed = impl->DevelopCount();
    const StreamMode mode = m_run.stream->Mode();
    std::vector<BYTE> got;
    const HRESULT hr = CheckedCopy(c, w, h, 6, FrameCopyCall, static_cast<IWICBitmapSource*>(slot.frame), &got, true);
    NoteDevelopment(slot, developed, mode, hr);
    if (Tracing()) std::fprintf(stderr, "  CopyPixels: 0x%08X\n", static_cast<unsigned>(hr));
    if (FAILED(hr)) return;
    // The same region of the whole picture (no new development: the same
    // settings).
    const int before = impl->DevelopCount();
    const std::vector<BYTE> whole = WholeFrame(slot.frame, w, h);
    if (m_run.progress.cancelAt <= 1.0 && whole.empty()) return;
    CHECK(!whole.empty());
    CHECK(impl->DevelopCount() == before);
    const WICRect r = c.hasRect ? c.rect : WICRect{0, 0, static_cast<INT>(w), static_cast<INT>(h)};
    for (INT y = 0; y < r.Height && r.Width > 0; ++y)
      CHECK(std::memcmp(got.data() + static_cast<size_t>(y) * r.Width * 6,
                        whole.data() + (static_cast<size_t>(r.Y + y) * w + r.X) * 6,
                        static_cast<size_t>(r.Width) * 6) == 0);
    Remember(slot, "frame", w, h, whole);
  }

  // The renders of one frame must agree with those of the same settings
  // made before, in this frame or another.
  void Remember(FrameSlot& slot, const char* route, UINT w, UINT h, const std::vector<BYTE>& pixels) {
    if (!m_run.Clean(slot)) return;
    std::string key = SettingsKey(slot.raw);
    key += route;
    key.append(reinterpret_cast<const char*>(&w), sizeof w);
    key.append(reinterpret_cast<const char*>(&h), sizeof h);
    auto found = m_run.renders.find(key);
    if (found == m_run.renders.end())
      m_run.renders.emplace(key, pixels);
    else
      CHECK(found->second == pixels);
  }

  // A development that kept pixels over a hostile stream makes the frame
  // answer for that stream's bytes from then on.
  void NoteDevelopment(FrameSlot& slot, int developedBefore, StreamMode mode, HRESULT hr) {
    m_developments += slot.Impl()->DevelopCount() - developedBefore;
    if (slot.Impl()->DevelopCount() == developedBefore || FAILED(hr)) return;
    if (mode != kHealthy || m_run.stream->Mode() != kHealthy) m_run.tainted.insert(slot.Impl());
  }

  void TransformCopyOp(Script& s) {
    FrameSlot& slot = Slot(s);
    if (!slot.Held() || m_developments >= kDevelopBudget) return;
    UINT w = 0, h = 0;
    CHECK(slot.frame->GetSize(&w, &h) == S_OK);
    const uint8_t how = s.Byte();
    UINT cw = how % 4 == 0 ? 0 : w / (1u << (how % 4)) - (how & 4 ? 1 : 0);
    UINT ch = how % 4 == 0 ? 0 : h / (1u << (how % 4)) - (how & 4 ? 1 : 0);
    if (how & 8) {
      cw = w;
      ch = h;
    }
    const HRESULT closest = slot.transform->GetClosestSize(&cw, &ch);
    CHECK(closest == S_OK);
    CHECK(cw > 0 && ch > 0 && cw <= w && ch <= h);
    BOOL supported = FALSE;
    static const WICBitmapTransformOptions kOptions[] = {
        WICBitmapTransformRotate0,   WICBitmapTransformRotate90,       WICBitmapTransformRotate180,
        WICBitmapTransformRotate270, WICBitmapTransformFlipHorizontal, WICBitmapTransformFlipVertical};
    const WICBitmapTransformOptions options = kOptions[(how >> 4) % 6];
    CHECK(slot.transform->DoesSupportTransform(options, &supported) == S_OK);
    WICPixelFormatGUID format = (how & 0x80) ? GUID_WICPixelFormat24bppRGB : GUID_WICPixelFormat48bppRGB;
    WICPixelFormatGUID closestFormat = GUID_NULL;
    CHECK(slot.transform->GetClosestPixelFormat(&closestFormat) == S_OK &&
          closestFormat == GUID_WICPixelFormat48bppRGB);
    const bool swap = (options & 1) != 0 && supported;
    const UINT ow = swap ? ch : cw, oh = swap ? cw : ch;
    const uint8_t asked = s.Byte();
    // The size GetClosestSize gave, or another.
    TransformCopy t{slot.transform, (asked & 1) ? cw + 1 : cw, (asked & 2) ? ch / 2 : ch,
                    (asked & 4) ? nullptr : &format, options};
    const CopyRequest c = PickCopy(s, ow, oh, 6);
    KVRRawFrameDecode* impl = slot.Impl();
    const int developed = impl->DevelopCount();
    const StreamMode mode = m_run.stream->Mode();
    std::vector<BYTE> got;
    const HRESULT hr = CheckedCopy(c, ow, oh, 6, TransformCopyCall, &t, &got, true);
    NoteDevelopment(slot, developed, mode, hr);
    if (Tracing()) std::fprintf(stderr, "  transform CopyPixels: 0x%08X\n", static_cast<unsigned>(hr));
    if (SUCCEEDED(hr)) {
      CHECK(supported && !(format == GUID_WICPixelFormat24bppRGB && t.format != nullptr));
      CHECK(t.width == cw && t.height == ch);
      // A rectangle is that region of the whole (reduced, turned) picture.
      std::vector<BYTE> whole(static_cast<size_t>(ow) * oh * 6);
      const int before = impl->DevelopCount();
      const HRESULT all = slot.transform->CopyPixels(nullptr, cw, ch, nullptr, options, ow * 6,
                                                     static_cast<UINT>(whole.size()), whole.data());
      if (all == KVR_E_CANCELLED) return;
      CHECK(all == S_OK && impl->DevelopCount() == before);
      const WICRect r = c.hasRect ? c.rect : WICRect{0, 0, static_cast<INT>(ow), static_cast<INT>(oh)};
      for (INT y = 0; y < r.Height && r.Width > 0; ++y)
        CHECK(std::memcmp(got.data() + static_cast<size_t>(y) * r.Width * 6,
                          whole.data() + (static_cast<size_t>(r.Y + y) * ow + r.X) * 6,
                          static_cast<size_t>(r.Width) * 6) == 0);
      Remember(slot, options == 0 ? "t0" : options == 1 ? "t1" : options == 2 ? "t2" : "t3", ow, oh, whole);
    } else if (hr != KVR_E_CANCELLED) {
      // A size GetClosestSize gave, in the frame's format and a turn it
      // supports, with a fitting buffer, is refused only by a failing
      // development.
      const bool fits = t.format == nullptr || format == GUID_WICPixelFormat48bppRGB;
      if (fits && t.width == cw && t.height == ch && supported && !c.nullBuffer && !c.hasRect &&
          c.stride >= static_cast<uint64_t>(ow) * 6 && static_cast<uint64_t>(c.stride) * oh <= c.size &&
          m_run.stream->Mode() == kHealthy && m_run.Clean(slot))
        CHECK(hr != E_INVALIDARG);
    }
  }

  void Pictures(Script& s) {
    const uint8_t how = s.Byte();
    IWICBitmapSource** slot = &m_run.pictures[(how >> 2) & 1];
    IWICBitmapSource* picture = Garbage<IWICBitmapSource>();
    HRESULT hr;
    switch (how % 4) {
      case 0: hr = Decoder()->GetThumbnail(&picture); break;
      case 1: hr = Decoder()->GetPreview(&picture); break;
      case 2: {
        FrameSlot& f = Slot(s);
        if (!f.Held()) return;
        hr = f.frame->GetThumbnail(&picture);
        break;
      }
      default: {
        // A picture held: its size and its pixels (24-bit).
        IWICBitmapSource* held = *slot;
        if (held == nullptr) return;
        UINT w = 0, h = 0;
        CHECK(held->GetSize(&w, &h) == S_OK && w > 0 && h > 0);
        WICPixelFormatGUID format = GUID_NULL;
        CHECK(held->GetPixelFormat(&format) == S_OK && format == GUID_WICPixelFormat24bppRGB);
        const CopyRequest c = PickCopy(s, w, h, 3);
        CheckedCopy(c, w, h, 3, FrameCopyCall, held, nullptr, false);
        return;
      }
    }
    if (FAILED(hr)) {
      CHECK(picture == nullptr);
      return;
    }
    CHECK(picture != nullptr);
    Drop(*slot);
    *slot = picture;
  }

  void QueryReader(Script& s) {
    const uint8_t how = s.Byte();
    IWICMetadataQueryReader** slot = &m_run.queries[how % 3];
    IWICMetadataQueryReader* reader = Garbage<IWICMetadataQueryReader>();
    HRESULT hr;
    if (how & 4) {
      hr = Decoder()->GetMetadataQueryReader(&reader);
    } else {
      FrameSlot& f = Slot(s);
      if (!f.Held()) return;
      hr = f.frame->GetMetadataQueryReader(&reader);
    }
    if (FAILED(hr)) {
      CHECK(reader == nullptr);
      return;
    }
    CHECK(reader != nullptr);
    Drop(*slot);
    *slot = reader;
  }

  void Query(Script& s) {
    static const wchar_t* const kNames[] = {L"/ifd/{ushort=271}",
                                            L"/ifd/{ushort=272}",
                                            L"/ifd/{ushort=256}",
                                            L"/ifd/{ushort=257}",
                                            L"/ifd/exif",
                                            L"/ifd/exif/{ushort=37500}",
                                            L"/ifd/exif/{ushort=33434}",
                                            L"/ifd/sub",
                                            L"/ifd/sub/{ushort=60728}",
                                            L"/ifd/{ushort=330}",
                                            L"/ifd/{ushort=34665}",
                                            L"/ifd/gps",
                                            L"/ifd/interop",
                                            L"/ifd/exif/interop",
                                            L"/ifd/{ushort=1}",
                                            L"/xmp",
                                            L"",
                                            L"ifd",
                                            L"/",
                                            L"//",
                                            L"/ifd/",
                                            L"/ifd/{ushort=}",
                                            L"/ifd/{ushort=70000}",
                                            L"/ifd[99999]",
                                            L"/ifd/{short=1}",
                                            L"/ifd/exif[",
                                            L"/ifd/{ushort=271}[1]",
                                            L"/ifd/sub[3]",
                                            L"/ifd[1]",
                                            L"/ifd/sub[0]/{uint=60728}",
                                            L"/{ushort=271}",
                                            L"/ifd/exif/{ushort=34665}",
                                            L"/ifd/{ushort=271}/x",
                                            L"/ifd/{uint=4294967296}",
                                            L"/ifd/[0]",
                                            L"/ifd/{ushort=0}"};
    constexpr size_t n = sizeof kNames / sizeof kNames[0];
    const uint8_t which = s.Byte();
    const uint8_t pick = s.Byte();
    IWICMetadataQueryReader* reader = m_run.queries[which % 3];
    if (reader == nullptr) return;
    std::wstring name;
    if (pick == 0xFF) {
      name.assign(1030, L'/');  // beyond any path's length
    } else if (pick == 0xFE) {
      for (int i = 0; i < 6; ++i) name.push_back(static_cast<wchar_t>(s.Byte()));  // the script's own
    } else {
      name = kNames[pick % n];
      if (which & 0x80) name = name.substr(name.size() > 4 ? 4 : 0);  // relative to a directory
    }
    PROPVARIANT value;
    value.vt = VT_I4;  // garbage in: the call must set it
    const HRESULT hr = reader->GetMetadataByName(name.c_str(), &value);
    if (FAILED(hr)) {
      CHECK(value.vt == VT_EMPTY);
    } else if (value.vt == VT_UNKNOWN && value.punkVal != nullptr && (which & 0x40)) {
      // A directory: keep its query reader.
      IWICMetadataQueryReader* sub = nullptr;
      if (SUCCEEDED(value.punkVal->QueryInterface(IID_IWICMetadataQueryReader, reinterpret_cast<void**>(&sub)))) {
        Drop(m_run.queries[2]);
        m_run.queries[2] = sub;
      }
    }
    PropVariantClear(&value);
    CHECK(FAILED(reader->GetMetadataByName(nullptr, &value)));
    CHECK(FAILED(reader->GetMetadataByName(L"/ifd", nullptr)));
    // The location, into buffers of several sizes.
    UINT actual = 0;
    CHECK(reader->GetLocation(0, nullptr, &actual) == S_OK && actual >= 2);
    const UINT size = (which >> 2) % 4 == 0   ? actual
                      : (which >> 2) % 4 == 1 ? actual - 1
                      : (which >> 2) % 4 == 2 ? 1
                                              : 300;
    std::vector<WCHAR> text(static_cast<size_t>(size) + 4, L'#');
    UINT again = 0;
    const HRESULT located = reader->GetLocation(size, text.data(), &again);
    CHECK(again == actual);
    if (SUCCEEDED(located)) {
      CHECK(size >= actual && text[actual - 1] == L'\0' && text[0] == L'/');
      for (size_t i = actual; i < text.size(); ++i) CHECK(text[i] == L'#');
    } else {
      CHECK(size < actual);
      for (WCHAR c : text) CHECK(c == L'#');
    }
    GUID format = GUID_NULL;
    CHECK(reader->GetContainerFormat(&format) == S_OK);
  }

  // One setter with a value from the script; a value taken shows in its
  // getter, a refused one changes nothing; an advertised value is taken.
  void Setting(Script& s) {
    FrameSlot& slot = Slot(s);
    const uint8_t which = s.Byte();
    if (!slot.Held()) return;
    IWICDevelopRaw* raw = slot.raw;
    const Shown before = Show(raw);
    HRESULT hr = S_OK;
    double value = 0;
    UINT u = 0;
    Shown after;
    switch (which % 13) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
      case 5:
      case 6: {
        // The double settings: a value is taken exactly when it lies in the
        // setting's range.
        static const struct {
          HRESULT (IWICDevelopRaw::*set)(double);
          double Shown::*field;
          KVRSettingRange range;
        } kDoubles[] = {
            {&IWICDevelopRaw::SetExposureCompensation, &Shown::exposure, kKVRExposureRange},
            {&IWICDevelopRaw::SetContrast, &Shown::contrast, kKVRLevelRange},
            {&IWICDevelopRaw::SetGamma, &Shown::gamma, kKVRGammaRange},
            {&IWICDevelopRaw::SetSharpness, &Shown::sharpness, kKVRLevelRange},
            {&IWICDevelopRaw::SetSaturation, &Shown::saturation, kKVRLevelRange},
            {&IWICDevelopRaw::SetTint, &Shown::tint, kKVRTintRange},
            {&IWICDevelopRaw::SetNoiseReduction, &Shown::noise, kKVRNoiseReductionRange},
        };
        const auto& d = kDoubles[which % 13];
        value = PickDouble(s);
        hr = (raw->*d.set)(value);
        CHECK(SUCCEEDED(hr) == KVRInRange(value, d.range));
        if (SUCCEEDED(hr)) CHECK(SameDouble(Show(raw).*d.field, value));
        break;
      }
      case 7:
        value = PickDouble(s);
        hr = raw->SetRotation(value);
        // Within a degree of a quarter turn, either side.
        CHECK(SUCCEEDED(hr) ==
              (std::isfinite(value) && std::fabs(std::remainder(value, 90.0)) <= kKVRRotationTolerance));
        if (SUCCEEDED(hr)) CHECK(SameDouble(Show(raw).rotation, value));
        break;
      case 8: {
        u = PickUint(s);
        hr = raw->SetWhitePointKelvin(u);
        UINT lo = 0, hi = 0, step = 0;
        CHECK(raw->GetKelvinRangeInfo(&lo, &hi, &step) == S_OK && lo < hi && step > 0);
        CHECK((u >= lo && u <= hi) == SUCCEEDED(hr));
        if (SUCCEEDED(hr)) {
          after = Show(raw);
          CHECK(after.kelvin == u && after.named == WICWhitePointCustom);
        }
        break;
      }
      case 9: {
        u = PickUint(s);
        const UINT g = PickUint(s), b = PickUint(s);
        hr = raw->SetWhitePointRGB(u, g, b);
        // Fully supported: every white point with a ratio to develop with.
        CHECK(SUCCEEDED(hr) == (u > 0 && g > 0 && b > 0));
        after = Show(raw);
        if (SUCCEEDED(hr)) CHECK(after.red == u && after.green == g && after.blue == b);
        break;
      }
      case 10: {
        const uint8_t k = s.Byte();
        const auto wp = static_cast<WICNamedWhitePoint>(k < 12 ? 1u << k : k == 12 ? 0u : k == 13 ? 3u : PickUint(s));
        hr = raw->SetNamedWhitePoint(wp);
        WICRawCapabilitiesInfo info{};
        info.cbSize = sizeof info;
        CHECK(raw->QueryRawCapabilitiesInfo(&info) == S_OK);
        const bool advertised = wp != 0 && (wp & (wp - 1)) == 0 && (info.NamedWhitePointSupportMask & wp) != 0;
        if (!advertised)
          CHECK(FAILED(hr));
        else if (hr != WINCODEC_ERR_BADIMAGE && !(wp == WICWhitePointCustom && hr == E_INVALIDARG))
          CHECK(hr == S_OK);
        if (SUCCEEDED(hr)) CHECK(Show(raw).named == wp);
        break;
      }
      case 11: {
        const uint8_t k = s.Byte();
        const auto mode = static_cast<WICRawRenderMode>(k % 5);
        hr = raw->SetRenderMode(mode);
        WICRawCapabilitiesInfo info{};
        info.cbSize = sizeof info;
        CHECK(raw->QueryRawCapabilitiesInfo(&info) == S_OK);
        if (mode == before.mode) CHECK(hr == S_OK);
        if (SUCCEEDED(hr)) CHECK(Show(raw).mode == mode);
        break;
      }
      default: {
        // The getters' null arguments.
        CHECK(FAILED(raw->GetExposureCompensation(nullptr)));
        CHECK(FAILED(raw->GetWhitePointRGB(nullptr, &u, &u)));
        CHECK(FAILED(raw->GetKelvinRangeInfo(&u, nullptr, &u)));
        CHECK(FAILED(raw->GetToneCurve(0, nullptr, nullptr)));
        CHECK(FAILED(raw->GetRotation(nullptr)));
        CHECK(FAILED(raw->GetRenderMode(nullptr)));
        CHECK(FAILED(raw->GetNamedWhitePoint(nullptr)));
        return;
      }
    }
    if (FAILED(hr)) CHECK(SameShown(before, Show(raw)));
  }

  void ToneCurve(Script& s) {
    FrameSlot& slot = Slot(s);
    const uint8_t how = s.Byte();
    if (!slot.Held()) return;
    IWICDevelopRaw* raw = slot.raw;
    const Shown before = Show(raw);
    const UINT counts[] = {0, 1, 2, 3, 4, 17, kKVRToneCurvePoints, kKVRToneCurvePoints + 1};
    const UINT count = counts[how % 8];
    std::vector<uint8_t> block(kKVRToneCurveBytes + 64, 0);
    auto* curve = reinterpret_cast<WICRawToneCurve*>(block.data());
    curve->cPoints = count;
    const UINT stored = std::min(count, kKVRToneCurvePoints);
    for (UINT i = 0; i < stored; ++i) {
      const double x = stored > 1 ? static_cast<double>(i) / (stored - 1) : 0.5;
      curve->aPoints[i] = {x, x};
    }
    // A few points from the script.
    for (int k = 0; k < 3 && stored > 0; ++k) {
      const UINT i = s.Byte() % stored;
      curve->aPoints[i].Input = PickDouble(s);
      curve->aPoints[i].Output = PickDouble(s);
    }
    const UINT own = static_cast<UINT>(offsetof(WICRawToneCurve, aPoints) + stored * sizeof(WICRawToneCurvePoint));
    const UINT size = (how >> 3) % 4 == 0   ? own
                      : (how >> 3) % 4 == 1 ? own - 1
                      : (how >> 3) % 4 == 2 ? 4
                                            : kKVRToneCurveBytes;
    const HRESULT hr = raw->SetToneCurve(size, (how & 0x80) ? nullptr : curve);
    WICRawCapabilitiesInfo info{};
    info.cbSize = sizeof info;
    CHECK(raw->QueryRawCapabilitiesInfo(&info) == S_OK);
    // A curve of at most the block's points at its own size is taken when
    // the capability record says so, by a frame whose record holds a curve
    // (a record read from the file holds none, and refuses curves).
    if (info.ToneCurveSupport == WICRawCapabilityFullySupported && !(how & 0x80) && count <= kKVRToneCurvePoints &&
        size >= own && !before.curve.empty())
      CHECK(hr == S_OK);
    const Shown after = Show(raw);
    if (FAILED(hr)) {
      CHECK(SameShown(before, after));
      return;
    }
    // The curve comes back as set.
    CHECK(after.curve.size() == own);
    CHECK(std::memcmp(after.curve.data() + offsetof(WICRawToneCurve, aPoints), curve->aPoints,
                      stored * sizeof(WICRawToneCurvePoint)) == 0);
    // Into a buffer too small: refused, nothing written.
    if (own > 8) {
      std::vector<uint8_t> small(own - 1, 0x77);
      UINT actual = 0;
      CHECK(FAILED(raw->GetToneCurve(own - 1, reinterpret_cast<WICRawToneCurve*>(small.data()), &actual)));
      for (uint8_t v : small) CHECK(v == 0x77);
    }
  }

  void ParameterSets(Script& s) {
    FrameSlot& slot = Slot(s);
    const uint8_t how = s.Byte();
    if (!slot.Held()) return;
    const auto set = static_cast<WICRawParameterSet>(how % 5);
    const Shown before = Show(slot.raw);
    const HRESULT hr = slot.raw->LoadParameterSet(set);
    if (set >= WICAsShotParameterSet && set <= WICAutoAdjustedParameterSet)
      CHECK(hr == S_OK);
    else
      CHECK(FAILED(hr) && SameShown(before, Show(slot.raw)));
    // The bag: a non-null in pointer is refused.
    IPropertyBag2* bag = Garbage<IPropertyBag2>();
    CHECK(FAILED(slot.raw->GetCurrentParameterSet(&bag)));
    CHECK(FAILED(slot.raw->GetCurrentParameterSet(nullptr)));
    // The size follows the set's rotation.
    double rotation = 0;
    CHECK(slot.raw->GetRotation(&rotation) == S_OK);
    UINT w = 0, h = 0;
    CHECK(slot.frame->GetSize(&w, &h) == S_OK);
  }

  void Capabilities(Script& s) {
    FrameSlot& slot = Slot(s);
    const uint8_t how = s.Byte();
    if (!slot.Held()) return;
    WICRawCapabilitiesInfo info;
    std::memset(&info, 0x5A, sizeof info);
    info.cbSize = how % 3 == 0 ? sizeof info : how % 3 == 1 ? sizeof info - 4 : 0;
    const HRESULT hr = slot.raw->QueryRawCapabilitiesInfo((how & 4) ? nullptr : &info);
    if ((how & 4) || info.cbSize != sizeof info) {
      CHECK(FAILED(hr));
      return;
    }
    CHECK(hr == S_OK);
    CHECK(info.NamedWhitePointSupportMask != 0x5A5A5A5Au && info.RenderModeSupport != 0x5A5A5A5Au);
  }

  void ReleaseSome(Script& s) {
    const uint8_t what = s.Byte();
    switch (what % 8) {
      case 0:
        Drop(m_run.decoder);
        m_run.decoderInitialized = false;
        break;
      case 1: m_run.frames[(what >> 3) & 1].Release(); break;
      case 2: Drop(m_run.frames[(what >> 3) & 1].frame); break;  // the views stay
      case 3: Drop(m_run.frames[(what >> 3) & 1].raw); break;
      case 4: Drop(m_run.queries[(what >> 3) % 3]); break;
      case 5: Drop(m_run.pictures[(what >> 3) & 1]); break;
      case 6: Drop(m_run.frames[(what >> 3) & 1].transform); break;
      default:
        // Everything but one frame.
        Drop(m_run.decoder);
        m_run.decoderInitialized = false;
        for (auto*& q : m_run.queries) Drop(q);
        m_run.frames[((what >> 3) & 1) ^ 1].Release();
        break;
    }
    // A slot missing a view is no longer used as a frame; its other
    // references are kept until the slot is released (a frame kept only
    // through a view).
    for (auto& f : m_run.frames)
      if (f.frame == nullptr || f.raw == nullptr || f.transform == nullptr) {
        if (f.frame == nullptr && f.raw == nullptr && f.transform == nullptr) continue;
        // Use what is left once, then let go of it all.
        if (f.raw) {
          double v = 0;
          CHECK(f.raw->GetExposureCompensation(&v) == S_OK);
        }
        if (f.transform) {
          UINT w = 1, h = 1;
          CHECK(f.transform->GetClosestSize(&w, &h) == S_OK);
        }
        if (f.frame) {
          UINT w = 0, h = 0;
          CHECK(f.frame->GetSize(&w, &h) == S_OK);
        }
        f.Release();
      }
  }

  void StreamTurn(Script& s) {
    const uint8_t how = s.Byte();
    const uint16_t at = s.Word();
    // The mode in the low three bits, the seeks left before they fail above.
    const auto mode = static_cast<StreamMode>((how & 7) % kModeCount);
    const uint64_t offset = m_fileSize == 0 ? 0 : static_cast<uint64_t>(at) * m_fileSize / 65536;
    m_run.stream->SetMode(mode, offset, how >> 3);
  }

  void Callbacks(Script& s) {
    const uint8_t how = s.Byte();
    switch (how % 4) {
      case 0: {
        FrameSlot& f = Slot(s);
        if (!f.Held()) return;
        if (m_run.notices == nullptr) m_run.notices = new Notices();
        m_run.notices->Ask(f.raw);
        CHECK(f.raw->SetNotificationCallback(m_run.notices) == S_OK);
        break;
      }
      case 1: {
        FrameSlot& f = Slot(s);
        if (!f.Held()) return;
        if (m_run.notices && m_run.notices->frame == f.raw) m_run.notices->Ask(nullptr);
        CHECK(f.raw->SetNotificationCallback(nullptr) == S_OK);
        break;
      }
      case 2: {
        IWICBitmapCodecProgressNotification* progress = nullptr;
        if (FAILED(Decoder()->QueryInterface(IID_IWICBitmapCodecProgressNotification,
                                             reinterpret_cast<void**>(&progress))))
          return;
        const DWORD flags = static_cast<DWORD>(how & 4 ? WICProgressNotificationAll : WICProgressNotificationBegin) |
                            static_cast<DWORD>(how & 8 ? WICProgressOperationAll : WICProgressOperationCopyPixels);
        CHECK(progress->RegisterProgressNotification(OnProgress, &m_run.progress, flags) == S_OK);
        CHECK(FAILED(progress->RegisterProgressNotification(nullptr, nullptr, flags)));
        progress->Release();
        break;
      }
      default: {
        const uint8_t at = s.Byte();
        m_run.progress.cancelAt = at >= 200 ? 2.0 : at / 199.0;
        break;
      }
    }
  }

  void Destination(Script& s) {
    FrameSlot& f = Slot(s);
    const uint8_t how = s.Byte();
    if (!f.Held()) return;
    IWICColorContext* context = nullptr;
    if (how % 8 != 7) CHECK(m_run.factory->CreateColorContext(&context) == S_OK);
    const UINT spaces[] = {1, 2, 0xFFFF, 3, 0};
    HRESULT made = S_OK;
    if (context && how % 8 < 5) made = context->InitializeFromExifColorSpace(spaces[how % 8]);
    if (context && how % 8 == 5) {
      const BYTE profile[16] = {1, 2, 3};
      made = context->InitializeFromMemory(profile, sizeof profile);
    }
    // sRGB, the wide space (2 or 0xFFFF) are taken; 3, 0 (refused by the
    // context, which stays blank), a profile, a blank context and none are
    // refused.
    CHECK((how % 8 < 3) == (made == S_OK && context != nullptr && how % 8 != 5 && how % 8 != 6));
    const Shown before = Show(f.raw);
    const HRESULT hr = f.raw->SetDestinationColorContext(context);
    if (how % 8 < 3)
      CHECK(hr == S_OK);
    else
      CHECK(FAILED(hr));
    if (FAILED(hr)) CHECK(SameShown(before, Show(f.raw)));
    if (context) context->Release();
  }

  void BlockReader(Script& s) {
    FrameSlot& f = Slot(s);
    const uint8_t how = s.Byte();
    if (!f.Held()) return;
    IWICMetadataBlockReader* block = nullptr;
    CHECK(f.frame->QueryInterface(IID_IWICMetadataBlockReader, reinterpret_cast<void**>(&block)) == S_OK);
    UINT count = 9;
    CHECK(block->GetCount(&count) == S_OK);
    IWICMetadataReader* reader = Garbage<IWICMetadataReader>();
    const UINT index = how % 3 == 0 ? 0 : how % 3 == 1 ? count : 0xFFFFFFFFu;
    const HRESULT hr = block->GetReaderByIndex(index, &reader);
    if (index < count)
      CHECK(hr == S_OK && reader != nullptr);
    else
      CHECK(FAILED(hr) && reader == nullptr);
    if (reader) {
      UINT entries = 0;
      CHECK(reader->GetCount(&entries) == S_OK);
      PROPVARIANT schema, id, value;
      PropVariantInit(&schema);
      PropVariantInit(&id);
      PropVariantInit(&value);
      if (SUCCEEDED(reader->GetValueByIndex(s.Byte() % (entries + 1), &schema, &id, &value))) CHECK(id.vt == VT_UI2);
      PropVariantClear(&schema);
      PropVariantClear(&id);
      PropVariantClear(&value);
      reader->Release();
    }
    IEnumUnknown* e = nullptr;
    if (SUCCEEDED(block->GetEnumerator(&e)) && e) {
      IUnknown* items[3] = {};
      ULONG fetched = 0;
      e->Next(3, items, &fetched);
      CHECK(fetched <= count);
      for (ULONG i = 0; i < fetched; ++i) items[i]->Release();
      e->Release();
    }
    block->Release();
  }

  Run& m_run;
  size_t m_fileSize;
  int m_developments = 0;
  int m_initializes = 0;
};

}  // namespace

// Every run develops: the plain schedule (RavFuzzPlainSchedule.h) gives some
// five times the executions.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) { return RavFuzzPlainSchedule(argc, argv); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool attached = RavFuzzAttachCodec("codec_calls_fuzz", kImageLimit);
  if (!attached || size == 0 || size > (1u << 20)) return 0;
  const size_t scriptBytes = std::min<size_t>(data[0], size - 1);
  const uint8_t* file = data + 1 + scriptBytes;
  const size_t fileSize = size - 1 - scriptBytes;
  IStream* inner = nullptr;
  if (RavPlatformCreateNamedMemoryStream(file, fileSize, L"f.kvr", &inner) != S_OK) return 0;
  {
    Run run;
    run.stream = new HostileStream(inner);
    if (KVRCreateComponentFactory(&run.factory) != S_OK) return 0;
    Driver driver(run, fileSize);
    Script script(data + 1, scriptBytes);
    for (int i = 0; i < kMaxOps && !script.Done(); ++i) driver.Op(script);
  }
  return 0;
}
