#include "codec/KVRRawFrameDecode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "RavE/manager/RavEProgress.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavY/RavYPathSpecA.h"
#include "RavZ/foundation/RavZAllocationFailures.h"
#include "RavZ/foundation/RavZDecodedImageLimit.h"
#include "RavZ/makernote/RavZTiffExifKorvel.h"
#include "codec/KVRCodecModule.h"
#include "codec/KVRDecoder.h"
#include "codec/KVRIds.h"
#include "RavZ/foundation/RavZProgress.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"
#include "platform/rav_memory.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

const KVRRotationRow KVRRotationTable[4] = {
    {false, 0, 0, 1, 0, 0, 1},
    {true, 0, 1, 0, 1, -1, 0},
    {false, 1, 1, -1, 0, 0, -1},
    {true, 1, 0, 0, -1, 1, 0},
};

void KVRCacheRowFromBGRA64Plain(const uint16_t* in, uint16_t* out, size_t count) {
  for (size_t x = 0; x < count; ++x, in += 4, out += 3) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
  }
}

void KVRCacheRowFromBGRA64(const uint16_t* in, uint16_t* out, size_t count) {
#if defined(__SSE2__)
  if (RavZSemaphoreXUseSSE2() && count > 2) {
    // Two pixels a load, each turned to red, green, blue, alpha and stored
    // as 8 bytes 6 bytes apart: the next pixel overwrites the alpha.  The
    // last pixel goes the plain way, so nothing is written past the row.
    size_t x = 0;
    for (; x + 3 <= count; x += 2, in += 8, out += 6) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
      v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), v);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 3), _mm_srli_si128(v, 8));
    }
    KVRCacheRowFromBGRA64Plain(in, out, count - x);
    return;
  }
#endif
  KVRCacheRowFromBGRA64Plain(in, out, count);
}

namespace {

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// value x scale + 0.5, rounded down and clamped, with a default for
// non-finite input (the clamp comes before the conversion).
int32_t Level(double value, double fallback, double scale, double offset, int32_t low, int32_t high) {
  if (!std::isfinite(value)) value = fallback;
  const double d = std::floor((value + offset) * scale + 0.5);
  if (!(d >= low)) return low;
  if (d > high) return high;
  return static_cast<int32_t>(d);
}

// A seek that keeps the stream where the caller put it.
HRESULT SeekHere(IStream* stream) {
  LARGE_INTEGER zero{};
  return stream->Seek(zero, STREAM_SEEK_CUR, nullptr);
}
HRESULT SeekStart(IStream* stream) {
  LARGE_INTEGER zero{};
  return stream->Seek(zero, STREAM_SEEK_SET, nullptr);
}

// The declared size of the file's first image from its IFD reader.
uint64_t DeclaredTag(IWICMetadataReader* reader, USHORT tag) {
  if (reader == nullptr) return 0;
  PROPVARIANT id, value;
  PropVariantInit(&id);
  id.vt = VT_UI2;
  id.uiVal = tag;
  uint64_t result = 0;
  if (SUCCEEDED(reader->GetValue(nullptr, &id, &value))) {
    if (value.vt == VT_UI2) result = value.uiVal;
    else if (value.vt == VT_UI4) result = value.ulVal;
  }
  PropVariantClear(&value);
  return result;
}

// A rectangle against an image of width x height: negative fields and
// rectangles beyond it are refused.
bool RectFits(const WICRect& r, uint64_t width, uint64_t height) {
  if (r.X < 0 || r.Y < 0 || r.Width < 0 || r.Height < 0) return false;
  return static_cast<uint64_t>(r.X) + static_cast<uint64_t>(r.Width) <= width &&
         static_cast<uint64_t>(r.Y) + static_cast<uint64_t>(r.Height) <= height;
}

bool BufferFits(const WICRect& r, UINT stride, UINT bufferSize) {
  return static_cast<uint64_t>(r.Width) * 6 <= stride &&
         static_cast<uint64_t>(r.Height) * static_cast<uint64_t>(stride) <= bufferSize;
}

// A 24-bit RGB bitmap of a developed picture of 32-bit pixels (channels 0,
// 1, 2 blue, green, red); null when it cannot be made.
IWICBitmapSource* PictureBitmap(IWICComponentFactory* factory, RavEImageServerTccb* result) {
  RavZRect rect;
  result->GetImageRect(&rect);
  const int64_t w = rect.Width(), h = rect.Height();
  if (w <= 0 || h <= 0 || result->GetBytesPerPixel() != 4) return nullptr;
  const uint64_t bytes = static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 3;
  if (bytes > 0x7FFFFFFFu || !RavZDecodedImageFits(bytes)) return nullptr;
  if (result->OpenSequentialRead(&rect, nullptr) != 0) return nullptr;
  auto* pixels = static_cast<BYTE*>(LocalAlloc(LMEM_ZEROINIT, static_cast<SIZE_T>(bytes)));
  IWICBitmapSource* source = nullptr;
  if (pixels != nullptr) {
    std::vector<uint8_t> line(static_cast<size_t>(w) * 4);
    for (int64_t y = 0; y < h; ++y) {
      if (result->GetLine(line.data()) != 0) continue;  // a failed row stays zero
      BYTE* out = pixels + static_cast<size_t>(y * w * 3);
      for (int64_t x = 0; x < w; ++x) {
        out[3 * x] = line[4 * x + 2];
        out[3 * x + 1] = line[4 * x + 1];
        out[3 * x + 2] = line[4 * x];
      }
    }
    IWICBitmap* bitmap = nullptr;
    if (SUCCEEDED(factory->CreateBitmapFromMemory(static_cast<UINT>(w), static_cast<UINT>(h),
                                                  GUID_WICPixelFormat24bppRGB, static_cast<UINT>(w * 3),
                                                  static_cast<UINT>(bytes), pixels, &bitmap))) {
      bitmap->QueryInterface(IID_IWICBitmapSource, reinterpret_cast<void**>(&source));
      bitmap->Release();
    }
    LocalFree(pixels);
  }
  result->CloseSequentialRead();
  return source;
}

// Developed rows into the frame's pixels, turned by the file's EXIF
// orientation on the way: upright row y (w pixels of four channels, of an
// upright picture w x h) lands where the chain's rotate-and-mirror stage
// puts it (the mirror left to right first, then the clockwise turn).  Rows
// stay rows for orientations 1 to 4; for 5 to 8 they become columns, and are
// gathered in bands of kBandRows and written in tiles of kBandRows columns,
// so that both sides stay in the processor's cache.
class OrientedFill {
 public:
  static constexpr uint32_t kBandRows = 64;

  OrientedFill(uint16_t* cache, uint32_t w, uint32_t h, int32_t orientation) : m_cache(cache), m_w(w), m_h(h) {
    m_swap = orientation >= 5;
    // The far end takes row 0; the columns run backwards.
    m_flipRows = orientation == 3 || orientation == 4 || orientation == 6 || orientation == 7;
    m_flipColumns = orientation == 2 || orientation == 3 || orientation == 7 || orientation == 8;
  }
  OrientedFill(const OrientedFill&) = delete;
  OrientedFill& operator=(const OrientedFill&) = delete;
  ~OrientedFill() { delete[] m_band; }

  // False when the rows' buffer cannot be had.
  bool Init() {
    if (!m_swap && !m_flipColumns) return true;
    const size_t rows = m_swap ? kBandRows : 1;
    m_band = new (std::nothrow) uint16_t[rows * static_cast<size_t>(m_w) * 3];
    return m_band != nullptr;
  }

  // Row y of the upright picture.
  void Put(uint32_t y, const uint16_t* line) {
    const size_t words = static_cast<size_t>(m_w) * 3;
    if (!m_swap) {
      uint16_t* out = m_cache + static_cast<size_t>(m_flipRows ? m_h - 1 - y : y) * words;
      if (!m_flipColumns) {
        KVRCacheRowFromBGRA64(line, out, m_w);
        return;
      }
      KVRCacheRowFromBGRA64(line, m_band, m_w);
      const uint16_t* in = m_band + words;
      for (uint32_t x = 0; x < m_w; ++x, out += 3) std::memcpy(out, in -= 3, 6);
      return;
    }
    KVRCacheRowFromBGRA64(line, m_band + static_cast<size_t>(y % kBandRows) * words, m_w);
    if (y % kBandRows == kBandRows - 1 || y == m_h - 1) Flush(y - y % kBandRows, y % kBandRows + 1);
  }

 private:
  // Rows y0 .. y0 + rows - 1, gathered in the band, into their columns:
  // upright (x, y) goes to row x (w - 1 - x when flipped) and column y
  // (h - 1 - y when flipped) of the turned picture, h pixels wide.
  void Flush(uint32_t y0, uint32_t rows) {
    const size_t words = static_cast<size_t>(m_w) * 3;
    for (uint32_t x0 = 0; x0 < m_w; x0 += kBandRows) {
      const uint32_t x1 = std::min(m_w, x0 + kBandRows);
      for (uint32_t x = x0; x < x1; ++x) {
        uint16_t* row = m_cache + static_cast<size_t>(m_flipColumns ? m_w - 1 - x : x) * m_h * 3;
        const uint16_t* in = m_band + static_cast<size_t>(x) * 3;
        for (uint32_t k = 0; k < rows; ++k, in += words) {
          const uint32_t y = y0 + k;
          std::memcpy(row + static_cast<size_t>(m_flipRows ? m_h - 1 - y : y) * 3, in, 6);
        }
      }
    }
  }

  uint16_t* m_cache;
  uint32_t m_w, m_h;
  bool m_swap = false, m_flipRows = false, m_flipColumns = false;
  uint16_t* m_band = nullptr;
};

std::string EmbeddedPictureFault(IStream* stream, bool thumbnail, bool* declared) {
  const int32_t n = thumbnail ? 1 : 2;
  const std::string block = thumbnail ? "thumbnail (IFD 1)" : "preview (IFD 2)";
  RavYStorageIStream storage(stream);
  RavZTiffExif tiff;
  tiff.SetAutoAttachMakerNote(false);
  const bool read = tiff.Read(&storage) == 0;
  int32_t at = 0, bytes = 0;
  const RavZTiffExifIFD* ifd = read && n < tiff.GetIFDCount() ? tiff.GetIFDPointer(nullptr, n) : nullptr;
  std::string fault;
  if (read && ifd == nullptr && tiff.GetDroppedIFDCount(RAVZ_IFDLIST_MAIN) > 0) {
    // The chain ends at an IFD that cannot be read, at or before this one.
    if (declared) *declared = true;
    fault = block + ": the IFD cannot be read";
  } else if (ifd != nullptr && ifd->GetTagLong(at, 513) == 0 && ifd->GetTagLong(bytes, 514) == 0 && bytes > 0) {
    if (declared) *declared = true;
    const int64_t start =
        static_cast<int64_t>(static_cast<uint32_t>(tiff.GetTiffBaseOffset())) + static_cast<uint32_t>(at);
    const int64_t length = static_cast<uint32_t>(bytes);
    const int64_t size = storage.GetSize();
    uint8_t head[3] = {};
    LONG got = 3;
    if (size < 0 || start > size || length > size - start) {
      fault = block + ": JPEG stream cut (" + std::to_string(length) + " bytes at " + std::to_string(start) + ")";
    } else if (length < 3 || start > RAVZ_STG_MAX || storage.Seek(static_cast<LONG>(start), RAVZ_SEEK_SET) != 0 ||
               storage.Read(head, got) != 0 || got != 3 || head[0] != 0xFF || head[1] != 0xD8 || head[2] != 0xFF) {
      fault = block + ": not a JPEG stream (" + std::to_string(length) + " bytes at " + std::to_string(start) + ")";
    }
  }
  SeekStart(stream);
  return fault;
}

}  // namespace

std::string KVREmbeddedPictureFault(IStream* stream, bool thumbnail, bool* declared) {
  if (declared) *declared = false;
  if (stream == nullptr || FAILED(SeekStart(stream))) return {};
  try {
    return EmbeddedPictureFault(stream, thumbnail, declared);
  } catch (const std::exception&) {
    // Out of memory for the sentence: the development that follows says so.
    SeekStart(stream);
    return {};
  }
}

// The picture developments of the decoder and the frame share this.
IWICBitmapSource* KVRDevelopPicture(IStream* stream, IWICComponentFactory* factory, bool thumbnail,
                                    HRESULT* failure) {
  const HRESULT none = thumbnail ? WINCODEC_ERR_CODECNOTHUMBNAIL : WINCODEC_ERR_NOTINITIALIZED;
  if (failure) *failure = none;
  if (stream == nullptr || factory == nullptr || FAILED(SeekStart(stream))) return nullptr;
  // A declared picture that is cut or no JPEG stream is refused as the
  // information tool reports it, whatever else the engine could find.
  if (!KVREmbeddedPictureFault(stream, thumbnail).empty()) return nullptr;
  if (FAILED(SeekStart(stream))) return nullptr;
  const RavZAllocationWatch watch;
  RavYStorageIStream storage(stream);
  RavYPathSpecA path;
  path.SetFileName(".kvr");
  const KVRDevelopParameter parameter;
  int16_t status = 0;
  RavEImageServerTccb* result =
      KVRDevelop(&path, parameter, thumbnail ? 1 : 0, -2, 1, thumbnail ? 0 : 1, nullptr, nullptr, &storage, &status);
  IWICBitmapSource* source = result ? PictureBitmap(factory, result) : nullptr;
  delete result;
  if (source == nullptr && failure) *failure = KVRDevelopFailure(watch.Status(status != 0 ? status : RAVZ_ST_FAIL), none);
  return source;
}

namespace {

// Every frame that lives (KVRRawFrameDecode::Enlist), never destroyed: a
// program that links the codec may release its frames at exit.
struct FrameList {
  std::mutex lock;
  KVRRawFrameDecode* first = nullptr;
};
FrameList& Frames() {
  static auto* list = new FrameList;
  return *list;
}

}  // namespace

KVRRawFrameDecode::KVRRawFrameDecode() {
  KVRModuleLock();
  m_asShot.CopyFrom(m_current);
  Enlist();
}

KVRRawFrameDecode::~KVRRawFrameDecode() {
  Delist();
  FreeCache();
  if (m_callback) m_callback->Release();
  if (m_ifdReader) m_ifdReader->Release();
  if (m_factory) m_factory->Release();
  if (m_thumbnail) m_thumbnail->Release();
  if (m_stream) m_stream->Release();
  KVRModuleUnlock();
}

// --- IUnknown ---------------------------------------------------------------------

HRESULT KVRRawFrameDecode::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (iid == IID_IUnknown || iid == IID_IWICBitmapSource || iid == IID_IWICBitmapFrameDecode ||
      iid == IID_IWICDevelopRaw) {
    *object = static_cast<IWICDevelopRaw*>(this);
  } else if (iid == IID_IDNGSampleGetNativeBytes) {
    *object = static_cast<IDNGSampleGetNativeBytes*>(this);
  } else if (iid == IID_IWICMetadataBlockReader) {
    *object = static_cast<IWICMetadataBlockReader*>(this);
  } else if (iid == IID_IWICBitmapSourceTransform) {
    *object = static_cast<IWICBitmapSourceTransform*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG KVRRawFrameDecode::AddRef() { return m_refs.fetch_add(1) + 1; }

ULONG KVRRawFrameDecode::Release() {
  const ULONG left = m_refs.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return left;
}

bool KVRRawFrameDecode::AddRefUnlessEnding() {
  ULONG n = m_refs.load();
  while (n != 0 && !m_refs.compare_exchange_weak(n, n + 1)) {
  }
  return n != 0;
}

// --- The module's last detach ------------------------------------------------------

void KVRRawFrameDecode::Enlist() {
  FrameList& list = Frames();
  const std::lock_guard<std::mutex> guard(list.lock);
  m_nextFrame = list.first;
  if (m_nextFrame) m_nextFrame->m_previousFrame = this;
  list.first = this;
}

void KVRRawFrameDecode::Delist() {
  FrameList& list = Frames();
  const std::lock_guard<std::mutex> guard(list.lock);
  if (m_previousFrame) m_previousFrame->m_nextFrame = m_nextFrame;
  else list.first = m_nextFrame;
  if (m_nextFrame) m_nextFrame->m_previousFrame = m_previousFrame;
  m_previousFrame = m_nextFrame = nullptr;
  // Under the list's lock, so that a last detach running meanwhile does not
  // end the engine while they are let go (a retired frame holds none).
  ReleaseEngineObjects();
}

void KVRRawFrameDecode::ReleaseEngineObjects() {
  m_managers.SetObject(nullptr);
  delete m_storage;
  m_storage = nullptr;
}

void KVRRawFrameDecode::Retire() {
  const auto hold = Hold();
  // A client's callback that detached the module from inside a copy of the
  // frame (on this thread, under this lock): the copy below goes on with
  // the pixels and the chain it has, which the final release frees.
  if (m_copyDepth == 0) {
    FreeCache();
    ReleaseEngineObjects();
  }
  if (m_thumbnail) {
    m_thumbnail->Release();
    m_thumbnail = nullptr;
  }
  m_retired = true;
}

void KVRRawFrameDecode::RetireAll() {
  FrameList& list = Frames();
  for (;;) {
    KVRRawFrameDecode* held = nullptr;
    {
      const std::lock_guard<std::mutex> guard(list.lock);
      for (KVRRawFrameDecode* frame = list.first; frame != nullptr && held == nullptr; frame = frame->m_nextFrame) {
        if (frame->m_retired) continue;
        if (frame->AddRefUnlessEnding()) {
          held = frame;
        } else {
          // An ending frame: no call of it runs, and its destructor waits
          // for the list's lock before it touches what it holds.
          frame->ReleaseEngineObjects();
          frame->m_retired = true;
        }
      }
    }
    if (held == nullptr) return;
    // Outside the list's lock: a call of the frame that runs meanwhile may
    // end other frames (a client's callback releasing them).
    held->Retire();
    held->Release();
  }
}

// --- Initialisation -------------------------------------------------------------------

HRESULT KVRRawFrameDecode::Initialize(IStream* stream, IWICMetadataReader* ifdReader) {
  const auto hold = Hold();
  if (stream == nullptr) return E_INVALIDARG;
  if (m_initialised) return E_UNEXPECTED;
  // The last detach retires the frame under this lock: a frame found
  // unretired with the engine running develops with it to the end.
  if (m_retired || !KVREngineIsInitialised()) return CO_E_NOTINITIALIZED;
  if (ifdReader) ifdReader->AddRef();
  if (m_ifdReader) m_ifdReader->Release();
  m_ifdReader = ifdReader;
  stream->AddRef();
  if (m_stream) m_stream->Release();
  m_stream = stream;

  HRESULT hr = m_factory ? S_OK : KVRCreateComponentFactory(&m_factory);
  if (SUCCEEDED(hr) && m_ifdReader == nullptr) hr = KVRCreateIfdReader(stream, m_factory, &m_ifdReader);
  if (SUCCEEDED(hr)) hr = m_blockReader.Initialize(stream, m_factory, m_ifdReader);
  IWICMetadataQueryReader* query = nullptr;
  IWICMetadataQueryReader* sub = nullptr;
  if (SUCCEEDED(hr)) {
    hr = m_factory->CreateQueryReaderFromBlockReader(static_cast<IWICMetadataBlockReader*>(this), &query);
    if (SUCCEEDED(hr)) hr = KVRGetFirstSubIfdReader(0, query, &sub);
  }

  // A declared size whose cache would not fit the decoded-image limit is
  // refused before anything is developed: as too little memory when the
  // file could hold the image, as damage when it is no image's size (2^31
  // and more, negative to the raw input) or when the file's bytes cannot
  // hold its samples even at one bit a sample, the least any coding takes.
  const uint64_t declaredWidth = DeclaredTag(m_ifdReader, 256), declaredHeight = DeclaredTag(m_ifdReader, 257);
  if (!RavZDecodedImageFits(declaredWidth * 6 * declaredHeight)) {
    if (sub) sub->Release();
    if (query) query->Release();
    STATSTG stat{};
    const bool sized = SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME));
    const bool image = declaredWidth <= 0x7FFFFFFF && declaredHeight <= 0x7FFFFFFF;
    // (A stream that cannot tell its size keeps the memory verdict.)
    const bool held = !sized || declaredWidth * declaredHeight / 8 <= stat.cbSize.QuadPart;
    return image && held ? E_OUTOFMEMORY : E_FAIL;
  }

  // The first development learns the image rectangle and the maker note.
  hr = E_FAIL;
  if (SUCCEEDED(SeekStart(stream))) {
    RavYStorageIStream storage(stream);
    RavYPathSpecA path;
    path.SetFileName(".kvr");
    const KVRDevelopParameter parameter;
    int16_t status = 0;
    RavEImageServerTccb* result = KVRDevelop(&path, parameter, 0, -2, 0, 0, nullptr, nullptr, &storage, &status);
    ++m_developCount;
    // Too little memory is no fault of the file.
    if (result == nullptr) hr = KVRDevelopFailure(status, E_FAIL);
    RavEImageInfo* info = result ? result->GetImageInfo() : nullptr;
    const RavZTiffExif* exif = info ? info->GetTiffExif() : nullptr;
    // A DNG's note is converted into the maker's own first.
    std::unique_ptr<RavZTiffExifKorvel> converted;
    if (exif != nullptr && exif->GetClassType() == 130) {
      converted.reset(RavZCreateKorvelMakerNoteFromDNG(*exif));
      exif = converted.get();
    }
    RavZRect rect;
    if (result) result->GetImageRect(&rect);
    if (exif != nullptr && exif->GetClassType() == 30 && rect.Width() > 0 && rect.Height() > 0) {
      const auto* note = static_cast<const RavZTiffExifKorvel*>(exif);
      m_developedWidth = static_cast<uint32_t>(rect.Width());
      m_developedHeight = static_cast<uint32_t>(rect.Height());
      m_sensorWidth = declaredWidth;
      m_sensorHeight = declaredHeight;
      m_asShot.rotation = 0.0;
      int32_t a = -1, b = 0;
      note->GetTag0079(a, b);
      m_makerNote121[0] = a;
      m_makerNote121[1] = b;
      const double r = b == 1 ? 1.0 / 3.0 : b == 2 ? 2.0 / 3.0 : 1.0;
      m_parameter.SetShadowCorrection(a == 1 ? 1 : 0, a == 1 ? static_cast<int32_t>(r) : 0, 1.0);
      for (int32_t id = 0; id < kRavEKvrPresetCount; ++id) {
        m_presetDamaged[id] = KVRPresetDamaged(*note, id);
        m_presetHeld[id] = KVRPresetHeld(*note, id);
      }
      m_kelvinUsable = KVRKelvinBalanceUsable(*note);
      hr = S_OK;
    }
    delete result;
    SeekStart(stream);
  }

  if (SUCCEEDED(hr)) {
    PROPVARIANT blob;
    PropVariantInit(&blob);
    if (sub != nullptr && SUCCEEDED(KVRGetTagValue(sub, 60728, &blob)) && blob.vt == VT_BLOB &&
        blob.blob.cbSize == kKVRSettingsBlobBytes) {
      // A record from the file holds no curve of its own.
      m_saved.FreeToneCurve();
      m_saved.ReadBlob(blob.blob.pBlobData, m_asShot);
    } else {
      m_saved.CopyFrom(m_asShot);
    }
    PropVariantClear(&blob);
  }
  m_current.CopyFrom(m_saved);
  UpdateOutputSize();
  if (SUCCEEDED(hr)) hr = MakeThumbnail();
  if (SUCCEEDED(hr)) m_initialised = true;
  if (sub) sub->Release();
  if (query) query->Release();
  return hr;
}

HRESULT KVRRawFrameDecode::SetDecoderNotifier(KVRProgressNotifier* notifier) {
  const auto hold = Hold();
  m_notifier = notifier;
  return S_OK;
}

HRESULT KVRRawFrameDecode::ClearDecoderNotifier() {
  const auto hold = Hold();
  m_notifier = nullptr;
  return S_OK;
}

IWICBitmapSource* KVRRawFrameDecode::DevelopPicture(IStream* stream, IWICComponentFactory* factory, bool thumbnail,
                                                    HRESULT* failure) {
  const auto hold = Hold();
  if (m_retired || !KVREngineIsInitialised()) {
    if (failure) *failure = CO_E_NOTINITIALIZED;
    return nullptr;
  }
  return KVRDevelopPicture(stream, factory, thumbnail, failure);
}

HRESULT KVRRawFrameDecode::MakeThumbnail() {
  if (m_stream == nullptr || m_thumbnail != nullptr || m_factory == nullptr) return E_UNEXPECTED;
  HRESULT hr = SeekHere(m_stream);
  if (FAILED(hr)) return hr;
  m_thumbnail = KVRDevelopPicture(m_stream, m_factory, true, &m_thumbnailFailure);
  return SeekStart(m_stream);
}

void KVRRawFrameDecode::UpdateOutputSize() {
  const KVRRotationRow& row = KVRRotationTable[KVRRotationIndex(m_current.rotation)];
  m_outputWidth = row.swap ? m_developedHeight : m_developedWidth;
  m_outputHeight = row.swap ? m_developedWidth : m_developedHeight;
}

// --- Frame ----------------------------------------------------------------------------

HRESULT KVRRawFrameDecode::GetSize(UINT* width, UINT* height) {
  const auto hold = Hold();
  if (width == nullptr || height == nullptr) return E_INVALIDARG;
  if (!m_initialised) return WINCODEC_ERR_NOTINITIALIZED;
  *width = m_outputWidth;
  *height = m_outputHeight;
  return S_OK;
}

HRESULT KVRRawFrameDecode::GetPixelFormat(WICPixelFormatGUID* format) {
  if (format == nullptr) return E_INVALIDARG;
  *format = GUID_WICPixelFormat48bppRGB;
  return S_OK;
}

HRESULT KVRRawFrameDecode::GetResolution(double* dpiX, double* dpiY) {
  if (dpiX == nullptr || dpiY == nullptr) return E_INVALIDARG;
  *dpiX = *dpiY = 72.0;
  return S_OK;
}

HRESULT KVRRawFrameDecode::CopyPalette(IWICPalette*) { return WINCODEC_ERR_PALETTEUNAVAILABLE; }

HRESULT KVRRawFrameDecode::GetMetadataQueryReader(IWICMetadataQueryReader** reader) {
  const auto hold = Hold();
  if (reader == nullptr) return E_INVALIDARG;
  *reader = nullptr;
  if (!m_initialised) return WINCODEC_ERR_NOTINITIALIZED;
  if (m_factory == nullptr) return E_UNEXPECTED;
  return m_factory->CreateQueryReaderFromBlockReader(static_cast<IWICMetadataBlockReader*>(this), reader);
}

// The frame has two colour contexts: the colour space of the pixels (the
// destination chosen) first, the other one second.  Without an array the
// count is the frame's two; with one, the first min(count, 2) entries are
// filled and the count is how many were (a count of 0 changes nothing).  The
// entries must be new contexts: a null entry or one already in use is
// refused before any is filled, since the frame could not give it its space.
HRESULT KVRRawFrameDecode::GetColorContexts(UINT count, IWICColorContext** contexts, UINT* actualCount) {
  const auto hold = Hold();
  constexpr UINT kContexts = 2;
  if (contexts == nullptr) {
    if (actualCount == nullptr) return E_INVALIDARG;
    *actualCount = kContexts;
    return S_OK;
  }
  const UINT filled = std::min(count, kContexts);
  if (filled == 0) return S_OK;
  if (actualCount) *actualCount = 0;
  for (UINT i = 0; i < filled; ++i) {
    if (contexts[i] == nullptr) return E_INVALIDARG;
    WICColorContextType type = WICColorContextUninitialized;
    const HRESULT hr = contexts[i]->GetType(&type);
    if (FAILED(hr)) return hr;
    if (type != WICColorContextUninitialized) return WINCODEC_ERR_WRONGSTATE;
  }
  const UINT first = m_current.destinationColorSpace == 1 ? 1 : 0xFFFF;
  const UINT spaces[kContexts] = {first, first == 1 ? 0xFFFFu : 1u};
  for (UINT i = 0; i < filled; ++i) {
    const HRESULT hr = contexts[i]->InitializeFromExifColorSpace(spaces[i]);
    if (FAILED(hr)) return hr;
    if (actualCount) *actualCount = i + 1;
  }
  return S_OK;
}

HRESULT KVRRawFrameDecode::GetThumbnail(IWICBitmapSource** thumbnail) {
  const auto hold = Hold();
  // Every refusal leaves the out pointer null, the one without a factory
  // among them.
  if (thumbnail != nullptr) *thumbnail = nullptr;
  if (m_factory == nullptr) return E_UNEXPECTED;
  if (thumbnail == nullptr) return E_INVALIDARG;
  if (!m_initialised) return WINCODEC_ERR_NOTINITIALIZED;
  if (m_retired) return CO_E_NOTINITIALIZED;
  if (m_thumbnail == nullptr) return m_thumbnailFailure;
  m_thumbnail->AddRef();
  *thumbnail = m_thumbnail;
  return S_OK;
}

// --- Pixels ----------------------------------------------------------------------------

HRESULT KVRRawFrameDecode::Report(double progress) {
  if (m_notifier == nullptr) return S_OK;
  const HRESULT hr = m_notifier->NotifyProgress(0, WICProgressOperationCopyPixels, progress);
  if (hr == KVR_E_CANCELLED) m_cancelled = true;
  return hr;
}

uint8_t KVRRawFrameDecode::OnEngineProgress(int32_t total, int32_t done, void* context, RavZString*) {
  auto* frame = static_cast<KVRRawFrameDecode*>(context);
  // The engine polls at 0 % before it starts; 0.0 was reported already.
  if (frame == nullptr || total <= 0 || done <= 0) return 1;
  // Stages on the engine's pipeline threads report too: the client hears
  // only the calling thread's reports (in order, on its own thread); the
  // others learn of a cancel.
  if (std::this_thread::get_id() != frame->m_copyThread.load()) return frame->m_cancelled.load() ? 0 : 1;
  const double part = done >= total ? 1.0 : static_cast<double>(done) / total;
  return frame->Report(0.8 * part) == KVR_E_CANCELLED ? 0 : 1;
}

bool KVRRawFrameDecode::SameAsRendered() const {
  const KVRRawSettings& a = m_rendered;
  const KVRRawSettings& b = m_current;
  return SameBits(a.exposure, b.exposure) && a.namedWhitePoint == b.namedWhitePoint && a.kelvin == b.kelvin &&
         SameBits(a.tint, b.tint) && SameBits(a.gamma, b.gamma) && SameBits(a.contrast, b.contrast) &&
         SameBits(a.saturation, b.saturation) && SameBits(a.sharpness, b.sharpness) &&
         SameBits(a.noiseReduction, b.noiseReduction) && a.destinationColorSpace == b.destinationColorSpace &&
         a.rgbWhitePoint == b.rgbWhitePoint && a.red == b.red && a.green == b.green && a.blue == b.blue &&
         KVRSameToneCurve(a.curve, b.curve);
}

void KVRRawFrameDecode::ProgramParameter() {
  const KVRRawSettings& s = m_current;
  m_parameter.Reset(nullptr);
  m_parameter.SetReduction(static_cast<int32_t>(m_reduction));
  m_parameter.SetExposure(1, std::isfinite(s.exposure) ? s.exposure : 0.0);
  if (s.rgbWhitePoint) {
    // A green of 0 has no ratio: the shot's own white balance.
    if (s.green == 0) m_parameter.SetWhiteBalanceAsShot();
    else m_parameter.SetWhiteBalanceRatios(static_cast<double>(s.red) / s.green, static_cast<double>(s.blue) / s.green);
  } else {
    switch (s.namedWhitePoint) {
      case 1: m_parameter.SetWhiteBalanceAsShot(); break;
      case 2: m_parameter.SetWhiteBalanceDaylight(); break;
      case 4: m_parameter.SetWhiteBalanceCloudy(); break;
      case 8: m_parameter.SetWhiteBalanceShade(); break;
      case 16: m_parameter.SetWhiteBalanceTungsten(); break;
      case 32: m_parameter.SetWhiteBalanceFluorescent(); break;
      // The flash has no preset of its own: its Kelvin and tint, as set.
      case 64:
      case 256:
        m_parameter.SetWhiteBalanceKelvin(s.kelvin, 0.0, (std::isfinite(s.tint) ? s.tint : 0.0) * -50.0 / 1000.0);
        break;
      default: break;
    }
  }
  // One tone table for the three channels.  A curve whose inputs rise (the
  // identity among them) is looked up by bisection: 4096 lookups in a
  // 4096-point curve point by point cost some 16 million steps a render.
  const double gamma = std::isfinite(s.gamma) && s.gamma > 0.0 ? s.gamma : 1.0;
  const bool rises = KVRToneCurveRises(s.curve);
  std::vector<uint16_t> table(4096);
  for (int i = 0; i < 4096; ++i) {
    double v = std::pow(i / 4095.0, 1.0 / gamma);
    if (s.curve != nullptr) v = rises ? KVREvaluateRisingToneCurve(v, s.curve) : KVREvaluateToneCurve(v, s.curve);
    v = v * 4095.0 + 0.5;
    table[i] = !(v >= 0.0) ? 0 : v >= 65535.0 ? 65535 : static_cast<uint16_t>(v);
  }
  m_parameter.SetToneTable(1.0, table.data(), table.data(), table.data(), 4095, 4096);
  m_parameter.SetContrast(1, Level(s.contrast, 0.0, 3.0, 0.0, -3, 3));
  m_parameter.SetSaturation(Level(s.saturation, 0.0, 3.0, 0.0, -3, 3));
  m_parameter.SetSharpness(Level(s.sharpness, 0.0, 3.0, 0.0, -3, 3));
  m_parameter.SetNoiseReduction(Level(s.noiseReduction, -1.0, 200.0, 1.0, 0, 200));
  m_parameter.SetWideColorSpace(s.destinationColorSpace != 1 ? 1 : 0);
  m_parameter.SetShadowCorrection(m_makerNote121[0] == 1 ? 1 : 0, 0, 1.0);
}

void KVRRawFrameDecode::FreeCache() {
  FreeKeptBlock();
  if (m_cache) LocalFree(m_cache);
  m_cache = nullptr;
  m_cacheWidth = m_cacheHeight = 0;
}

void KVRRawFrameDecode::FreeKeptBlock() {
  if (m_keptBlock) LocalFree(m_keptBlock);
  m_keptBlock = nullptr;
  m_keptBytes = 0;
}

void KVRRawFrameDecode::DropCache() {
  if (m_cache) {
    FreeKeptBlock();
    m_keptBlock = m_cache;
    m_keptBytes = static_cast<uint64_t>(m_cacheWidth) * m_cacheHeight * 6;
  }
  m_cache = nullptr;
  m_cacheWidth = m_cacheHeight = 0;
}

uint16_t* KVRRawFrameDecode::TakeBlock(uint64_t bytes) {
  // A re-render at the same size writes into the pages it filled last
  // time instead of faulting in new ones.
  if (m_keptBlock && m_keptBytes == bytes) {
    uint16_t* block = m_keptBlock;
    m_keptBlock = nullptr;
    m_keptBytes = 0;
    return block;
  }
  FreeKeptBlock();
  auto* block = static_cast<uint16_t*>(LocalAlloc(LMEM_ZEROINIT, static_cast<SIZE_T>(bytes)));
  // Filled once, row after row: large pages save most of the page faults.
  if (block) RavPlatformPreferHugePages(block, static_cast<SIZE_T>(bytes));
  return block;
}

HRESULT KVRRawFrameDecode::Develop() {
  const HRESULT hr = DevelopIntoCache();
  // A failed development keeps no block.
  if (FAILED(hr)) FreeKeptBlock();
  return hr;
}

HRESULT KVRRawFrameDecode::DevelopIntoCache() {
  HRESULT hr = SeekStart(m_stream);
  if (FAILED(hr)) return hr;
  RavEProgress progress;
  progress.SetCallback(&KVRRawFrameDecode::OnEngineProgress, this, nullptr);
  // A development that fails while memory runs short failed for that, not
  // for the file: its stages may report it only as a general failure.
  const RavZAllocationWatch watch;
  int16_t status = 0;
  // The chain's last stage is pulled straight into the cache below: the
  // developed image is held once, not first as a tiled image of 8-byte
  // pixels and then again as the cache.
  RavEImageHolder last;
  if (m_managers.GetObject() != nullptr) {
    status = KVRRedevelopUprightServer(&m_managers, m_parameter, &last, RAVE_PIXEL_RGBA64);
  } else {
    delete m_storage;
    m_storage = new (std::nothrow) RavYStorageIStream(m_stream);
    if (m_storage == nullptr) return E_OUTOFMEMORY;
    RavYPathSpecA path;
    path.SetFileName(".kvr");
    // The chain is built and its manager kept; the result is only a
    // placeholder with the geometry.
    RavEImageServerTccb* placeholder =
        KVRDevelopUpright(&path, m_parameter, RAVE_PIXEL_RGBA64, &progress, &m_managers, m_storage, &status);
    if (placeholder != nullptr && m_managers.GetObject() != nullptr) status = m_managers->GetLastServer(&last, 0, 0);
    delete placeholder;
  }
  ++m_developCount;
  if (!last) {
    SeekStart(m_stream);
    return m_cancelled ? KVR_E_CANCELLED : KVRDevelopFailure(watch.Status(status != 0 ? status : RAVZ_ST_FAIL), E_FAIL);
  }
  RavEImageServer* server = last.GetObject();

  RavZRect rect;
  server->GetValidRect(&rect);
  const int64_t w = rect.Width(), h = rect.Height();
  const uint64_t bytes = w > 0 && h > 0 ? static_cast<uint64_t>(w) * 6 * static_cast<uint64_t>(h) : 0;
  // The development was asked for pixels of four 16-bit channels.
  if (bytes == 0 || server->GetBytesPerPixel() != 8 || w > INT32_MAX / 8) {
    SeekStart(m_stream);
    return E_FAIL;
  }
  if (!RavZDecodedImageFits(bytes) || bytes > SIZE_MAX / 2) {
    SeekStart(m_stream);
    return E_OUTOFMEMORY;
  }
  uint16_t* cache = TakeBlock(bytes);
  // The chain develops the picture upright; it is turned by the file's
  // orientation into the cache, the one copy of the developed picture.
  const int32_t orientation = KVRFileOrientation(&m_managers);
  OrientedFill fill(cache, static_cast<uint32_t>(w), static_cast<uint32_t>(h), orientation);
  if (cache == nullptr || !fill.Init()) {
    if (cache) LocalFree(cache);
    SeekStart(m_stream);
    return E_OUTOFMEMORY;
  }
  // The lines' progress, as the engine's render reports it: 0.8 x rows / h
  // through the engine callback, which also carries a cancel.
  RavZProgressDivide lines;
  hr = lines.SetParent(&progress, static_cast<int32_t>(h)) == 0 ? S_OK : E_FAIL;
  if (hr == S_OK) lines.SetRatio(0.05);
  if (hr == S_OK) {
    status = server->OpenSequentialRead(&rect, &lines);
    // A turning stage pulls its whole source while it opens: a cancel
    // there ends the open.
    if (status != 0) hr = m_cancelled ? KVR_E_CANCELLED : KVRDevelopFailure(watch.Status(status), E_FAIL);
  }
  if (hr == S_OK) {
    std::vector<uint16_t> line(static_cast<size_t>(w) * 4);
    for (int64_t y = 0; y < h && hr == S_OK; ++y) {
      lines.SetPos(static_cast<int32_t>(y));
      status = lines.CheckParentCancel() ? RAVZ_ST_FAIL : server->GetLine(line.data());
      if (status != 0) {
        hr = m_cancelled ? KVR_E_CANCELLED : KVRDevelopFailure(watch.Status(status), E_FAIL);
        break;
      }
      fill.Put(static_cast<uint32_t>(y), line.data());
    }
    server->CloseSequentialRead();
  }
  lines.End();
  SeekStart(m_stream);
  if (hr != S_OK) {
    LocalFree(cache);
    return hr;
  }
  m_cache = cache;
  const bool swap = orientation >= 5;
  m_cacheWidth = static_cast<uint32_t>(swap ? h : w);
  m_cacheHeight = static_cast<uint32_t>(swap ? w : h);
  return S_OK;
}

void KVRRawFrameDecode::CopyRotatedReference(const uint16_t* cache, uint32_t cw, uint32_t ch, int rotation,
                                             const WICRect& r, UINT stride, BYTE* buffer) {
  const KVRRotationRow& t = KVRRotationTable[rotation & 3];
  for (INT k = 0; k < r.Height; ++k) {
    BYTE* out = buffer + static_cast<size_t>(k) * stride;
    for (INT j = 0; j < r.Width; ++j) {
      const int64_t x = r.X + j, y = r.Y + k;
      const int64_t col = t.e1 * (static_cast<int64_t>(cw) - 1) + t.e3 * x + t.e4 * y;
      const int64_t row = t.e2 * (static_cast<int64_t>(ch) - 1) + t.e5 * x + t.e6 * y;
      std::memcpy(out + 6 * static_cast<size_t>(j), cache + (static_cast<size_t>(row) * cw + static_cast<size_t>(col)) * 3,
                  6);
    }
  }
}

void KVRRawFrameDecode::CopyRotatedFast(const uint16_t* cache, uint32_t cw, uint32_t ch, int rotation,
                                        const WICRect& r, UINT stride, BYTE* buffer, UINT rowFirst, UINT rowCount) {
  const size_t rowWords = static_cast<size_t>(cw) * 3;
  const UINT rowEnd = rowFirst + rowCount;
  switch (rotation & 3) {
    case 0:
      // Rows of the cache are rows of the output.
      for (UINT k = rowFirst; k < rowEnd; ++k)
        std::memcpy(buffer + static_cast<size_t>(k) * stride,
                    cache + static_cast<size_t>(r.Y + static_cast<INT>(k)) * rowWords + static_cast<size_t>(r.X) * 3,
                    static_cast<size_t>(r.Width) * 6);
      break;
    case 2:
      // Rows reversed, read backwards.
      for (UINT k = rowFirst; k < rowEnd; ++k) {
        BYTE* out = buffer + static_cast<size_t>(k) * stride;
        const uint16_t* in = cache + static_cast<size_t>(ch - 1 - static_cast<uint32_t>(r.Y) - k) * rowWords +
                             static_cast<size_t>(cw - 1 - static_cast<uint32_t>(r.X)) * 3;
        for (INT j = 0; j < r.Width; ++j, in -= 3) std::memcpy(out + 6 * static_cast<size_t>(j), in, 6);
      }
      break;
    default: {
      // Quarter turns: output row k walks a cache column; tiles of 64 x 64
      // keep both sides in cache.
      constexpr INT kTile = 64;
      const bool one = (rotation & 3) == 1;
      for (UINT k0 = rowFirst; k0 < rowEnd; k0 += kTile) {
        const UINT k1 = std::min<UINT>(rowEnd, k0 + kTile);
        for (INT j0 = 0; j0 < r.Width; j0 += kTile) {
          const INT j1 = std::min<INT>(r.Width, j0 + kTile);
          for (UINT k = k0; k < k1; ++k) {
            BYTE* out = buffer + static_cast<size_t>(k) * stride;
            const int64_t y = r.Y + static_cast<int64_t>(k);
            for (INT j = j0; j < j1; ++j) {
              const int64_t x = r.X + j;
              // Row 1: (y, H'-1-x); row 3: (W'-1-y, x).
              const int64_t col = one ? y : static_cast<int64_t>(cw) - 1 - y;
              const int64_t row = one ? static_cast<int64_t>(ch) - 1 - x : x;
              std::memcpy(out + 6 * static_cast<size_t>(j),
                          cache + static_cast<size_t>(row) * rowWords + static_cast<size_t>(col) * 3, 6);
            }
          }
        }
      }
      break;
    }
  }
}

HRESULT KVRRawFrameDecode::CopyPixels(const WICRect* rect, UINT stride, UINT bufferSize, BYTE* buffer) {
  const auto hold = Hold();
  // As the transform's copy: a frame whose Initialize did not succeed has
  // no picture to develop, and a retired one none of a running engine.
  if (!m_initialised) return WINCODEC_ERR_NOTINITIALIZED;
  if (m_retired) return CO_E_NOTINITIALIZED;
  return CopyAt(rect, 1, 0, stride, bufferSize, buffer);
}

HRESULT KVRRawFrameDecode::CopyAt(const WICRect* rect, uint32_t reduction, int turn, UINT stride, UINT bufferSize,
                                  BYTE* buffer) {
  // The rectangle against the size the frame reports at the reduction,
  // turned, before anything else.
  const bool turnSwaps = (turn & 1) != 0;
  const uint64_t expectedWidth = (turnSwaps ? m_outputHeight : m_outputWidth) / reduction;
  const uint64_t expectedHeight = (turnSwaps ? m_outputWidth : m_outputHeight) / reduction;
  WICRect r = {0, 0, static_cast<INT>(std::min<uint64_t>(expectedWidth, 0x7FFFFFFF)),
               static_cast<INT>(std::min<uint64_t>(expectedHeight, 0x7FFFFFFF))};
  if (rect != nullptr) r = *rect;
  if (buffer == nullptr || !RectFits(r, expectedWidth, expectedHeight) || !BufferFits(r, stride, bufferSize))
    return E_INVALIDARG;
  // The turn of the settings as the copy was asked for: a callback that
  // changes the rotation meanwhile changes the next copy, not this one.
  const int rotation = (KVRRotationIndex(m_current.rotation) + turn) & 3;
  if (m_copyDepth > 0) return CopyNested(rect, r, reduction, rotation, stride, bufferSize, buffer);
  ++m_copyDepth;
  const HRESULT hr = DevelopAndCopy(rect, r, reduction, rotation, stride, bufferSize, buffer);
  --m_copyDepth;
  return hr;
}

HRESULT KVRRawFrameDecode::CopyNested(const WICRect* rect, WICRect r, uint32_t reduction, int rotation, UINT stride,
                                      UINT bufferSize, BYTE* buffer) {
  // Only pixels developed at this reduction with the current settings
  // serve: anything else would need a development, which would drop or
  // overwrite what the running copy develops or copies from.  A repaint
  // from the callback of a copy that has developed is served.
  if (m_cache == nullptr || m_redevelop || reduction != m_reduction || !SameAsRendered())
    return WINCODEC_ERR_WRONGSTATE;
  const bool swap = KVRRotationTable[rotation].swap;
  const uint32_t width = swap ? m_cacheHeight : m_cacheWidth, height = swap ? m_cacheWidth : m_cacheHeight;
  if (rect == nullptr) r = {0, 0, static_cast<INT>(width), static_cast<INT>(height)};
  if (!RectFits(r, width, height) || !BufferFits(r, stride, bufferSize)) return E_INVALIDARG;
  CopyRotatedFast(m_cache, m_cacheWidth, m_cacheHeight, rotation, r, stride, buffer, 0, static_cast<UINT>(r.Height));
  return S_OK;
}

HRESULT KVRRawFrameDecode::DevelopAndCopy(const WICRect* rect, WICRect r, uint32_t reduction, int rotation,
                                          UINT stride, UINT bufferSize, BYTE* buffer) {
  m_cancelled = false;
  m_copyThread = std::this_thread::get_id();
  if (Report(0.0) == KVR_E_CANCELLED) return KVR_E_CANCELLED;
  HRESULT hr = m_stream ? SeekHere(m_stream) : E_UNEXPECTED;
  if (SUCCEEDED(hr)) {
    // Another reduction than the last copy's develops again at this one.
    if (reduction != m_reduction) {
      m_reduction = reduction;
      m_parameter.SetReduction(static_cast<int32_t>(reduction));
      m_redevelop = true;
    }
    const bool changed = !SameAsRendered();
    if (changed) ProgramParameter();
    if (m_redevelop || changed) {
      DropCache();
      m_redevelop = false;
      m_rendered.CopyFrom(m_current);
    }
    // Without the engine (after the module's last detach) nothing develops.
    if (m_cache == nullptr) hr = KVREngineIsInitialised() ? Develop() : CO_E_NOTINITIALIZED;
  }
  if (SUCCEEDED(hr)) {
    // Against the developed cache, turned.
    const bool swap = KVRRotationTable[rotation].swap;
    const uint32_t width = swap ? m_cacheHeight : m_cacheWidth, height = swap ? m_cacheWidth : m_cacheHeight;
    if (rect == nullptr) r = {0, 0, static_cast<INT>(width), static_cast<INT>(height)};
    if (!RectFits(r, width, height) || !BufferFits(r, stride, bufferSize)) {
      hr = E_INVALIDARG;
    } else {
      const UINT rows = static_cast<UINT>(r.Height);
      const double step = rows == 0 ? 0.09 : 0.09 / rows;
      constexpr UINT kBand = 64;
      for (UINT k0 = 0; k0 < rows && SUCCEEDED(hr); k0 += kBand) {
        const UINT k1 = std::min(rows, k0 + kBand);
        for (UINT k = k0; k < k1 && SUCCEEDED(hr); ++k)
          if (Report(0.9 + k * step) == KVR_E_CANCELLED) hr = KVR_E_CANCELLED;
        if (SUCCEEDED(hr)) CopyRotatedFast(m_cache, m_cacheWidth, m_cacheHeight, rotation, r, stride, buffer, k0, k1 - k0);
      }
      if (SUCCEEDED(hr) && Report(0.99) == KVR_E_CANCELLED) hr = KVR_E_CANCELLED;
    }
  }
  Report(1.0);
  return hr;
}

// --- Raw development settings ----------------------------------------------------------

HRESULT KVRRawFrameDecode::Notify(UINT mask) {
  if (m_thumbnail) {
    m_thumbnail->Release();
    m_thumbnail = nullptr;
  }
  // The callback is held while it runs: it may set another one (or none),
  // which releases the frame's reference to it.
  IWICDevelopRawNotificationCallback* callback = m_callback;
  if (callback == nullptr) return S_OK;
  callback->AddRef();
  const HRESULT hr = callback->Notify(mask);
  callback->Release();
  return hr;
}

// The record says what the setters take: every value it advertises is
// taken and every value taken is advertised (the named white points by what
// the frame's note holds).  The frame renders in one mode,
// which it reports; it takes the Exif colour spaces sRGB and the wide space
// as its destination, but no colour profile.
HRESULT KVRRawFrameDecode::QueryRawCapabilitiesInfo(WICRawCapabilitiesInfo* info) {
  if (info == nullptr || info->cbSize != sizeof(WICRawCapabilitiesInfo)) return E_INVALIDARG;
  const auto hold = Hold();
  info->CodecMajorVersion = 2;
  info->CodecMinorVersion = 5;
  info->ExposureCompensationSupport = info->ContrastSupport = info->RGBWhitePointSupport =
      info->NamedWhitePointSupport = info->KelvinWhitePointSupport = info->GammaSupport = info->TintSupport =
          info->SaturationSupport = info->SharpnessSupport = info->NoiseReductionSupport = info->ToneCurveSupport =
              WICRawCapabilityFullySupported;
  info->NamedWhitePointSupportMask = TakenNamedWhitePoints();
  // No profile, though the Exif colour spaces are taken (docs/kept-behaviours.md).
  info->DestinationColorProfileSupport = WICRawCapabilityNotSupported;
  info->RotationSupport = WICRawRotationCapabilityNinetyDegreesSupported;
  info->RenderModeSupport = WICRawCapabilityGetSupported;
  return S_OK;
}

HRESULT KVRRawFrameDecode::LoadParameterSet(WICRawParameterSet set) {
  const auto hold = Hold();
  switch (set) {
    case WICAsShotParameterSet:
    case WICAutoAdjustedParameterSet: m_current.CopyFrom(m_asShot); break;
    case WICUserAdjustedParameterSet: m_current.CopyFrom(m_saved); break;
    default: return E_INVALIDARG;
  }
  UpdateOutputSize();
  return S_OK;
}

HRESULT KVRRawFrameDecode::GetCurrentParameterSet(IPropertyBag2** bag) {
  const auto hold = Hold();
  if (bag == nullptr || *bag != nullptr) return E_INVALIDARG;
  IPropertyBag2* made = nullptr;
  HRESULT hr = KVRCreateRawPropertyBag(&made);
  if (FAILED(hr)) return hr;
  PROPBAG2 property{};
  property.pstrName = const_cast<wchar_t*>(kKVRRawDevelopParameters);
  VARIANT value;
  PropVariantInit(&value);
  value.vt = VT_PTR;
  value.byref = &m_current;
  hr = made->Write(1, &property, &value);
  if (FAILED(hr)) {
    made->Release();
    return hr;
  }
  *bag = made;
  return S_OK;
}

HRESULT KVRRawFrameDecode::SetExposureCompensation(double ev) {
  const auto hold = Hold();
  if (!KVRValidExposure(ev)) return E_INVALIDARG;
  m_current.exposure = ev;
  return Notify(WICRawChangeNotification_ExposureCompensation);
}
HRESULT KVRRawFrameDecode::GetExposureCompensation(double* ev) {
  const auto hold = Hold();
  if (ev == nullptr) return E_INVALIDARG;
  *ev = m_current.exposure;
  return S_OK;
}

HRESULT KVRRawFrameDecode::SetWhitePointRGB(UINT red, UINT green, UINT blue) {
  const auto hold = Hold();
  if (!KVRValidWhitePointRGB(red, green, blue)) return E_INVALIDARG;
  m_current.rgbWhitePoint = 1;
  m_current.red = red;
  m_current.green = green;
  m_current.blue = blue;
  return Notify(WICRawChangeNotification_RGBWhitePoint);
}
HRESULT KVRRawFrameDecode::GetWhitePointRGB(UINT* red, UINT* green, UINT* blue) {
  const auto hold = Hold();
  if (red == nullptr || green == nullptr || blue == nullptr) return E_INVALIDARG;
  *red = m_current.red;
  *green = m_current.green;
  *blue = m_current.blue;
  return S_OK;
}

namespace {

// The named lights with a light of their own: the Kelvin and tint they
// set, and the develop parameter's mode each develops with (as
// ProgramParameter sets it); the flash has none and develops by Kelvin.
struct NamedLight {
  WICNamedWhitePoint wp;
  UINT kelvin;
  double tint;
  int32_t mode;
};
constexpr NamedLight kNamedLights[] = {
    {WICWhitePointDaylight, 5200, 0.0, RAVE_KVR_WB_DAYLIGHT},   {WICWhitePointCloudy, 8000, 0.0, RAVE_KVR_WB_CLOUDY},
    {WICWhitePointShade, 9000, 0.0, RAVE_KVR_WB_SHADE},         {WICWhitePointTungsten, 2800, 0.0, RAVE_KVR_WB_TUNGSTEN},
    {WICWhitePointFlash, 8000, 0.0, -1},                        {WICWhitePointFluorescent, 5000, -0.3, RAVE_KVR_WB_FLUORESCENT}};

}  // namespace

// Why the frame refuses a named light (S_OK when it takes it): the flash,
// a temperature, when the note gives no colour temperature, and a light
// whose preset the note does not hold are out of range (the first would
// fail its development, the second develop with no white balance at all);
// a preset the note holds but cannot give is a damaged file's.
HRESULT KVRRawFrameDecode::NamedLightRefusal(int32_t mode) const {
  if (mode < 0) return m_kelvinUsable ? S_OK : WINCODEC_ERR_VALUEOUTOFRANGE;
  const int32_t preset = KVRPresetIdOfMode(mode);
  if (preset < 0 || preset >= kRavEKvrPresetCount) return S_OK;
  if (m_presetDamaged[preset]) return WINCODEC_ERR_BADIMAGE;
  return m_presetHeld[preset] ? S_OK : WINCODEC_ERR_VALUEOUTOFRANGE;
}

// The named white points SetNamedWhitePoint takes on this frame: those it
// refuses as out of range are left out.  A preset the note holds but
// cannot give stays in: the setter refuses it as a damaged file.
UINT KVRRawFrameDecode::TakenNamedWhitePoints() const {
  UINT mask = kKVRNamedWhitePoints;
  for (const NamedLight& light : kNamedLights)
    if (NamedLightRefusal(light.mode) == WINCODEC_ERR_VALUEOUTOFRANGE) mask &= ~static_cast<UINT>(light.wp);
  if (!m_kelvinUsable) mask &= ~static_cast<UINT>(WICWhitePointCustom);
  return mask;
}

HRESULT KVRRawFrameDecode::SetNamedWhitePoint(WICNamedWhitePoint wp) {
  const auto hold = Hold();
  switch (wp) {
    // As shot: the shot's own white balance, with the as-shot record's
    // Kelvin and tint.
    case WICWhitePointDefault:
      m_current.rgbWhitePoint = 0;
      m_current.namedWhitePoint = wp;
      m_current.kelvin = m_asShot.kelvin;
      m_current.tint = m_asShot.tint;
      return Notify(WICRawChangeNotification_NamedWhitePoint);
    // Custom: the Kelvin value as set, with the tint as set.
    case WICWhitePointCustom:
      if (!KVRValidKelvin(m_current.kelvin)) return E_INVALIDARG;
      if (!m_kelvinUsable) return WINCODEC_ERR_VALUEOUTOFRANGE;
      m_current.rgbWhitePoint = 0;
      m_current.namedWhitePoint = wp;
      return Notify(WICRawChangeNotification_KelvinWhitePoint);
    default: break;
  }
  const NamedLight* light = nullptr;
  for (const NamedLight& l : kNamedLights)
    if (l.wp == wp) light = &l;
  if (light == nullptr) return WINCODEC_ERR_VALUEOUTOFRANGE;
  // Refused before any setting changes.
  if (const HRESULT refusal = NamedLightRefusal(light->mode); FAILED(refusal)) return refusal;
  // The whole white point is set before the callback hears of it, so that a
  // callback that reads or changes the settings finds them whole.
  m_current.kelvin = light->kelvin;
  m_current.tint = light->tint;
  m_current.rgbWhitePoint = 0;
  m_current.namedWhitePoint = wp;
  const HRESULT hr = Notify(WICRawChangeNotification_KelvinWhitePoint);
  if (FAILED(hr)) return hr;
  return Notify(WICRawChangeNotification_Tint);
}
HRESULT KVRRawFrameDecode::GetNamedWhitePoint(WICNamedWhitePoint* wp) {
  const auto hold = Hold();
  if (wp == nullptr) return E_INVALIDARG;
  *wp = static_cast<WICNamedWhitePoint>(m_current.namedWhitePoint);
  return S_OK;
}

HRESULT KVRRawFrameDecode::SetWhitePointKelvin(UINT kelvin) {
  const auto hold = Hold();
  if (!KVRValidKelvin(kelvin)) return E_INVALIDARG;
  // A note that gives no temperature's gains would fail the development as
  // a damaged file: the temperature is refused here, as one out of range.
  if (!m_kelvinUsable) return E_INVALIDARG;
  m_current.kelvin = kelvin;
  m_current.namedWhitePoint = WICWhitePointCustom;
  return Notify(WICRawChangeNotification_KelvinWhitePoint);
}
HRESULT KVRRawFrameDecode::GetWhitePointKelvin(UINT* kelvin) {
  const auto hold = Hold();
  if (kelvin == nullptr) return E_INVALIDARG;
  *kelvin = m_current.kelvin;
  return S_OK;
}
HRESULT KVRRawFrameDecode::GetKelvinRangeInfo(UINT* minimum, UINT* maximum, UINT* step) {
  if (minimum) *minimum = 0;
  if (maximum) *maximum = 0;
  if (step) *step = 0;
  if (minimum == nullptr || maximum == nullptr || step == nullptr) return E_INVALIDARG;
  *minimum = kKVRKelvinMin;
  *maximum = kKVRKelvinMax;
  *step = kKVRKelvinStep;
  return S_OK;
}

// A value outside the setting's range is refused before anything changes.
#define KVR_DOUBLE_SETTING(Name, field, range, mask)            \
  HRESULT KVRRawFrameDecode::Set##Name(double value) {          \
    const auto hold = Hold();                                   \
    if (!KVRInRange(value, range)) return E_INVALIDARG;         \
    m_current.field = value;                                    \
    return Notify(mask);                                        \
  }                                                             \
  HRESULT KVRRawFrameDecode::Get##Name(double* value) {         \
    const auto hold = Hold();                                   \
    if (value == nullptr) return E_INVALIDARG;                  \
    *value = m_current.field;                                   \
    return S_OK;                                                \
  }
KVR_DOUBLE_SETTING(Contrast, contrast, kKVRLevelRange, WICRawChangeNotification_Contrast)
KVR_DOUBLE_SETTING(Gamma, gamma, kKVRGammaRange, WICRawChangeNotification_Gamma)
KVR_DOUBLE_SETTING(Sharpness, sharpness, kKVRLevelRange, WICRawChangeNotification_Sharpness)
KVR_DOUBLE_SETTING(Saturation, saturation, kKVRLevelRange, WICRawChangeNotification_Saturation)
KVR_DOUBLE_SETTING(Tint, tint, kKVRTintRange, WICRawChangeNotification_Tint)
KVR_DOUBLE_SETTING(NoiseReduction, noiseReduction, kKVRNoiseReductionRange, WICRawChangeNotification_NoiseReduction)
#undef KVR_DOUBLE_SETTING

// The destination as an Exif colour space: sRGB (1), or the wide colour
// space, which Exif names uncalibrated (0xFFFF) or Adobe RGB (2).  The frame
// converts to no colour profile.
HRESULT KVRRawFrameDecode::SetDestinationColorContext(IWICColorContext* context) {
  const auto hold = Hold();
  if (context == nullptr) return E_INVALIDARG;
  WICColorContextType type = WICColorContextUninitialized;
  if (FAILED(context->GetType(&type))) return E_INVALIDARG;
  if (type == WICColorContextProfile) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
  if (type != WICColorContextExifColorSpace) return E_INVALIDARG;
  UINT space = 0;
  if (FAILED(context->GetExifColorSpace(&space))) return E_INVALIDARG;
  if (space == 2) space = 0xFFFF;
  if (!KVRValidColorSpace(space)) return E_INVALIDARG;
  m_current.destinationColorSpace = space;
  return Notify(WICRawChangeNotification_DestinationColorContext);
}

namespace {

// The bytes of a curve of count points: the count, the padding, the points.
uint64_t CurveBytes(uint64_t count) {
  return offsetof(WICRawToneCurve, aPoints) + count * sizeof(WICRawToneCurvePoint);
}

}  // namespace

// A curve at its own size (the count and its points), or in a larger block.
HRESULT KVRRawFrameDecode::SetToneCurve(UINT size, const WICRawToneCurve* curve) {
  const auto hold = Hold();
  if (curve == nullptr || m_current.curve == nullptr || size < CurveBytes(0)) return E_INVALIDARG;
  // The block holds 4096 points at most; the points lie within size.
  const UINT count = curve->cPoints;
  if (count > kKVRToneCurvePoints || size < CurveBytes(count)) return E_INVALIDARG;
  m_current.curve->cPoints = count;
  std::memcpy(m_current.curve->aPoints, curve->aPoints, count * sizeof(WICRawToneCurvePoint));
  return Notify(WICRawChangeNotification_ToneCurve);
}

// The size asked for is the curve's own (a frame's record without a curve
// answers the full block's).
HRESULT KVRRawFrameDecode::GetToneCurve(UINT size, WICRawToneCurve* curve, UINT* actualSize) {
  const auto hold = Hold();
  if (actualSize == nullptr) return E_INVALIDARG;
  const UINT count = m_current.curve ? std::min(m_current.curve->cPoints, kKVRToneCurvePoints) : kKVRToneCurvePoints;
  const auto needed = static_cast<UINT>(CurveBytes(count));
  if (curve == nullptr) {
    *actualSize = needed;
    return S_OK;
  }
  if (size < needed || m_current.curve == nullptr) return E_INVALIDARG;
  *actualSize = needed;
  curve->cPoints = count;
  std::memcpy(curve->aPoints, m_current.curve->aPoints, count * sizeof(WICRawToneCurvePoint));
  return S_OK;
}

HRESULT KVRRawFrameDecode::SetRotation(double rotation) {
  const auto hold = Hold();
  if (!KVRValidRotation(rotation)) return E_INVALIDARG;
  m_current.rotation = rotation;
  UpdateOutputSize();
  return Notify(WICRawChangeNotification_Rotation);
}
HRESULT KVRRawFrameDecode::GetRotation(double* rotation) {
  const auto hold = Hold();
  if (rotation == nullptr) return E_INVALIDARG;
  *rotation = m_current.rotation;
  return S_OK;
}

// The frame renders in its one mode (normal): that one is taken, the other
// modes are refused (the capability record says only Get).
HRESULT KVRRawFrameDecode::SetRenderMode(WICRawRenderMode mode) {
  const auto hold = Hold();
  switch (mode) {
    case WICRawRenderModeNormal: break;
    case WICRawRenderModeDraft:
    case WICRawRenderModeBestQuality: return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    default: return E_INVALIDARG;
  }
  m_renderMode = mode;
  return Notify(WICRawChangeNotification_RenderMode);
}
HRESULT KVRRawFrameDecode::GetRenderMode(WICRawRenderMode* mode) {
  const auto hold = Hold();
  if (mode == nullptr) return E_INVALIDARG;
  *mode = m_renderMode;
  return S_OK;
}

HRESULT KVRRawFrameDecode::SetNotificationCallback(IWICDevelopRawNotificationCallback* callback) {
  const auto hold = Hold();
  if (callback == m_callback) return S_OK;
  if (callback) callback->AddRef();
  // The old one is let go once the new one is in place: its last release
  // may call the frame.
  IWICDevelopRawNotificationCallback* old = m_callback;
  m_callback = callback;
  if (old) old->Release();
  return S_OK;
}

// --- Native bytes, block reader, transform ----------------------------------------------

HRESULT KVRRawFrameDecode::GetNativeBytesCount(ULONG* count) {
  const auto hold = Hold();
  if (count == nullptr) return E_INVALIDARG;
  *count = 0;
  if (!m_initialised) return WINCODEC_ERR_NOTINITIALIZED;
  *count = m_nativeCount;
  return S_OK;
}

HRESULT KVRRawFrameDecode::GetNativeBytes(IStream* target) {
  const auto hold = Hold();
  if (!m_initialised) return WINCODEC_ERR_NOTINITIALIZED;
  if (target == nullptr) return E_INVALIDARG;
  LARGE_INTEGER zero{};
  ULARGE_INTEGER here{};
  HRESULT hr = m_stream->Seek(zero, STREAM_SEEK_CUR, &here);
  if (FAILED(hr)) return hr;
  LARGE_INTEGER at{};
  at.QuadPart = m_nativeOffset;
  hr = m_stream->Seek(at, STREAM_SEEK_SET, nullptr);
  if (SUCCEEDED(hr)) hr = KVRCopyStreamBytes(m_stream, target, m_nativeCount);
  LARGE_INTEGER back{};
  back.QuadPart = static_cast<LONGLONG>(here.QuadPart);
  const HRESULT restore = m_stream->Seek(back, STREAM_SEEK_SET, nullptr);
  return FAILED(hr) ? hr : restore;
}

HRESULT KVRRawFrameDecode::GetContainerFormat(GUID* format) {
  if (format == nullptr) return E_INVALIDARG;
  *format = KVRContainerFormatId;
  return S_OK;
}
HRESULT KVRRawFrameDecode::GetCount(UINT* count) {
  const auto hold = Hold();
  return m_blockReader.GetCount(count);
}
HRESULT KVRRawFrameDecode::GetReaderByIndex(UINT index, IWICMetadataReader** reader) {
  const auto hold = Hold();
  return m_blockReader.GetReaderByIndex(index, reader);
}
HRESULT KVRRawFrameDecode::GetEnumerator(IEnumUnknown** enumerator) {
  const auto hold = Hold();
  return m_blockReader.GetEnumerator(enumerator);
}

namespace {

// The clockwise quarter turns of a transform; -1 for a flip, which the frame
// does not do.
int QuarterTurns(WICBitmapTransformOptions transform) {
  switch (transform) {
    case WICBitmapTransformRotate0: return 0;
    case WICBitmapTransformRotate90: return 1;
    case WICBitmapTransformRotate180: return 2;
    case WICBitmapTransformRotate270: return 3;
    default: return -1;
  }
}

constexpr uint32_t kKVRReductions[] = {8, 4, 2};

}  // namespace

// The reduced picture at width x height, which must be a size GetClosestSize
// gives for the frame's size; turned after the settings' rotation.
HRESULT KVRRawFrameDecode::CopyPixels(const WICRect* rect, UINT width, UINT height, WICPixelFormatGUID* format,
                                      WICBitmapTransformOptions transform, UINT stride, UINT bufferSize, BYTE* buffer) {
  const auto hold = Hold();
  if (format != nullptr && *format != GUID_WICPixelFormat48bppRGB) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  const int turn = QuarterTurns(transform);
  if (turn < 0) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
  if (!m_initialised) return WINCODEC_ERR_NOTINITIALIZED;
  if (m_retired) return CO_E_NOTINITIALIZED;
  uint32_t reduction = 0;
  for (const uint32_t d : {1u, 2u, 4u, 8u})
    if (reduction == 0 && width > 0 && height > 0 && width == m_outputWidth / d && height == m_outputHeight / d &&
        ReductionDevelops(d))
      reduction = d;
  if (reduction == 0) return E_INVALIDARG;
  return CopyAt(rect, reduction, turn, stride, bufferSize, buffer);
}

// A reduction develops the whole sensor image at 1/N, through stages that
// each read a window of at least 2 x 2 pixels: only while the reduced
// sensor image keeps that much.
bool KVRRawFrameDecode::ReductionDevelops(uint32_t reduction) const {
  return reduction == 1 || (m_sensorWidth / reduction >= 2 && m_sensorHeight / reduction >= 2);
}

// The largest reduction both asked sides allow: 1/N when the width asked
// for is at most W / N and the height asked for at most H / N, neither is
// 0 and the reduced sensor image can be developed; so the exact sizes
// W / N x H / N are answered as they are, and no side of the answer is
// below what was asked nor ever 0.
HRESULT KVRRawFrameDecode::GetClosestSize(UINT* width, UINT* height) {
  const auto hold = Hold();
  if (width == nullptr || height == nullptr) return E_INVALIDARG;
  UINT w = 0, h = 0;
  const HRESULT hr = GetSize(&w, &h);
  if (FAILED(hr)) return hr;
  uint32_t factor = 1;
  for (const uint32_t d : kKVRReductions)
    if (factor == 1 && w / d > 0 && h / d > 0 && *width <= w / d && *height <= h / d && ReductionDevelops(d))
      factor = d;
  *width = w / factor;
  *height = h / factor;
  return S_OK;
}

HRESULT KVRRawFrameDecode::GetClosestPixelFormat(WICPixelFormatGUID* format) { return GetPixelFormat(format); }

HRESULT KVRRawFrameDecode::DoesSupportTransform(WICBitmapTransformOptions transform, BOOL* supported) {
  if (supported == nullptr) return E_INVALIDARG;
  *supported = QuarterTurns(transform) >= 0 ? TRUE : FALSE;
  return S_OK;
}
