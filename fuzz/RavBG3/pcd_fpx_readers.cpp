// The PhotoCD and FlashPix readers and decoder cores over outside libraries
// whose answers come from the input (the fakes of tests/support): the images
// are opened by path by those libraries, so what reaches the engine is
// their answers.  Byte 0 picks the component: 0 the PhotoCD reader, 1 the
// FlashPix reader, 2 the PhotoCD core, 3 the FlashPix core.  Bytes 1-8 set
// the library: PhotoCD size mask (codes 0-4) and count, rotation, row-length
// surplus and block answer; FlashPix width and height (1-256), levels and
// thumbnail depth.  The rest is a script of two-byte steps for the readers
// (select the image, a size by index, begin, rows into the reader's or a
// caller's buffer, rewind, end, close, the thumbnail, a changed library
// answer, the transform) or line seeks for the cores.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "RavBG3/RavBFilePath.h"
#include "RavBG3/RavBGDfpx.h"
#include "RavBG3/RavBGDpcd.h"
#include "RavBG3/RavBGIOFormatCodes.h"
#include "RavBG3/RavBGIOR_FPX.h"
#include "RavBG3/RavBGIOR_PCD.h"
#include "fuzz/RavBG3/decoder_core_run.h"
#include "fuzz/RavBG3/reader_fuzz_drive.h"
#include "support/RavTestFakeFpxToolkit.h"
#include "support/RavTestFakePcdLibrary.h"

namespace {

constexpr size_t kHead = 9;
constexpr size_t kMaxSteps = 64;

void SetLibraries(RavTestFakePcdLibrary& pcd, RavTestFakeFpxToolkit& fpx, const uint8_t* b) {
  RavTestFakePcdState& s = pcd.state();
  s.mask = b[1] & 0x1F;
  s.count = static_cast<int16_t>(static_cast<int8_t>(b[2]));
  s.rotation = b[3] & 7;
  s.bytesPerRowExtra = static_cast<int8_t>(b[4]);
  s.blockAnswer = static_cast<int16_t>(b[5] & 0x80 ? b[5] & 7 : 0);
  fpx.width = b[5] + 1;
  fpx.height = b[6] + 1;
  fpx.levels = static_cast<int8_t>(b[7]);
  fpx.thumbnailBits = b[8] & 1 ? 32 : 24;
}

// One step changes one library answer.
void ChangeLibrary(RavTestFakePcdLibrary& pcd, RavTestFakeFpxToolkit& fpx, uint8_t v) {
  RavTestFakePcdState& s = pcd.state();
  switch (v & 7) {
    case 0: s.bytesPerRowExtra = (v >> 3) * 4 - 16; break;
    case 1: s.blockAnswer = static_cast<int16_t>(v >> 3 & 3); break;
    case 2: s.abortAsks = !s.abortAsks; break;
    case 3: s.failResolution = v >> 3 & 1; break;
    case 4: s.failTransform = v >> 3 & 1; break;
    case 5: fpx.failRead = v >> 3 & 1; break;
    case 6: fpx.width = (v >> 3) * 8 + 1; break;
    default: fpx.thumbnailBits = v & 8 ? 32 : 24; break;
  }
}

void RunReader(RavBGIOR& reader, RavTestFakePcdLibrary& pcd, RavTestFakeFpxToolkit& fpx, const char* name,
               const uint8_t* script, size_t steps) {
  const RavBFilePath path(name);
  if (reader.OpenFile(&path, nullptr, 0) != 0) return;
  std::vector<uint8_t> buffer;
  for (size_t i = 0; i < steps; ++i) {
    const uint8_t op = script[2 * i];
    const uint8_t v = script[2 * i + 1];
    int32_t got = 0;
    switch (op % 11) {
      case 0: reader.SelectImage(0); break;
      case 1: {
        int32_t w = 0, h = 0;
        if (reader.GetImageSize(&w, &h, v % 8 - 3) == 0) reader.SelectSize(w, h);
        break;
      }
      case 2: reader.BeginRead(); break;
      case 3: reader.ReadLines(v % 64 + 1, &got, nullptr); break;
      case 4: {
        // A caller's buffer of exactly the rows asked for.
        const int32_t count = v % 64 + 1;
        const int64_t bytes = int64_t{reader.GetRowBytes()} * count;
        if (bytes <= 0 || bytes > (int64_t{1} << 24)) break;
        buffer.assign(static_cast<size_t>(bytes), 0);
        reader.ReadLines(count, &got, buffer.data());
        break;
      }
      case 5: reader.Rewind(); break;
      case 6: reader.EndRead(); break;
      case 7: reader.Close(); break;
      case 8: {
        const int32_t size = reader.GetThumbnailSize();
        if (size > 0 && size <= (1 << 20)) {
          buffer.assign(static_cast<size_t>(size), 0);
          reader.GetThumbnail(buffer.data());
        }
        break;
      }
      case 9: ChangeLibrary(pcd, fpx, v); break;
      default: {
        RavBFormatValue value;
        value.SetInt(v & 7, RavBGIOFormatCode::kTransform);
        reader.SetFormatString(RavBGIOFormatCode::kTransform, &value);
        break;
      }
    }
  }
  reader.CloseFile();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHead || size > (1u << 12)) return 0;
  RavFuzzReader::LimitImages();
  RavTestFakePcdLibrary pcd;
  RavTestFakeFpxToolkit fpx;
  SetLibraries(pcd, fpx, data);
  const uint8_t* script = data + kHead;
  const size_t rest = size - kHead;
  switch (data[0] & 3) {
    case 0: {
      RavBGIOR_PCD reader;
      RunReader(reader, pcd, fpx, "image.pcd", script, std::min(rest / 2, kMaxSteps));
      break;
    }
    case 1: {
      RavBGIOR_FPX reader;
      RunReader(reader, pcd, fpx, "image.fpx", script, std::min(rest / 2, kMaxSteps));
      break;
    }
    case 2: {
      RavBGDpcd core("image.pcd");
      RavFuzzRunDecoderCore(core, script, std::min<size_t>(rest, 16));
      break;
    }
    default: {
      RavBGDfpx core("image.fpx");
      RavFuzzRunDecoderCore(core, script, std::min<size_t>(rest, 16));
      break;
    }
  }
  return 0;
}
