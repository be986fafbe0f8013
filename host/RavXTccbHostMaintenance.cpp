// Maintenance of the tiled-buffer host: the memory check, the background
// write-back and prefetch of tile blocks, and the low-disk warnings.
#include <algorithm>
#include <string>

#include "host/RavXTccbHost.h"
#include "host/RavXTccbHostState.h"
#include "platform/rav_messagebox.h"
#include "RavY/RavYTccbMemory.h"
#include "RavZ/foundation/RavZDebug.h"
#include "RavZ/tccb/RavYTccbManager.h"
#include "RavZ/tccb/RavYTccbSection.h"

namespace {

constexpr int32_t kMinimumLimit = 0x2000000;
constexpr uint64_t kMaintenanceMiB = 0x100000;

// The warnings of the four free-space bands; every "%c" is the first
// character of the working folder.
const char* const kDiskStopping =
    "今すぐ %c: の容量を確保しないと、プログラムが停止します。\nすぐにプログラムを終了してください。";
const char* const kDiskBelow10 =
    "%c: の空き容量が10Mバイトを下回りました。\nすぐに %c: の容量を確保するか、プログラムを終了してください。";
const char* const kDiskBelow30 = "%c: の空き容量が30Mバイトを下回りました。\n%c: の容量を確保してください。";
const char* const kDiskBelow50 =
    "%c: の空き容量が50Mバイトを下回りました。\n大きな映像を編集するなら %c: の容量を確保してください。";
const char* const kDiskBelow100 =
    "%c: の空き容量が100Mバイトを下回りました。\n%c: の容量を確保することをお薦めします。";

// Puts the one drive letter in place of each two-character marker and searches on from the next
// position, so an inserted character is not scanned again.
std::string WithDrive(const char* text, char drive) {
  std::string s(text);
  for (size_t at = s.find("%c"); at != std::string::npos; at = s.find("%c", at + 1)) s.replace(at, 2, 1, drive);
  return s;
}

}  // namespace

// A limit of zero or less keeps the working limit in force. A positive one below 32 MiB is raised
// to 32 MiB, and a larger one is capped by the budget: with a budget of 512 MiB, 16 MiB gives 32
// MiB and 1 GiB gives 512 MiB. The memory check runs at once with the new values.
int16_t RavXTccbHost::SetMemoryPolicy(int32_t writeBackPolicy, int32_t trimPolicy, int32_t limit) {
  RavXTccbHostState& h = RavXTccbHostValues();
  h.writeBackPolicy = writeBackPolicy;
  h.trimPolicy = trimPolicy;
  if (limit > 0) h.workingLimit = limit >= kMinimumLimit ? std::min(h.budget, limit) : kMinimumLimit;
  CheckMemory();
  return 0;
}

bool RavXTccbHost::NeedsPurge(int32_t trimPolicy, const RavXMemoryFigures& f) {
  const int64_t t = f.poolBlocks;
  const int64_t d = f.usedHandles;
  const int64_t p = f.physicalBlocks;
  const int64_t a = f.availableBlocks;
  int64_t need = 0;
  if (trimPolicy != 0) {
    if (trimPolicy == 2 && a > p / 4) need = std::max<int64_t>(0, a - std::min<int64_t>(p / 24, 768));
    // The pool should exceed the used handles by 128 blocks. With 1000 pool blocks and 900
    // handles, 1000 < 1028, so the need is 900 - 1000 + 256 = 156.
    if (t < d + 128) need = std::max(need, d - t + 256);
  }
  if (t < f.limitBlocks) need = std::max<int64_t>(need, f.limitBlocks - t);
  // A need alone does not purge: free memory must also be scarce, the pool fully used and over 45%
  // of it dirty. With 16384 physical blocks the bound is 512 free ones; of 1000 pool blocks, 460
  // dirty ones pass and 459 do not, as the percentage is cut to 45. Testing t > 0 first keeps the
  // division from a zero divisor.
  return a < std::min<int64_t>(p / 32, 512) && need > 0 && t > 0 && f.poolUsedBlocks == t &&
         int64_t{f.dirtyBlocks} * 100 / t > 45;
}

void RavXTccbHost::CheckMemory() {
  RavXTccbHostState& h = RavXTccbHostValues();
  RavYTccbSection* section = h.section;
  if (section == nullptr) return;
  // The block size divides the byte figures below, so a size of zero or less ends the check here.
  const int32_t s = section->GetBlockSize();
  if (s <= 0) return;
  RavXMemoryFigures f{};
  f.poolBlocks = section->GetPoolBlockCount();
  f.usedHandles = section->GetUsedHandleCount();
  // Byte amounts become block counts so that they compare with the section's own counts; 32 MiB in
  // blocks of 64 KiB is 512.
  f.limitBlocks = h.workingLimit / s;
  f.physicalBlocks = RavYGetTotalPhysicalMemory() / s;
  f.availableBlocks = RavYGetAvailablePhysicalMemory() / s;
  f.poolUsedBlocks = section->GetPoolUsedBlockCount();
  f.dirtyBlocks = section->GetDirtyBlockCount();
  if (NeedsPurge(h.trimPolicy, f)) section->PurgeByCallbacks();
}

void RavXTccbHost::SetWriteRate(int32_t bytesPerSecond) {
  if (RavYTccbSection* section = RavXTccbHostValues().section) section->SetWriteRateBytes(bytesPerSecond);
}

// False means that the host is not started or has no section; what the checks and the write-back
// achieve is not reported.
bool RavXTccbHost::Maintain() {
  RavXTccbHostState& h = RavXTccbHostValues();
  RavYTccbSection* section = h.section;
  if (!h.started || section == nullptr) return false;
  const int32_t now = GetMilliseconds();
  if (h.periodicRegistered) {
    CheckMemory();
  } else {
    // A run outside the registered job checks at most every 300 ms.
    const int64_t since = int64_t{now} - h.lastCheck;
    // The 32-bit clock can wrap to negative values. The difference is then negative and the check
    // runs at once, instead of waiting for the clock to pass the old stamp.
    if (since < 0 || since > 300) {
      CheckMemory();
      CheckFreeDisk();
      h.lastCheck = now;
    }
  }

  // Write back or read ahead by the write-back policy, within the tick's
  // time budget; whether a block moved does not matter.
  section->ApplyWriteBackPolicy(h.writeBackPolicy);
  return true;
}

int16_t RavXTccbHost::PeriodicCallback(void* /*userData*/, int32_t /*argument*/) {
  // The section's own upkeep comes first, then the host's checks and write-back. The job answers 0
  // whatever Maintain returns.
  if (RavYTccbSection* section = GetSection()) section->Maintain();
  Maintain();
  return 0;
}

void RavXTccbHost::CheckFreeDisk() {
  RavXTccbHostState& h = RavXTccbHostValues();
  const uint64_t f = GetFreeDiskBytes();
  // An empty folder would yield a NUL character, which would end the message text at its first
  // marker.
  const char drive = h.folder.empty() ? '?' : h.folder[0];
  int32_t* count = h.diskWarnings;
  if (f >= 100 * kMaintenanceMiB) {
    // From 100 MiB up, the counters restart and each band can warn again. Moving between the lower
    // bands resets nothing, so a band that has used up its warnings stays silent until then.
    std::fill(count, count + 4, 0);
    return;
  }
  if (f < 10 * kMaintenanceMiB) {
    // Once a minute; from the fourth warning on as an error.
    const uint32_t now = static_cast<uint32_t>(GetMilliseconds());
    // The unsigned difference stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 it is 32
    // ms. A zero count skips the wait, so the first warning comes at once.
    if (count[0] == 0 || now - static_cast<uint32_t>(h.lastLowDiskWarning) > 60000) {
      h.lastLowDiskWarning = static_cast<int32_t>(now);
      ++count[0];
      if (count[0] >= 4) {
        ShowMessage(WithDrive(kDiskStopping, drive).c_str(), MB_ICONERROR);
      } else {
        ShowMessage(WithDrive(kDiskBelow10, drive).c_str(), MB_ICONINFORMATION);
      }
    }
  } else if (f < 30 * kMaintenanceMiB) {
    // This band warns on two checks, with no waiting time between them; the two bands above it
    // warn once.
    if (count[1] <= 1) {
      ShowMessage(WithDrive(kDiskBelow30, drive).c_str(), MB_ICONINFORMATION);
      ++count[1];
    }
  } else if (f < 50 * kMaintenanceMiB) {
    if (count[2] == 0) {
      ShowMessage(WithDrive(kDiskBelow50, drive).c_str(), MB_ICONINFORMATION);
      ++count[2];
    }
  } else if (count[3] == 0) {
    ShowMessage(WithDrive(kDiskBelow100, drive).c_str(), MB_ICONINFORMATION);
    ++count[3];
  }
}

// The text is logged even without a hook. The hook runs on the calling thread and must copy the
// text to keep it, since CheckFreeDisk passes a temporary string.
void RavXTccbHost::ShowMessage(const char* text, UINT style) {
  if (text == nullptr) return;
  RavZDebugLogPrintf("%s\n", text);
  if (void (*hook)(const char*, UINT) = RavXTccbHostValues().messageHook) hook(text, style);
}
