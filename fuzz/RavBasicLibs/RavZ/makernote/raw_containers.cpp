// The container readers of the makers' raw files over a file in memory: the
// first byte chooses the RAF reader (header and CFA directories), the MRW
// reader (its blocks and the TIFF structure inside), or the header checks
// of the makers' formats over the rest of the input.  Every answer is read.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/makernote/RavZTiffExifEpson.h"
#include "RavZ/makernote/RavZTiffExifFuji.h"
#include "RavZ/makernote/RavZTiffExifKodak.h"
#include "RavZ/makernote/RavZTiffExifMinolta.h"
#include "RavZ/makernote/RavZTiffExifOlympus.h"
#include "RavZ/makernote/RavZTiffExifPanasonic.h"
#include "RavZ/makernote/RavZTiffExifSigma.h"

namespace {
volatile int64_t g_containerSink = 0;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  const uint8_t* file = data + 1;
  const LONG length = static_cast<LONG>(size - 1);
  RavZStorageMemBrowse storage(file, length);
  int64_t sum = 0;
  switch (data[0] % 3) {
    case 0: {
      RavZTiffExifFuji fuji;
      if (fuji.Read(&storage) == 0) {
        sum += fuji.GetCameraID() + fuji.GetJpegOffset() + fuji.GetCFAOffset() + fuji.GetCFALength() +
               fuji.GetCFAFormat() + fuji.GetSecondCFAOffset() + fuji.GetSecondCFALength();
        for (const RavZTiffExifFuji::CFARecord* r : {fuji.GetCFARecord(), fuji.GetSecondCFARecord()}) {
          if (!r) continue;
          sum += r->rawWidth + r->rawHeight + r->a + r->b + r->c + r->d + r->layout[0] + r->wb[1] + r->wb2[3];
          sum += static_cast<int64_t>(r->exposure * 16);
        }
      }
      break;
    }
    case 1: {
      RavZTiffExifMinolta minolta;
      if (minolta.ReadMRW(&storage) == 0) {
        int32_t bits = 0;
        sum += minolta.GetRawWidth() + minolta.GetRawHeight() + minolta.GetImageWidth() + minolta.GetImageHeight() +
               minolta.GetRawDataOffset() + minolta.GetRawBitsAndSize(bits) + bits + minolta.GetModelCode();
        int32_t settings[50] = {};
        if (minolta.GetCameraSettings(settings) == 0)
          for (int32_t v : settings) sum += v;
        uint8_t scales[4] = {};
        uint16_t levels[4] = {};
        if (minolta.GetWBGScales(scales) == 0 && minolta.GetWBGLevels(levels) == 0) sum += scales[0] + levels[3];
      }
      break;
    }
    default: {
      sum += RavZTiffExifMinolta::CheckMRWHeader(file, length);
      sum += RavZTiffExifFuji::CheckRAFHeader(file, length);
      sum += RavZTiffExifPanasonic::CheckHeader(file, length);
      sum += RavZTiffExifOlympus::CheckORFHeader(file, length);
      sum += RavZTiffExifKodak::CheckDCRHeader(file, length);
      sum += RavZTiffExifKodakKDC::CheckKDCHeader(file, length);
      sum += RavZTiffExifEpson::CheckERFHeader(file, length);
      sum += RavZTiffExifSigma::CheckX3FHeader(file, length);
      break;
    }
  }
  g_containerSink = g_containerSink + sum;
  return 0;
}
