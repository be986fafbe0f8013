// The TIFF probes of the capability check over hostile bytes.  The input
// is a 4-byte base (little-endian) followed by the file; the probes run at
// that base, at 0 and at 12 (behind a JPEG APP1 wrapper): the header, then
// the IFD walks it leads to (the Exif pointer, the DNG version and the
// MakerNote entry of IFD 0, the MakerNote entry of the Exif IFD), also with
// the base added to every offset so that sums near 2^32 are tried.
#include <cstddef>
#include <cstdint>

#include "RavE/manager/RavETiffProbes.h"
#include "RavZ/foundation/RavZStorage.h"

namespace {

void Probe(RavZStorage* storage, uint32_t base) {
  int32_t order = 0;
  uint32_t ifd = 0;
  if (RavEReadTiffHeader(storage, base, &order, &ifd) != 0) return;
  for (uint32_t b : {0u, base}) {
    uint32_t exif = 0, note = 0;
    RavEFindMakerNoteEntry(storage, b, ifd, order, &note);
    const uint16_t subIfds = 330;
    RavEFindIFDLongTag(storage, b, ifd, order, &exif, &subIfds);
    RavEFindIFDTag(storage, b, ifd, order, 50706, &exif);
    if (RavEFindIFDLongTag(storage, b, ifd, order, &exif, nullptr) == 0)
      RavEFindMakerNoteEntry(storage, b, exif, order, &note);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > (1u << 20)) return 0;
  const uint32_t base = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                        static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
  RavZStorageMemBrowse storage(data + 4, static_cast<LONG>(size - 4));
  Probe(&storage, base);
  Probe(&storage, 0);
  Probe(&storage, 12);
  return 0;
}
