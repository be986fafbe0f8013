// The codec library as a host loads it: registered by its own entry point,
// found through the registry, attached at load and detached at the last
// uninitialise.  This program links none of the engine, so the library's
// copy is the only one; its copy of the class loader is the library's own.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/rav_comactivation.h"
#include "platform/rav_error.h"
#include "support/RavTestHeapArenas.h"
#include "support/RavTestTempDir.h"
#include "support/kvr_builder.h"
#include "wic/RavWicInterfaces.h"

namespace {

// The decoder class of the library (its registration names it).
const CLSID kDecoder = {0x8C5F3A21, 0x6E4D, 0x4B7A, {0x9F, 0x21, 0x3D, 0x5C, 0x7E, 0x0A, 0x9B, 0x14}};

int SectionFiles(const std::string& folder) {
  int n = 0;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) n += std::string(e->d_name).find("DefaultTCCBSection") != std::string::npos;
    ::closedir(d);
  }
  return n;
}

// TMPDIR as it was before a test set its own, put back at the end.
class SavedTempFolder {
 public:
  SavedTempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    m_had = tmp != nullptr;
    if (m_had) m_value = tmp;
  }
  ~SavedTempFolder() {
    if (m_had) setenv("TMPDIR", m_value.c_str(), 1);
    else unsetenv("TMPDIR");
  }

 private:
  bool m_had = false;
  std::string m_value;
};

TEST(CodecModule, RegistersActivatesDecodesAndDetachesClean) {
  const SavedTempFolder savedTemp;
  RavTestTempDir dir;
  setenv("KVR_REGISTRY_FILE", dir.file("registry.reg").c_str(), 1);
  setenv("TMPDIR", dir.path().c_str(), 1);
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);

  void* object = nullptr;
  EXPECT_EQ(CoGetClassObject(kDecoder, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &object),
            REGDB_E_CLASSNOTREG);
  HRESULT hr = S_OK;
  HMODULE module = RavComLoadModule(RAV_TEST_CODEC_MODULE, &hr);
  ASSERT_NE(module, nullptr) << std::hex << hr;
  EXPECT_GE(SectionFiles(dir.path()), 1);  // the engine started at attach
  auto registerServer = reinterpret_cast<RavDllRegisterProc>(GetProcAddress(module, "DllRegisterServer"));
  auto canUnload = reinterpret_cast<RavDllCanUnloadNowProc>(GetProcAddress(module, "DllCanUnloadNow"));
  ASSERT_NE(registerServer, nullptr);
  ASSERT_NE(canUnload, nullptr);
  // Only the five entry points are visible.
  EXPECT_EQ(GetProcAddress(module, "KVRModuleProcessAttach"), nullptr);
  ASSERT_EQ(registerServer(), S_OK);

  IClassFactory* factory = nullptr;
  ASSERT_EQ(CoGetClassObject(kDecoder, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  IWICBitmapDecoder* decoder = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IWICBitmapDecoder, reinterpret_cast<void**>(&decoder)), S_OK);
  factory->Release();
  EXPECT_EQ(canUnload(), S_FALSE);

  const std::vector<uint8_t> bytes = KvrBuilder().Build();
  IStream* stream = nullptr;
  ASSERT_EQ(RavPlatformCreateNamedMemoryStream(bytes.data(), bytes.size(), L"x.kvr", &stream), S_OK);
  DWORD capability = 0;
  EXPECT_EQ(decoder->QueryCapability(stream, &capability), S_OK);
  EXPECT_EQ(capability, 22u);
  ASSERT_EQ(decoder->Initialize(stream, WICDecodeMetadataCacheOnDemand), S_OK);
  IWICBitmapFrameDecode* frame = nullptr;
  ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);
  UINT w = 0, h = 0;
  ASSERT_EQ(frame->GetSize(&w, &h), S_OK);
  std::vector<BYTE> pixels(static_cast<size_t>(w) * h * 6);
  EXPECT_EQ(frame->CopyPixels(nullptr, w * 6, static_cast<UINT>(pixels.size()), pixels.data()), S_OK);
  frame->Release();
  decoder->Release();
  stream->Release();
  EXPECT_EQ(canUnload(), S_OK);

  // The last uninitialise detaches (and unloads) the library: the engine's
  // section files are gone.
  CoUninitialize();
  EXPECT_EQ(SectionFiles(dir.path()), 0);
  unsetenv("KVR_REGISTRY_FILE");
}


// The library leaves its host's allocator as it found it: loaded under an
// address-space limit, it bounds none of the heap's arenas (new threads of
// the host still get one each), since the host may need them and only the
// host knows.  In a child process: the limit and the arenas stay.
TEST(CodecModuleDeathTest, AttachUnderAnAddressLimitLeavesTheHostsHeapArenas) {
#if RAV_TEST_C_HEAP
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const SavedTempFolder savedTemp;
  RavTestTempDir dir;
  setenv("KVR_REGISTRY_FILE", dir.file("registry.reg").c_str(), 1);
  setenv("TMPDIR", dir.path().c_str(), 1);
  EXPECT_EXIT(
      {
        if (!RavTestLimitAddressSpace(uint64_t{1} << 30)) std::_Exit(2);
        HRESULT hr = S_OK;
        const HMODULE module = RavComLoadModule(RAV_TEST_CODEC_MODULE, &hr);
        if (module == nullptr) std::_Exit(3);
        const int arenas = RavTestArenasAfterConcurrentThreads(4);
        CoUninitialize();  // the library's detach removes its working files
        std::filesystem::remove_all(dir.path());
        std::fprintf(stderr, "arenas: %d\n", arenas);
        std::_Exit(arenas >= 5 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "arenas: ");
  unsetenv("KVR_REGISTRY_FILE");
#else
  GTEST_SKIP() << "the heap is a sanitizer's, not the C library's";
#endif
}

// A host with the library loaded and registered (its registry and working
// files in a folder of the test's own), unloaded again at the end.
class LoadedCodec : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KVR_REGISTRY_FILE", m_dir.file("registry.reg").c_str(), 1);
    setenv("TMPDIR", m_dir.path().c_str(), 1);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    HRESULT hr = S_OK;
    m_module = RavComLoadModule(RAV_TEST_CODEC_MODULE, &hr);
    ASSERT_NE(m_module, nullptr) << std::hex << hr;
    auto registerServer = reinterpret_cast<RavDllRegisterProc>(GetProcAddress(m_module, "DllRegisterServer"));
    ASSERT_NE(registerServer, nullptr);
    ASSERT_EQ(registerServer(), S_OK);
  }
  void TearDown() override {
    CoUninitialize();
    EXPECT_EQ(SectionFiles(m_dir.path()), 0);  // detached: the engine ended
    unsetenv("KVR_REGISTRY_FILE");
  }

  static IWICBitmapDecoder* NewDecoder() {
    IWICBitmapDecoder* decoder = nullptr;
    EXPECT_EQ(CoCreateInstance(kDecoder, nullptr, CLSCTX_INPROC_SERVER, IID_IWICBitmapDecoder,
                               reinterpret_cast<void**>(&decoder)),
              S_OK);
    return decoder;
  }
  static IStream* NewStream(const std::vector<uint8_t>& bytes) {
    IStream* stream = nullptr;
    EXPECT_EQ(RavPlatformCreateNamedMemoryStream(bytes.data(), bytes.size(), L"x.kvr", &stream), S_OK);
    return stream;
  }
  // The frame's pixels, copied in one call: S_OK or the failure.
  static HRESULT CopyAll(IWICBitmapFrameDecode* frame, std::vector<BYTE>* pixels = nullptr) {
    UINT w = 0, h = 0;
    HRESULT hr = frame->GetSize(&w, &h);
    if (FAILED(hr)) return hr;
    std::vector<BYTE> local(static_cast<size_t>(w) * h * 6);
    hr = frame->CopyPixels(nullptr, w * 6, static_cast<UINT>(local.size()), local.data());
    if (pixels) *pixels = std::move(local);
    return hr;
  }

  const SavedTempFolder m_savedTemp;
  RavTestTempDir m_dir;
  HMODULE m_module = nullptr;
};

// A client that asks the decoder for its component information and makes a
// second decoder through it, as the imaging component's own clients do: the
// library's loader finds its own class, the first decoder's engine keeps
// running, and both decode.
TEST_F(LoadedCodec, DecoderInfoMakesASecondDecoderWithoutEndingTheEngine) {
  const std::vector<uint8_t> bytes = KvrBuilder().Build();
  IStream* stream = NewStream(bytes);
  IWICBitmapDecoder* first = NewDecoder();
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->Initialize(stream, WICDecodeMetadataCacheOnDemand), S_OK);
  IWICBitmapDecoderInfo* info = nullptr;
  ASSERT_EQ(first->GetDecoderInfo(&info), S_OK);
  IWICBitmapDecoder* second = nullptr;
  EXPECT_EQ(info->CreateInstance(&second), S_OK);
  info->Release();
  IWICBitmapFrameDecode* frame = nullptr;
  ASSERT_EQ(first->GetFrame(0, &frame), S_OK);
  std::vector<BYTE> pixels;
  EXPECT_EQ(CopyAll(frame, &pixels), S_OK);
  frame->Release();
  if (second != nullptr) {
    IStream* again = NewStream(bytes);
    DWORD capability = 0;
    EXPECT_EQ(second->QueryCapability(again, &capability), S_OK);
    ASSERT_EQ(second->Initialize(again, WICDecodeMetadataCacheOnDemand), S_OK);
    ASSERT_EQ(second->GetFrame(0, &frame), S_OK);
    std::vector<BYTE> same;
    EXPECT_EQ(CopyAll(frame, &same), S_OK);
    EXPECT_EQ(same, pixels);
    frame->Release();
    second->Release();
    again->Release();
  }
  first->Release();
  stream->Release();
  // A decoder made afterwards decodes too.
  IWICBitmapDecoder* later = NewDecoder();
  ASSERT_NE(later, nullptr);
  stream = NewStream(bytes);
  ASSERT_EQ(later->Initialize(stream, WICDecodeMetadataCacheOnDemand), S_OK);
  ASSERT_EQ(later->GetFrame(0, &frame), S_OK);
  EXPECT_EQ(CopyAll(frame), S_OK);
  frame->Release();
  later->Release();
  stream->Release();
}

// The module attached a second time (a host with a loader of its own, or a
// second path to the same file) only counts: its detach leaves the engine
// that the first attach started running, and the last detach ends it.
TEST_F(LoadedCodec, SecondAttachCountsAndItsDetachKeepsTheEngine) {
  auto main = reinterpret_cast<RavDllMainProc>(GetProcAddress(m_module, "DllMain"));
  ASSERT_NE(main, nullptr);
  DWORD reason = ERROR_SUCCESS;
  EXPECT_EQ(main(m_module, DLL_PROCESS_ATTACH, &reason), TRUE);
  EXPECT_EQ(reason, static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(main(m_module, DLL_PROCESS_DETACH, nullptr), TRUE);
  EXPECT_GE(SectionFiles(m_dir.path()), 1);
  IWICBitmapDecoder* decoder = NewDecoder();
  ASSERT_NE(decoder, nullptr);
  IStream* stream = NewStream(KvrBuilder().Build());
  ASSERT_EQ(decoder->Initialize(stream, WICDecodeMetadataCacheOnDemand), S_OK);
  IWICBitmapFrameDecode* frame = nullptr;
  ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);
  EXPECT_EQ(CopyAll(frame), S_OK);
  frame->Release();
  decoder->Release();
  stream->Release();
}

// After the module's last detach (a host that sends it while the library
// stays loaded) its decoder class is still found, and a decoder made before
// or after it answers Initialize with "not initialised", not as if the file
// were damaged; attached again, the same decoder decodes.
TEST_F(LoadedCodec, AfterTheLastDetachInitializeAnswersNotInitialised) {
  auto main = reinterpret_cast<RavDllMainProc>(GetProcAddress(m_module, "DllMain"));
  ASSERT_NE(main, nullptr);
  IWICBitmapDecoder* before = NewDecoder();
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(main(m_module, DLL_PROCESS_DETACH, nullptr), TRUE);
  EXPECT_EQ(SectionFiles(m_dir.path()), 0);
  IStream* stream = NewStream(KvrBuilder().Build());
  EXPECT_EQ(before->Initialize(stream, WICDecodeMetadataCacheOnDemand), CO_E_NOTINITIALIZED);
  IWICBitmapDecoder* after = NewDecoder();
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->Initialize(stream, WICDecodeMetadataCacheOnDemand), CO_E_NOTINITIALIZED);
  after->Release();
  DWORD reason = ERROR_SUCCESS;
  ASSERT_EQ(main(m_module, DLL_PROCESS_ATTACH, &reason), TRUE);
  ASSERT_EQ(before->Initialize(stream, WICDecodeMetadataCacheOnDemand), S_OK);
  IWICBitmapFrameDecode* frame = nullptr;
  ASSERT_EQ(before->GetFrame(0, &frame), S_OK);
  EXPECT_EQ(CopyAll(frame), S_OK);
  frame->Release();
  before->Release();
  stream->Release();
}

// Objects a host still holds at the module's last detach: the detach ends
// the engine all the same (its section files go), the objects let go of
// what they held of it (the kept development manager with its chain, the
// developed pixels, the thumbnail), and every call that would develop or
// hand out a picture answers "not initialised", also once the module is
// attached again: what they held was the ended engine's.  Released before
// or after that attach they end clean, and a new decoder decodes.
TEST_F(LoadedCodec, ObjectsLiveAtTheLastDetachAnswerNotInitialisedAndEndClean) {
  auto main = reinterpret_cast<RavDllMainProc>(GetProcAddress(m_module, "DllMain"));
  ASSERT_NE(main, nullptr);
  const std::vector<uint8_t> bytes = KvrBuilder().Build();
  std::vector<BYTE> first;
  for (const bool releasedAttached : {false, true}) {
    SCOPED_TRACE(releasedAttached ? "released after the attach" : "released before the attach");
    IStream* stream = NewStream(bytes);
    IWICBitmapDecoder* decoder = NewDecoder();
    ASSERT_NE(decoder, nullptr);
    ASSERT_EQ(decoder->Initialize(stream, WICDecodeMetadataCacheOnDemand), S_OK);
    IWICBitmapFrameDecode* frame = nullptr;
    ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);
    ASSERT_EQ(CopyAll(frame, &first), S_OK);
    IWICDevelopRaw* raw = nullptr;
    ASSERT_EQ(frame->QueryInterface(IID_IWICDevelopRaw, reinterpret_cast<void**>(&raw)), S_OK);
    IWICBitmapSourceTransform* transform = nullptr;
    ASSERT_EQ(frame->QueryInterface(IID_IWICBitmapSourceTransform, reinterpret_cast<void**>(&transform)), S_OK);
    IWICMetadataQueryReader* query = nullptr;
    ASSERT_EQ(frame->GetMetadataQueryReader(&query), S_OK);
    UINT w = 0, h = 0;
    ASSERT_EQ(frame->GetSize(&w, &h), S_OK);

    ASSERT_EQ(main(m_module, DLL_PROCESS_DETACH, nullptr), TRUE);
    EXPECT_EQ(SectionFiles(m_dir.path()), 0);
    DWORD reason = ERROR_SUCCESS;
    if (releasedAttached) {
      ASSERT_EQ(main(m_module, DLL_PROCESS_ATTACH, &reason), TRUE);
    }

    // The pixels developed before are gone, and nothing develops again:
    // not as they were, nor after a setting changed (which the kept
    // manager would have developed), nor reduced.
    EXPECT_EQ(CopyAll(frame), CO_E_NOTINITIALIZED);
    EXPECT_EQ(raw->SetExposureCompensation(1.0), S_OK);
    EXPECT_EQ(CopyAll(frame), CO_E_NOTINITIALIZED);
    std::vector<BYTE> half(static_cast<size_t>(w / 2) * (h / 2) * 6);
    EXPECT_EQ(transform->CopyPixels(nullptr, w / 2, h / 2, nullptr, WICBitmapTransformRotate0, w / 2 * 6,
                                    static_cast<UINT>(half.size()), half.data()),
              CO_E_NOTINITIALIZED);
    // Nor is a picture or the frame handed out.
    const std::function<HRESULT(void**)> handOuts[] = {
        [&](void** o) { return frame->GetThumbnail(reinterpret_cast<IWICBitmapSource**>(o)); },
        [&](void** o) { return decoder->GetThumbnail(reinterpret_cast<IWICBitmapSource**>(o)); },
        [&](void** o) { return decoder->GetPreview(reinterpret_cast<IWICBitmapSource**>(o)); },
        [&](void** o) { return decoder->GetFrame(0, reinterpret_cast<IWICBitmapFrameDecode**>(o)); },
    };
    for (size_t i = 0; i < std::size(handOuts); ++i) {
      IUnknown* out = nullptr;
      EXPECT_EQ(handOuts[i](reinterpret_cast<void**>(&out)), CO_E_NOTINITIALIZED) << i;
      EXPECT_EQ(out, nullptr) << i;
      if (out != nullptr) out->Release();
    }
    // What the file's directory says needs no engine.
    PROPVARIANT make;
    EXPECT_EQ(query->GetMetadataByName(L"/ifd/{ushort=271}", &make), S_OK);
    PropVariantClear(&make);
    EXPECT_EQ(frame->GetSize(&w, &h), S_OK);

    query->Release();
    transform->Release();
    raw->Release();
    frame->Release();
    decoder->Release();
    if (!releasedAttached) {
      ASSERT_EQ(main(m_module, DLL_PROCESS_ATTACH, &reason), TRUE);
    }
    IWICBitmapDecoder* later = NewDecoder();
    ASSERT_NE(later, nullptr);
    ASSERT_EQ(later->Initialize(stream, WICDecodeMetadataCacheOnDemand), S_OK);
    ASSERT_EQ(later->GetFrame(0, &frame), S_OK);
    std::vector<BYTE> pixels;
    EXPECT_EQ(CopyAll(frame, &pixels), S_OK);
    EXPECT_EQ(pixels, first);
    frame->Release();
    later->Release();
    stream->Release();
  }
}

// The phases of a copy as its progress reports show them: its start (0),
// the development (the engine's reports, below 0.8) and the copy of what
// it developed (0.9 up to 1).
enum class CopyPhase { kStart, kDeveloping, kCopying };

// A client's progress callback that runs an action at its first report of
// one phase of a copy.
struct AtFirstReport {
  CopyPhase phase = CopyPhase::kDeveloping;
  std::function<void()> action;
  int runs = 0;
  static HRESULT Callback(void* data, ULONG, WICProgressOperation, double p) {
    auto* self = static_cast<AtFirstReport*>(data);
    const bool in = self->phase == CopyPhase::kStart        ? p == 0.0
                    : self->phase == CopyPhase::kDeveloping ? p > 0.0 && p < 0.8
                                                            : p >= 0.9 && p < 1.0;
    if (in && self->runs++ == 0 && self->action) self->action();
    return S_OK;
  }
};

// The host's last detach, and the release of the last references to the
// frame and the decoder, sent from a client's progress callback while the
// frame develops and while it copies (and at the copy's start, before it
// develops): on a small file, developed on the calling thread, and on a
// larger turned one, whose development runs on the engine's threads too and
// turns the picture as it opens; at the frame's first development and at
// one after a setting changed, which its kept manager runs.  The running
// copy gives the pixels it was asked for (a detach at its start leaves it
// nothing to develop with: it answers "not initialised"), and the engine
// has ended once it is over; a frame still held develops nothing more, also
// once the module is attached again, and its release then frees nothing of
// the new engine; a new decoder decodes the same pixels and nothing of the
// library is left alive.
TEST_F(LoadedCodec, ADetachOrReleaseFromAProgressCallbackLeavesTheCopyWhole) {
  auto main = reinterpret_cast<RavDllMainProc>(GetProcAddress(m_module, "DllMain"));
  auto canUnload = reinterpret_cast<RavDllCanUnloadNowProc>(GetProcAddress(m_module, "DllCanUnloadNow"));
  ASSERT_NE(main, nullptr);
  ASSERT_NE(canUnload, nullptr);
  // A copy of a fresh frame of the file.
  auto fresh = [&](const std::vector<uint8_t>& bytes) {
    IStream* stream = NewStream(bytes);
    IWICBitmapDecoder* decoder = NewDecoder();
    std::vector<BYTE> pixels;
    IWICBitmapFrameDecode* frame = nullptr;
    EXPECT_EQ(decoder->Initialize(stream, WICDecodeMetadataCacheOnDemand), S_OK);
    EXPECT_EQ(decoder->GetFrame(0, &frame), S_OK);
    if (frame != nullptr) {
      EXPECT_EQ(CopyAll(frame, &pixels), S_OK);
      frame->Release();
    }
    decoder->Release();
    stream->Release();
    return pixels;
  };
  enum Action { kDetach, kDetachAndRelease, kRelease };
  const char* const kActions[] = {"detach", "detach and release", "release"};
  const char* const kPhases[] = {" at the start", " while developing", " while copying"};
  for (const bool large : {false, true}) {
    KvrBuilderOptions o;
    o.width = large ? 998 : 64;
    o.height = large ? 666 : 48;
    o.orientation = large ? 6 : 1;
    const std::vector<uint8_t> bytes = KvrBuilder(o).Build();
    const std::vector<BYTE> expected = fresh(bytes);
    ASSERT_FALSE(expected.empty());
    for (const CopyPhase phase : {CopyPhase::kStart, CopyPhase::kDeveloping, CopyPhase::kCopying}) {
      if (large && phase != CopyPhase::kDeveloping) continue;
      for (const bool again : {false, true}) {
        for (const Action action : {kDetach, kDetachAndRelease, kRelease}) {
          SCOPED_TRACE(std::string(large ? "large, " : "small, ") + kActions[action] +
                       kPhases[static_cast<int>(phase)] + (again ? ", developed again" : ""));
          IStream* stream = NewStream(bytes);
          IWICBitmapDecoder* decoder = NewDecoder();
          ASSERT_NE(decoder, nullptr);
          ASSERT_EQ(decoder->Initialize(stream, WICDecodeMetadataCacheOnDemand), S_OK);
          IWICBitmapFrameDecode* frame = nullptr;
          ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);
          if (again) {
            // Developed once at another exposure, then set back: the copy
            // below develops again through the kept manager.
            IWICDevelopRaw* raw = nullptr;
            ASSERT_EQ(frame->QueryInterface(IID_IWICDevelopRaw, reinterpret_cast<void**>(&raw)), S_OK);
            EXPECT_EQ(raw->SetExposureCompensation(1), S_OK);
            EXPECT_EQ(CopyAll(frame), S_OK);
            EXPECT_EQ(raw->SetExposureCompensation(0), S_OK);
            raw->Release();
          }
          IWICBitmapCodecProgressNotification* notification = nullptr;
          ASSERT_EQ(decoder->QueryInterface(IID_IWICBitmapCodecProgressNotification,
                                            reinterpret_cast<void**>(&notification)),
                    S_OK);
          AtFirstReport report;
          report.phase = phase;
          ASSERT_EQ(notification->RegisterProgressNotification(
                        AtFirstReport::Callback, &report,
                        static_cast<DWORD>(WICProgressOperationCopyPixels) |
                            static_cast<DWORD>(WICProgressNotificationAll)),
                    S_OK);
          notification->Release();
          IWICBitmapFrameDecode* copied = frame;
          report.action = [&] {
            if (action != kRelease) main(m_module, DLL_PROCESS_DETACH, nullptr);
            if (action != kDetach) {
              frame->Release();
              frame = nullptr;
              decoder->Release();
              decoder = nullptr;
            }
          };
          UINT w = 0, h = 0;
          ASSERT_EQ(copied->GetSize(&w, &h), S_OK);
          std::vector<BYTE> pixels(static_cast<size_t>(w) * h * 6);
          const bool detachedFirst = action != kRelease && phase == CopyPhase::kStart;
          EXPECT_EQ(copied->CopyPixels(nullptr, w * 6, static_cast<UINT>(pixels.size()), pixels.data()),
                    detachedFirst ? CO_E_NOTINITIALIZED : S_OK);
          EXPECT_EQ(report.runs > 0, true);
          if (!detachedFirst) {
            EXPECT_TRUE(pixels == expected);
          }
          if (action != kRelease) {
            EXPECT_EQ(SectionFiles(m_dir.path()), 0);
            DWORD reason = ERROR_SUCCESS;
            ASSERT_EQ(main(m_module, DLL_PROCESS_ATTACH, &reason), TRUE);
          }
          if (frame != nullptr) {
            EXPECT_EQ(CopyAll(frame), action == kDetach ? CO_E_NOTINITIALIZED : S_OK);
            frame->Release();
            decoder->Release();
          }
          stream->Release();
          EXPECT_EQ(canUnload(), S_OK);
          if (!large) {
            EXPECT_TRUE(fresh(bytes) == expected);
          }
        }
      }
    }
  }
}

std::atomic<int> g_hostSignals{0};
void CountHostSignal(int) { g_hostSignals.fetch_add(1); }

// The library reads and writes the registry through its own copy of it (its
// registration, a client's component information), apart from the host's.
// While another process keeps the registry's lock, the host's own signal (a
// child watcher's SIGCHLD, its handler restarting calls) comes again and
// again during the library's wait and cancels nothing: the wait ends at its
// bound with the lock's failure, or with success once the lock is given
// back within the bound.
TEST_F(LoadedCodec, TheLibrarysRegistryWaitOutlastsTheHostsSignals) {
  auto registerServer = reinterpret_cast<RavDllRegisterProc>(GetProcAddress(m_module, "DllRegisterServer"));
  ASSERT_NE(registerServer, nullptr);
  IStream* stream = NewStream(KvrBuilder().Build());
  IWICBitmapDecoder* decoder = NewDecoder();
  ASSERT_NE(decoder, nullptr);
  ASSERT_EQ(decoder->Initialize(stream, WICDecodeMetadataCacheOnDemand), S_OK);
  // The two calls, each through the library's registry.
  auto decoderInfo = [&] {
    IWICBitmapDecoderInfo* info = nullptr;
    const HRESULT hr = decoder->GetDecoderInfo(&info);
    if (info != nullptr) info->Release();
    return hr;
  };
  const std::function<HRESULT()> calls[] = {registerServer, decoderInfo};

  struct sigaction action {}, previous{};
  action.sa_handler = CountHostSignal;
  action.sa_flags = SA_RESTART;
  ASSERT_EQ(sigaction(SIGCHLD, &action, &previous), 0);
  using Clock = std::chrono::steady_clock;
  const std::string lockFile = m_dir.file("registry.reg") + ".lock";
  for (const bool givenBack : {false, true}) {
    setenv("KVR_REGISTRY_WAIT", givenBack ? "60" : "0.3", 1);
    for (size_t i = 0; i < std::size(calls); ++i) {
      SCOPED_TRACE(std::string(i == 0 ? "registration" : "decoder information") +
                   (givenBack ? ", the lock given back" : ", the lock kept"));
      // Another open file description of the lock file: flock sets it
      // against the library's as it would another process's.
      const int holder = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      ASSERT_GE(holder, 0);
      ASSERT_EQ(::flock(holder, LOCK_EX), 0);
      g_hostSignals = 0;
      std::atomic<bool> done{false};
      const pthread_t waiter = pthread_self();
      std::thread other([&] {
        const auto start = Clock::now();
        bool held = true;
        while (!done.load()) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          if (!done.load()) pthread_kill(waiter, SIGCHLD);
          if (held && givenBack && Clock::now() - start >= std::chrono::milliseconds(400)) {
            ::flock(holder, LOCK_UN);
            held = false;
          }
        }
      });
      const auto start = Clock::now();
      const HRESULT hr = calls[i]();
      const auto waited = Clock::now() - start;
      done = true;
      other.join();
      ::close(holder);
      EXPECT_GT(g_hostSignals.load(), 2);
      EXPECT_GE(waited, std::chrono::milliseconds(givenBack ? 400 : 300));
      EXPECT_LT(waited, std::chrono::seconds(30));
      if (givenBack) {
        EXPECT_EQ(hr, S_OK);
      } else if (i == 0) {
        EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_LOCK_VIOLATION));
      } else {
        EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
      }
    }
  }
  sigaction(SIGCHLD, &previous, nullptr);
  unsetenv("KVR_REGISTRY_WAIT");
  decoder->Release();
  stream->Release();
}

// The capability test asked of one stream leaves nothing behind that the
// decoder's Initialize on another stream would read.
TEST_F(LoadedCodec, CapabilityOfOneStreamLeavesNothingForTheNext) {
  KvrBuilder other;
  other.SetIfd0Ascii(271, "OTHERS");
  KvrBuilder korvel;
  korvel.SetIfd0Ascii(271, "KORVEL");
  IStream* a = NewStream(other.Build());
  IStream* b = NewStream(korvel.Build());
  IWICBitmapDecoder* decoder = NewDecoder();
  ASSERT_NE(decoder, nullptr);
  DWORD capability = 0;
  EXPECT_EQ(decoder->QueryCapability(a, &capability), S_OK);
  ASSERT_EQ(decoder->Initialize(b, WICDecodeMetadataCacheOnDemand), S_OK);
  IWICBitmapFrameDecode* frame = nullptr;
  ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);
  IWICMetadataQueryReader* query = nullptr;
  ASSERT_EQ(frame->GetMetadataQueryReader(&query), S_OK);
  PROPVARIANT make;
  ASSERT_EQ(query->GetMetadataByName(L"/ifd/{ushort=271}", &make), S_OK);
  ASSERT_EQ(make.vt, VT_LPSTR);
  EXPECT_STREQ(make.pszVal, "KORVEL");
  PropVariantClear(&make);
  query->Release();
  frame->Release();
  decoder->Release();
  a->Release();
  b->Release();
}

// A client's progress callbacks during a development: all on the thread
// that called CopyPixels, however many threads the development runs on.
std::set<std::thread::id>* g_callbackThreads = nullptr;
HRESULT RecordThread(void*, ULONG, WICProgressOperation, double) {
  g_callbackThreads->insert(std::this_thread::get_id());
  return S_OK;
}

TEST_F(LoadedCodec, ProgressCallbacksRunOnTheCopyingThread) {
  KvrBuilderOptions o;
  o.width = 512;
  o.height = 384;
  IStream* stream = NewStream(KvrBuilder(o).Build());
  IWICBitmapDecoder* decoder = NewDecoder();
  ASSERT_NE(decoder, nullptr);
  ASSERT_EQ(decoder->Initialize(stream, WICDecodeMetadataCacheOnDemand), S_OK);
  IWICBitmapCodecProgressNotification* notification = nullptr;
  ASSERT_EQ(decoder->QueryInterface(IID_IWICBitmapCodecProgressNotification, reinterpret_cast<void**>(&notification)),
            S_OK);
  ASSERT_EQ(notification->RegisterProgressNotification(
                RecordThread, nullptr,
                static_cast<DWORD>(WICProgressOperationCopyPixels) | static_cast<DWORD>(WICProgressNotificationAll)),
            S_OK);
  notification->Release();
  std::set<std::thread::id> threads;
  g_callbackThreads = &threads;
  IWICBitmapFrameDecode* frame = nullptr;
  ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);
  // From a thread of the host's other than the one that loaded the library.
  HRESULT copied = E_FAIL;
  std::thread::id copier;
  std::thread([&] {
    copier = std::this_thread::get_id();
    copied = CopyAll(frame);
  }).join();
  EXPECT_EQ(copied, S_OK);
  EXPECT_EQ(threads, std::set<std::thread::id>{copier});
  g_callbackThreads = nullptr;
  frame->Release();
  decoder->Release();
  stream->Release();
}

}  // namespace
