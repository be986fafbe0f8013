// The Q0 and RGB decoder cores over a file pair.  The input splits at its
// first 0 byte into the header file and the pixel file, written as
// temporary files (these cores open paths); both cores read the pair.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "RavBG3/RavBGQ0Rgb.h"
#include "fuzz/RavBG3/decoder_core_run.h"

namespace {

const char* const kExtensions[] = {".fal", ".ipr", ".q0", ".rgb"};

std::string& Base() {
  static std::string base;
  return base;
}

// The pair's files and their folder go when the process ends.
void RemoveFiles() {
  for (const char* extension : kExtensions) std::remove((Base() + extension).c_str());
  const size_t slash = Base().rfind('/');
  if (slash != std::string::npos) rmdir(Base().substr(0, slash).c_str());
}

const std::string& MakeBase() {
  if (Base().empty()) {
    char name[] = "/tmp/rav-fuzz-q0rgb-XXXXXX";
    const char* made = mkdtemp(name);
    if (made == nullptr) return Base();
    Base() = std::string(made) + "/pair";
    std::atexit(RemoveFiles);
  }
  return Base();
}

bool WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  const auto* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t headerBytes = zero != nullptr ? static_cast<size_t>(zero - data) : size;
  const uint8_t* pixels = zero != nullptr ? zero + 1 : data + size;
  const size_t pixelBytes = static_cast<size_t>(data + size - pixels);
  const std::string base = MakeBase();
  if (base.empty()) return 0;
  for (const char* extension : {".fal", ".ipr"}) {
    if (!WriteFile(base + extension, data, headerBytes)) return 0;
  }
  for (const char* extension : {".q0", ".rgb"}) {
    if (!WriteFile(base + extension, pixels, pixelBytes)) return 0;
  }
  const uint8_t seeks[2] = {static_cast<uint8_t>(size), static_cast<uint8_t>(headerBytes)};
  {
    RavBGDq0 q0((base + ".q0").c_str());
    RavFuzzRunDecoderCore(q0, seeks, 2);
  }
  {
    RavBGDrgb rgb((base + ".rgb").c_str());
    RavFuzzRunDecoderCore(rgb, seeks, 2);
  }
  return 0;
}
