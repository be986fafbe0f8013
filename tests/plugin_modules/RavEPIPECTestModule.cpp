// A stand-in gain-map plug-in for the tests of the plug-in access and the
// gain-map stage.  It logs every call ("init", "calc W H", "end") to the
// file RAVE_PIPEC_TEST_LOG names and behaves as the environment says:
//   RAVE_PIPEC_TEST_RESULT  the computation's answer (default 0)
//   RAVE_PIPEC_TEST_WEIGHT  the weight of every pixel (default 8192), or
//                           "green": image 0's green value
//   RAVE_PIPEC_TEST_INIT    the initialisation's answer (default 0)
//   RAVE_PIPEC_TEST_THROW   "calc" or "init": that call throws
// The computation reports each row to the progress callback and stops with
// 1 when it asks to.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

void Log(const char* text) {
  const char* path = std::getenv("RAVE_PIPEC_TEST_LOG");
  if (!path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fputs(text, f);
    std::fputc('\n', f);
    std::fclose(f);
  }
}

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v ? std::atoi(v) : fallback;
}

volatile uint32_t g_sink = 0;

bool Throws(const char* call) {
  const char* v = std::getenv("RAVE_PIPEC_TEST_THROW");
  return v && std::strcmp(v, call) == 0;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int16_t RavEPIPEC_Init(int32_t* value, const void* data) {
  Log("init");
  if (Throws("init")) throw std::runtime_error("init");
  if (!value || *value != 0 || data) return 5;
  return static_cast<int16_t>(EnvInt("RAVE_PIPEC_TEST_INIT", 0));
}

__attribute__((visibility("default"))) int16_t RavEPIPEC_CalcGainMap(int32_t width, int32_t height,
                                                                     const uint16_t* image0, const uint16_t* image1,
                                                                     uint16_t* gainMap, int32_t parameter,
                                                                     uint8_t (*progress)(void*, int32_t),
                                                                     void* context) {
  char line[64];
  std::snprintf(line, sizeof line, "calc %d %d %d", width, height, parameter);
  Log(line);
  if (Throws("calc")) throw std::runtime_error("calc");
  const char* weight = std::getenv("RAVE_PIPEC_TEST_WEIGHT");
  const bool green = weight && std::strcmp(weight, "green") == 0;
  const int fixed = weight && !green ? std::atoi(weight) : 8192;
  for (int32_t y = 0; y < height; ++y) {
    if (progress && progress(context, y) != 0) return 1;
    for (int32_t x = 0; x < width; ++x) {
      const int64_t i = int64_t{y} * width + x;
      gainMap[i] = static_cast<uint16_t>(green ? image0[3 * i + 1] : fixed);
      // Image 1 is read too, so a missing image shows under the sanitizers.
      g_sink = g_sink + image1[3 * i];
    }
  }
  return static_cast<int16_t>(EnvInt("RAVE_PIPEC_TEST_RESULT", 0));
}

__attribute__((visibility("default"))) int16_t RavEPIPEC_End() {
  Log("end");
  return 0;
}

}  // extern "C"
