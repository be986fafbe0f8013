#include "RavE/manager/RavEEngine.h"

#include <atomic>
#include <new>
#include <string>

#include "RavE/manager/RavEDevelopISManager.h"
#include "RavE/manager/RavEDevelopThreadDefaults.h"
#include "RavE/manager/RavEGlobalCacheMaintenance.h"
#include "RavE/manager/RavEGlobalCaches.h"
#include "RavE/manager/RavEProcessServices.h"
#include "RavE/filters/PlugIn/RavEPlugInLoadCall.h"
#include "RavE/pipeline/RavEEngineServices.h"
#include "RavE/pipeline/RavEICCProfile.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavY/RavYPathSpecA.h"
#include "RavY/RavYPathSpecDirA.h"
#include "RavY/RavYThread.h"
#include "RavY/RavYThreadService.h"
#include "RavZ/color/RavZColorCIE.h"
#include "RavZ/color/RavZColorHSV.h"
#include "RavZ/foundation/RavZInitialize.h"
#include "RavZ/foundation/RavZKX2.h"
#include "RavZ/foundation/RavZThreadService.h"
#include "RavZ/makernote/RavZMakerNoteRegister.h"
#include "RavZ/makernote/RavZTiffExifKorvel.h"
#include "RavZ/tiffexif/RavZTiffExif.h"
#include "fastdevelop/RavFDisplayZoom.h"
#include "host/RavXTccbHost.h"
#include "platform/rav_path.h"

namespace {

// Host start: minimum memory, initial section size, and the memory caps
// tried from 768 MiB down to 128 MiB in 32 MiB steps.
constexpr int32_t kMinimumMemory = 0x3200000;
constexpr int64_t kInitialSection = kRavEInitialSectionBytes;
constexpr int32_t kFirstCap = 0x30000000;
constexpr int32_t kCapStep = 0x2000000;
constexpr int32_t kLowestCap = 0x8000000;
constexpr int64_t kPeriodicInterval = 1000000;  // microseconds

RavEEngineSystem& RealSystem() {
  static RavEEngineSystem* system = new RavEEngineSystem;
  return *system;
}
std::atomic<RavEEngineSystem*> g_system{nullptr};
RavEEngineSystem& System() {
  RavEEngineSystem* s = g_system.load();
  return s != nullptr ? *s : RealSystem();
}

// Process state of the start-up, made on first use and never destroyed.
struct EngineState {
  RavYPathSpecDirA profileDir;
  RavYPathSpecA* iccPaths[kRavEICCProfileSlotCount] = {nullptr, nullptr, nullptr};
  bool iccPathsExist = false;
  RavZObjContainer<RavZKX2> kx2;
  RavZThreadServiceJobContainer maintenanceJob;
};
EngineState& State() {
  static EngineState* state = new EngineState;
  return *state;
}

void DeleteICCPaths(EngineState& s) {
  if (!s.iccPathsExist) return;
  for (RavYPathSpecA*& p : s.iccPaths) {
    delete p;
    p = nullptr;
  }
  s.iccPathsExist = false;
}

void FreeICCSlots() {
  for (int32_t i = 0; i < kRavEICCProfileSlotCount; ++i) RavEFreeICCProfileSlot(i);
}

// Undoes a start-up that failed after the host was running, in the
// shut-down's order, so that the host does not outlive the failure.
void ReleaseAfterFailure(RavEEngineSystem& system) {
  EngineState& s = State();
  system.SetHostImageFileIO(nullptr, nullptr);
  system.StopImageFileIO();
  RavESetPrototypeImageInfo(nullptr);
  RavESetPrototypeTiffExif(nullptr);
  FreeICCSlots();
  DeleteICCPaths(s);
  s.kx2.SetObject(nullptr);
  system.EndHost();
}

// Prototypes from the caller's objects or plain defaults.
void SetPrototypes(const RavEImageInfo* info, const RavZTiffExif* exif) {
  if (info != nullptr) {
    RavESetPrototypeImageInfo(info);
  } else {
    const RavEImageInfo plain;
    RavESetPrototypeImageInfo(&plain);
  }
  if (exif != nullptr) {
    RavESetPrototypeTiffExif(exif);
  } else {
    const RavZTiffExif plain;
    RavESetPrototypeTiffExif(&plain);
  }
}

// New path records for the slots, then each given path loads its slot; a
// null path empties its slot.  The first failing load ends the loop, and
// later slots keep what they held.
void LoadICCSlots(const char* const* paths, int32_t count) {
  EngineState& s = State();
  DeleteICCPaths(s);
  for (RavYPathSpecA*& p : s.iccPaths) p = new (std::nothrow) RavYPathSpecA;
  s.iccPathsExist = true;
  for (int32_t i = 0; paths != nullptr && i < count && i < kRavEICCProfileSlotCount; ++i) {
    if (paths[i] == nullptr) {
      RavEFreeICCProfileSlot(i);
      continue;
    }
    if (RavELoadICCProfileSlot(i, paths[i]) != 0) break;
    if (s.iccPaths[i] != nullptr) s.iccPaths[i]->SetFileName(paths[i]);
  }
}

int16_t LoadKX2(const RavYPathSpecA* path) {
  EngineState& s = State();
  RavZKX2* module = s.kx2.SetObject(new (std::nothrow) RavZKX2);
  if (module == nullptr) return 0;
  std::string posix;
  const int16_t status =
      RavPlatformToPosixPath(path->GetPathA(), &posix) ? module->LoadPatternFile(posix.c_str()) : -1;
  if (status != 0) s.kx2.SetObject(nullptr);
  return status;
}

}  // namespace

// --- the real system -------------------------------------------------------------------

bool RavEEngineSystem::IsHostStarted() { return RavXTccbHost::IsStarted(); }

int16_t RavEEngineSystem::BeginHost(int32_t minimumMemory, int64_t initialSectionSize, const char* folder,
                                    bool wideBuffer, bool poolGrowth, int32_t memoryCap, int32_t blockSize,
                                    int64_t sectionSizeLimit) {
  return RavXTccbHost::Begin(minimumMemory, initialSectionSize, folder, wideBuffer, poolGrowth, memoryCap, blockSize,
                             sectionSizeLimit);
}

int16_t RavEEngineSystem::SetHostMemoryPolicy(int32_t writeBackPolicy, int32_t trimPolicy, int32_t limit) {
  return RavXTccbHost::SetMemoryPolicy(writeBackPolicy, trimPolicy, limit);
}

void RavEEngineSystem::SetHostImageFileIO(RavZImageFileIORead* reader, RavZImageFileIOWrite* writer) {
  RavXTccbHost::SetImageFileIO(reader, writer);
}

int16_t RavEEngineSystem::EndHost() { return RavXTccbHost::End(); }
bool RavEEngineSystem::GetCreateThreadService() { return RavXTccbHost::GetCreateThreadService(); }
int16_t RavEEngineSystem::StartImageFileIO(RavNWriterRegistry writers) { return RavNImageFileIOStartup(writers); }
void RavEEngineSystem::StopImageFileIO() { RavNImageFileIOShutdown(); }
int32_t RavEEngineSystem::GetProcessorCount() { return RavYGetProcessorCount(); }

RavEEngineSystem* RavESetEngineSystem(RavEEngineSystem* system) { return g_system.exchange(system); }

// --- start-up and shut-down ------------------------------------------------------------

int16_t RavEStartup(const RavEImageInfo* info, const RavZTiffExif* exif, uint8_t startServices,
                    const char* const* iccPaths, int32_t iccCount, const RavYPathSpecA* kx2Path, uint8_t writerChoice,
                    const RavYPathSpecDirA* workingFolder, int32_t blockSize, const RavYPathSpecDirA* profileDir) {
  RavEEngineSystem& system = System();
  EngineState& s = State();

  // 1. The folder for generated profiles.
  if (profileDir != nullptr) {
    s.profileDir = *profileDir;
  } else {
    s.profileDir.Clear();
  }
  // Profiles that arrive as data are written there; without a folder into
  // a private one under the temporary folder.
  RavESetICCProfileFolder(&s.profileDir);

  // 2. The base library, with the colour library's steps registered here:
  // their registrar need not be linked in.  Then the maker's note parser.
  RavZInitializeSetColorSteps(&RavZColorInitGammaTables, &RavZColorCIE::BuildPlanckianTables);
  RavZInitialize();
  RavZTiffExifMakersRegister();
  // The layered display prescales smoothly interpolated entries through the
  // fast development library's zoom, which it cannot reach on its own.
  RavFRegisterDisplayZoom();

  // 3. The development manager's thread defaults.
  RavEInitDevelopThreadDefaults(system.GetProcessorCount(), system.GetCreateThreadService());

  // 4. Host, registries and image-file objects.
  int16_t status = 0;
  if (startServices != 0) {
    // The folder's text reaches the host in POSIX form; any length.
    std::string folder = "./";
    if (workingFolder != nullptr && workingFolder->IsValid()) {
      std::string posix;
      if (RavPlatformToPosixPath(workingFolder->GetPath(), &posix) && !posix.empty()) folder = posix;
    }
    // The host begins once per process; a second start-up without a
    // shut-down finds it running and keeps it.
    if (!system.IsHostStarted()) {
      for (int32_t cap = kFirstCap;; cap -= kCapStep) {
        status = system.BeginHost(kMinimumMemory, kInitialSection, folder.c_str(), true, true, cap, blockSize, -1);
        if (status == 0 || cap - kCapStep < kLowestCap) break;
      }
    }
    if (status == 0) {
      const RavNWriterRegistry writers =
          writerChoice == 1 ? RavNWriterRegistry::kAllNoExifDLL2 : RavNWriterRegistry::kAllNoExifDLL;
      if (system.StartImageFileIO(writers) != 0) {
        ReleaseAfterFailure(system);
        return -1;
      }
      system.SetHostImageFileIO(RavNGetImageFileReader(), RavNGetImageFileWriter());
    }
  }

  // 5. The host's trimming policy, with one trimming pass.
  system.SetHostMemoryPolicy(0, 2, -1);
  if (status != 0) return status;

  // 6. Prototypes; 7. profile slots; 8. the demosaic support module.
  SetPrototypes(info, exif);
  LoadICCSlots(iccPaths, iccCount);
  if (kx2Path != nullptr) status = LoadKX2(kx2Path);

  // 9. The gain-map plug-in (only loads with the feature on).
  RavESetPIPECCreator(&RavENewPIPECPlugIn);
  RavEGetPIPEC(1);

  // 10.
  if (status != 0) {
    if (startServices != 0) ReleaseAfterFailure(system);
    return status;
  }

  // 11. The periodic cache upkeep, only with a thread service.
  if (RavZThreadServiceGlobal()) {
    const bool registered = RavYThreadServiceAddCall(&s.maintenanceJob, RavEGlobalCacheTickCallback(), nullptr, 0,
                                                     RAVZ_JOB_CLASS_PERIODIC, 0, kPeriodicInterval) == 0;
    RavESetGlobalCacheTickRegistered(registered);
  }

  // 12.
  RavESetEngineStarted();
  return 0;
}

int16_t RavEShutdown() {
  RavEEngineSystem& system = System();
  EngineState& s = State();

  if (RavEIsGlobalCacheTickRegistered() && RavEUnregisterMaintenance() == 0) RavESetGlobalCacheTickRegistered(false);
  RavEClearICCProfileCache();
  RavEReleaseICCProfileFolder();
  RavEDevelopISManager::SetGlobalCacheLevel(0, 2);
  // The preview cache empties from its oldest entry; one that another thread
  // holds ends the emptying rather than blocking the shut-down.
  RavZCacheMan<RavZBSPreviewBaseCache>& previews = RavEGetGlobalPreviewCache();
  while (previews.RemoveOldest(true) == 0) {
  }
  RavESetPreviewCacheSwitch(0);
  RavEReleasePIPEC();
  RavEReleaseWBTargetCalc();

  const int16_t status = system.EndHost();
  system.SetHostImageFileIO(nullptr, nullptr);
  system.StopImageFileIO();
  RavESetPrototypeImageInfo(nullptr);
  RavESetPrototypeTiffExif(nullptr);
  s.kx2.SetObject(nullptr);
  FreeICCSlots();
  DeleteICCPaths(s);
  return status;
}

const RavYPathSpecA* RavEGetICCProfilePath(int32_t index) {
  EngineState& s = State();
  if (index < 0 || index >= kRavEICCProfileSlotCount || !s.iccPathsExist) return nullptr;
  if (RavEGetICCProfileSlot(index) == nullptr) return nullptr;
  return s.iccPaths[index];
}

int16_t RavEGetProfileFileDirectory(RavYPathSpecDirA* out) {
  EngineState& s = State();
  if (!s.profileDir.IsValid()) return -1;
  if (out != nullptr) *out = s.profileDir;
  return 0;
}

int16_t RavEGetKX2(RavZObjContainer<RavZKX2>* container) {
  EngineState& s = State();
  if (container == nullptr || !s.kx2) return -1;
  *container = s.kx2;
  return 0;
}

int16_t RavEUnregisterMaintenance() {
  EngineState& s = State();
  if (!RavZThreadServiceGlobal() || !s.maintenanceJob) return -1;
  RavZThreadServiceJobContainer job(s.maintenanceJob);
  const int16_t status = RavYThreadServiceCancelJob(job);
  s.maintenanceJob.SetObject(nullptr);
  return status;
}
