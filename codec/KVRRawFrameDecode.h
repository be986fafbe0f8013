// The single frame of a decoded raw file.  It develops the file through the
// engine facade, keeps the developed image as a 16-bit RGB cache (6 bytes a
// pixel, rows of the developed width) and copies rectangles of it, turned
// in quarter turns, into the caller's 48-bit RGB buffer; it carries the raw
// development settings (IWICDevelopRaw), the metadata block, the source
// transform and the private native-bytes interface.
//
// Settings changes only change the current record; the next CopyPixels
// programs the develop parameter and develops again when the record differs
// from the last rendered one (rotation aside, which acts only in the copy).
// The frame keeps the development manager of its first development so a
// later one re-runs only the chain building; a re-render at the same size
// writes into the block of the pixels it dropped.
//
// Sizes are checked in 64 bits; a rectangle beyond the developed cache, or
// with a negative field, is refused before anything is written.
//
// GetClosestSize only answers: the frame's own CopyPixels copies at the
// frame's size, the source transform's CopyPixels at a size GetClosestSize
// gives (1/2, 1/4 or 1/8, developed at that reduction) and turned by a
// quarter turn as asked.
//
// A host may hand the frame to any thread: every call that reads or changes
// the frame's state holds the frame's lock and a reference to the frame, and
// a frame's calls are served one at a time.  The engine's pipeline threads
// never take the lock.
//
// A client's callbacks (the progress callbacks, through the decoder, and the
// notification callback) run on the calling thread with the lock and a
// reference held, and may call any method of the frame: the lock is
// recursive, and a callback that releases the frame's last reference leaves
// it to the call that is running, which frees it on its way out.  The
// notification callback is held by a reference of its own while it runs.  A
// copy asked for from inside a running copy is served from the developed
// pixels when they are the ones it asks for, with no progress of its own;
// one that would need a development answers WINCODEC_ERR_WRONGSTATE, so the
// running copy's development and the pixels it copies from are never
// touched.  A setting changed meanwhile is developed by the next copy; the
// running one keeps the rotation it was asked with and gives the pixels it
// develops (or had developed).
//
// Every frame is listed while it lives.  The module's last detach retires
// each before the engine ends (RetireAll): under the frame's lock, so that a
// call running on another thread ends first, the frame lets go of the
// engine's objects it holds (its kept development manager with the chain's
// stages and tiled images, and the manager's storage) and of its pixels and
// thumbnail.  From then on, also once the module is attached again, its
// calls that would develop or hand out a picture answer
// CO_E_NOTINITIALIZED, and its final release frees nothing of an engine.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include <cstdint>

#include "RavE/manager/RavEDevelopEntryPoints.h"
#include "RavY/RavYStorageIStream.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "codec/KVRFacade.h"
#include "codec/KVRMetadata.h"
#include "codec/KVRRawSettings.h"

// The private interface of the native bytes (none in this format).
class IDNGSampleGetNativeBytes : public IUnknown {
 public:
  virtual HRESULT GetNativeBytesCount(ULONG* count) = 0;
  virtual HRESULT GetNativeBytes(IStream* target) = 0;
};

// The decoder's side of the frame's progress.
class KVRProgressNotifier {
 public:
  virtual HRESULT NotifyProgress(ULONG frame, DWORD operation, double progress) = 0;

 protected:
  ~KVRProgressNotifier() = default;
};

// The cancel status of a client's progress callback.
constexpr HRESULT KVR_E_CANCELLED = rav_hr(0x800704C7u);

// One quarter-turn row: output (x, y) reads cache column
// e1 (W' - 1) + e3 x + e4 y and row e2 (H' - 1) + e5 x + e6 y.
struct KVRRotationRow {
  bool swap;
  int e1, e2, e3, e4, e5, e6;
};
extern const KVRRotationRow KVRRotationTable[4];

// One developed row into the pixel cache: count pixels of four 16-bit
// channels (blue, green, red, alpha) become count pixels of three (red,
// green, blue).  The vector form is taken when the processor has SSE2 and
// the plain forms are not forced; both give the same bytes.
void KVRCacheRowFromBGRA64(const uint16_t* in, uint16_t* out, size_t count);
void KVRCacheRowFromBGRA64Plain(const uint16_t* in, uint16_t* out, size_t count);

class KVRRawFrameDecode final : public IWICDevelopRaw,
                                public IDNGSampleGetNativeBytes,
                                public IWICMetadataBlockReader,
                                public IWICBitmapSourceTransform {
 public:
  KVRRawFrameDecode();

  // The decoder's calls.
  HRESULT Initialize(IStream* stream, IWICMetadataReader* ifdReader);
  HRESULT SetDecoderNotifier(KVRProgressNotifier* notifier);
  HRESULT ClearDecoderNotifier();
  // The decoder's development of the file's preview or thumbnail
  // (KVRDevelopPicture) under the frame's lock, which the last detach waits
  // for; null with CO_E_NOTINITIALIZED in *failure once the frame is retired
  // or the engine is down.
  IWICBitmapSource* DevelopPicture(IStream* stream, IWICComponentFactory* factory, bool thumbnail, HRESULT* failure);
  // Whether the module's last detach retired the frame: what it developed
  // belonged to an engine that has ended.
  bool Retired() const { return m_retired.load(); }
  // The module's last detach, before the engine ends: every listed frame is
  // retired.  A call of a frame running on another thread is waited for.
  static void RetireAll();

  // IUnknown (one count for all four tables).
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // IWICBitmapSource / IWICBitmapFrameDecode.
  HRESULT GetSize(UINT* width, UINT* height) override;
  HRESULT GetPixelFormat(WICPixelFormatGUID* format) override;
  HRESULT GetResolution(double* dpiX, double* dpiY) override;
  HRESULT CopyPalette(IWICPalette* palette) override;
  HRESULT CopyPixels(const WICRect* rect, UINT stride, UINT bufferSize, BYTE* buffer) override;
  HRESULT GetMetadataQueryReader(IWICMetadataQueryReader** reader) override;
  HRESULT GetColorContexts(UINT count, IWICColorContext** contexts, UINT* actualCount) override;
  HRESULT GetThumbnail(IWICBitmapSource** thumbnail) override;

  // IWICDevelopRaw.
  HRESULT QueryRawCapabilitiesInfo(WICRawCapabilitiesInfo* info) override;
  HRESULT LoadParameterSet(WICRawParameterSet parameterSet) override;
  HRESULT GetCurrentParameterSet(IPropertyBag2** bag) override;
  HRESULT SetExposureCompensation(double ev) override;
  HRESULT GetExposureCompensation(double* ev) override;
  HRESULT SetWhitePointRGB(UINT red, UINT green, UINT blue) override;
  HRESULT GetWhitePointRGB(UINT* red, UINT* green, UINT* blue) override;
  HRESULT SetNamedWhitePoint(WICNamedWhitePoint whitePoint) override;
  HRESULT GetNamedWhitePoint(WICNamedWhitePoint* whitePoint) override;
  HRESULT SetWhitePointKelvin(UINT kelvin) override;
  HRESULT GetWhitePointKelvin(UINT* kelvin) override;
  HRESULT GetKelvinRangeInfo(UINT* minimum, UINT* maximum, UINT* step) override;
  HRESULT SetContrast(double value) override;
  HRESULT GetContrast(double* value) override;
  HRESULT SetGamma(double value) override;
  HRESULT GetGamma(double* value) override;
  HRESULT SetSharpness(double value) override;
  HRESULT GetSharpness(double* value) override;
  HRESULT SetSaturation(double value) override;
  HRESULT GetSaturation(double* value) override;
  HRESULT SetTint(double value) override;
  HRESULT GetTint(double* value) override;
  HRESULT SetNoiseReduction(double value) override;
  HRESULT GetNoiseReduction(double* value) override;
  HRESULT SetDestinationColorContext(IWICColorContext* context) override;
  HRESULT SetToneCurve(UINT size, const WICRawToneCurve* curve) override;
  HRESULT GetToneCurve(UINT size, WICRawToneCurve* curve, UINT* actualSize) override;
  HRESULT SetRotation(double rotation) override;
  HRESULT GetRotation(double* rotation) override;
  HRESULT SetRenderMode(WICRawRenderMode mode) override;
  HRESULT GetRenderMode(WICRawRenderMode* mode) override;
  HRESULT SetNotificationCallback(IWICDevelopRawNotificationCallback* callback) override;

  // IDNGSampleGetNativeBytes.
  HRESULT GetNativeBytesCount(ULONG* count) override;
  HRESULT GetNativeBytes(IStream* target) override;

  // IWICMetadataBlockReader (GetContainerFormat is shared by name with no
  // other table).
  HRESULT GetContainerFormat(GUID* format) override;
  HRESULT GetCount(UINT* count) override;
  HRESULT GetReaderByIndex(UINT index, IWICMetadataReader** reader) override;
  HRESULT GetEnumerator(IEnumUnknown** enumerator) override;

  // IWICBitmapSourceTransform.
  HRESULT CopyPixels(const WICRect* rect, UINT width, UINT height, WICPixelFormatGUID* format,
                     WICBitmapTransformOptions transform, UINT stride, UINT bufferSize, BYTE* buffer) override;
  HRESULT GetClosestSize(UINT* width, UINT* height) override;
  HRESULT GetClosestPixelFormat(WICPixelFormatGUID* format) override;
  HRESULT DoesSupportTransform(WICBitmapTransformOptions transform, BOOL* supported) override;

  // For tests and the benchmark: how many developments ran, the cache's
  // size, and the copy of a rectangle from the cache by the per-pixel
  // formula (the reference of the fast copies).
  int32_t DevelopCount() const { return m_developCount; }
  uint32_t CacheWidth() const { return m_cacheWidth; }
  uint32_t CacheHeight() const { return m_cacheHeight; }
  const uint16_t* Cache() const { return m_cache; }
  static void CopyRotatedReference(const uint16_t* cache, uint32_t cacheWidth, uint32_t cacheHeight, int rotation,
                                   const WICRect& rect, UINT stride, BYTE* buffer);
  // The fast copy (rows at 0 degrees, tiles for quarter turns).
  static void CopyRotatedFast(const uint16_t* cache, uint32_t cacheWidth, uint32_t cacheHeight, int rotation,
                              const WICRect& rect, UINT stride, BYTE* buffer, UINT rowFirst, UINT rowCount);
  const KVRDevelopParameter& DevelopParameter() const { return m_parameter; }

 private:
  ~KVRRawFrameDecode();

  // A call's hold on the frame: a reference, then the lock; the lock is let
  // go first, so that a reference a callback gave back may end the frame
  // once nothing of it is in use.
  class Call {
   public:
    explicit Call(KVRRawFrameDecode* frame) : m_frame(frame) {
      m_frame->AddRef();
      m_frame->m_lock.lock();
    }
    ~Call() {
      m_frame->m_lock.unlock();
      m_frame->Release();
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

   private:
    KVRRawFrameDecode* m_frame;
  };
  Call Hold() { return Call(this); }
  HRESULT Notify(UINT mask);
  UINT TakenNamedWhitePoints() const;
  HRESULT NamedLightRefusal(int32_t mode) const;
  HRESULT Report(double progress);
  // The reduced sensor image keeps the 2 x 2 pixels its stages need.
  bool ReductionDevelops(uint32_t reduction) const;
  // A copy of the rectangle of the picture at 1 / reduction, turned by the
  // settings' rotation and then by turn more clockwise quarter turns.
  HRESULT CopyAt(const WICRect* rect, uint32_t reduction, int turn, UINT stride, UINT bufferSize, BYTE* buffer);
  // CopyAt's part once the rectangle was checked: the development when the
  // pixels are not the ones asked for, then the copy at rotation.
  HRESULT DevelopAndCopy(const WICRect* rect, WICRect r, uint32_t reduction, int rotation, UINT stride,
                         UINT bufferSize, BYTE* buffer);
  // A copy asked for while another copy of the frame runs on this thread.
  HRESULT CopyNested(const WICRect* rect, WICRect r, uint32_t reduction, int rotation, UINT stride, UINT bufferSize,
                     BYTE* buffer);
  static uint8_t OnEngineProgress(int32_t total, int32_t done, void* context, RavZString* name);
  HRESULT MakeThumbnail();
  void ProgramParameter();
  HRESULT Develop();
  HRESULT DevelopIntoCache();
  // Drops the developed pixels; their block is kept for the next
  // development of the same size, which overwrites every row.
  void DropCache();
  // The dropped block when it holds exactly bytes, else a new one (any
  // other kept block is freed first); null when memory runs out.
  uint16_t* TakeBlock(uint64_t bytes);
  void FreeKeptBlock();
  void FreeCache();
  void UpdateOutputSize();
  bool SameAsRendered() const;
  // An added reference, unless the count has reached 0 already (the frame
  // is ending).
  bool AddRefUnlessEnding();
  // Under the frame's lock: lets go of the engine's objects, the pixels and
  // the thumbnail, and marks the frame retired.
  void Retire();
  // The kept manager and its storage let go (the engine's objects the frame
  // holds); under the frame's lock or, for a frame that is ending, the
  // list's.
  void ReleaseEngineObjects();
  // The frames' list: entered by the constructor, left first thing by the
  // destructor, which lets go of the engine's objects under the list's lock
  // (RetireAll retires an ending frame under that lock too).
  void Enlist();
  void Delist();

  mutable std::recursive_mutex m_lock;
  std::atomic<ULONG> m_refs{1};
  bool m_initialised = false;
  IStream* m_stream = nullptr;
  IWICBitmapSource* m_thumbnail = nullptr;
  // What a request for the thumbnail answers when there is none.
  HRESULT m_thumbnailFailure = WINCODEC_ERR_CODECNOTHUMBNAIL;
  IWICComponentFactory* m_factory = nullptr;
  DNGBlockReader m_blockReader;
  IWICMetadataReader* m_ifdReader = nullptr;
  RavEManagerContainer m_managers;
  RavYStorageIStream* m_storage = nullptr;  // the kept manager's storage
  KVRProgressNotifier* m_notifier = nullptr;
  ULONG m_nativeOffset = 0;
  ULONG m_nativeCount = 0;
  uint32_t m_developedWidth = 0;
  uint32_t m_developedHeight = 0;
  // The sensor image's size (IFD 0): a reduction develops the whole of it
  // at 1/N, and develops only while that leaves 2 x 2 samples.
  uint64_t m_sensorWidth = 0;
  uint64_t m_sensorHeight = 0;
  uint32_t m_outputWidth = 0;
  uint32_t m_outputHeight = 0;
  uint16_t* m_cache = nullptr;
  uint32_t m_cacheWidth = 0;
  uint32_t m_cacheHeight = 0;
  // The block of dropped pixels between a settings change and the
  // development that follows it.
  uint16_t* m_keptBlock = nullptr;
  uint64_t m_keptBytes = 0;
  IWICDevelopRawNotificationCallback* m_callback = nullptr;
  KVRRawSettings m_current;
  KVRRawSettings m_asShot;
  KVRRawSettings m_saved;
  KVRRawSettings m_rendered;
  bool m_redevelop = true;
  KVRDevelopParameter m_parameter;
  // The reduction the develop parameter asks for: the last copy's.
  uint32_t m_reduction = 1;
  int32_t m_makerNote121[2] = {-1, 0};
  // The maker's presets (by id) that the note holds but cannot give: a
  // named white point of one of them is refused.
  bool m_presetDamaged[kRavEKvrPresetCount] = {};
  // The presets the note holds (RavEKvrPresetHeld).
  bool m_presetHeld[kRavEKvrPresetCount] = {};
  // The note gives a colour temperature's gains (RavEKvrKelvinBalanceUsable).
  bool m_kelvinUsable = false;
  // The one mode the frame renders in.
  WICRawRenderMode m_renderMode = WICRawRenderModeNormal;
  // Set by a cancel of the client's callback; read by the engine's threads.
  std::atomic<bool> m_cancelled{false};
  // The thread of the running CopyPixels: the client's callbacks run on it
  // only (the engine's threads read it).
  std::atomic<std::thread::id> m_copyThread;
  // The copies running on the lock's thread: more than one when a client's
  // callback copied from inside a copy.
  int m_copyDepth = 0;
  int32_t m_developCount = 0;
  // Set by the module's last detach (RetireAll); read by the decoder on any
  // thread.
  std::atomic<bool> m_retired{false};
  // The frames' list, under its lock.
  KVRRawFrameDecode* m_previousFrame = nullptr;
  KVRRawFrameDecode* m_nextFrame = nullptr;
};
