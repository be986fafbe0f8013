// The buffered reader over different storages of the same bytes.  The input
// is a script followed by the data: two bytes of script length, the script,
// then the data.  Script steps read 32-bit and 16-bit values and lines, or seek
// from the start to a target inside [0, data length]; a memory view, a fixed
// memory storage and the stream storage over a memory stream must give the
// same answers and values.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "RavZ/foundation/RavZStorage.h"
#include "RavY/RavYStorageIStream.h"
#include "RavZ/foundation/RavZStorageReadBuffer.h"
#include "platform/rav_com.h"

namespace {

// One answer of a step, as text, so the runs can be compared.
std::string RunScript(RavZStorage* storage, const uint8_t* script, size_t scriptSize, size_t dataSize) {
  std::string log;
  auto reader = std::make_unique<RavZStorageReadBuffer>(storage);
  for (size_t i = 0; i < scriptSize;) {
    const uint8_t op = script[i++];
    switch (op % 4) {
      case 0: {
        int32_t v = 0;
        const int16_t st = reader->ReadInt32(v, op & 0x10);
        log += std::to_string(st) + ":" + std::to_string(v) + ";";
        break;
      }
      case 1: {
        uint16_t v = 0;
        const int16_t st = reader->ReadUInt16(v, op & 0x10);
        log += std::to_string(st) + ":" + std::to_string(v) + ";";
        break;
      }
      case 2: {
        std::string line;
        const int16_t st = reader->ReadLine(line);
        log += std::to_string(st) + ":" + std::to_string(line.size()) + ":" + line + ";";
        break;
      }
      default: {
        uint32_t t = 0;
        for (int k = 0; k < 4 && i < scriptSize; ++k) t = (t << 8) | script[i++];
        const LONG target = static_cast<LONG>(t % (dataSize + 1));
        reader.reset();  // hands the position back to the storage
        log += "s" + std::to_string(storage->Seek(target, RAVZ_SEEK_SET)) + ";";
        reader = std::make_unique<RavZStorageReadBuffer>(storage);
        break;
      }
    }
    log += std::to_string(reader->GetPosition()) + ";";
  }
  reader.reset();
  log += "end" + std::to_string(storage->GetPosition());
  return log;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  size_t scriptSize = data[0] | (static_cast<size_t>(data[1]) << 8);
  if (scriptSize > size - 2) scriptSize = size - 2;
  if (scriptSize > 512) scriptSize = 512;
  const uint8_t* script = data + 2;
  const uint8_t* bytes = script + scriptSize;
  const size_t dataSize = size - 2 - scriptSize;
  // Each storage gets its own copy, so a read past the end is caught.
  std::vector<uint8_t> a(bytes, bytes + dataSize);
  std::vector<uint8_t> b(bytes, bytes + dataSize);

  RavZStorageMemBrowse view(a.data(), static_cast<LONG>(dataSize));
  const std::string expect = RunScript(&view, script, scriptSize, dataSize);
  RavZMemoryStorage fixed(b.data(), static_cast<LONG>(dataSize));
  if (RunScript(&fixed, script, scriptSize, dataSize) != expect) std::abort();
  IStream* stream = nullptr;
  if (RavPlatformCreateMemoryStream(bytes, dataSize, &stream) != S_OK) std::abort();
  {
    RavYStorageIStream storage(stream);
    if (RunScript(&storage, script, scriptSize, dataSize) != expect) std::abort();
  }
  stream->Release();
  return 0;
}
