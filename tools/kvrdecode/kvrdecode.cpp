// kvrdecode IN [OUT.tif] [options]: decodes a raw file through the codec
// registered for its extension, the way an imaging client does, and writes
// the developed image as a 16-bit RGB TIFF (the preview or thumbnail as an
// 8-bit one).
//
// The class is found as the imaging component finds it: among the decoder
// category's instances, the first whose FileExtensions list holds the
// file's extension; it is activated through its module, asked whether it
// can decode the stream, initialised, and its frame's pixels are copied in
// bands of rows.  Progress goes to stderr as a bar when stderr is a
// terminal; Ctrl-C cancels (exit 130), also while the registry's lock is
// waited for (a registry that another process keeps locked past the wait is
// named).  A failure prints a sentence saying what went wrong and what to
// do, then the HRESULT, and exits 1; a bad command line names the option
// and value at fault and exits 2.  With --record nothing
// is written: the decoded frame's record (size, pixel format, per-channel
// statistics, a hash of its per-row hashes) goes to stdout, for the
// samples' regression records.
//
// The output is the user's file system, so it is handled with care
// (KvrOutputFile.h): the input is never written (the output is compared
// with it by device and inode), an existing file is replaced only when it
// is a TIFF picture the user may write (never a raw file or anything else,
// also one that takes the output's name while the picture is developed),
// and the picture is written into a temporary file in the output's folder
// that takes the output's place only once it is complete, so a failed or
// cancelled decode leaves no partial file.  A process killed outright
// leaves its temporary file; the next decode into the same folder removes
// it.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "codec/KVRSettingRanges.h"
#include "codec/KVRWorkingFolder.h"
#include "tools/kvrdecode/KvrOutputFile.h"
#include "platform/rav_comactivation.h"
#include "platform/rav_error.h"
#include "platform/rav_file.h"
#include "platform/rav_memory.h"
#include "platform/rav_registry.h"
#include "platform/rav_string.h"
#include "wic/RavWicInterfaces.h"

namespace {

std::atomic<bool> g_interrupted{false};
bool g_bar = false;
int g_lastPercent = -1;
mode_t g_fileMode = 0644;
// Rows copied and written at a time (one TIFF strip each).
constexpr UINT kBandRows = 64;

void OnInterrupt(int) { g_interrupted.store(true); }

// The share of the whole decode that the current CopyPixels call stands
// for: the first band develops the frame, the later ones only copy.
double g_progressLow = 0.0, g_progressHigh = 1.0;

// A bar line is drawn and not ended yet.
bool g_barOpen = false;

HRESULT Progress(void*, ULONG, WICProgressOperation, double progress) {
  progress = g_progressLow + (g_progressHigh - g_progressLow) * progress;
  if (g_bar) {
    const int percent = static_cast<int>(progress * 100.0 + 0.5);
    if (percent != g_lastPercent) {
      g_lastPercent = percent;
      const int filled = percent * 40 / 100;
      std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled, "########################################", 40 - filled, "",
                   percent);
      std::fflush(stderr);
      g_barOpen = true;
    }
  }
  return g_interrupted.load() ? E_ABORT : S_OK;
}

// Ends the bar's line, when one is open, before anything else is said: the
// bar reaches 100 % before the last band is copied and written.
void EndBar() {
  if (!g_barOpen) return;
  std::fputc('\n', stderr);
  std::fflush(stderr);
  g_barOpen = false;
}

// The cancel of a write: nothing was written to path.
int NotWritten(const std::string& path) {
  EndBar();
  std::fprintf(stderr, "kvrdecode: cancelled; %s was not written\n", path.c_str());
  return 130;
}

// The documented ranges of the settings are the codec's own: it refuses
// values outside them.
constexpr double kKelvinMin = kKVRKelvinMin, kKelvinMax = kKVRKelvinMax;
constexpr double kEvMin = kKVRExposureRange.low, kEvMax = kKVRExposureRange.high;

// "LOW to HIGH" of a range.
std::string RangeText(double low, double high) {
  char text[64];
  std::snprintf(text, sizeof text, "%g to %g", low, high);
  return text;
}

struct Options {
  std::string input, output;
  bool help = false, preview = false, thumbnail = false, info = false, record = false, check = false;
  int scale = 1;
  bool hasEv = false, hasTint = false, hasContrast = false, hasGamma = false, hasSaturation = false,
       hasSharpness = false, hasNr = false, hasRotation = false;
  double ev = 0, tint = 0, contrast = 0, gamma = 1, saturation = 0, sharpness = 0, nr = 0, rotation = 0;
  std::string wb;
  int namedWb = -1;  // index into kNamedWhitePoints, -1 for a temperature
  UINT kelvin = 0;
  int parameterSet = 0;
  // The first option given that acts on the development (empty for none):
  // the embedded preview and thumbnail are written as stored, so they take
  // none of these.
  std::string developOption;
};

const struct {
  const char* name;
  WICNamedWhitePoint wp;
} kNamedWhitePoints[] = {
    {"daylight", WICWhitePointDaylight}, {"cloudy", WICWhitePointCloudy},           {"shade", WICWhitePointShade},
    {"tungsten", WICWhitePointTungsten}, {"fluorescent", WICWhitePointFluorescent}, {"flash", WICWhitePointFlash}};
constexpr int kFlash = 5;

void Usage(FILE* to) {
  const std::string ev = RangeText(kEvMin, kEvMax), kelvin = RangeText(kKelvinMin, kKelvinMax);
  std::fprintf(to,
               "usage: kvrdecode IN [OUT.tif] [options]\n"
               "Decodes IN through the codec registered for its extension into OUT.tif (default: IN's name\n"
               "with .tif, in the current folder), a 16-bit RGB TIFF.  IN is never written; an existing OUT\n"
               "is replaced only when it is a TIFF picture, and only once the decode has succeeded.\n"
               "  --ev STOPS          exposure compensation, %s\n"
               "  --wb NAME|KELVIN    daylight, cloudy, shade, tungsten, fluorescent, flash, or a temperature\n"
               "                      from %s\n"
               "  --tint T            tint, -1 to 1 (with --wb KELVIN or --wb flash)\n"
               "  --gamma G           tone gamma, 0.2 to 5 (1: the camera's tone)\n"
               "  --contrast C --saturation S --sharpness S   each -1 to 1 (0: as shot)\n"
               "  --nr N              noise reduction, -1 (least, the default) to 0 (most)\n"
               "  --rotate DEGREES    0, 90, 180, 270 (or -90)\n"
               "  --set as-shot|user|auto   start from a parameter set: the camera's (as-shot), the one saved\n"
               "                      in the file (user, the default; as shot when it holds none); auto is\n"
               "                      the as-shot set, as the codec makes no automatic adjustment\n"
               "  --scale N           develop at about 1/N of the size (1, 2, 4, 8)\n"
               "  --preview | --thumbnail   write the embedded picture instead (8-bit, as stored: without\n"
               "                      the options above)\n"
               "  --info              print what the codec reports, then stop (nothing is written)\n"
               "  --record            print the decoded frame's record instead of writing it\n"
               "  --check             check the options and the files, then stop (nothing is decoded)\n"
               "  --help              print this text\n",
               ev.c_str(), kelvin.c_str());
}

// A command-line error: names what is wrong and exits 2.
bool BadUsage(const std::string& what) {
  std::fprintf(stderr, "kvrdecode: %s (kvrdecode --help lists the options)\n", what.c_str());
  return false;
}

// 64-bit FNV-1a, continued from h.
uint64_t Fnv1a(uint64_t h, const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 0x100000001B3u;
  return h;
}

// The decoded-image record of a 48-bit RGB frame, gathered band by band:
// size, pixel format, each channel's minimum, maximum and mean, and the hash
// of the rows' hashes (each row's samples taken as little-endian bytes, so
// the record reads the same on every host).
class FrameRecord {
 public:
  explicit FrameRecord(UINT width) : m_width(width), m_le(static_cast<size_t>(width) * 6) {}

  void AddRows(const uint8_t* pixels, size_t stride, UINT rows) {
    for (UINT y = 0; y < rows; ++y) {
      const uint8_t* row = pixels + static_cast<size_t>(y) * stride;
      for (size_t i = 0; i < static_cast<size_t>(m_width) * 3; ++i) {
        uint16_t v;
        std::memcpy(&v, row + 2 * i, 2);
        const size_t c = i % 3;
        m_lo[c] = v < m_lo[c] ? v : m_lo[c];
        m_hi[c] = v > m_hi[c] ? v : m_hi[c];
        m_sum[c] += v;
        m_le[2 * i] = static_cast<uint8_t>(v);
        m_le[2 * i + 1] = static_cast<uint8_t>(v >> 8);
      }
      uint8_t rowHash[8];
      const uint64_t h = Fnv1a(kBasis, m_le.data(), m_le.size());
      for (int k = 0; k < 8; ++k) rowHash[k] = static_cast<uint8_t>(h >> (8 * k));
      m_image = Fnv1a(m_image, rowHash, 8);
    }
  }

  void Print(UINT width, UINT height, const WICPixelFormatGUID& format) const {
    std::printf("size: %u x %u\n", width, height);
    if (format == GUID_WICPixelFormat48bppRGB) {
      std::printf("format: 48bppRGB\n");
    } else {
      std::printf("format: {%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}\n",
                  static_cast<unsigned>(format.Data1), format.Data2, format.Data3, format.Data4[0], format.Data4[1],
                  format.Data4[2], format.Data4[3], format.Data4[4], format.Data4[5], format.Data4[6],
                  format.Data4[7]);
    }
    const double count = static_cast<double>(width) * height;
    const char* names[3] = {"red", "green", "blue"};
    for (int c = 0; c < 3; ++c)
      std::printf("%s: min %u max %u mean %.2f\n", names[c], m_lo[c], m_hi[c], static_cast<double>(m_sum[c]) / count);
    std::printf("row hashes: %016llx\n", static_cast<unsigned long long>(m_image));
  }

 private:
  static constexpr uint64_t kBasis = 0xCBF29CE484222325u;
  UINT m_width;
  std::vector<uint8_t> m_le;
  uint64_t m_image = kBasis;
  uint32_t m_lo[3] = {65535, 65535, 65535}, m_hi[3] = {0, 0, 0};
  uint64_t m_sum[3] = {0, 0, 0};
};

bool ParseDouble(const char* text, double* out) {
  char* end = nullptr;
  *out = std::strtod(text, &end);
  return end != text && *end == '\0' && std::isfinite(*out);
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// A number option with its range, the codec's.
struct NumberOption {
  const char* name;
  double Options::*value;
  bool Options::*given;
  KVRSettingRange range;
};
const NumberOption kNumberOptions[] = {
    {"--ev", &Options::ev, &Options::hasEv, kKVRExposureRange},
    {"--tint", &Options::tint, &Options::hasTint, kKVRTintRange},
    {"--gamma", &Options::gamma, &Options::hasGamma, kKVRGammaRange},
    {"--contrast", &Options::contrast, &Options::hasContrast, kKVRLevelRange},
    {"--saturation", &Options::saturation, &Options::hasSaturation, kKVRLevelRange},
    {"--sharpness", &Options::sharpness, &Options::hasSharpness, kKVRLevelRange},
    {"--nr", &Options::nr, &Options::hasNr, kKVRNoiseReductionRange},
};

// Reads the command line into o: false after a message naming what is
// wrong.  --help anywhere asks for the usage text only.
bool Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      o.help = true;
      return true;
    }
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // The option's value: the next argument, unless there is none or it is
    // another option (a negative number is a value).
    std::string value;
    auto take = [&]() {
      if (i + 1 >= argc || std::strncmp(argv[i + 1], "--", 2) == 0) return BadUsage(a + " needs a value");
      value = argv[++i];
      return true;
    };
    const NumberOption* number = nullptr;
    for (const NumberOption& n : kNumberOptions)
      if (a == n.name) number = &n;
    if (o.developOption.empty() &&
        (number != nullptr || a == "--rotate" || a == "--wb" || a == "--set" || a == "--scale"))
      o.developOption = a;
    if (number != nullptr) {
      if (!take()) return false;
      double v = 0;
      if (!ParseDouble(value.c_str(), &v)) return BadUsage(a + " " + value + ": not a number");
      if (!KVRInRange(v, number->range))
        return BadUsage(a + " " + value + ": out of range (" + RangeText(number->range.low, number->range.high) +
                        ")");
      o.*(number->value) = v;
      o.*(number->given) = true;
    } else if (a == "--rotate") {
      if (!take()) return false;
      // The quarter turns as written, nothing else: no multiple of a full
      // turn, no other spelling of a number.
      const char* const kTurns[] = {"0", "90", "180", "270", "-90"};
      const auto turn = std::find(std::begin(kTurns), std::end(kTurns), value);
      if (turn == std::end(kTurns)) return BadUsage(a + " " + value + ": must be 0, 90, 180 or 270 (or -90)");
      o.rotation = std::atof(*turn);
      o.hasRotation = true;
    } else if (a == "--wb") {
      if (!take()) return false;
      o.wb = value;
      o.namedWb = -1;
      for (int n = 0; n < static_cast<int>(sizeof kNamedWhitePoints / sizeof kNamedWhitePoints[0]); ++n)
        if (Lower(value) == kNamedWhitePoints[n].name) o.namedWb = n;
      double kelvin = 0;
      if (o.namedWb < 0) {
        if (!ParseDouble(value.c_str(), &kelvin) || kelvin < kKelvinMin || kelvin > kKelvinMax ||
            kelvin != std::floor(kelvin))
          return BadUsage(a + " " + value +
                          ": must be daylight, cloudy, shade, tungsten, fluorescent, flash or a temperature from " +
                          RangeText(kKelvinMin, kKelvinMax));
        o.kelvin = static_cast<UINT>(kelvin);
      }
    } else if (a == "--set") {
      if (!take()) return false;
      o.parameterSet = value == "as-shot" ? 1 : value == "user" ? 2 : value == "auto" ? 3 : 0;
      if (o.parameterSet == 0) return BadUsage(a + " " + value + ": must be as-shot, user or auto");
    } else if (a == "--scale") {
      if (!take()) return false;
      o.scale = value == "1" ? 1 : value == "2" ? 2 : value == "4" ? 4 : value == "8" ? 8 : 0;
      if (o.scale == 0) return BadUsage(a + " " + value + ": must be 1, 2, 4 or 8");
    } else if (a == "--preview") {
      o.preview = true;
    } else if (a == "--thumbnail") {
      o.thumbnail = true;
    } else if (a == "--info") {
      o.info = true;
    } else if (a == "--record") {
      o.record = true;
    } else if (a == "--check") {
      o.check = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return BadUsage("unknown option " + a);
    } else {
      positional.push_back(a);
    }
  }
  if (positional.empty()) return BadUsage("no input file");
  // An empty name (a variable that was never set, say) names no file: said
  // as such, not as a file that cannot be opened.
  if (positional[0].empty()) return BadUsage("the input's name is empty: give the raw file's name");
  if (positional.size() == 2 && positional[1].empty())
    return BadUsage("the output's name is empty: give OUT.tif, or leave it out for IN's name with .tif");
  if (positional.size() > 2) {
    std::string files;
    for (const std::string& p : positional) files += " " + p;
    return BadUsage("too many files:" + files + " (give IN and at most one OUT)");
  }
  if (o.preview && o.thumbnail) return BadUsage("--preview and --thumbnail cannot be combined");
  const std::string embedded = o.preview ? "--preview" : "--thumbnail";
  if ((o.preview || o.thumbnail) && !o.developOption.empty())
    return BadUsage(embedded + " writes the embedded picture as it is stored: it takes no " + o.developOption);
  if ((o.preview || o.thumbnail) && o.info)
    return BadUsage(embedded + " writes a file: it cannot be combined with --info");
  if (o.info && positional.size() == 2) return BadUsage("--info writes nothing: it takes no OUT");
  if (o.info && o.record) return BadUsage("--info and --record cannot be combined: each prints a report of its own");
  if (o.record && (o.preview || o.thumbnail || positional.size() == 2))
    return BadUsage("--record writes nothing: it takes no OUT, --preview or --thumbnail");
  // Only a temperature or the flash carries a tint of the caller's; the
  // other presets bring their own.
  if (o.hasTint && (o.wb.empty() || (o.namedWb >= 0 && o.namedWb != kFlash)))
    return BadUsage("--tint needs --wb KELVIN or --wb flash (the other white balances bring their own tint)");
  o.input = positional[0];
  if (positional.size() == 2) {
    o.output = positional[1];
  } else {
    std::string base =
        o.input.substr(o.input.find_last_of('/') == std::string::npos ? 0 : o.input.find_last_of('/') + 1);
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    o.output = base + (o.preview ? "-preview" : o.thumbnail ? "-thumbnail" : "") + ".tif";
  }
  return true;
}

// A registry call that failed for the registry's lock (another process
// kept it past the wait, or an interrupt ended the wait: rav_registry.h),
// for its place (one where others may write, or none), or for a process
// that may open no more files, not for what the registry holds.
bool LockFailure(LSTATUS status) {
  return status == ERROR_LOCK_VIOLATION || status == ERROR_CANCELLED || status == ERROR_ACCESS_DENIED ||
         status == ERROR_TOO_MANY_OPEN_FILES;
}

// The text value, or "" (with *status the lock's failure, see LockFailure).
std::string RegistryText(const std::string& path, const char* name, LSTATUS* status) {
  HKEY key = nullptr;
  const LSTATUS opened = RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key);
  if (opened != ERROR_SUCCESS) {
    if (LockFailure(opened)) *status = opened;
    return {};
  }
  char buffer[1024];
  DWORD size = sizeof buffer, type = 0;
  std::string text;
  const LSTATUS read = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  if (read == ERROR_SUCCESS && type == REG_SZ) text = buffer;
  if (LockFailure(read)) *status = read;
  RegCloseKey(key);
  return text;
}

// The first decoder class registered for the extension (".kvr"), or the
// HRESULT of the registry lock's failure.
HRESULT FindDecoder(const std::string& extension, CLSID* clsid) {
  char category[39];
  RavPlatformGuidToString(CATID_WICBitmapDecoders, category);
  HKEY instances = nullptr;
  const LSTATUS opened = RegOpenKeyExA(HKEY_CLASSES_ROOT, (std::string("CLSID\\") + category + "\\Instance").c_str(),
                                       0, KEY_READ, &instances);
  if (opened != ERROR_SUCCESS)
    return LockFailure(opened) ? HRESULT_FROM_WIN32(opened) : WINCODEC_ERR_COMPONENTNOTFOUND;
  HRESULT hr = WINCODEC_ERR_COMPONENTNOTFOUND;
  char name[64];
  LSTATUS locked = ERROR_SUCCESS;
  for (DWORD i = 0; hr != S_OK && locked == ERROR_SUCCESS; ++i) {
    DWORD chars = sizeof name;
    const LSTATUS listed = RegEnumKeyExA(instances, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
    if (listed != ERROR_SUCCESS) {
      if (LockFailure(listed)) locked = listed;
      break;
    }
    GUID candidate;
    if (!RavPlatformGuidFromString(name, &candidate)) continue;
    const std::string list = RegistryText(std::string("CLSID\\") + name, "FileExtensions", &locked);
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
  return locked != ERROR_SUCCESS ? HRESULT_FROM_WIN32(locked) : hr;
}

// A process that may open no more files (EMFILE, ENFILE).
bool TooManyFiles(HRESULT hr) { return hr == HRESULT_FROM_WIN32(ERROR_TOO_MANY_OPEN_FILES); }

// What to do about it, with the limit.
std::string FileLimitAdvice() {
  struct rlimit limit {};
  std::string text = "the system allows kvrdecode no more open files";
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    text += " (ulimit -n is " + std::to_string(limit.rlim_cur) + ")";
  return text + ": close other programs or raise the limit";
}

bool OutOfMemory(HRESULT hr) {
  return hr == E_OUTOFMEMORY || hr == HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY) ||
         hr == HRESULT_FROM_WIN32(ERROR_OUTOFMEMORY);
}

// A decode cancelled by a signal before anything was written: 130.
int Cancelled() {
  EndBar();
  std::fprintf(stderr, "kvrdecode: cancelled; nothing was written\n");
  return 130;
}

// A failure: the sentence, then the HRESULT.
int Fail(const std::string& sentence, HRESULT hr) {
  EndBar();
  std::fprintf(stderr, "kvrdecode: %s (0x%08X)\n", sentence.c_str(), static_cast<unsigned>(hr));
  return 1;
}

// The registry's lock kept by another process past the wait, or a registry
// where others may write or with no place (1 after the message), or the
// wait ended by an interrupt (130); 0 for any other status.
int RegistryLocked(HRESULT hr) {
  if (hr == HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)) {
    const std::string problem = RavRegistryPlaceProblem();
    if (problem.empty()) return 0;  // refused for another reason
    const std::string file = RavRegistryFilePath();
    return Fail((file.empty() ? std::string("the registry cannot be used: ")
                              : "the registry file " + file + " is not used: ") +
                    problem,
                hr);
  }
  const bool lockFailed = hr == HRESULT_FROM_WIN32(ERROR_LOCK_VIOLATION);
  if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED) || (lockFailed && g_interrupted.load())) return Cancelled();
  if (!lockFailed) return 0;
  const std::string file = RavRegistryFilePath();
  char waited[32];
  std::snprintf(waited, sizeof waited, "%g", RavRegistryLockWaitSeconds());
  return Fail("the registry file " + file + " is locked by another process (it held " + RavRegistryLockPath(file) +
                  " for all of " + waited + " s): let that process (a regmodule, say) end, or end it, and try again",
              hr);
}

// A failure while reading or developing the file: out of memory, a thread
// the system refused, or a damaged file.  Out of memory suggests the next
// smaller scale while one is left to try (the preview and the thumbnail
// have none).
int FailDecoding(const Options& o, HRESULT hr) {
  if (TooManyFiles(hr)) return Fail("cannot decode " + o.input + ": " + FileLimitAdvice(), hr);
  if (hr == HRESULT_FROM_WIN32(ERROR_MAX_THRDS_REACHED)) {
    return Fail("the system refused kvrdecode another thread while decoding " + o.input +
                    " (a limit on threads or processes): close other programs or raise the limit (ulimit -u)",
                hr);
  }
  if (OutOfMemory(hr)) {
    const bool smaller = !o.preview && !o.thumbnail && o.scale < 8;
    return Fail("out of memory while decoding " + o.input + ": close other programs" +
                    (smaller ? " or try --scale " + std::to_string(o.scale * 2) : std::string()),
                hr);
  }
  return Fail(o.input + " is damaged: the codec cannot decode it", hr);
}

// The system's error (errno) of a codec that did not start for its
// working folder, as the loader passes it on; 0 for any other failure.
int WorkingFolderError(HRESULT hr) {
  for (const DWORD error : {ERROR_PATH_NOT_FOUND, ERROR_DIRECTORY, ERROR_ACCESS_DENIED, ERROR_WRITE_PROTECT,
                            ERROR_DISK_FULL, ERROR_FILENAME_EXCED_RANGE})
    if (hr == HRESULT_FROM_WIN32(error)) return RavPlatformErrnoFromError(error);
  return 0;
}

// The codec's working folder, the temporary folder, and where it comes from.
std::string WorkingFolder() { return KVRWorkingFolderText(); }

// What a file that is not a regular file or a folder is.
const char* KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "no regular file";
}

// A failure of the system: the sentence with errno's text.
int FailSystem(const std::string& sentence, int error) {
  EndBar();
  std::fprintf(stderr, "kvrdecode: %s: %s\n", sentence.c_str(), std::strerror(error));
  return 1;
}

// An output that could not be written: the reason and what to do.
int FailWrite(const std::string& sentence, int error) {
  EndBar();
  std::fprintf(stderr, "kvrdecode: %s: %s: %s\n", sentence.c_str(), std::strerror(error), KvrWriteAdvice(error));
  return 1;
}

// The output's place refused (KvrOutputFile.h): its message, exit 1.
int FailOutput(const std::string& path, const KvrOutputVerdict& verdict) {
  EndBar();
  std::fprintf(stderr, "kvrdecode: %s\n", KvrOutputMessage(path, verdict).c_str());
  return 1;
}

// The input's status and what stood at the output's name before the decode
// (CheckFiles), which the output's rename holds to.
struct stat g_input {};
KvrOutputVerdict g_outputBefore;

// Before anything is decoded: the input is a readable file, and the output
// (unless nothing is written) is not the input, is absent or a TIFF
// picture the user may write, and lies in a folder that can be written.
// 0, or the exit status after a message.
int CheckFiles(const Options& o) {
  struct stat& in = g_input;
  if (::stat(o.input.c_str(), &in) != 0) return FailSystem("cannot read " + o.input, errno);
  if (S_ISDIR(in.st_mode)) return FailSystem("cannot read " + o.input, EISDIR);
  // A FIFO or a device would be read from until it ends (a FIFO's open
  // alone waits for a writer): only a file is decoded.
  if (!S_ISREG(in.st_mode)) {
    EndBar();
    std::fprintf(stderr, "kvrdecode: cannot read %s: it is %s, not a file: give the raw file itself\n",
                 o.input.c_str(), KindOf(in.st_mode));
    return 1;
  }
  if (::access(o.input.c_str(), R_OK) != 0) return FailSystem("cannot read " + o.input, errno);
  if (o.info || o.record) return 0;
  g_outputBefore = KvrExamineOutput(o.output, in);
  if (!g_outputBefore.writable()) return FailOutput(o.output, g_outputBefore);
  const size_t slash = o.output.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : o.output.substr(0, slash);
  if (::access(folder.c_str(), W_OK) != 0) return FailWrite("cannot write " + o.output + " into " + folder, errno);
  return 0;
}

// Hands the rows [y, y + rows) of the picture in data (rows stride bytes
// apart): 0, or an exit status after a message.
using BandSource = std::function<int(UINT y, UINT rows, const BYTE** data)>;

// Takes libtiff's messages of the output file and shows none (answered as
// handled).
int QuietTiffHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Writes the picture as a TIFF into a temporary file in the output's folder
// and puts it in the output's place once it is complete (KvrOutputFile).
// The rows come from source in bands of at most bandRows, each written as it
// arrives (strips of bandRows rows), so the whole picture is never held.
// The IFD is written once before the strips, naming the file an incomplete
// picture of kvrdecode's (by which a later decode knows the temporary file
// of a process killed outright), and again at the end.  0, 1 after a
// message, source's status, or 130 when cancelled meanwhile; no temporary
// file is left behind.
int WriteTiff(const std::string& path, UINT width, UINT height, int bitsPerSample, UINT bandRows,
              const BandSource& source) {
  KvrOutputFile output(path, g_input, g_outputBefore, g_fileMode);
  if (const int error = output.Create(); error != 0) return FailWrite("cannot write " + path, error);
  int error = 0;
  int status = 0;
  // libtiff's own messages stay off the terminal: a failed write is told
  // once, by the message below, with its reason and what to do.
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) error = ENOMEM;
  if (options != nullptr) {
    TIFFOpenOptionsSetErrorHandlerExtR(options, QuietTiffHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, QuietTiffHandler, nullptr);
  }
  // libtiff closes its own descriptor; the output keeps the locked one.
  const int fd = error == 0 ? ::dup(output.fd()) : -1;
  if (error == 0 && fd < 0) error = errno;
  TIFF* tif = error == 0 ? TIFFFdOpenExt(fd, output.temporary().c_str(), "w", options) : nullptr;
  TIFFOpenOptionsFree(options);
  if (tif == nullptr) {
    if (error == 0) error = errno != 0 ? errno : EIO;
    if (fd >= 0) ::close(fd);
  } else {
    const tmsize_t rowBytes = static_cast<tmsize_t>(width) * 3 * (bitsPerSample / 8);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bitsPerSample);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, bandRows);
    TIFFSetField(tif, TIFFTAG_SOFTWARE, kKvrIncompleteSoftware);
    errno = 0;
    bool ok = TIFFCheckpointDirectory(tif) == 1;
    for (UINT y = 0; y < height && ok && status == 0; y += bandRows) {
      const UINT rows = std::min(bandRows, height - y);
      const BYTE* data = nullptr;
      status = source(y, rows, &data);
      if (status == 0) {
        ok = TIFFWriteEncodedStrip(tif, y / bandRows, const_cast<BYTE*>(data), rowBytes * rows) >= 0;
        if (g_interrupted.load()) status = 130;
      }
    }
    ok = ok && status == 0 && TIFFSetField(tif, TIFFTAG_SOFTWARE, kKvrSoftware) == 1 && TIFFFlush(tif) == 1 &&
         ::fsync(output.fd()) == 0;
    if (!ok && status == 0) error = errno != 0 ? errno : EIO;
    TIFFClose(tif);  // closes fd
  }
  if (status != 0) {
    output.Discard();
    if (status == 130) return NotWritten(path);
    return status;
  }
  if (error == 0 && g_interrupted.load()) {
    output.Discard();
    return NotWritten(path);
  }
  if (error != 0) {
    output.Discard();
    return FailWrite("cannot write " + path, error);
  }
  const KvrOutputVerdict put = output.Commit();
  if (!put.writable()) return FailOutput(path, put);
  return 0;
}

template <class T>
void SafeRelease(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

int Run(const Options& o) {
  if (const int status = CheckFiles(o); status != 0) return status;
  if (o.check) return 0;
  const size_t dot = o.input.rfind('.');
  const size_t slash = o.input.rfind('/');
  const std::string extension =
      dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : o.input.substr(dot);
  const std::string registerHint = "run ./run.sh, or build/regmodule build/kvrcodec.so, to register it";
  CLSID clsid;
  // A signal that came before the registry's wait began ends the run here:
  // the wait would only see the ones that come while it sleeps.
  if (g_interrupted.load()) return Cancelled();
  HRESULT hr = FindDecoder(extension, &clsid);
  if (const int locked = RegistryLocked(hr); locked != 0) return locked;
  if (TooManyFiles(hr)) return Fail("cannot read the registry file " + RavRegistryFilePath() + ": " + FileLimitAdvice(), hr);
  if (FAILED(hr)) {
    if (Lower(extension) == ".kvr") return Fail("the \".kvr\" codec is not registered: " + registerHint, hr);
    return Fail(o.input + " is not a \".kvr\" file: no decoder is registered for " +
                    (extension.empty() ? std::string("names without an extension") : "\"" + extension + "\" files"),
                hr);
  }
  // Loading the codec starts its engine, which may take a while when memory
  // is short; a signal meanwhile only sets the flag (the handler can do no
  // more), so it is looked at once the start is over, and before every later
  // step until the progress callback takes over.  Ending through the normal
  // return lets the codec remove the working files it made.
  if (g_interrupted.load()) return Cancelled();
  IClassFactory* factory = nullptr;
  IWICBitmapDecoder* decoder = nullptr;
  hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (SUCCEEDED(hr)) {
    hr = factory->CreateInstance(nullptr, IID_IWICBitmapDecoder, reinterpret_cast<void**>(&decoder));
    SafeRelease(factory);
  }
  if (g_interrupted.load()) {
    SafeRelease(decoder);
    return Cancelled();
  }
  if (const int locked = RegistryLocked(hr); locked != 0) return locked;
  if (FAILED(hr)) {
    if (OutOfMemory(hr))
      return Fail("out of memory while starting the codec: close other programs or allow kvrdecode more memory", hr);
    if (TooManyFiles(hr)) return Fail("the codec cannot start: " + FileLimitAdvice(), hr);
    if (const int error = WorkingFolderError(hr)) {
      return Fail("the codec cannot start: its working folder " + WorkingFolder() + " cannot be used (" +
                      std::strerror(error) + "): " + KVRWorkingFolderAdvice(),
                  hr);
    }
    return Fail("the codec registered for \"" + extension + "\" files cannot be loaded (is it built?): " + registerHint,
                hr);
  }

  int status = 0;
  IStream* stream = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  IWICDevelopRaw* raw = nullptr;
  // The reduced copies of --scale go through the source transform.
  IWICBitmapSourceTransform* transform = nullptr;
  std::vector<BYTE> pixels;
  auto done = [&](int code) {
    SafeRelease(transform);
    SafeRelease(raw);
    SafeRelease(frame);
    SafeRelease(decoder);
    SafeRelease(stream);
    return code;
  };
  // A signal between the steps before the decode proper ends the run there.
  auto interrupted = [&]() { return g_interrupted.load(); };
  hr = RavPlatformCreateFileStream(o.input.c_str(), STGM_READ, &stream);
  if (FAILED(hr)) return done(Fail("cannot open " + o.input + (TooManyFiles(hr) ? ": " + FileLimitAdvice() : ""), hr));
  DWORD capability = 0;
  hr = decoder->QueryCapability(stream, &capability);
  if (FAILED(hr)) {
    if (OutOfMemory(hr)) return done(FailDecoding(o, hr));
    if (hr == E_FAIL || hr == E_NOTIMPL || hr == WINCODEC_ERR_BADMETADATAHEADER)
      return done(Fail(o.input + " is not a \".kvr\" raw file the codec can read (or its header is damaged)", hr));
    return done(Fail("cannot read " + o.input, hr));
  }
  if (interrupted()) return done(Cancelled());
  hr = decoder->Initialize(stream, WICDecodeMetadataCacheOnDemand);
  if (interrupted()) return done(Cancelled());
  if (FAILED(hr)) return done(FailDecoding(o, hr));

  if (o.preview || o.thumbnail) {
    const char* what = o.preview ? "preview" : "thumbnail";
    IWICBitmapSource* picture = nullptr;
    hr = o.preview ? decoder->GetPreview(&picture) : decoder->GetThumbnail(&picture);
    if (interrupted()) {
      if (SUCCEEDED(hr)) picture->Release();
      return done(Cancelled());
    }
    if (FAILED(hr)) {
      if (OutOfMemory(hr)) return done(FailDecoding(o, hr));
      return done(Fail(o.input + " holds no readable " + what + " (it is missing or damaged)", hr));
    }
    UINT w = 0, h = 0;
    picture->GetSize(&w, &h);
    const uint64_t bytes = static_cast<uint64_t>(w) * 3 * h;
    if (bytes > 0x7FFFFFFFu) {
      picture->Release();
      return done(FailDecoding(o, E_OUTOFMEMORY));
    }
    pixels.resize(static_cast<size_t>(bytes));
    hr = picture->CopyPixels(nullptr, w * 3, static_cast<UINT>(bytes), pixels.data());
    picture->Release();
    if (FAILED(hr)) return done(FailDecoding(o, hr));
    status = WriteTiff(o.output, w, h, 8, kBandRows, [&](UINT y, UINT, const BYTE** data) {
      *data = pixels.data() + static_cast<size_t>(y) * w * 3;
      return 0;
    });
    if (status == 0) std::printf("%s: %ux%u 8-bit RGB\n", o.output.c_str(), w, h);
    return done(status);
  }

  hr = decoder->GetFrame(0, &frame);
  if (SUCCEEDED(hr)) hr = frame->QueryInterface(IID_IWICDevelopRaw, reinterpret_cast<void**>(&raw));
  if (interrupted()) return done(Cancelled());
  if (FAILED(hr)) return done(FailDecoding(o, hr));
  struct Step {
    std::string what;
    HRESULT hr;
  };
  std::vector<Step> steps;
  auto named = [](const char* option, double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %g", option, value);
    return std::string(text);
  };
  if (o.parameterSet)
    steps.push_back({"--set", raw->LoadParameterSet(static_cast<WICRawParameterSet>(o.parameterSet))});
  if (o.hasEv) steps.push_back({named("--ev", o.ev), raw->SetExposureCompensation(o.ev)});
  if (!o.wb.empty()) {
    steps.push_back({"--wb " + o.wb, o.namedWb >= 0 ? raw->SetNamedWhitePoint(kNamedWhitePoints[o.namedWb].wp)
                                                    : raw->SetWhitePointKelvin(o.kelvin)});
  }
  if (o.hasTint) steps.push_back({named("--tint", o.tint), raw->SetTint(o.tint)});
  if (o.hasGamma) steps.push_back({named("--gamma", o.gamma), raw->SetGamma(o.gamma)});
  if (o.hasContrast) steps.push_back({named("--contrast", o.contrast), raw->SetContrast(o.contrast)});
  if (o.hasSaturation) steps.push_back({named("--saturation", o.saturation), raw->SetSaturation(o.saturation)});
  if (o.hasSharpness) steps.push_back({named("--sharpness", o.sharpness), raw->SetSharpness(o.sharpness)});
  if (o.hasNr) steps.push_back({named("--nr", o.nr), raw->SetNoiseReduction(o.nr)});
  if (o.hasRotation) steps.push_back({named("--rotate", o.rotation), raw->SetRotation(o.rotation)});
  for (const Step& s : steps) {
    if (FAILED(s.hr)) {
      // A named white point whose preset the file holds damaged.
      if (s.hr == WINCODEC_ERR_BADIMAGE && o.namedWb >= 0)
        return done(Fail("the codec refused " + s.what + ": the file's " + o.wb +
                             " white-balance preset is damaged (kvrinfo names its tag); choose another --wb",
                         s.hr));
      // A temperature (the flash is one) the note gives no gains for.
      if ((s.hr == E_INVALIDARG && o.namedWb < 0) || (s.hr == WINCODEC_ERR_VALUEOUTOFRANGE && o.namedWb == kFlash))
        return done(Fail("the codec refused " + s.what +
                             ": the file's maker note gives no colour temperature's white balance (kvrinfo says "
                             "its white-balance calculator is not usable); choose a named --wb other than flash",
                         s.hr));
      // A named white point whose preset the file does not hold.
      if (s.hr == WINCODEC_ERR_VALUEOUTOFRANGE && o.namedWb >= 0)
        return done(Fail("the codec refused " + s.what + ": the file's maker note holds no " +
                             kNamedWhitePoints[o.namedWb].name +
                             " white-balance preset; choose another --wb, or a temperature",
                         s.hr));
      return done(Fail("the codec refused " + s.what, s.hr));
    }
  }

  UINT width = 0, height = 0;
  hr = frame->GetSize(&width, &height);
  if (FAILED(hr)) return done(FailDecoding(o, hr));
  if (o.scale > 1) {
    hr = frame->QueryInterface(IID_IWICBitmapSourceTransform, reinterpret_cast<void**>(&transform));
    if (SUCCEEDED(hr)) {
      // The sides W / N and H / N ask for the reduction N (or the largest
      // one both sides allow).
      const auto n = static_cast<UINT>(o.scale);
      width /= n;
      height /= n;
      hr = transform->GetClosestSize(&width, &height);
    }
    if (FAILED(hr))
      return done(Fail("the codec cannot develop " + o.input + " at --scale " + std::to_string(o.scale), hr));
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
    std::printf(
        "decoder: %ls\ncapability: 0x%X\nsize: %u x %u\nexposure: %g EV\nwhite point: %u (%u K), tint %g\n"
        "gamma: %g\nrotation: %g\n",
        name, static_cast<unsigned>(capability), width, height, ev, static_cast<unsigned>(wp), kelvin, tint, gamma,
        rotation);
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
    return done(0);
  }

  // The frame is copied in bands of rows into one small buffer and each band
  // written (or recorded) before the next is copied: the picture is held
  // once, in the codec's cache.  The first band's copy develops the frame.
  const uint64_t stride = static_cast<uint64_t>(width) * 6;
  if (width == 0 || height == 0) return done(FailDecoding(o, WINCODEC_ERR_BADIMAGE));
  if (stride * height > 0xFFFFFFFFu) return done(FailDecoding(o, E_OUTOFMEMORY));
  const UINT bandRows = std::min<UINT>(kBandRows, height);
  try {
    pixels.resize(static_cast<size_t>(stride) * bandRows);
  } catch (const std::exception&) {
    return done(FailDecoding(o, E_OUTOFMEMORY));
  }
  IWICBitmapCodecProgressNotification* notification = nullptr;
  if (SUCCEEDED(
          decoder->QueryInterface(IID_IWICBitmapCodecProgressNotification, reinterpret_cast<void**>(&notification)))) {
    notification->RegisterProgressNotification(
        Progress, nullptr,
        static_cast<DWORD>(WICProgressOperationCopyPixels) | static_cast<DWORD>(WICProgressNotificationBegin) |
            static_cast<DWORD>(WICProgressNotificationEnd) | static_cast<DWORD>(WICProgressNotificationFrequent));
    notification->Release();
  }
  g_bar = ::isatty(2) != 0;
  // Copies rows [y, y + rows) into the band buffer: 0, 130 when cancelled,
  // or 1 after a message.
  constexpr double kDevelopShare = 0.95;
  auto copyBand = [&](UINT y, UINT rows) {
    g_progressLow = y == 0 ? 0.0 : kDevelopShare + (1.0 - kDevelopShare) * y / height;
    g_progressHigh = y + rows >= height ? 1.0 : kDevelopShare + (1.0 - kDevelopShare) * (y + rows) / height;
    const WICRect band = {0, static_cast<INT>(y), static_cast<INT>(width), static_cast<INT>(rows)};
    WICPixelFormatGUID format = GUID_WICPixelFormat48bppRGB;
    const HRESULT copied =
        transform ? transform->CopyPixels(&band, width, height, &format, WICBitmapTransformRotate0,
                                          static_cast<UINT>(stride), static_cast<UINT>(stride * rows), pixels.data())
                  : frame->CopyPixels(&band, static_cast<UINT>(stride), static_cast<UINT>(stride * rows),
                                      pixels.data());
    if (SUCCEEDED(copied)) return 0;
    EndBar();
    if (g_interrupted.load()) return 130;
    return FailDecoding(o, copied);
  };
  // The first band before anything is written: a frame that cannot be
  // developed leaves no file behind and says so.
  status = copyBand(0, bandRows);
  if (status == 130) return done(Cancelled());
  if (status != 0) return done(status);
  auto band = [&](UINT y, UINT rows, const BYTE** data) {
    *data = pixels.data();
    return y == 0 ? 0 : copyBand(y, rows);
  };
  if (o.record) {
    WICPixelFormatGUID format{};
    hr = frame->GetPixelFormat(&format);
    if (FAILED(hr)) return done(FailDecoding(o, hr));
    FrameRecord record(width);
    for (UINT y = 0; y < height && status == 0; y += bandRows) {
      const UINT rows = std::min(bandRows, height - y);
      const BYTE* data = nullptr;
      status = band(y, rows, &data);
      if (status == 0) record.AddRows(data, static_cast<size_t>(stride), rows);
    }
    EndBar();
    if (status == 130) std::fprintf(stderr, "kvrdecode: cancelled; nothing was printed\n");
    if (status == 0) record.Print(width, height, format);
    return done(status);
  }
  status = WriteTiff(o.output, width, height, 16, bandRows, band);
  EndBar();
  if (status == 0) std::printf("%s: %ux%u 16-bit RGB\n", o.output.c_str(), width, height);
  return done(status);
}

// The exit status once standard output has taken what was printed: a
// record, a report or a line that could not be written (a full disk, a
// closed pipe) fails the run rather than being lost in silence.
int Finish(int status) {
  const bool flushed = std::fflush(stdout) == 0;
  const int error = errno;
  if (flushed && std::ferror(stdout) == 0) return status;
  std::fprintf(stderr, "kvrdecode: cannot write to standard output: %s\n",
               flushed ? "a write failed" : std::strerror(error));
  return status == 0 ? 1 : status;
}

}  // namespace

int main(int argc, char** argv) {
  // Under an address-space limit the heap keeps to one arena, before any
  // thread starts (the codec leaves its host's allocator alone).
  RavPlatformFitHeapToAddressLimit();
  Options options;
  if (!Parse(argc, argv, options)) return 2;
  if (options.help) {
    Usage(stdout);
    return Finish(0);
  }
  if (const std::string problem = RavRegistryLockWaitProblem(); !problem.empty()) {
    std::fprintf(stderr, "kvrdecode: %s\n", problem.c_str());
    return 2;
  }
  // New files get the mode the user's umask gives.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  g_fileMode = 0666 & ~mask;
  // A first interrupt cancels the decode (no output is left); a second one
  // ends the process at once.
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  action.sa_flags = SA_RESETHAND;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  // The same interrupt ends a wait for the registry's lock; no other
  // signal does.
  RavRegistrySetCancelTest([] { return g_interrupted.load(); });
  // A write past the file-size limit fails (and is cleaned up) rather than
  // ending the process with half a file.
  ::signal(SIGXFSZ, SIG_IGN);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const int status = Run(options);
  CoUninitialize();
  return Finish(status);
}
