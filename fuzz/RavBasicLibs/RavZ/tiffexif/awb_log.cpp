// The raw container's white-balance log and raw header over hostile bytes:
// Parse and FormatSummary of the log, and the container's Read with the
// bytes as raw file, as log and as JPEG source.
#include <cstdint>
#include <vector>

#include "RavZ/tiffexif/RavZTiffExifTELMORANRAW.h"

namespace {

// A storage that owns a copy of its bytes.
class OwnedStorage : public RavZStorageMemBrowse {
 public:
  OwnedStorage(const uint8_t* data, size_t size) : RavZStorageMemBrowse(nullptr, 0), m_bytes(data, data + size) {
    Attach(m_bytes.data(), static_cast<LONG>(m_bytes.size()));
  }

 private:
  std::vector<uint8_t> m_bytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  {
    RavZStorageMemBrowse storage(data, static_cast<LONG>(size));
    RavZTiffExifTELMORANAWBLog log;
    log.Parse(&storage);
    RavZString text;
    log.FormatSummary(text);
    RavZTiffExifTELMORANAWBLog copy(log);
    copy = log;
  }
  const RavZObjContainer<RavZStorage> source(new OwnedStorage(data, size));
  const uint8_t header[8] = {0, 0, 0, 2, 0, 0, 0, 2};
  RavZStorageMemBrowse raw(header, 8);
  RavZTiffExifTELMORANRAW asLog;
  asLog.SetSourceFiles(nullptr, &source);
  asLog.Read(&raw);
  RavZTiffExifTELMORANRAW asJpeg;
  asJpeg.SetSourceFiles(&source, nullptr);
  asJpeg.Read(&raw);
  RavZStorageMemBrowse file(data, static_cast<LONG>(size));
  RavZTiffExifTELMORANRAW asRaw;
  asRaw.Read(&file);
  return 0;
}
