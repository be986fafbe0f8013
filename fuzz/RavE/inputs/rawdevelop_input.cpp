// The raw-develop front inputs over the real quick-reader host and a file in
// memory: the opening, then passes over rectangles taken from the bytes, each
// of which may keep the host's region, reopen it for a smaller one or fall
// back to the whole file, and the line copies out of the host's lines.
//   byte 0    bits 0-2  the front input (class id), modulo 6: KVR, ORF,
//                       NEF, MRW, CRW, MEF (NEF and MRW are sequential-only)
//             bit 3     lines of four 16-bit channels, else of four bytes
//             bits 4-5  reduction 1, 2, 3 or 1
//             bit 6     the maker's preview in place of the raw data
//             bit 7     the default parameters after the second pass (they
//                       take effect at the next reopen)
//   byte 1    bits 0-2  passes - 1
//   4 bytes per pass    left, top, width and height as 256ths of the image
//                       rectangle (width and height up to twice it: the
//                       pass is clipped to the image)
//   the rest            the file
// Images over 2^18 pixels get no pass, and at most 12 rows of each pass are
// read (and one past its end when it has no more), so a run stays short
// whatever the file declares.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "RavE/inputs/RavEImageServerInputFronts.h"
#include "RavE/pipeline/RavEEngineServices.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/foundation/RavZRect.h"
#include "RavZ/foundation/RavZStorage.h"
#include "parameters/develop/RavBRawReadParam.h"

namespace {

constexpr int64_t kMaxPixels = int64_t{1} << 18;
constexpr int32_t kMaxRowsPerPass = 12;

volatile uint32_t g_rawDevelopSink = 0;

std::unique_ptr<RavEImageServerInputRawDevelop> NewFront(uint8_t choice) {
  switch ((choice & 7) % 6) {
    case 0: return std::make_unique<RavEImageServerInputKVR>();
    case 1: return std::make_unique<RavEImageServerInputORF>();
    case 2: return std::make_unique<RavEImageServerInputNEF>();
    case 3: return std::make_unique<RavEImageServerInputMRW>();
    case 4: return std::make_unique<RavEImageServerInputCRW>();
    default: return std::make_unique<RavEImageServerInputMEF>();
  }
}

// A coordinate `part` 256ths of `span` past `origin`.
int32_t Scaled(int32_t origin, int64_t span, uint8_t part) {
  return static_cast<int32_t>(std::clamp<int64_t>(origin + span * part / 256, INT32_MIN, INT32_MAX - 1));
}

void Pass(RavEImageServerInputRawDevelop& input, const uint8_t* step) {
  RavZRect image;
  input.GetImageRect(&image);
  const int32_t left = Scaled(image.left, image.Width(), step[0]);
  const int32_t top = Scaled(image.top, image.Height(), step[1]);
  const RavZRect rect(left, top, Scaled(left, 2 * int64_t{image.Width()}, step[2]) + 1,
                      Scaled(top, 2 * int64_t{image.Height()}, step[3]) + 1);
  if (input.OpenSequentialRead(&rect, nullptr) != 0) return;
  const RavZRect request = input.GetRequestRect();
  const int32_t rows = request.Height() < kMaxRowsPerPass ? request.Height() + 1 : kMaxRowsPerPass;
  std::vector<uint8_t> line(static_cast<size_t>(request.Width()) * 8 + 8);
  uint32_t sum = 0;
  for (int32_t y = 0; y < rows; ++y) {
    if (input.GetLine(line.data()) != 0) break;
    for (size_t i = 0; i < static_cast<size_t>(request.Width()) * input.GetBytesPerPixel(); ++i) sum += line[i];
  }
  input.CloseSequentialRead();
  g_rawDevelopSink = g_rawDevelopSink + sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  static const bool ready = [] {
    RavEImageInfo prototype;
    RavESetPrototypeImageInfo(&prototype);
    return true;
  }();
  (void)ready;
  const uint8_t options = data[0];
  const size_t passes = (data[1] & 7u) + 1;
  const size_t head = 2 + 4 * passes;
  if (size <= head) return 0;
  const uint8_t* steps = data + 2;
  RavZStorageMemBrowse storage(data + head, static_cast<LONG>(size - head));

  std::unique_ptr<RavEImageServerInputRawDevelop> input = NewFront(options);
  RavBRawReadParam param;
  static constexpr int32_t kShrinks[4] = {1, 2, 3, 1};
  param.SetShrink(kShrinks[(options >> 4) & 3]);
  if (options & 0x40) param.SetQuickReaderOptions(param.GetFastMode(), 0, 0, 100);
  input->SetRawReadParam(&param);
  if (input->OpenInternalProfiled(&storage, (options & 8) ? 64 : -2) != 0) return 0;
  const RavZRect& whole = input->GetOpenedRect();
  if (int64_t{whole.Width()} * whole.Height() <= kMaxPixels) {
    for (size_t i = 0; i < passes; ++i) {
      if (i == 2 && (options & 0x80)) input->SetRawReadParam(nullptr);
      Pass(*input, steps + 4 * i);
    }
  }
  input->CloseInput();
  return 0;
}
