// A whole ".kvr" file developed through the engine's entry point: the
// development with the default record (flags 0, 48-bit output, manager
// kept), every line of the result read, then a re-development on the kept
// manager with a changed record (which change, a byte sum of the file picks:
// a new user orientation, the codec's record, another demosaic code with
// noise and band levels, a higher exposure, the codec's record with a
// colour mode).  Every
// status must be 0 or negative.  Files whose image is above 512 x 512 are
// refused before developing, for speed.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "RavE/inputs/RavEISInputBayerKVR.h"
#include "RavE/manager/RavEDevelopEntryPoints.h"
#include "RavE/pipeline/RavEEngineServices.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavE/pipeline/RavEPixelFormat.h"
#include "RavY/RavYPathSpecA.h"
#include "RavZ/foundation/RavZStorage.h"
#include "host/RavXTccbHost.h"
#include "parameters/develop/RavBRawReadParam.h"
#include "support/RavTestCodecRecord.h"
#include "fuzz/RavFuzzTempFolder.h"

namespace {

constexpr int32_t kMaxSide = 512;

volatile uint32_t g_sink = 0;

void Check(int16_t status) {
  if (status > 0) std::abort();
}

// Reads every line of the stage's image rectangle.
void ReadAll(RavEImageServer* stage) {
  RavZRect r;
  stage->GetImageRect(&r);
  if (r.IsEmpty()) return;
  std::vector<uint8_t> line(static_cast<size_t>(r.Width()) * stage->GetBytesPerPixel());
  const int16_t opened = stage->OpenSequentialRead(&r, nullptr);
  Check(opened);
  if (opened != 0) return;
  uint32_t sum = 0;
  for (int32_t y = r.top; y < r.bottom; ++y) {
    const int16_t status = stage->GetLine(line.data());
    Check(status);
    if (status != 0) break;
    for (uint8_t v : line) sum += v;
  }
  stage->CloseSequentialRead();
  g_sink = g_sink + sum;
}

// False when the maker's input opens the file and finds its raw image
// above the limit (a file it cannot open goes on to fail in development).
bool SmallEnough(const uint8_t* data, size_t size) {
  RavZStorageMemBrowse storage(data, static_cast<LONG>(size));
  RavEISInputBayerKVR input;
  if (input.OpenInternalProfiled(&storage, 16) != 0) return true;
  RavZRect r;
  input.GetImageRect(&r);
  input.CloseInput();
  return r.Width() <= kMaxSide && r.Height() <= kMaxSide;
}

// The record of the re-development and its user orientation.
int32_t ChangeRecord(uint32_t pick, RavBRawReadParam& p) {
  switch (pick % 5) {
    case 0:
      return 6;
    case 1:
      p = CodecRecord();
      return 1;
    case 2: {
      const int32_t level = 50;
      p.SetDA(10, &level, nullptr, &level, 2, 0, 40, 1, false, 0, false);
      return 3;
    }
    case 3: {
      const double factor = 2.0;
      p.SetBrightness(3, &factor, nullptr, 0);
      return 8;
    }
    default:
      p = CodecRecord();
      p.SetCM(1, nullptr, nullptr, nullptr, nullptr, nullptr);
      return 1;
  }
}

bool Start() {
  const std::string& folder = RavFuzzTempFolder("fuzz_develop_kvr");
  if (folder.empty()) std::abort();
  if (RavXTccbHost::Begin(0x3200000, 16 << 20, folder.c_str(), true, true, 0x10000000, 65536, -1) != 0) std::abort();
  static RavEImageInfo prototype;
  RavESetPrototypeImageInfo(&prototype);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8 || size > (1u << 20)) return 0;
  static const bool started = Start();
  (void)started;
  if (!SmallEnough(data, size)) return 0;

  RavZStorageMemBrowse storage(data, static_cast<LONG>(size));
  RavYPathSpecA path;
  if (path.SetFileName("fuzz.kvr") != 0) std::abort();
  RavEManagerContainer manager;
  RavETccbServerContainer result;
  const int16_t status = RavEDevelopToTccb(&result, &path, nullptr, 0, 1, RAVE_PIXEL_RGB48, 1, nullptr, nullptr, 1, 1,
                                           1, -1, &manager, &storage, nullptr, nullptr, nullptr);
  Check(status);
  if (status != 0 || !manager) return 0;
  if (result) ReadAll(result.GetObject());

  uint32_t pick = 0;
  for (size_t i = 0; i < size; ++i) pick += data[i];
  RavBRawReadParam changed(manager->GetDevelopParam());
  const int32_t orientation = ChangeRecord(pick, changed);
  Check(manager->SetDevelopParam(&changed, RAVE_PIXEL_RGB48, 1, orientation));
  RavEImageHolder last;
  const int16_t again = manager->GetLastServer(&last, 0, 0);
  Check(again);
  if (again == 0 && last) ReadAll(last.GetObject());
  return 0;
}
