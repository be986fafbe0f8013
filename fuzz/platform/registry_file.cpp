// The registry file's text: parsed, and when it parses, written again and
// parsed back to the same model (what a change rewrites must read back).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/rav_registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  RavRegistryModel model;
  if (!model.Parse(text)) return 0;
  const std::string written = model.Serialize();
  RavRegistryModel again;
  if (!again.Parse(written) || again.Serialize() != written) std::abort();
  for (const char* path : {"HKEY_CLASSES_ROOT\\.kvr", "HKEY_LOCAL_MACHINE\\SOFTWARE"}) {
    (void)model.SubKeys(path);
    if (model.Find(path)) model.DeleteTree(path);
  }
  return 0;
}
