#include "codec/KVRDecoder.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <string>

#include "RavE/manager/RavETiffProbes.h"
#include "RavY/RavYStorageIStream.h"
#include "RavZ/foundation/RavZAllocationFailures.h"
#include "RavZ/tiffexif/RavZTiffExif.h"
#include "codec/KVRCodecModule.h"
#include "codec/KVRIds.h"
#include "codec/KVRMetadata.h"
#include "platform/rav_codepage.h"
#include "platform/rav_string.h"

namespace {

struct Registration {
  PFNProgressNotification callback;
  void* data;
  DWORD flags;
};

// A host may call a decoder from any thread.  Until it is initialised its
// calls hold its lock (Initialize makes the frame under it: the decoder's
// lock comes before the frame's).  Once initialised its state is fixed, and
// its calls read it without the lock: a client's progress callback, which
// runs under the frame's lock, may call them without taking a lock that
// comes before the frame's.  The capability test reads only the caller's
// stream; its tests are served one at a time under a lock of their own,
// taken last.  The progress registrations have a lock of their own too,
// which the frame's reports take (while the frame holds its lock) and which
// is never held while a callback runs.
class KVRDecoder final : public IWICBitmapDecoder, public IWICBitmapCodecProgressNotification, public KVRProgressNotifier {
 public:
  KVRDecoder() { KVRModuleLock(); }

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IWICBitmapDecoder) *object = static_cast<IWICBitmapDecoder*>(this);
    else if (iid == IID_IWICBitmapCodecProgressNotification)
      *object = static_cast<IWICBitmapCodecProgressNotification*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return m_refs.fetch_add(1) + 1; }
  ULONG Release() override {
    const ULONG left = m_refs.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }

  HRESULT QueryCapability(IStream* stream, DWORD* capability) override;
  HRESULT Initialize(IStream* stream, WICDecodeOptions options) override;
  HRESULT GetContainerFormat(GUID* format) override {
    const auto hold = LockUntilInitialised();
    if (format == nullptr) return E_INVALIDARG;
    *format = GUID_NULL;
    if (!m_initialised) return WINCODEC_ERR_NOTINITIALIZED;
    *format = KVRContainerFormatId;
    return S_OK;
  }
  HRESULT GetDecoderInfo(IWICBitmapDecoderInfo** info) override {
    const auto hold = LockUntilInitialised();
    if (info == nullptr) return E_INVALIDARG;
    *info = nullptr;
    if (!m_initialised || m_factory == nullptr) return WINCODEC_ERR_NOTINITIALIZED;
    IWICComponentInfo* component = nullptr;
    HRESULT hr = m_factory->CreateComponentInfo(KVRDecoderClassId, &component);
    if (FAILED(hr)) return hr;
    hr = component->QueryInterface(IID_IWICBitmapDecoderInfo, reinterpret_cast<void**>(info));
    component->Release();
    return hr;
  }
  HRESULT CopyPalette(IWICPalette*) override { return WINCODEC_ERR_PALETTEUNAVAILABLE; }
  HRESULT GetMetadataQueryReader(IWICMetadataQueryReader** reader) override {
    if (reader) *reader = nullptr;
    return WINCODEC_ERR_UNSUPPORTEDOPERATION;
  }
  HRESULT GetPreview(IWICBitmapSource** preview) override { return Picture(false, preview); }
  HRESULT GetColorContexts(UINT, IWICColorContext**, UINT* actual) override {
    if (actual) *actual = 0;
    return WINCODEC_ERR_UNSUPPORTEDOPERATION;
  }
  HRESULT GetThumbnail(IWICBitmapSource** thumbnail) override { return Picture(true, thumbnail); }
  HRESULT GetFrameCount(UINT* count) override {
    const auto hold = LockUntilInitialised();
    if (count == nullptr) return E_INVALIDARG;
    *count = 0;
    if (!m_initialised) return WINCODEC_ERR_NOTINITIALIZED;
    *count = 1;
    return S_OK;
  }
  HRESULT GetFrame(UINT index, IWICBitmapFrameDecode** frame) override {
    const auto hold = LockUntilInitialised();
    if (frame == nullptr) return E_INVALIDARG;
    *frame = nullptr;
    if (!m_initialised) return WINCODEC_ERR_NOTINITIALIZED;
    if (index != 0) return WINCODEC_ERR_VALUEOUTOFRANGE;
    if (m_frame == nullptr) return E_UNEXPECTED;
    if (m_frame->Retired()) return CO_E_NOTINITIALIZED;
    return m_frame->QueryInterface(IID_IWICBitmapFrameDecode, reinterpret_cast<void**>(frame));
  }

  HRESULT RegisterProgressNotification(PFNProgressNotification callback, void* data, DWORD flags) override {
    if (callback == nullptr) return E_INVALIDARG;
    try {
      const std::lock_guard<std::mutex> hold(m_registrationsLock);
      m_registrations.push_back({callback, data, flags});
    } catch (const std::exception&) {
      return E_FAIL;
    }
    return S_OK;
  }

  HRESULT NotifyProgress(ULONG frame, DWORD operation, double progress) override {
    // The round holds a reference, so that a callback may release the
    // decoder's last one; the decoder then ends when the round does.  A
    // decoder whose last reference went on another thread is ending (its
    // destructor waits for the reporting frame's lock): it reports nothing.
    if (!AddRefUnlessEnding()) return S_OK;
    HRESULT result = S_OK;
    // A callback may register another: walk by index over a stable count,
    // each registration read under the lock, called outside it.
    size_t n = 0;
    {
      const std::lock_guard<std::mutex> hold(m_registrationsLock);
      n = m_registrations.size();
    }
    for (size_t i = 0; i < n; ++i) {
      Registration r{};
      {
        const std::lock_guard<std::mutex> hold(m_registrationsLock);
        r = m_registrations[i];
      }
      if ((r.flags & operation) == 0) continue;
      bool call;
      if (progress == 0.0) call = (r.flags & WICProgressNotificationBegin) != 0;
      else if (progress == 1.0) call = (r.flags & WICProgressNotificationEnd) != 0;
      else
        call = (r.flags & WICProgressNotificationFrequent) != 0 || progress == 0.25 || progress == 0.5 ||
               progress == 0.75;
      if (call && FAILED(r.callback(r.data, frame, static_cast<WICProgressOperation>(operation), progress)))
        result = KVR_E_CANCELLED;
    }
    Release();
    return result;
  }

 private:
  ~KVRDecoder() {
    if (m_frame) {
      m_frame->ClearDecoderNotifier();
      m_frame->Release();
    }
    if (m_factory) m_factory->Release();
    if (m_thumbnail) m_thumbnail->Release();
    if (m_preview) m_preview->Release();
    if (m_stream) m_stream->Release();
    KVRModuleUnlock();
  }

  // An added reference, unless the count has reached 0 already.
  bool AddRefUnlessEnding() {
    ULONG n = m_refs.load();
    while (n != 0 && !m_refs.compare_exchange_weak(n, n + 1)) {
    }
    return n != 0;
  }

  // Until the decoder is initialised, its lock (a running Initialize is
  // waited for); after, nothing.
  std::unique_lock<std::recursive_mutex> LockUntilInitialised() {
    if (m_initialised.load(std::memory_order_acquire)) return {};
    return std::unique_lock<std::recursive_mutex>(m_lock);
  }

  // The thumbnail or the preview held, or why there is none (what its
  // development left, see KVRDevelopPicture).
  HRESULT Picture(bool thumbnail, IWICBitmapSource** out) {
    const auto hold = LockUntilInitialised();
    // Every refusal leaves the out pointer null, the one before Initialize
    // (no factory yet) among them.
    if (out != nullptr) *out = nullptr;
    if (m_factory == nullptr) return E_UNEXPECTED;
    if (out == nullptr) return E_INVALIDARG;
    if (!m_initialised) return WINCODEC_ERR_NOTINITIALIZED;
    // After the module's last detach the pictures are the ended engine's
    // developments, as the frame's pixels are.
    if (m_frame->Retired()) return CO_E_NOTINITIALIZED;
    IWICBitmapSource* held = thumbnail ? m_thumbnail : m_preview;
    if (held == nullptr) return thumbnail ? m_thumbnailFailure : m_previewFailure;
    held->AddRef();
    *out = held;
    return S_OK;
  }

  std::recursive_mutex m_lock;
  std::mutex m_capabilityLock;
  std::mutex m_registrationsLock;
  std::atomic<ULONG> m_refs{1};
  std::atomic<bool> m_initializeCalled{false};
  // Set last by a successful Initialize, after which nothing of the
  // decoder's changes but its count and its registrations.
  std::atomic<bool> m_initialised{false};
  IStream* m_stream = nullptr;
  IWICBitmapSource* m_preview = nullptr;
  IWICBitmapSource* m_thumbnail = nullptr;
  HRESULT m_previewFailure = WINCODEC_ERR_NOTINITIALIZED;
  // An initialised decoder without a thumbnail answers the contract's "no
  // thumbnail" (E_OUTOFMEMORY when memory ran short making it).
  HRESULT m_thumbnailFailure = WINCODEC_ERR_CODECNOTHUMBNAIL;
  KVRRawFrameDecode* m_frame = nullptr;
  IWICComponentFactory* m_factory = nullptr;
  std::vector<Registration> m_registrations;
};

HRESULT KVRDecoder::QueryCapability(IStream* stream, DWORD* capability) {
  const auto hold = LockUntilInitialised();
  const std::lock_guard<std::mutex> test(m_capabilityLock);
  if (capability == nullptr || stream == nullptr) return E_INVALIDARG;
  *capability = 0;
  if (m_factory == nullptr) {
    const HRESULT hr = KVRCreateComponentFactory(&m_factory);
    if (FAILED(hr)) return hr;
  }
  LARGE_INTEGER zero{};
  ULARGE_INTEGER here{};
  HRESULT hr = stream->Seek(zero, STREAM_SEEK_CUR, &here);
  if (FAILED(hr)) return hr;
  // The first directory must be readable; the reader is not kept, so the
  // test leaves nothing that an Initialize on another stream would read.
  IWICMetadataReader* ifdReader = nullptr;
  hr = KVRCreateIfdReader(stream, m_factory, &ifdReader);
  if (ifdReader != nullptr) ifdReader->Release();
  if (SUCCEEDED(hr)) {
    // A test that fails for want of memory says nothing of the stream.
    const RavZAllocationWatch watch;
    if (KVRCheckStream(stream)) {
      *capability = WICBitmapDecoderCapabilityCanDecodeAllImages | WICBitmapDecoderCapabilityCanDecodeSomeImages |
                    WICBitmapDecoderCapabilityCanDecodeThumbnail;
      hr = S_OK;
    } else {
      hr = watch.Failed() ? E_OUTOFMEMORY : E_NOTIMPL;
    }
  }
  LARGE_INTEGER back{};
  back.QuadPart = static_cast<LONGLONG>(here.QuadPart);
  stream->Seek(back, STREAM_SEEK_SET, nullptr);
  return hr;
}

HRESULT KVRDecoder::Initialize(IStream* stream, WICDecodeOptions) {
  if (stream == nullptr) return E_INVALIDARG;
  // After the module's last detach (a program that links the codec and
  // detached it) there is no engine to open the file with: that is no fault
  // of the file, and a later Initialize, once attached again, may succeed.
  if (!KVREngineIsInitialised()) return CO_E_NOTINITIALIZED;
  // Taken before the lock: a second Initialize (from a callback among
  // others) answers at once.
  if (m_initializeCalled.exchange(true)) return E_UNEXPECTED;
  const std::lock_guard<std::recursive_mutex> hold(m_lock);
  stream->AddRef();
  m_stream = stream;
  if (m_factory == nullptr) {
    const HRESULT hr = KVRCreateComponentFactory(&m_factory);
    if (FAILED(hr)) return hr;
  }
  // The frame, then the preview and thumbnail (their failures do not count).
  auto* frame = new (std::nothrow) KVRRawFrameDecode();
  if (frame == nullptr) return E_OUTOFMEMORY;
  // The frame reads the first directory of this stream itself.
  HRESULT hr = frame->Initialize(m_stream, nullptr);
  IWICMetadataQueryReader* query = nullptr;
  if (SUCCEEDED(hr)) {
    frame->SetDecoderNotifier(this);
    hr = frame->GetMetadataQueryReader(&query);
  }
  if (FAILED(hr)) {
    frame->ClearDecoderNotifier();
    frame->Release();
    // The module's last detach came between the check above and the
    // frame's: as that check, it leaves the decoder to a later Initialize.
    if (hr == CO_E_NOTINITIALIZED) {
      m_stream->Release();
      m_stream = nullptr;
      m_initializeCalled = false;
    }
    return hr;
  }
  m_frame = frame;
  if (query != nullptr) {
    LARGE_INTEGER zero{};
    // Through the frame, whose lock the last detach waits for.
    if (SUCCEEDED(m_stream->Seek(zero, STREAM_SEEK_CUR, nullptr))) {
      m_preview = m_frame->DevelopPicture(m_stream, m_factory, false, &m_previewFailure);
      m_thumbnail = m_frame->DevelopPicture(m_stream, m_factory, true, &m_thumbnailFailure);
    }
    query->Release();
  }
  m_initialised.store(true, std::memory_order_release);
  return S_OK;
}

}  // namespace

HRESULT KVRCreateDecoder(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  auto* decoder = new (std::nothrow) KVRDecoder();
  if (decoder == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = decoder->QueryInterface(iid, object);
  decoder->Release();
  return hr;
}

bool KVRHasKvrName(const std::string& name) {
  // The last part of a path (either separator), then its extension whole.
  const size_t slash = name.find_last_of("/\\");
  const std::string last = name.substr(slash == std::string::npos ? 0 : slash + 1);
  const size_t dot = last.rfind('.');
  return dot != std::string::npos && _stricmp(last.c_str() + dot + 1, "kvr") == 0;
}

bool KVRStreamHasKvrName(IStream* stream) {
  STATSTG stat{};
  if (FAILED(stream->Stat(&stat, STATFLAG_DEFAULT)) || stat.pwcsName == nullptr) return true;
  struct NameHolder {
    wchar_t* name;
    ~NameHolder() { CoTaskMemFree(name); }
  } held{stat.pwcsName};
  if (held.name[0] == L'\0') return true;
  const int n = WideCharToMultiByte(CP_ACP, 0, held.name, -1, nullptr, 0, nullptr, nullptr);
  std::string name;
  if (n > 0) {
    name.resize(static_cast<size_t>(n));
    WideCharToMultiByte(CP_ACP, 0, held.name, -1, name.data(), n, nullptr, nullptr);
    name.resize(static_cast<size_t>(n - 1));
  }
  return KVRHasKvrName(name);
}

bool KVRCheckStream(IStream* stream, std::string* why) {
  auto refuse = [why](const char* text) {
    if (why) *why = text;
    return false;
  };
  if (stream == nullptr) return refuse("no stream");
  try {
    if (!KVRStreamHasKvrName(stream)) return refuse("the file name does not end in \".kvr\"");
    RavYStorageIStream storage(stream);
    uint8_t head[kKVRApp1TiffBase] = {};
    uint32_t base = 0;
    LONG count = kKVRApp1TiffBase;
    if (storage.Seek(0, RAVZ_SEEK_SET) == 0 && storage.Read(head, count) == 0 && count == kKVRApp1TiffBase &&
        KVRIsApp1Exif(head))
      base = kKVRApp1TiffBase;
    int32_t order = 0;
    uint32_t ifd = 0, exif = 0, note = 0;
    if (RavEReadTiffHeader(&storage, base, &order, &ifd) != 0) return refuse("no TIFF header");
    if (RavEFindIFDTag(&storage, base, ifd, order, kKVRDngVersionTag, nullptr) == 0)
      return refuse("IFD 0 carries a DNG version (tag 50706): the file is a DNG");
    if (RavEFindIFDLongTag(&storage, base, ifd, order, &exif, nullptr) != 0)
      return refuse("IFD 0 has no readable Exif IFD pointer");
    if (RavEFindMakerNoteEntry(&storage, base, exif, order, &note) != 0)
      return refuse("the Exif IFD has no readable maker note entry");
    uint8_t signature[4] = {};
    count = 4;
    if (storage.Seek(static_cast<LONG>(base + static_cast<uint64_t>(note) > 0x7FFFFFFF ? 0x7FFFFFFF : base + note),
                     RAVZ_SEEK_SET) != 0 ||
        storage.Read(signature, count) != 0 || count != 4 || signature[0] != 'Z' || signature[1] != 'O' ||
        signature[2] != 'T')
      return refuse("the maker note does not start with \"ZOT\"");
    if (storage.Seek(0, RAVZ_SEEK_SET) != 0) return refuse("the stream cannot be read");
    RavZTiffExif tiff;
    if (tiff.Read(&storage) != 0) return refuse("the TIFF/EXIF structure cannot be read");
    if (tiff.GetPhotometricInterpretation(0) != 32803)
      return refuse("IFD 0 is not a colour filter array image (photometric interpretation 32803)");
    return true;
  } catch (const std::bad_alloc&) {
    RavZCountAllocationFailure();
    return refuse("out of memory");
  } catch (const std::exception&) {
    // A size or count of the file's that no container can hold.
    return refuse("the TIFF/EXIF structure cannot be read (a size or count is out of range)");
  }
}
