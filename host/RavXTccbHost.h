// The process-wide owner of the tiled-buffer system.  Begin sizes the tile
// memory from the machine, fixes the working folder, removes section files
// that dead processes left behind, claims a free set of section files,
// creates the process's one tile section, prepares the display converter and
// installs the JPEG payload codec; End undoes all of it.  The maintenance
// half keeps the tile memory in balance with the machine and warns when the
// working folder's disk runs short.
//
// Every operation is static: the host is one set of process-wide values.
// Begin and End run on the start-up / shut-down thread while no other engine
// thread exists.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rav_types.h"
#include "RavZ/foundation/RavZStatus.h"

class RavYTccbManager;
class RavYTccbSection;
class RavZTccb;
class RavFBSBitmap;
class RavZImageFileIORead;
class RavZImageFileIOWrite;

// Status codes of the host.
inline constexpr int16_t RAVX_HOST_ERR_FOLDER = RAVZ_ST_HOST_FOLDER;
inline constexpr int16_t RAVX_HOST_ERR_CLAIM = RAVZ_ST_HOST_CLAIM;
inline constexpr int16_t RAVX_HOST_ERR_DISK = RAVZ_ST_HOST_DISK;
inline constexpr int16_t RAVX_HOST_ERR_DECODE = RAVZ_ST_HOST_DECODE;
inline constexpr int16_t RAVX_HOST_ERR_ENCODE = RAVZ_ST_HOST_ENCODE;

// The free disk Begin leaves to others in its working folder: it starts
// only where this much is free beside its initial section.
inline constexpr int64_t kRavXHostKeptFreeDisk = 0xA00000;

// Loader of the pen-tablet interface.  No tablet interface exists on this
// platform: Load always fails and nothing is ever loaded.
class RavXTabletLibrary {
 public:
  void Init();
  bool Load();
  void Unload();
  bool IsLoaded() const noexcept { return m_loaded; }
  bool IsAvailable() const noexcept { return m_available; }

 private:
  bool m_loaded = false;
  bool m_available = false;
};

// Memory figures of one memory check, in blocks.
struct RavXMemoryFigures {
  int32_t poolBlocks;      // T: blocks of the pool now
  int32_t usedHandles;     // D: handles of the section in use
  int32_t limitBlocks;     // L: working limit
  int32_t physicalBlocks;  // P: physical memory
  int32_t availableBlocks; // A: available physical memory
  int32_t poolUsedBlocks;  // pool blocks handed out
  int32_t dirtyBlocks;     // modified blocks of the section
};

class RavXTccbHost {
 public:
  // Starts the host: minimum memory the pool keeps, initial section size,
  // working folder (null for "./"), the display's wide-buffer flag, whether
  // the pool may grow up to the budget, the memory cap, the block size and
  // the section's swap size limit (negative: 512,000 blocks).  0, or the
  // first failure's status with nothing left behind.
  static int16_t Begin(int32_t minimumMemory, int64_t initialSectionSize, const char* folder, bool wideBuffer,
                       bool poolGrowth, int32_t memoryCap, int32_t blockSize, int64_t sectionSizeLimit);
  // Ends the host; the status of freeing the tile memory, 0 when not started.
  static int16_t End();
  // The system's reason (an errno value) for the last Begin that failed
  // for its working folder or its files: RAVX_HOST_ERR_FOLDER for a folder that is
  // missing (ENOENT, ENOTDIR) or in which the section files cannot be made
  // (EACCES, EROFS, ENAMETOOLONG, ...), RAVX_HOST_ERR_DISK for one with no
  // room (ENOSPC, EDQUOT; ENOSPC also for less free than
  // kRavXHostKeptFreeDisk beside the initial section),
  // RAVX_HOST_ERR_CLAIM for a process that may open no more files (EMFILE,
  // ENFILE).  0 after any other outcome.
  static int GetStartError();

  static bool IsStarted();
  // The host's section (null before Begin and after End).
  static RavYTccbSection* GetSection();
  // A fast layered bitmap over tccb, or over a new Tccb made in the host's
  // section with these values; null when memory runs out (a Tccb made here
  // is released again) and, without a Tccb, while the host has no section.
  // Defined by the fast development library.
  static RavFBSBitmap* NewBitmap(RavZTccb* tccb, int32_t bytesPerPixel, const void* pattern, int32_t patternLength,
                                 int32_t id, const char* name);
  // The process-wide section manager, built on first use.
  static RavYTccbManager& GetManager();
  // The engine's image-file objects used by the JPEG payload codec.
  static void SetImageFileIO(RavZImageFileIORead* reader, RavZImageFileIOWrite* writer);

  // Decodes a JPEG payload into tccb at its own origin plus (x, y); flags is
  // the merge mode of the writing sequential access.
  static int16_t DecodeJpegBlob(RavZTccb* tccb, const void* data, int32_t size, int32_t x, int32_t y,
                                int32_t flags);
  // Encodes tccb's valid rectangle as JPEG into a new[] byte array (null and
  // 0 for an empty rectangle); layerInfo, when given, is a description to
  // start from.
  static int16_t EncodeJpegBlob(RavZTccb* tccb, void** data, int32_t* size, void* layerInfo);

  // The allocation-failure handler installed while the host runs: it waits
  // 10 ms and lets the allocation retry, and gives up (std::bad_alloc) at
  // the 200th failure within 3 seconds.  Having given up, it gives up at
  // once, without waiting, on every failure until 3 seconds pass without
  // one: the waiting is bounded for all allocations together.
  static void NewHandler();
  // One step of the handler without the throw: 1 retry, 0 give up.
  static int NewHandlerStep();

  static int32_t GetMilliseconds();
  // Free bytes of the working folder's file system for this user (0 when
  // unknown).
  static uint64_t GetFreeDiskBytes();

  // Thread service of the host.
  static void SetCreateThreadService(bool create);
  static bool GetCreateThreadService();
  static int16_t StartThreadService(int32_t workers);
  static int16_t StopThreadService();
  static int16_t CancelPeriodic();

  // Maintenance.
  static int16_t SetMemoryPolicy(int32_t writeBackPolicy, int32_t trimPolicy, int32_t limit);
  static void CheckMemory();
  // Whether the memory check asks the owners of tiled buffers for memory:
  // only when available memory is short, blocks are needed, every pool block
  // is handed out and more than 45 % of them are modified.
  static bool NeedsPurge(int32_t trimPolicy, const RavXMemoryFigures& f);
  static void SetWriteRate(int32_t bytesPerSecond);
  static bool Maintain();
  static int16_t PeriodicCallback(void* userData, int32_t argument);
  static void CheckFreeDisk();
  static void ShowMessage(const char* text, UINT style);

  // What Begin fixed.
  static int32_t GetBudget();
  static int32_t GetWorkingLimit();
  static int32_t GetTrimPolicy();
  static int32_t GetWriteBackPolicy();
  static int64_t GetSectionSizeLimit();
  static std::string GetWorkingFolder();
  static std::string GetSectionName();

  // Test seams (null restores the system's): free disk bytes of a folder,
  // the microsecond clock, the sleep of the new handler, and a sink that
  // sees every message shown.
  static void SetFreeDiskHook(uint64_t (*hook)(const char* folder));
  static void SetClockHook(int64_t (*microseconds)());
  static void SetSleepHook(void (*sleep)(uint32_t ms));
  static void SetMessageHook(void (*hook)(const char* text, UINT style));
};
