#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "RavZ/foundation/RavZDebug.h"
#include "codec/KVRIds.h"
#include "frontend_test_support.h"
#include "host/RavXTccbHost.h"
#include "support/RavTestJpegBuilder.h"
#include "support/RavTestTiffBuilder.h"

namespace {

class Decoder : public CodecFrontEnd {};
class Module : public CodecFrontEnd {};

ULONGLONG Position(IStream* s) {
  LARGE_INTEGER zero{};
  ULARGE_INTEGER here{};
  s->Seek(zero, STREAM_SEEK_CUR, &here);
  return here.QuadPart;
}

std::vector<uint8_t> RgbTiff() {
  RavTestTiffBuilder tiff(RavZByteOrder::Little);
  const auto ifd = tiff.addIfd();
  tiff.setLongs(ifd, 256, {8});
  tiff.setLongs(ifd, 257, {8});
  tiff.setShorts(ifd, 262, {2});
  tiff.setStrips(ifd, {std::vector<uint8_t>(8 * 8 * 3, 7)});
  return tiff.build();
}

TEST_F(Decoder, CapabilityByNameAndContentRestoresThePosition) {
  const std::vector<uint8_t> kvr = KvrBuilder().Build();
  KvrBuilderOptions noNote;
  noNote.withNote = false;
  std::vector<uint8_t> badSignature = kvr;
  // The note's "ZOT" turned into "ZOX".
  for (size_t i = 0; i + 3 < badSignature.size(); ++i)
    if (std::memcmp(&badSignature[i], "ZOT\0", 4) == 0) badSignature[i + 2] = 'X';
  // A DNG version in IFD 0 makes a DNG, whatever note it carries.
  KvrBuilder dngVersion;
  dngVersion.SetIfd0Bytes(50706, {1, 4, 0, 0});
  const struct {
    std::vector<uint8_t> bytes;
    const wchar_t* name;
    HRESULT hr;
  } cases[] = {
      {kvr, L"x.kvr", S_OK},
      {kvr, L"DIR/X.KVR", S_OK},
      {kvr, nullptr, S_OK},  // no name: content only
      {kvr, L"x.KvR", S_OK},
      {kvr, L".kvr", S_OK},
      {kvr, L"x.kvr.bak", E_NOTIMPL},
      // The whole extension of the name's last part counts.
      {kvr, L"x.kvrx", E_NOTIMPL},
      {kvr, L"kvrshot", E_NOTIMPL},
      {kvr, L"x.kv", E_NOTIMPL},
      {kvr, L"x.", E_NOTIMPL},
      {kvr, L"photo.kvr/raw", E_NOTIMPL},
      {kvr, L"photo.kvr\\raw", E_NOTIMPL},
      {dngVersion.Build(), L"x.kvr", E_NOTIMPL},
      {RgbTiff(), L"x.kvr", E_NOTIMPL},
      {KvrBuilder(noNote).Build(), L"x.kvr", E_NOTIMPL},
      {badSignature, L"x.kvr", E_NOTIMPL},
  };
  for (const auto& c : cases) {
    ComPtr<IStream> stream;
    stream.p = KvrStream(c.bytes, c.name);
    LARGE_INTEGER at{};
    at.QuadPart = 5;
    stream->Seek(at, STREAM_SEEK_SET, nullptr);
    ComPtr<IWICBitmapDecoder> decoder;
    ASSERT_EQ(KVRCreateDecoder(IID_IWICBitmapDecoder, decoder.Out()), S_OK);
    DWORD capability = 99;
    const std::wstring name = c.name ? c.name : L"(unnamed)";
    EXPECT_EQ(decoder->QueryCapability(stream.p, &capability), c.hr) << std::string(name.begin(), name.end());
    EXPECT_EQ(capability, c.hr == S_OK ? 22u : 0u);
    EXPECT_EQ(Position(stream.p), 5u);
  }
  // The content test also takes the TIFF inside a JPEG APP1 segment.
  KvrBuilderOptions app1;
  app1.app1Wrapper = true;
  ComPtr<IStream> wrapped;
  wrapped.p = KvrStream(KvrBuilder(app1).Build());
  EXPECT_TRUE(KVRCheckStream(wrapped.p));
  ComPtr<IStream> plain;
  plain.p = KvrStream(RgbTiff());
  EXPECT_FALSE(KVRCheckStream(plain.p));
}

// The JPEG APP1 form (the TIFF inside an "Exif" segment, its offsets
// counting from its own header) is the same file to the codec: the
// capability query takes it and it develops to the plain form's pixels.
TEST_F(Decoder, App1FormDecodesToThePlainFormsPixels) {
  std::vector<uint16_t> pixels[2];
  for (int wrapped = 0; wrapped < 2; ++wrapped) {
    KvrBuilderOptions o;
    o.app1Wrapper = wrapped != 0;
    const std::vector<uint8_t> bytes = KvrBuilder(o).Build();
    ASSERT_FALSE(bytes.empty());
    ComPtr<IStream> stream;
    stream.p = KvrStream(bytes, L"x.kvr");
    ComPtr<IWICBitmapDecoder> decoder;
    ASSERT_EQ(KVRCreateDecoder(IID_IWICBitmapDecoder, decoder.Out()), S_OK);
    DWORD capability = 0;
    ASSERT_EQ(decoder->QueryCapability(stream.p, &capability), S_OK) << wrapped;
    EXPECT_EQ(capability, 22u);
    ASSERT_EQ(decoder->Initialize(stream.p, WICDecodeMetadataCacheOnDemand), S_OK) << wrapped;
    ComPtr<IWICBitmapFrameDecode> frame;
    ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);
    UINT w = 0, h = 0;
    ASSERT_EQ(frame->GetSize(&w, &h), S_OK);
    pixels[wrapped].resize(static_cast<size_t>(w) * h * 3);
    ASSERT_EQ(frame->CopyPixels(nullptr, w * 6, w * h * 6, reinterpret_cast<BYTE*>(pixels[wrapped].data())), S_OK)
        << wrapped;
  }
  EXPECT_NE(*std::min_element(pixels[0].begin(), pixels[0].end()),
            *std::max_element(pixels[0].begin(), pixels[0].end()));
  EXPECT_TRUE(pixels[0] == pixels[1]);
}

// Side records of IFD 0 typed as an image editor types them (UNDEFINED), a
// block of image resources and an IPTC record that cannot be read: none of
// them refuses the file, which develops to the pixels of the file without
// them.
TEST_F(Decoder, SideRecordsOfAnyTypeDevelopAsWithoutThem) {
  const std::vector<uint8_t> dataset = RavTestJpegBuilder::iptcDataset(2, 25, {'k', 'e', 'y'});
  const std::string packet = "<x:xmpmeta xmlns:x='adobe:ns:meta/'></x:xmpmeta>";
  const DecodedFile plain = DecodeFile(KvrBuilder().Build(), 1);
  ASSERT_EQ(plain.hr, S_OK);
  const struct {
    const char* what;
    std::function<void(KvrBuilder&)> add;
  } cases[] = {
      {"IPTC, ICC, XMP and image resources typed UNDEFINED",
       [&](KvrBuilder& b) {
         b.SetIfd0Bytes(33723, dataset, 7);
         b.SetIfd0Bytes(34377, RavTestJpegBuilder::psResource(1028, "", dataset), 7);
         b.SetIfd0Bytes(700, std::vector<uint8_t>(packet.begin(), packet.end()), 7);
         b.SetIfd0Bytes(34675, std::vector<uint8_t>(48, 0x11), 7);
       }},
      {"an IPTC record of no dataset", [](KvrBuilder& b) { b.SetIfd0Bytes(33723, {0x42, 0x17, 0x00}, 7); }},
  };
  for (const auto& c : cases) {
    KvrBuilder builder;
    c.add(builder);
    const DecodedFile with = DecodeFile(builder.Build(), 1);
    ASSERT_EQ(with.hr, S_OK) << c.what;
    EXPECT_EQ(with.width, plain.width) << c.what;
    EXPECT_TRUE(with.pixels == plain.pixels) << c.what;
  }
}

TEST_F(Decoder, StatesAndFrameAccess) {
  ComPtr<IWICBitmapDecoder> fresh;
  ASSERT_EQ(KVRCreateDecoder(IID_IWICBitmapDecoder, fresh.Out()), S_OK);
  ComPtr<IWICBitmapFrameDecode> frame;
  EXPECT_EQ(fresh->GetFrame(0, &frame), WINCODEC_ERR_NOTINITIALIZED);
  UINT count = 7;
  EXPECT_EQ(fresh->GetFrameCount(&count), WINCODEC_ERR_NOTINITIALIZED);
  GUID format;
  EXPECT_EQ(fresh->GetContainerFormat(&format), WINCODEC_ERR_NOTINITIALIZED);
  EXPECT_EQ(fresh->Initialize(nullptr, WICDecodeMetadataCacheOnDemand), E_INVALIDARG);

  OpenFile file(KvrBuilder().Build());
  ASSERT_EQ(file.initialize, S_OK);
  EXPECT_EQ(file.decoder->Initialize(file.stream.p, WICDecodeMetadataCacheOnDemand), E_UNEXPECTED);
  EXPECT_EQ(file.decoder->GetFrameCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(file.decoder->GetFrame(1, &frame), WINCODEC_ERR_VALUEOUTOFRANGE);
  EXPECT_EQ(file.decoder->GetContainerFormat(&format), S_OK);
  EXPECT_EQ(format, KVRContainerFormatId);
  ComPtr<IWICMetadataQueryReader> query;
  EXPECT_EQ(file.decoder->GetMetadataQueryReader(&query), WINCODEC_ERR_UNSUPPORTEDOPERATION);
  ComPtr<IWICBitmapSource> preview, thumbnail;
  EXPECT_EQ(file.decoder->GetPreview(&preview), S_OK);
  EXPECT_EQ(file.decoder->GetThumbnail(&thumbnail), S_OK);
  // The embedded pictures at their own sizes (16 x 16 and 32 x 24 in the
  // builder's files).
  UINT w = 0, h = 0;
  ASSERT_EQ(thumbnail->GetSize(&w, &h), S_OK);
  EXPECT_EQ(w, 16u);
  EXPECT_EQ(h, 16u);
  ASSERT_EQ(preview->GetSize(&w, &h), S_OK);
  EXPECT_EQ(w, 32u);
  EXPECT_EQ(h, 24u);

  // A failed Initialize leaves the decoder unusable.
  ComPtr<IStream> junk;
  junk.p = KvrStream(std::vector<uint8_t>(100, 0));
  ComPtr<IWICBitmapDecoder> broken;
  ASSERT_EQ(KVRCreateDecoder(IID_IWICBitmapDecoder, broken.Out()), S_OK);
  EXPECT_TRUE(FAILED(broken->Initialize(junk.p, WICDecodeMetadataCacheOnDemand)));
  EXPECT_EQ(broken->Initialize(junk.p, WICDecodeMetadataCacheOnDemand), E_UNEXPECTED);
  EXPECT_EQ(broken->GetFrame(0, &frame), WINCODEC_ERR_NOTINITIALIZED);
}

// Every call that hands out an object answers a refusal with its out
// pointer null, whatever the caller left in it: on a fresh decoder, on one
// whose Initialize failed, and on a frame that was never initialised.
TEST_F(Decoder, RefusalsLeaveOutPointersNull) {
  ComPtr<IWICBitmapDecoder> fresh, broken;
  ASSERT_EQ(KVRCreateDecoder(IID_IWICBitmapDecoder, fresh.Out()), S_OK);
  ASSERT_EQ(KVRCreateDecoder(IID_IWICBitmapDecoder, broken.Out()), S_OK);
  ComPtr<IStream> junk;
  junk.p = KvrStream(std::vector<uint8_t>(100, 0));
  ASSERT_TRUE(FAILED(broken->Initialize(junk.p, WICDecodeMetadataCacheOnDemand)));
  auto* lone = new KVRRawFrameDecode();
  ComPtr<IWICBitmapFrameDecode> frame;
  ASSERT_EQ(lone->QueryInterface(IID_IWICBitmapFrameDecode, frame.Out()), S_OK);
  lone->Release();

  using Call = std::function<HRESULT(void**)>;
  const auto decoderCalls = [](IWICBitmapDecoder* d) {
    return std::vector<std::pair<const char*, Call>>{
        {"GetThumbnail", [d](void** o) { return d->GetThumbnail(reinterpret_cast<IWICBitmapSource**>(o)); }},
        {"GetPreview", [d](void** o) { return d->GetPreview(reinterpret_cast<IWICBitmapSource**>(o)); }},
        {"GetFrame", [d](void** o) { return d->GetFrame(0, reinterpret_cast<IWICBitmapFrameDecode**>(o)); }},
        {"GetDecoderInfo", [d](void** o) { return d->GetDecoderInfo(reinterpret_cast<IWICBitmapDecoderInfo**>(o)); }},
        {"GetMetadataQueryReader",
         [d](void** o) { return d->GetMetadataQueryReader(reinterpret_cast<IWICMetadataQueryReader**>(o)); }},
    };
  };
  struct Case {
    const char* object;
    const char* call;
    Call run;
  };
  std::vector<Case> cases;
  for (auto& [name, run] : decoderCalls(fresh.p)) cases.push_back({"fresh decoder", name, run});
  for (auto& [name, run] : decoderCalls(broken.p)) cases.push_back({"failed decoder", name, run});
  IWICBitmapFrameDecode* f = frame.p;
  cases.push_back({"lone frame", "GetThumbnail",
                   [f](void** o) { return f->GetThumbnail(reinterpret_cast<IWICBitmapSource**>(o)); }});
  cases.push_back({"lone frame", "GetMetadataQueryReader", [f](void** o) {
                     return f->GetMetadataQueryReader(reinterpret_cast<IWICMetadataQueryReader**>(o));
                   }});
  for (const Case& c : cases) {
    int garbage = 0;
    void* out = &garbage;
    const HRESULT hr = c.run(&out);
    EXPECT_TRUE(FAILED(hr)) << c.object << " " << c.call;
    EXPECT_EQ(out, nullptr) << c.object << " " << c.call;
    // A decoder before Initialize and a lone frame have no factory yet:
    // their pictures answer that first.
    const std::string call = c.call, object = c.object;
    const bool picture = call == "GetThumbnail" || call == "GetPreview";
    if (picture && object != "failed decoder") {
      EXPECT_EQ(hr, E_UNEXPECTED) << c.object << " " << c.call;
    } else if (call != "GetMetadataQueryReader" || object == "lone frame") {
      EXPECT_EQ(hr, WINCODEC_ERR_NOTINITIALIZED) << c.object << " " << c.call;
    }
  }
  // The lone frame's copies, as its source transform's.
  std::vector<BYTE> pixels(64, 0x5A);
  EXPECT_EQ(frame->CopyPixels(nullptr, 6, 64, pixels.data()), WINCODEC_ERR_NOTINITIALIZED);
  EXPECT_EQ(pixels, std::vector<BYTE>(64, 0x5A));
}

TEST_F(Module, ObjectsHoldTheModule) {
  EXPECT_EQ(KVRModuleCanUnloadNow(), S_OK);
  {
    OpenFile file(KvrBuilder().Build());
    ASSERT_EQ(file.initialize, S_OK);
    EXPECT_EQ(KVRModuleCanUnloadNow(), S_FALSE);
    file.decoder.Reset();
    // The frame alone still holds it.
    EXPECT_EQ(KVRModuleCanUnloadNow(), S_FALSE);
  }
  EXPECT_EQ(KVRModuleCanUnloadNow(), S_OK);
  ComPtr<IClassFactory> factory;
  EXPECT_EQ(KVRModuleGetClassObject(KVRVendorId, IID_IClassFactory, factory.Out()), CLASS_E_CLASSNOTAVAILABLE);
  ASSERT_EQ(KVRModuleGetClassObject(KVRDecoderClassId, IID_IClassFactory, factory.Out()), S_OK);
  factory->LockServer(TRUE);
  EXPECT_EQ(KVRModuleCanUnloadNow(), S_FALSE);
  factory->LockServer(FALSE);
  EXPECT_EQ(KVRModuleCanUnloadNow(), S_OK);
}

// A program that links the codec keeps its decoder class after the last
// detach: a decoder made then answers Initialize with "not initialised"
// (not as a damaged file), and decodes once the module is attached again.
TEST_F(Module, AfterTheLastDetachInitializeAnswersNotInitialised) {
  KVRModuleProcessDetach();
  ComPtr<IWICBitmapDecoder> decoder;
  ASSERT_EQ(CoCreateInstance(KVRDecoderClassId, nullptr, CLSCTX_INPROC_SERVER, IID_IWICBitmapDecoder, decoder.Out()),
            S_OK);
  ComPtr<IStream> stream;
  stream.p = KvrStream(KvrBuilder().Build());
  EXPECT_EQ(decoder->Initialize(stream.p, WICDecodeMetadataCacheOnDemand), CO_E_NOTINITIALIZED);
  ASSERT_TRUE(KVRModuleProcessAttach(nullptr));
  EXPECT_EQ(decoder->Initialize(stream.p, WICDecodeMetadataCacheOnDemand), S_OK);
}

// A program that links the codec and detaches it while it holds developed
// frames (or releases them at exit): each frame's call that would develop
// or hand out a picture answers "not initialised", also once the module is
// attached again (its kept manager belonged to the ended engine), and
// nothing develops; what the file says is still answered.  A frame released
// before the new attach and one released after it both end clean, and a new
// decoder decodes the same pixels.
TEST_F(Module, FramesLiveAtTheLastDetachAnswerNotInitialised) {
  const std::vector<uint8_t> bytes = KvrBuilder().Build();
  auto early = std::make_unique<OpenFile>(bytes);
  OpenFile late(bytes);
  ASSERT_EQ(early->initialize, S_OK);
  ASSERT_EQ(late.initialize, S_OK);
  const std::vector<uint16_t> pixels = early->Copy();
  late.Copy();
  const int32_t developed = late.Frame()->DevelopCount();
  UINT w = 0, h = 0;
  ASSERT_EQ(late.frame->GetSize(&w, &h), S_OK);
  KVRModuleProcessDetach();

  IWICDevelopRaw* raw = late.raw.p;
  ComPtr<IWICBitmapSourceTransform> transform;
  ASSERT_EQ(late.frame->QueryInterface(IID_IWICBitmapSourceTransform, transform.Out()), S_OK);
  ComPtr<IWICMetadataBlockReader> block;
  ASSERT_EQ(late.frame->QueryInterface(IID_IWICMetadataBlockReader, block.Out()), S_OK);
  std::vector<BYTE> buffer(static_cast<size_t>(w) * h * 6);
  // Each call, with the status it answers after the detach.  What needs
  // the engine or is its work answers CO_E_NOTINITIALIZED; the record and
  // the file's directory answer as before.
  const struct {
    const char* call;
    std::function<HRESULT()> run;
    HRESULT after;
  } calls[] = {
      {"CopyPixels", [&] { return late.frame->CopyPixels(nullptr, w * 6, w * h * 6, buffer.data()); },
       CO_E_NOTINITIALIZED},
      {"SetExposureCompensation", [&] { return raw->SetExposureCompensation(1.0); }, S_OK},
      {"CopyPixels changed", [&] { return late.frame->CopyPixels(nullptr, w * 6, w * h * 6, buffer.data()); },
       CO_E_NOTINITIALIZED},
      {"transform CopyPixels",
       [&] {
         return transform->CopyPixels(nullptr, w / 2, h / 2, nullptr, WICBitmapTransformRotate90, h / 2 * 6,
                                      w * h * 6, buffer.data());
       },
       CO_E_NOTINITIALIZED},
      {"frame GetThumbnail",
       [&] {
         ComPtr<IWICBitmapSource> out;
         return late.frame->GetThumbnail(&out);
       },
       CO_E_NOTINITIALIZED},
      {"decoder GetPreview",
       [&] {
         ComPtr<IWICBitmapSource> out;
         return late.decoder->GetPreview(&out);
       },
       CO_E_NOTINITIALIZED},
      {"decoder GetThumbnail",
       [&] {
         ComPtr<IWICBitmapSource> out;
         return late.decoder->GetThumbnail(&out);
       },
       CO_E_NOTINITIALIZED},
      {"decoder GetFrame",
       [&] {
         ComPtr<IWICBitmapFrameDecode> out;
         return late.decoder->GetFrame(0, &out);
       },
       CO_E_NOTINITIALIZED},
      {"GetSize", [&] { return late.frame->GetSize(&w, &h); }, S_OK},
      {"GetClosestSize",
       [&] {
         UINT cw = 1, ch = 1;
         return transform->GetClosestSize(&cw, &ch);
       },
       S_OK},
      {"LoadParameterSet", [&] { return raw->LoadParameterSet(WICAsShotParameterSet); }, S_OK},
      {"GetCurrentParameterSet",
       [&] {
         ComPtr<IPropertyBag2> bag;
         return raw->GetCurrentParameterSet(&bag);
       },
       S_OK},
      {"GetMetadataQueryReader",
       [&] {
         ComPtr<IWICMetadataQueryReader> query;
         return late.frame->GetMetadataQueryReader(&query);
       },
       S_OK},
      {"GetReaderByIndex",
       [&] {
         ComPtr<IWICMetadataReader> reader;
         return block->GetReaderByIndex(0, &reader);
       },
       S_OK},
      {"GetEnumerator",
       [&] {
         ComPtr<IEnumUnknown> readers;
         return block->GetEnumerator(&readers);
       },
       S_OK},
  };
  for (const bool attached : {false, true}) {
    if (attached) {
      // The frame released before the attach ends with nothing to free.
      early.reset();
      ASSERT_TRUE(KVRModuleProcessAttach(nullptr));
    }
    for (const auto& c : calls) EXPECT_EQ(c.run(), c.after) << c.call << (attached ? " attached again" : "");
    EXPECT_EQ(late.Frame()->DevelopCount(), developed);
  }
  OpenFile again(bytes);
  ASSERT_EQ(again.initialize, S_OK);
  EXPECT_EQ(again.Copy(), pixels);
}

// A host's last detach while another of its threads copies a frame: the
// engine ends only once the copy, which gives its pixels, is over; the
// frame then develops no more.
std::atomic<int> g_copyReports{0};
bool g_hostRanThrough = false;
HRESULT HoldTheCopy(void*, ULONG, WICProgressOperation, double progress) {
  // Inside the development, once: long enough for the detach to start.
  if (progress > 0.0 && progress < 0.8 && g_copyReports.fetch_add(1) == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    g_hostRanThrough = RavXTccbHost::IsStarted();
  }
  return S_OK;
}

TEST_F(Module, TheLastDetachWaitsForACopyOnAnotherThread) {
  KvrBuilderOptions o;
  o.width = 512;
  o.height = 384;
  const std::vector<uint8_t> bytes = KvrBuilder(o).Build();
  const std::vector<uint16_t> expected = OpenFile(bytes).Copy();
  OpenFile file(bytes);
  ASSERT_EQ(file.initialize, S_OK);
  ComPtr<IWICBitmapCodecProgressNotification> notification;
  ASSERT_EQ(file.decoder->QueryInterface(IID_IWICBitmapCodecProgressNotification, notification.Out()), S_OK);
  ASSERT_EQ(notification->RegisterProgressNotification(HoldTheCopy, nullptr,
                                                       static_cast<DWORD>(WICProgressOperationCopyPixels) |
                                                           static_cast<DWORD>(WICProgressNotificationAll)),
            S_OK);
  g_copyReports = 0;
  HRESULT copied = E_FAIL;
  std::vector<uint16_t> pixels;
  std::thread copier([&] { pixels = file.Copy(&copied); });
  while (g_copyReports.load() == 0) std::this_thread::yield();
  KVRModuleProcessDetach();
  copier.join();
  EXPECT_TRUE(g_hostRanThrough);
  EXPECT_EQ(copied, S_OK);
  EXPECT_EQ(pixels, expected);
  HRESULT after = S_OK;
  file.Copy(&after);
  EXPECT_EQ(after, CO_E_NOTINITIALIZED);
  ASSERT_TRUE(KVRModuleProcessAttach(nullptr));
}

// A client's callback that sends the last detach while the frame copies
// its developed pixels: the copy goes on with them to the end, and the
// frame answers "not initialised" after it.
HRESULT DetachWhileCopying(void*, ULONG, WICProgressOperation, double progress) {
  if (progress >= 0.9 && progress < 1.0 && g_copyReports.fetch_add(1) == 0) KVRModuleProcessDetach();
  return S_OK;
}

TEST_F(Module, ADetachFromACallbackLeavesTheRunningCopyItsPixels) {
  const std::vector<uint8_t> bytes = KvrBuilder().Build();
  const std::vector<uint16_t> expected = OpenFile(bytes).Copy();
  OpenFile file(bytes);
  ASSERT_EQ(file.initialize, S_OK);
  ComPtr<IWICBitmapCodecProgressNotification> notification;
  ASSERT_EQ(file.decoder->QueryInterface(IID_IWICBitmapCodecProgressNotification, notification.Out()), S_OK);
  ASSERT_EQ(notification->RegisterProgressNotification(DetachWhileCopying, nullptr,
                                                       static_cast<DWORD>(WICProgressOperationCopyPixels) |
                                                           static_cast<DWORD>(WICProgressNotificationAll)),
            S_OK);
  g_copyReports = 0;
  EXPECT_EQ(file.Copy(), expected);
  EXPECT_FALSE(KVREngineIsInitialised());
  HRESULT after = S_OK;
  file.Copy(&after);
  EXPECT_EQ(after, CO_E_NOTINITIALIZED);
  ASSERT_TRUE(KVRModuleProcessAttach(nullptr));
}

// The engine's debug log lies beside its swap files in the temporary
// folder, not in whatever folder the host runs in.
TEST_F(Module, DebugLogGoesToTheTemporaryFolder) {
  char path[512];
  ASSERT_GT(RavZDebugLogGetPath(path, sizeof path), 0);
  char temp[512];
  ASSERT_GT(GetTempPathA(sizeof temp, temp), 0u);
  EXPECT_EQ(std::string(path), std::string(temp) + "RavZDebugLog.txt");
}

}  // namespace
