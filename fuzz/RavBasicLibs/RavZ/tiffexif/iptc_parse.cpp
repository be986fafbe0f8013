// IPTC records and Photoshop resource sections over hostile bytes: both
// parses, then a parsed IPTC record serialised, parsed again and serialised
// again must give the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "RavZ/tiffexif/RavZIptcRecord.h"
#include "RavZ/tiffexif/RavZPSImageResource.h"

namespace {

constexpr size_t kMaxInput = 1 << 20;

void CheckRecord(const RavZIptcRecord& record) {
  RavZBufferINT8U first;
  if (record.SerializeToBytes(first) != 0) return;
  RavZIptcRecord again;
  if (again.ParseFromBytes(first) != 0 || again.GetCount() != record.GetCount()) std::abort();
  RavZBufferINT8U second;
  if (again.SerializeToBytes(second) != 0 || second.GetValidCount() != first.GetValidCount()) std::abort();
  if (std::memcmp(first.GetAt(0), second.GetAt(0), static_cast<size_t>(first.GetValidCount())) != 0) std::abort();
  RavZBufferINT32U longs;
  if (record.SerializeToLongs(longs) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  const RavZByteView view(data, size);
  RavZIptcRecord record;
  if (record.Parse(view) == 0) CheckRecord(record);
  RavZPSImageResource resources;
  if (resources.Parse(view) == 0) {
    resources.FindResource(RAVZ_PS_RESOURCE_IPTC, -1);
    std::unique_ptr<RavZIptcRecord> fromResources(resources.GetIptcRecord());
    if (fromResources && fromResources->GetCount() > 0) CheckRecord(*fromResources);
  }
  return 0;
}
