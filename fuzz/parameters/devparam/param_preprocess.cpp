// The parameter-file preprocessor over hostile bytes: the bytes become a
// file in a temporary folder next to a fixed second file; the file may
// include itself, the second file, or a file that includes it back.
// Nothing may fault or recurse without end; the output holds only lines the
// preprocessor wrote.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/foundation/RavZStringReplace.h"
#include "parameters/devparam/RavGDevelopParam.h"
#include "fuzz/RavFuzzTempFolder.h"

namespace {

const std::string& ParamPreprocessFuzzDir() {
  static const std::string dir = [] {
    const std::string d = RavFuzzTempFolder("rav_fuzz_pre");
    if (d.empty()) std::abort();
    if (FILE* f = std::fopen((d + "/second.kxd").c_str(), "wb")) {
      std::fputs("[COMMON]\n#define=SECOND,2\n#include=main.kxd\nk=%SECOND%\n", f);
      std::fclose(f);
    }
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  const std::string path = ParamPreprocessFuzzDir() + "/main.kxd";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  RavYPathSpecA spec;
  if (spec.SetFileName(path.c_str()) != 0) return 0;
  RavZStorageMemoryWrite out;
  RavZStringReplace defines;
  RavGDevelopParam::BuildParamFileDefines(&defines);
  RavZObjContainer<RavZPixelCopyParam> pixelCopy;
  const int16_t st = RavGDevelopParam::Preprocess(spec, &out, &defines, &pixelCopy);
  if (st == 0) {
    RavGDevelopParam p;
    p.ReadFile(spec, true);
  }
  return 0;
}
