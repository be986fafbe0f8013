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
// Ctrl-C cancels (exit 130).  A failure prints a sentence saying what went
// wrong and what to do, then the HRESULT, and exits 1; a bad command line
// names the option and value at fault and exits 2.  With --record nothing
// is written: the decoded frame's record (size, pixel format, per-channel
// statistics, a hash of its per-row hashes) goes to stdout, for the
// samples' regression records.
//
// The output is the user's file system, so it is handled with care: the
// input is never written (the output is compared with it by device and
// inode), an existing file is replaced only when it is a TIFF picture (never
// a raw file or anything else), and the picture is written into a temporary
// file in the output's folder that is renamed over the output only once it
// is complete, so a failed or cancelled decode leaves no partial file.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tools/kvrdecode/KvrPlainPicture.h"
#include "platform/rav_comactivation.h"
#include "platform/rav_error.h"
#include "platform/rav_file.h"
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

HRESULT Progress(void*, ULONG, WICProgressOperation, double progress) {
  progress = g_progressLow + (g_progressHigh - g_progressLow) * progress;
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

// The documented ranges of the settings (the codec takes Kelvin values from
// 2500 to 10000 and maps contrast, saturation and sharpness from -1..1 onto
// its seven steps, noise reduction from -1..0 onto its levels).
constexpr double kKelvinMin = 2500, kKelvinMax = 10000;
// The exposure compensation a development takes, in stops (the range of the
// development parameters' exposure bias): beyond it a picture is black or
// white in every pixel, and far beyond it the development fails.
constexpr double kEvMin = -10, kEvMax = 10;

struct Options {
  std::string input, output;
  bool help = false, preview = false, thumbnail = false, info = false, record = false;
  int scale = 1;
  bool hasEv = false, hasTint = false, hasContrast = false, hasGamma = false, hasSaturation = false,
       hasSharpness = false, hasNr = false, hasRotation = false;
  double ev = 0, tint = 0, contrast = 0, gamma = 1, saturation = 0, sharpness = 0, nr = 0, rotation = 0;
  std::string wb;
  int namedWb = -1;  // index into kNamedWhitePoints, -1 for a temperature
  UINT kelvin = 0;
  int parameterSet = 0;
};

const struct {
  const char* name;
  WICNamedWhitePoint wp;
} kNamedWhitePoints[] = {
    {"daylight", WICWhitePointDaylight}, {"cloudy", WICWhitePointCloudy},           {"shade", WICWhitePointShade},
    {"tungsten", WICWhitePointTungsten}, {"fluorescent", WICWhitePointFluorescent}, {"flash", WICWhitePointFlash}};
constexpr int kFlash = 5;

void Usage(FILE* to) {
  std::fprintf(to,
               "usage: kvrdecode IN [OUT.tif] [options]\n"
               "Decodes IN through the codec registered for its extension into OUT.tif (default: IN's name\n"
               "with .tif, in the current folder), a 16-bit RGB TIFF.  IN is never written; an existing OUT\n"
               "is replaced only when it is a TIFF picture, and only once the decode has succeeded.\n"
               "  --ev STOPS          exposure compensation, -10 to 10\n"
               "  --wb NAME|KELVIN    daylight, cloudy, shade, tungsten, fluorescent, flash, or a temperature\n"
               "                      from 2500 to 10000\n"
               "  --tint T            tint, -1 to 1 (with --wb KELVIN or --wb flash)\n"
               "  --gamma G           tone gamma, above 0 (1: the camera's tone)\n"
               "  --contrast C --saturation S --sharpness S   each -1 to 1 (0: as shot)\n"
               "  --nr N              noise reduction, -1 (least, the default) to 0 (most)\n"
               "  --rotate DEGREES    0, 90, 180, 270 (or -90)\n"
               "  --set as-shot|user|auto   start from a parameter set\n"
               "  --scale N           develop at about 1/N of the size (1, 2, 4, 8)\n"
               "  --preview | --thumbnail   write the embedded picture instead (8-bit)\n"
               "  --info              print what the codec reports, then stop (nothing is written)\n"
               "  --record            print the decoded frame's record instead of writing it\n"
               "  --help              print this text\n");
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

// A number option with its documented range ("" for any finite value).
struct NumberOption {
  const char* name;
  double Options::*value;
  bool Options::*given;
  double low, high;
  bool lowOpen;  // the low end itself is outside
  const char* range;
};
const NumberOption kNumberOptions[] = {
    {"--ev", &Options::ev, &Options::hasEv, kEvMin, kEvMax, false, "-10 to 10"},
    {"--tint", &Options::tint, &Options::hasTint, -1, 1, false, "-1 to 1"},
    {"--gamma", &Options::gamma, &Options::hasGamma, 0, HUGE_VAL, true, "above 0"},
    {"--contrast", &Options::contrast, &Options::hasContrast, -1, 1, false, "-1 to 1"},
    {"--saturation", &Options::saturation, &Options::hasSaturation, -1, 1, false, "-1 to 1"},
    {"--sharpness", &Options::sharpness, &Options::hasSharpness, -1, 1, false, "-1 to 1"},
    {"--nr", &Options::nr, &Options::hasNr, -1, 0, false, "-1 to 0"},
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
    if (number != nullptr) {
      if (!take()) return false;
      double v = 0;
      if (!ParseDouble(value.c_str(), &v)) return BadUsage(a + " " + value + ": not a number");
      if (v > number->high || v < number->low || (number->lowOpen && v == number->low))
        return BadUsage(a + " " + value + ": out of range (" + number->range + ")");
      o.*(number->value) = v;
      o.*(number->given) = true;
    } else if (a == "--rotate") {
      if (!take()) return false;
      double v = 0;
      if (!ParseDouble(value.c_str(), &v) || std::fmod(v, 90.0) != 0.0)
        return BadUsage(a + " " + value + ": must be 0, 90, 180 or 270 (or -90)");
      o.rotation = v;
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
                          ": must be daylight, cloudy, shade, tungsten, fluorescent, flash or a temperature from "
                          "2500 to 10000");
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
    } else if (a.size() > 1 && a[0] == '-') {
      return BadUsage("unknown option " + a);
    } else {
      positional.push_back(a);
    }
  }
  if (positional.empty()) return BadUsage("no input file");
  if (positional.size() > 2) {
    std::string files;
    for (const std::string& p : positional) files += " " + p;
    return BadUsage("too many files:" + files + " (give IN and at most one OUT)");
  }
  if (o.preview && o.thumbnail) return BadUsage("--preview and --thumbnail cannot be combined");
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

bool OutOfMemory(HRESULT hr) {
  return hr == E_OUTOFMEMORY || hr == HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY) ||
         hr == HRESULT_FROM_WIN32(ERROR_OUTOFMEMORY);
}

// A decode cancelled by a signal before anything was written: 130.
int Cancelled() {
  std::fprintf(stderr, "kvrdecode: cancelled; nothing was written\n");
  return 130;
}

// A failure: the sentence, then the HRESULT.
int Fail(const std::string& sentence, HRESULT hr) {
  std::fprintf(stderr, "kvrdecode: %s (0x%08X)\n", sentence.c_str(), static_cast<unsigned>(hr));
  return 1;
}

// A failure while reading or developing the file: out of memory, a thread
// the system refused, or a damaged file.  Out of memory suggests the next
// smaller scale while one is left to try (the preview and the thumbnail
// have none).
int FailDecoding(const Options& o, HRESULT hr) {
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
  for (const DWORD error :
       {ERROR_PATH_NOT_FOUND, ERROR_DIRECTORY, ERROR_ACCESS_DENIED, ERROR_WRITE_PROTECT, ERROR_DISK_FULL})
    if (hr == HRESULT_FROM_WIN32(error)) return RavPlatformErrnoFromError(error);
  return 0;
}

// The codec's working folder, the temporary folder, and where it comes from.
std::string WorkingFolder() {
  char temp[4096] = {};
  if (GetTempPathA(sizeof temp, temp) == 0) return "(none)";
  const char* env = std::getenv("TMPDIR");
  return std::string(temp) + (env != nullptr && *env != '\0' ? " (from $TMPDIR)" : "");
}

// A failure of the system: the sentence with errno's text.
int FailSystem(const std::string& sentence, int error) {
  std::fprintf(stderr, "kvrdecode: %s: %s\n", sentence.c_str(), std::strerror(error));
  return 1;
}

// The folder of a path ("." for a bare name).
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether an existing file is a TIFF picture that may be replaced: plainly
// a picture in every IFD, with no raw data anywhere (KvrPlainPicture.h).
// Only its IFDs are read.
bool IsReplaceableTiff(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool replaceable = false;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    replaceable = KvrIsPlainTiffPicture(static_cast<uint64_t>(st.st_size), [fd](uint64_t at, void* dst, uint64_t n) {
      for (uint64_t done = 0; done < n;) {
        const ssize_t got = ::pread(fd, static_cast<char*>(dst) + done, static_cast<size_t>(n - done),
                                    static_cast<off_t>(at + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<uint64_t>(got);
      }
      return true;
    });
  }
  ::close(fd);
  return replaceable;
}

// Before anything is decoded: the input is a readable file, and the output
// (unless nothing is written) is not the input, is absent or a TIFF
// picture, and lies in a folder that can be written.  0, or the exit
// status after a message.
int CheckFiles(const Options& o) {
  struct stat in {};
  if (::stat(o.input.c_str(), &in) != 0) return FailSystem("cannot read " + o.input, errno);
  if (S_ISDIR(in.st_mode)) return FailSystem("cannot read " + o.input, EISDIR);
  if (::access(o.input.c_str(), R_OK) != 0) return FailSystem("cannot read " + o.input, errno);
  if (o.info || o.record) return 0;
  struct stat out {};
  if (::stat(o.output.c_str(), &out) == 0) {
    if (out.st_dev == in.st_dev && out.st_ino == in.st_ino) {
      std::fprintf(stderr, "kvrdecode: %s is the input file: it is left as it is; give another output name\n",
                   o.output.c_str());
      return 1;
    }
    if (S_ISDIR(out.st_mode)) {
      std::fprintf(stderr, "kvrdecode: %s is a folder: give the output file's name\n", o.output.c_str());
      return 1;
    }
    if (!S_ISREG(out.st_mode) || !IsReplaceableTiff(o.output)) {
      std::fprintf(stderr,
                   "kvrdecode: %s exists and is not a TIFF picture: it is left as it is; remove it or give another "
                   "output name\n",
                   o.output.c_str());
      return 1;
    }
  } else if (errno != ENOENT) {
    return FailSystem("cannot write " + o.output, errno);
  }
  const std::string folder = FolderOf(o.output);
  if (::access(folder.c_str(), W_OK) != 0) return FailSystem("cannot write " + o.output + " into " + folder, errno);
  return 0;
}

// Hands the rows [y, y + rows) of the picture in data (rows stride bytes
// apart): 0, or an exit status after a message.
using BandSource = std::function<int(UINT y, UINT rows, const BYTE** data)>;

// Writes the picture as a TIFF into a temporary file in the output's folder
// and renames it over the output once it is complete.  The rows come from
// source in bands of at most bandRows, each written as it arrives (strips
// of bandRows rows), so the whole picture is never held.  0, 1 after a
// message, source's status, or 130 when cancelled meanwhile; no temporary
// file is left behind.
int WriteTiff(const std::string& path, UINT width, UINT height, int bitsPerSample, UINT bandRows,
              const BandSource& source) {
  const size_t slash = path.rfind('/');
  std::string temp = FolderOf(path) + "/." + path.substr(slash == std::string::npos ? 0 : slash + 1) + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return FailSystem("cannot write " + path, errno);
  int error = ::fchmod(fd, g_fileMode) == 0 ? 0 : errno;
  int status = 0;
  TIFF* tif = error == 0 ? TIFFFdOpen(fd, temp.c_str(), "w") : nullptr;
  if (tif == nullptr) {
    if (error == 0) error = errno != 0 ? errno : EIO;
    ::close(fd);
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
    errno = 0;
    bool ok = true;
    for (UINT y = 0; y < height && ok && status == 0; y += bandRows) {
      const UINT rows = std::min(bandRows, height - y);
      const BYTE* data = nullptr;
      status = source(y, rows, &data);
      if (status == 0) {
        ok = TIFFWriteEncodedStrip(tif, y / bandRows, const_cast<BYTE*>(data), rowBytes * rows) >= 0;
        if (g_interrupted.load()) status = 130;
      }
    }
    ok = ok && status == 0 && TIFFFlush(tif) == 1 && ::fsync(fd) == 0;
    if (!ok && status == 0) error = errno != 0 ? errno : EIO;
    TIFFClose(tif);  // closes fd
  }
  if (status != 0) {
    ::unlink(temp.c_str());
    if (status == 130) std::fprintf(stderr, "kvrdecode: cancelled; %s was not written\n", path.c_str());
    return status;
  }
  if (error == 0 && g_interrupted.load()) {
    ::unlink(temp.c_str());
    std::fprintf(stderr, "kvrdecode: cancelled; %s was not written\n", path.c_str());
    return 130;
  }
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    return FailSystem("cannot write " + path, error);
  }
  return 0;
}

template <class T>
void SafeRelease(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

int Run(const Options& o) {
  if (const int status = CheckFiles(o); status != 0) return status;
  const size_t dot = o.input.rfind('.');
  const size_t slash = o.input.rfind('/');
  const std::string extension =
      dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : o.input.substr(dot);
  const std::string registerHint = "run ./run.sh, or build/regmodule build/kvrcodec.so, to register it";
  CLSID clsid;
  HRESULT hr = FindDecoder(extension, &clsid);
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
  if (FAILED(hr)) {
    if (OutOfMemory(hr))
      return Fail("out of memory while starting the codec: close other programs or allow kvrdecode more memory", hr);
    if (const int error = WorkingFolderError(hr)) {
      return Fail("the codec cannot start: its working folder " + WorkingFolder() + " cannot be used (" +
                      std::strerror(error) + "): set TMPDIR to a folder you can write with more than 10 MiB free",
                  hr);
    }
    return Fail("the codec registered for \"" + extension + "\" files cannot be loaded (is it built?): " + registerHint,
                hr);
  }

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
  // A signal between the steps before the decode proper ends the run there.
  auto interrupted = [&]() { return g_interrupted.load(); };
  hr = RavPlatformCreateFileStream(o.input.c_str(), STGM_READ, &stream);
  if (FAILED(hr)) return done(Fail("cannot open " + o.input, hr));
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
  for (const Step& s : steps)
    if (FAILED(s.hr)) return done(Fail("the codec refused " + s.what, s.hr));

  UINT width = 0, height = 0;
  hr = frame->GetSize(&width, &height);
  if (FAILED(hr)) return done(FailDecoding(o, hr));
  if (o.scale > 1) {
    IWICBitmapSourceTransform* transform = nullptr;
    hr = frame->QueryInterface(IID_IWICBitmapSourceTransform, reinterpret_cast<void**>(&transform));
    if (SUCCEEDED(hr)) {
      // A width just below W / N asks for the reduction N.
      width = width / static_cast<UINT>(o.scale) > 1 ? width / static_cast<UINT>(o.scale) - 1 : 1;
      hr = transform->GetClosestSize(&width, &height);
      transform->Release();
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
    const HRESULT copied = frame->CopyPixels(&band, static_cast<UINT>(stride), static_cast<UINT>(stride * rows),
                                             pixels.data());
    if (SUCCEEDED(copied)) return 0;
    if (g_bar && g_lastPercent >= 0 && g_lastPercent < 100) std::fputc('\n', stderr);
    if (g_interrupted.load()) return 130;
    return FailDecoding(o, copied);
  };
  // The first band before anything is written: a frame that cannot be
  // developed leaves no file behind and says so.
  status = copyBand(0, bandRows);
  if (status == 130) {
    std::fprintf(stderr, "kvrdecode: cancelled; nothing was written\n");
    return done(130);
  }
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
    if (status == 130) std::fprintf(stderr, "kvrdecode: cancelled; nothing was printed\n");
    if (status == 0) record.Print(width, height, format);
    return done(status);
  }
  status = WriteTiff(o.output, width, height, 16, bandRows, band);
  if (status == 0) std::printf("%s: %ux%u 16-bit RGB\n", o.output.c_str(), width, height);
  return done(status);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, options)) return 2;
  if (options.help) {
    Usage(stdout);
    return 0;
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
  // A write past the file-size limit fails (and is cleaned up) rather than
  // ending the process with half a file.
  ::signal(SIGXFSZ, SIG_IGN);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const int status = Run(options);
  CoUninitialize();
  return status;
}
