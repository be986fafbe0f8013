// kvrdecode IN [OUT.tif] [options]: decodes a raw file through the codec
// registered for its extension, the way an imaging client does, and writes
// the developed image as a 16-bit RGB TIFF (the preview or thumbnail as an
// 8-bit one).
//
// The class is found as the imaging component finds it: among the decoder
// category's instances, the first whose FileExtensions list holds the
// file's extension; it is activated through its module, asked whether it
// can decode the stream, initialised, and its frame's pixels are copied in
// one call.  Progress goes to stderr as a bar when stderr is a terminal;
// Ctrl-C cancels (exit 130).  Any failure prints the HRESULT and exits 1.
// With --record nothing is written: the decoded frame's record (size, pixel
// format, per-channel statistics, a hash of its per-row hashes) goes to
// stdout, for the samples' regression records.
#include <signal.h>
#include <tiffio.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/rav_comactivation.h"
#include "platform/rav_registry.h"
#include "platform/rav_string.h"
#include "wic/RavWicInterfaces.h"

namespace {

std::atomic<bool> g_interrupted{false};
bool g_bar = false;
int g_lastPercent = -1;

void OnInterrupt(int) { g_interrupted.store(true); }

HRESULT Progress(void*, ULONG, WICProgressOperation, double progress) {
  if (g_bar) {
    const int percent = static_cast<int>(progress * 100.0 + 0.5);
    if (percent != g_lastPercent) {
      g_lastPercent = percent;
      const int filled = percent * 40 / 100;
      std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled, "########################################", 40 - filled, "",
                   percent);
      if (progress >= 1.0) std::fputc('\n', stderr);
      std::fflush(stderr);
    }
  }
  return g_interrupted.load() ? E_ABORT : S_OK;
}

struct Options {
  std::string input, output;
  bool preview = false, thumbnail = false, info = false, record = false;
  int scale = 1;
  bool hasEv = false, hasTint = false, hasContrast = false, hasGamma = false, hasSaturation = false,
       hasSharpness = false, hasNr = false, hasRotation = false;
  double ev = 0, tint = 0, contrast = 0, gamma = 1, saturation = 0, sharpness = 0, nr = 0, rotation = 0;
  std::string wb;
  int parameterSet = 0;
};

void Usage() {
  std::fprintf(stderr,
               "usage: kvrdecode IN [OUT.tif] [options]\n"
               "  --ev STOPS          exposure compensation\n"
               "  --wb NAME|KELVIN    daylight, cloudy, shade, tungsten, fluorescent, flash, or a temperature\n"
               "  --tint T            tint (-1..1)\n"
               "  --gamma G --contrast C --saturation S --sharpness S --nr N\n"
               "  --rotate DEGREES    0, 90, 180, 270 (or -90)\n"
               "  --set as-shot|user|auto   start from a parameter set\n"
               "  --scale N           develop at about 1/N of the size (1, 2, 4, 8)\n"
               "  --preview | --thumbnail   write the embedded picture instead (8-bit)\n"
               "  --info              print what the codec reports\n"
               "  --record            print the decoded frame's record instead of writing it\n");
}

// 64-bit FNV-1a, continued from h.
uint64_t Fnv1a(uint64_t h, const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 0x100000001B3u;
  return h;
}

// The decoded-image record of a 48-bit RGB frame: size, pixel format, each
// channel's minimum, maximum and mean, and the hash of the rows' hashes
// (each row's samples taken as little-endian bytes, so the record reads the
// same on every host).
void PrintRecord(UINT width, UINT height, const WICPixelFormatGUID& format, const uint8_t* pixels, size_t stride) {
  std::printf("size: %u x %u\n", width, height);
  if (format == GUID_WICPixelFormat48bppRGB) {
    std::printf("format: 48bppRGB\n");
  } else {
    std::printf("format: {%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}\n", static_cast<unsigned>(format.Data1),
                format.Data2, format.Data3, format.Data4[0], format.Data4[1], format.Data4[2], format.Data4[3],
                format.Data4[4], format.Data4[5], format.Data4[6], format.Data4[7]);
  }
  constexpr uint64_t kBasis = 0xCBF29CE484222325u;
  uint64_t image = kBasis;
  uint32_t lo[3] = {65535, 65535, 65535}, hi[3] = {0, 0, 0};
  uint64_t sum[3] = {0, 0, 0};
  std::vector<uint8_t> le(static_cast<size_t>(width) * 6);
  for (UINT y = 0; y < height; ++y) {
    const uint8_t* row = pixels + static_cast<size_t>(y) * stride;
    for (size_t i = 0; i < static_cast<size_t>(width) * 3; ++i) {
      uint16_t v;
      std::memcpy(&v, row + 2 * i, 2);
      const size_t c = i % 3;
      lo[c] = v < lo[c] ? v : lo[c];
      hi[c] = v > hi[c] ? v : hi[c];
      sum[c] += v;
      le[2 * i] = static_cast<uint8_t>(v);
      le[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    uint8_t rowHash[8];
    const uint64_t h = Fnv1a(kBasis, le.data(), le.size());
    for (int k = 0; k < 8; ++k) rowHash[k] = static_cast<uint8_t>(h >> (8 * k));
    image = Fnv1a(image, rowHash, 8);
  }
  const double count = static_cast<double>(width) * height;
  const char* names[3] = {"red", "green", "blue"};
  for (int c = 0; c < 3; ++c)
    std::printf("%s: min %u max %u mean %.2f\n", names[c], lo[c], hi[c], static_cast<double>(sum[c]) / count);
  std::printf("row hashes: %016llx\n", static_cast<unsigned long long>(image));
}

bool ParseDouble(const char* text, double* out) {
  char* end = nullptr;
  *out = std::strtod(text, &end);
  return end != text && *end == '\0' && std::isfinite(*out);
}

bool Parse(int argc, char** argv, Options& o) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](double* out, bool* flag) {
      if (i + 1 >= argc || !ParseDouble(argv[++i], out)) return false;
      *flag = true;
      return true;
    };
    if (a == "--ev") { if (!value(&o.ev, &o.hasEv)) return false; }
    else if (a == "--tint") { if (!value(&o.tint, &o.hasTint)) return false; }
    else if (a == "--gamma") { if (!value(&o.gamma, &o.hasGamma)) return false; }
    else if (a == "--contrast") { if (!value(&o.contrast, &o.hasContrast)) return false; }
    else if (a == "--saturation") { if (!value(&o.saturation, &o.hasSaturation)) return false; }
    else if (a == "--sharpness") { if (!value(&o.sharpness, &o.hasSharpness)) return false; }
    else if (a == "--nr") { if (!value(&o.nr, &o.hasNr)) return false; }
    else if (a == "--rotate") { if (!value(&o.rotation, &o.hasRotation)) return false; }
    else if (a == "--wb") {
      if (i + 1 >= argc) return false;
      o.wb = argv[++i];
    } else if (a == "--set") {
      if (i + 1 >= argc) return false;
      const std::string s = argv[++i];
      o.parameterSet = s == "as-shot" ? 1 : s == "user" ? 2 : s == "auto" ? 3 : -1;
      if (o.parameterSet < 0) return false;
    } else if (a == "--scale") {
      double s = 0;
      if (i + 1 >= argc || !ParseDouble(argv[++i], &s) || s < 1 || s > 64) return false;
      o.scale = static_cast<int>(s);
    } else if (a == "--preview") o.preview = true;
    else if (a == "--thumbnail") o.thumbnail = true;
    else if (a == "--info") o.info = true;
    else if (a == "--record") o.record = true;
    else if (!a.empty() && a[0] == '-' && a.size() > 1) return false;
    else positional.push_back(a);
  }
  if (positional.empty() || positional.size() > 2 || (o.preview && o.thumbnail)) return false;
  if (o.record && (o.preview || o.thumbnail || positional.size() == 2)) return false;
  o.input = positional[0];
  if (positional.size() == 2) {
    o.output = positional[1];
  } else {
    std::string base = o.input.substr(o.input.find_last_of('/') == std::string::npos ? 0 : o.input.find_last_of('/') + 1);
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    o.output = base + (o.preview ? "-preview" : o.thumbnail ? "-thumbnail" : "") + ".tif";
  }
  return true;
}

std::string RegistryText(const std::string& path, const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  char buffer[1024];
  DWORD size = sizeof buffer, type = 0;
  std::string text;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS &&
      type == REG_SZ)
    text = buffer;
  RegCloseKey(key);
  return text;
}

// The first decoder class registered for the extension (".kvr").
HRESULT FindDecoder(const std::string& extension, CLSID* clsid) {
  char category[39];
  RavPlatformGuidToString(CATID_WICBitmapDecoders, category);
  HKEY instances = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, (std::string("CLSID\\") + category + "\\Instance").c_str(), 0, KEY_READ,
                    &instances) != ERROR_SUCCESS)
    return WINCODEC_ERR_COMPONENTNOTFOUND;
  HRESULT hr = WINCODEC_ERR_COMPONENTNOTFOUND;
  char name[64];
  for (DWORD i = 0; hr != S_OK; ++i) {
    DWORD chars = sizeof name;
    if (RegEnumKeyExA(instances, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    GUID candidate;
    if (!RavPlatformGuidFromString(name, &candidate)) continue;
    const std::string list = RegistryText(std::string("CLSID\\") + name, "FileExtensions");
    size_t at = 0;
    while (at <= list.size() && hr != S_OK) {
      const size_t comma = list.find(',', at);
      const std::string one = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
      if (!extension.empty() && _stricmp(one.c_str(), extension.c_str()) == 0) {
        *clsid = candidate;
        hr = S_OK;
      }
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
  }
  RegCloseKey(instances);
  return hr;
}

bool WriteTiff(const std::string& path, UINT width, UINT height, int bitsPerSample, const BYTE* pixels, size_t stride) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bitsPerSample);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  bool ok = true;
  for (UINT y = 0; y < height && ok; ++y)
    ok = TIFFWriteScanline(tif, const_cast<BYTE*>(pixels + stride * y), y, 0) >= 0;
  TIFFClose(tif);
  return ok;
}

int Fail(const char* what, HRESULT hr) {
  std::fprintf(stderr, "kvrdecode: %s failed: 0x%08X\n", what, static_cast<unsigned>(hr));
  return 1;
}

template <class T>
void SafeRelease(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

int Run(const Options& o) {
  const size_t dot = o.input.rfind('.');
  const size_t slash = o.input.rfind('/');
  const std::string extension =
      dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : o.input.substr(dot);
  CLSID clsid;
  HRESULT hr = FindDecoder(extension, &clsid);
  if (FAILED(hr)) return Fail("finding a decoder", hr);
  IClassFactory* factory = nullptr;
  hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return Fail("activating the decoder", hr);
  IWICBitmapDecoder* decoder = nullptr;
  hr = factory->CreateInstance(nullptr, IID_IWICBitmapDecoder, reinterpret_cast<void**>(&decoder));
  SafeRelease(factory);
  if (FAILED(hr)) return Fail("creating the decoder", hr);

  int status = 0;
  IStream* stream = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  IWICDevelopRaw* raw = nullptr;
  std::vector<BYTE> pixels;
  auto done = [&](int code) {
    SafeRelease(raw);
    SafeRelease(frame);
    SafeRelease(decoder);
    SafeRelease(stream);
    return code;
  };
  hr = RavPlatformCreateFileStream(o.input.c_str(), STGM_READ, &stream);
  if (FAILED(hr)) return done(Fail("opening the file", hr));
  DWORD capability = 0;
  hr = decoder->QueryCapability(stream, &capability);
  if (FAILED(hr)) return done(Fail("the capability query", hr));
  hr = decoder->Initialize(stream, WICDecodeMetadataCacheOnDemand);
  if (FAILED(hr)) return done(Fail("initialising the decoder", hr));

  if (o.preview || o.thumbnail) {
    IWICBitmapSource* picture = nullptr;
    hr = o.preview ? decoder->GetPreview(&picture) : decoder->GetThumbnail(&picture);
    if (FAILED(hr)) return done(Fail(o.preview ? "getting the preview" : "getting the thumbnail", hr));
    UINT w = 0, h = 0;
    picture->GetSize(&w, &h);
    const uint64_t bytes = static_cast<uint64_t>(w) * 3 * h;
    if (bytes > 0x7FFFFFFFu) {
      picture->Release();
      return done(Fail("sizing the picture", E_OUTOFMEMORY));
    }
    pixels.resize(static_cast<size_t>(bytes));
    hr = picture->CopyPixels(nullptr, w * 3, static_cast<UINT>(bytes), pixels.data());
    picture->Release();
    if (FAILED(hr)) return done(Fail("copying the picture", hr));
    if (!WriteTiff(o.output, w, h, 8, pixels.data(), static_cast<size_t>(w) * 3)) {
      std::fprintf(stderr, "kvrdecode: cannot write %s\n", o.output.c_str());
      return done(1);
    }
    std::printf("%s: %ux%u 8-bit RGB\n", o.output.c_str(), w, h);
    return done(0);
  }

  hr = decoder->GetFrame(0, &frame);
  if (FAILED(hr)) return done(Fail("getting the frame", hr));
  hr = frame->QueryInterface(IID_IWICDevelopRaw, reinterpret_cast<void**>(&raw));
  if (FAILED(hr)) return done(Fail("getting the raw settings", hr));
  struct Step {
    const char* what;
    HRESULT hr;
  };
  std::vector<Step> steps;
  if (o.parameterSet) steps.push_back({"--set", raw->LoadParameterSet(static_cast<WICRawParameterSet>(o.parameterSet))});
  if (o.hasEv) steps.push_back({"--ev", raw->SetExposureCompensation(o.ev)});
  if (!o.wb.empty()) {
    static const struct {
      const char* name;
      WICNamedWhitePoint wp;
    } kNamed[] = {{"daylight", WICWhitePointDaylight}, {"cloudy", WICWhitePointCloudy},
                  {"shade", WICWhitePointShade},       {"tungsten", WICWhitePointTungsten},
                  {"fluorescent", WICWhitePointFluorescent}, {"flash", WICWhitePointFlash}};
    bool named = false;
    for (const auto& n : kNamed)
      if (_stricmp(o.wb.c_str(), n.name) == 0) {
        steps.push_back({"--wb", raw->SetNamedWhitePoint(n.wp)});
        named = true;
      }
    double kelvin = 0;
    if (!named) {
      if (!ParseDouble(o.wb.c_str(), &kelvin) || kelvin < 0 || kelvin > 100000) {
        std::fprintf(stderr, "kvrdecode: unknown white balance %s\n", o.wb.c_str());
        return done(2);
      }
      steps.push_back({"--wb", raw->SetWhitePointKelvin(static_cast<UINT>(kelvin))});
    }
  }
  if (o.hasTint) steps.push_back({"--tint", raw->SetTint(o.tint)});
  if (o.hasGamma) steps.push_back({"--gamma", raw->SetGamma(o.gamma)});
  if (o.hasContrast) steps.push_back({"--contrast", raw->SetContrast(o.contrast)});
  if (o.hasSaturation) steps.push_back({"--saturation", raw->SetSaturation(o.saturation)});
  if (o.hasSharpness) steps.push_back({"--sharpness", raw->SetSharpness(o.sharpness)});
  if (o.hasNr) steps.push_back({"--nr", raw->SetNoiseReduction(o.nr)});
  if (o.hasRotation) steps.push_back({"--rotate", raw->SetRotation(o.rotation)});
  for (const Step& s : steps)
    if (FAILED(s.hr)) return done(Fail(s.what, s.hr));

  UINT width = 0, height = 0;
  hr = frame->GetSize(&width, &height);
  if (FAILED(hr)) return done(Fail("getting the size", hr));
  if (o.scale > 1) {
    IWICBitmapSourceTransform* transform = nullptr;
    hr = frame->QueryInterface(IID_IWICBitmapSourceTransform, reinterpret_cast<void**>(&transform));
    if (SUCCEEDED(hr)) {
      // A width just below W / N asks for the reduction N.
      width = width / static_cast<UINT>(o.scale) > 1 ? width / static_cast<UINT>(o.scale) - 1 : 1;
      hr = transform->GetClosestSize(&width, &height);
      transform->Release();
    }
    if (FAILED(hr)) return done(Fail("--scale", hr));
  }
  if (o.info) {
    IWICBitmapDecoderInfo* info = nullptr;
    WCHAR name[256] = L"?";
    UINT chars = 0;
    if (SUCCEEDED(decoder->GetDecoderInfo(&info))) {
      info->GetFriendlyName(256, name, &chars);
      info->Release();
    }
    double ev = 0, gamma = 0, tint = 0, rotation = 0;
    UINT kelvin = 0;
    WICNamedWhitePoint wp = WICWhitePointDefault;
    raw->GetExposureCompensation(&ev);
    raw->GetGamma(&gamma);
    raw->GetTint(&tint);
    raw->GetRotation(&rotation);
    raw->GetWhitePointKelvin(&kelvin);
    raw->GetNamedWhitePoint(&wp);
    std::printf("decoder: %ls\ncapability: 0x%X\nsize: %u x %u\nexposure: %g EV\nwhite point: %u (%u K), tint %g\n"
                "gamma: %g\nrotation: %g\n",
                name, static_cast<unsigned>(capability), width, height, ev, static_cast<unsigned>(wp), kelvin, tint,
                gamma, rotation);
    IWICMetadataQueryReader* query = nullptr;
    if (SUCCEEDED(frame->GetMetadataQueryReader(&query))) {
      for (const auto& [label, path] : {std::pair<const char*, const wchar_t*>{"make", L"/ifd/{ushort=271}"},
                                        {"model", L"/ifd/{ushort=272}"},
                                        {"date", L"/ifd/exif/{ushort=36867}"}}) {
        PROPVARIANT v;
        if (SUCCEEDED(query->GetMetadataByName(path, &v)) && v.vt == VT_LPSTR) std::printf("%s: %s\n", label, v.pszVal);
        PropVariantClear(&v);
      }
      query->Release();
    }
  }

  const uint64_t stride = static_cast<uint64_t>(width) * 6;
  const uint64_t bytes = stride * height;
  if (width == 0 || height == 0 || bytes > 0xFFFFFFFFu || stride > 0xFFFFFFFFu)
    return done(Fail("sizing the image", E_OUTOFMEMORY));
  try {
    pixels.resize(static_cast<size_t>(bytes));
  } catch (const std::exception&) {
    return done(Fail("allocating the image", E_OUTOFMEMORY));
  }
  IWICBitmapCodecProgressNotification* notification = nullptr;
  if (SUCCEEDED(decoder->QueryInterface(IID_IWICBitmapCodecProgressNotification,
                                        reinterpret_cast<void**>(&notification)))) {
    notification->RegisterProgressNotification(
        Progress, nullptr,
        static_cast<DWORD>(WICProgressOperationCopyPixels) | static_cast<DWORD>(WICProgressNotificationBegin) |
            static_cast<DWORD>(WICProgressNotificationEnd) | static_cast<DWORD>(WICProgressNotificationFrequent));
    notification->Release();
  }
  g_bar = ::isatty(2) != 0;
  hr = frame->CopyPixels(nullptr, static_cast<UINT>(stride), static_cast<UINT>(bytes), pixels.data());
  if (g_bar && g_lastPercent >= 0 && g_lastPercent < 100) std::fputc('\n', stderr);
  if (FAILED(hr)) {
    if (g_interrupted.load()) {
      std::fprintf(stderr, "kvrdecode: cancelled (0x%08X)\n", static_cast<unsigned>(hr));
      return done(130);
    }
    return done(Fail("copying the pixels", hr));
  }
  if (o.record) {
    WICPixelFormatGUID format{};
    hr = frame->GetPixelFormat(&format);
    if (FAILED(hr)) return done(Fail("getting the pixel format", hr));
    PrintRecord(width, height, format, pixels.data(), static_cast<size_t>(stride));
    return done(status);
  }
  if (!WriteTiff(o.output, width, height, 16, pixels.data(), static_cast<size_t>(stride))) {
    std::fprintf(stderr, "kvrdecode: cannot write %s\n", o.output.c_str());
    status = 1;
  } else {
    std::printf("%s: %ux%u 16-bit RGB\n", o.output.c_str(), width, height);
  }
  return done(status);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, options)) {
    Usage();
    return 2;
  }
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigaction(SIGINT, &action, nullptr);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const int status = Run(options);
  CoUninitialize();
  return status;
}
