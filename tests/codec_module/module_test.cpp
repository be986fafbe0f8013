// The codec library as a host loads it: registered by its own entry point,
// found through the registry, attached at load and detached at the last
// uninitialise.  This program links none of the engine, so the library's
// copy is the only one.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/rav_comactivation.h"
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

TEST(CodecModule, RegistersActivatesDecodesAndDetachesClean) {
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

}  // namespace
