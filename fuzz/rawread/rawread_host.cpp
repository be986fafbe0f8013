// The quick raw path's host over a file: the reader of a code opened, the
// development settings (the reader's own or the per-sensor set-up), the
// fast development chain and its developed lines, or the maker's preview.
// The first byte chooses the reader code (its quotient: the short form of
// the open, and the tone kind of the camera's settings), the second the
// open's options, the rest is the file:
//   bits 0-1  shrink 1, 2, 3 or 0 (which counts as 1)
//   bit 2     a crop of 48 x 24 developed pixels from (16, 8)
//   bits 3-4  the two scan results (a pass over every line before the lines)
//   bit 5     the preview in place of the raw data (the maker's format only)
//   bit 6     the file by path (written to the target's working folder)
//   bit 7     lines of 8 bits, else 16-bit lines and skipped lines in turn
//             (the preview's lines are of 8 bits either way)
// At most 48 lines are developed, and the scan runs only on images of at
// most 2^18 pixels, so a run stays short whatever size the file declares.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "RavZ/foundation/RavZRect.h"
#include "RavZ/foundation/RavZStorage.h"
#include "fuzz/RavFuzzTempFolder.h"
#include "parameters/develop/RavBRawReadParam.h"
#include "rawread/RavBRawReadHost.h"

namespace {

constexpr int32_t kHostCodes[] = {0,  20, 21, 22, 30, 40, 41,  42,  50,  51,  52,  53,  60,  61,
                                  70, 72, 73, 74, 80, 90, 100, 101, 200, 210, 220, 230, 1000};
constexpr size_t kHostCodeCount = sizeof kHostCodes / sizeof kHostCodes[0];
constexpr int32_t kHostMaxLines = 48;
constexpr int64_t kHostScanPixels = int64_t{1} << 18;

volatile uint32_t g_hostSink = 0;

bool WriteHostFile(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool whole = size == 0 || std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && whole;
}

struct HostRun {
  int32_t code = 0;
  uint8_t options = 0;
  uint8_t extra = 0;
  const uint8_t* file = nullptr;
  LONG fileSize = 0;
  std::string path;  // empty: the file from memory
};

int32_t HostShrink(uint8_t options) {
  static constexpr int32_t kShrinks[4] = {1, 2, 3, 0};
  return kShrinks[options & 3];
}

// The open the run asks for, the scans only when `scan`.
int16_t HostOpen(RavBRawReadHost& host, const HostRun& run, bool scan, RavZStorage* storage, int32_t* w, int32_t* h) {
  const bool scan1 = scan && (run.options & 0x08) != 0, scan2 = scan && (run.options & 0x10) != 0;
  double s1 = 0, s2 = 0;
  int32_t kind = 0;
  if (run.extra & 1) {
    // The short form: fixed or camera-relative brightness and white balance.
    const bool fixed = (run.extra & 2) != 0;
    if (!run.path.empty())
      return host.OpenFile(run.path.c_str(), w, h, 1.25, 1.5, 0.75, scan1, scan2, &s1, &s2, run.code,
                           HostShrink(run.options), false, fixed ? 1 : 0, &kind, false, fixed, !fixed);
    return host.Open(storage, false, run.code, w, h, 1.25, 1.5, 0.75, scan1, scan2, &s1, &s2, HostShrink(run.options),
                     false, fixed ? 1 : 0, &kind, false, fixed, !fixed);
  }
  RavBRawReadParam param;
  param.SetShrink(HostShrink(run.options));
  param.SetQuickReaderOptions(param.GetFastMode(), 0, 0, (run.options & 0x20) != 0 ? 100 : param.GetSourceChoice());
  // Camera-relative white balance and brightness, the second camera matrix
  // and a tone kind from the camera's settings.
  if (run.extra & 2) {
    param.SetWB(3, nullptr, nullptr, nullptr, nullptr);
    param.SetBrightness(3, nullptr, nullptr, 0);
    param.SetCM(11, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  const int32_t tone = (run.extra >> 2) % 5;
  if (tone != 4) param.SetToneCurveTable(10000 + tone, {}, {}, {}, 0, 0);
  if (!run.path.empty())
    return host.OpenFileWithParam(run.path.c_str(), &param, run.code, w, h, &kind, scan1, scan2, &s1, &s2);
  const RavZRect crop(16, 8, 64, 32);
  int32_t ox = 0, oy = 0;
  return host.OpenWithParam(storage, false, &param, run.code, w, h, &kind, scan1, scan2, &s1, &s2,
                            (run.options & 0x04) != 0 ? &crop : nullptr, &ox, &oy);
}

void HostLines(RavBRawReadHost& host, uint8_t options, int32_t w, int32_t h) {
  if (w < 1 || h < 1) return;
  const bool preview = host.IsScreenNailMode();
  // Four channels of 16 bits, or four bytes in preview mode and 8-bit lines.
  const size_t bytes = static_cast<size_t>(w) * (preview || (options & 0x80) != 0 ? 4 : 8);
  uint32_t sum = 0;
  for (int32_t y = 0; y < h && y < kHostMaxLines; ++y) {
    const uint8_t* line = nullptr;
    if (preview || (options & 0x80) != 0)
      line = (options & 0x80) != 0 ? host.GetLine8() : host.GetLine();
    else
      line = (y & 1) != 0 ? host.SkipLine() : host.GetLine();
    if (line == nullptr) break;
    for (size_t i = 0; i < bytes; ++i) sum += line[i];
  }
  g_hostSink = g_hostSink + sum + static_cast<uint32_t>(host.GetLineCount());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  HostRun run;
  run.code = kHostCodes[data[0] % kHostCodeCount];
  run.extra = static_cast<uint8_t>(data[0] / kHostCodeCount);
  run.options = data[1];
  run.file = data + 2;
  run.fileSize = static_cast<LONG>(size - 2);
  if (run.options & 0x40) {
    const std::string& folder = RavFuzzTempFolder("rawread_host_fuzz");
    if (folder.empty()) return 0;
    run.path = folder + "/input.raw";
    if (!WriteHostFile(run.path, run.file, static_cast<size_t>(run.fileSize))) return 0;
  }
  RavZStorageMemBrowse storage(run.file, run.fileSize);
  RavBRawReadHost host;
  int32_t w = 0, h = 0;
  if (HostOpen(host, run, false, &storage, &w, &h) != 0) return 0;
  const bool scan = (run.options & 0x18) != 0 && !host.IsScreenNailMode() && int64_t{w} * h <= kHostScanPixels;
  if (scan) {
    host.Close();
    storage.Seek(0, RAVZ_SEEK_SET);
    if (HostOpen(host, run, true, &storage, &w, &h) != 0) return 0;
  }
  int32_t sw = 0, sh = 0;
  if (host.GetSize(&sw, &sh) != 0 || sw != w || sh != h) std::abort();
  HostLines(host, run.options, w, h);
  g_hostSink = g_hostSink + (host.lastWbGainR > 1.0 ? 1u : 0u) + static_cast<uint32_t>(host.profileSlot);
  host.Close();
  return 0;
}
