// The engine's process-wide start-up and shut-down.
//
// The start-up brings up, in a fixed order, everything every development
// relies on: the base library, the development manager's thread defaults,
// the tiled-buffer host with its memory budget and section files (tried
// from 768 MiB down to 128 MiB of memory cap), the image-file registries
// and objects, the prototypes every stage copies, three ICC profile slots,
// the optional demosaic support module, the gain-map plug-in when that
// feature is on, and the periodic cache upkeep when a thread service runs.
// The shut-down releases it all in an order that lets the caches and the
// host report what is still held.  Both run on the attaching (detaching)
// thread while no development runs; they take no lock of their own.
//
// The host and image-file calls go through RavEEngineSystem so that tests
// can count and refuse them.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZObjContainer.h"
#include "imagefileio/RavNImageFileIO.h"

class RavEImageInfo;
class RavYPathSpecA;
class RavYPathSpecDirA;
class RavZImageFileIORead;
class RavZImageFileIOWrite;
class RavZKX2;
class RavZTiffExif;

// What the start-up and shut-down ask of the tiled-buffer host, the
// image-file library and the machine.  The default forwards to them.
class RavEEngineSystem {
 public:
  virtual ~RavEEngineSystem() = default;
  virtual bool IsHostStarted();
  virtual int16_t BeginHost(int32_t minimumMemory, int64_t initialSectionSize, const char* folder, bool wideBuffer,
                            bool poolGrowth, int32_t memoryCap, int32_t blockSize, int64_t sectionSizeLimit);
  virtual int16_t SetHostMemoryPolicy(int32_t writeBackPolicy, int32_t trimPolicy, int32_t limit);
  virtual void SetHostImageFileIO(RavZImageFileIORead* reader, RavZImageFileIOWrite* writer);
  virtual int16_t EndHost();
  // Whether the host is asked to create the thread service.
  virtual bool GetCreateThreadService();
  // Registries and image-file objects: 0, or -1 when an object is not made.
  virtual int16_t StartImageFileIO(RavNWriterRegistry writers);
  virtual void StopImageFileIO();
  virtual int32_t GetProcessorCount();
};

// Installs the system (null restores the real one); answers the previous.
RavEEngineSystem* RavESetEngineSystem(RavEEngineSystem* system);

// The size of the host's first section file, which the start-up makes in
// the working folder.
inline constexpr int64_t kRavEInitialSectionBytes = 0xA00000;

// The start-up.  info and exif are copied into the prototypes (null: plain
// defaults); startServices starts the host, registries and image-file
// objects; iccPaths[i] (i below iccCount and 3) loads profile slot i, a
// null path empties it; kx2Path names the demosaic support module's data
// file (null: none); writerChoice 1 makes the registry without the PNG and
// GIF writers the default; workingFolder holds the section files ("./" when
// null or not valid); blockSize is the host's block size; profileDir is the
// folder for generated profiles (null clears it).  0; the host's status
// when no memory cap works; -1 without image-file objects; the module's
// status when its data file fails.  A failure after the host started
// releases everything again, host included, so a later start-up begins
// clean.
int16_t RavEStartup(const RavEImageInfo* info, const RavZTiffExif* exif, uint8_t startServices,
                    const char* const* iccPaths, int32_t iccCount, const RavYPathSpecA* kx2Path, uint8_t writerChoice,
                    const RavYPathSpecDirA* workingFolder, int32_t blockSize, const RavYPathSpecDirA* profileDir);

// The shut-down: the status of ending the host (0 when none ran).  The
// registries live on to the process's end.
int16_t RavEShutdown();

// The path of a loaded profile slot (null for a bad index, an empty slot
// or outside a start-up).
const RavYPathSpecA* RavEGetICCProfilePath(int32_t index);
// The folder for generated profiles: 0 and a copy, or -1 when none is set.
int16_t RavEGetProfileFileDirectory(RavYPathSpecDirA* out);
// Hands the demosaic support module to the container: 0, or -1 without a
// container or module.
int16_t RavEGetKX2(RavZObjContainer<RavZKX2>* container);
// Cancels the periodic cache upkeep: the cancel's status, or -1 when none
// is registered or no thread service runs.
int16_t RavEUnregisterMaintenance();
