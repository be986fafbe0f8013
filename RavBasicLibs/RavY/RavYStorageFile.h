// The engine's storage over a file opened by path, built for reading large
// files front to back with little waiting.
//
// Reads are served from up to four cached blocks (current, prefetch,
// previous, and a kept block near the head of the file).  A missing range
// is read as a new block reaching beyond the request; with asynchronous
// reads the block after the current one is read ahead while the caller
// works.  Blocks are read through a read-only mapping, plainly on the
// calling thread, as jobs of the process-wide thread service, or as
// overlapped reads (RavYStorageFileAsyncRead).  Every read can be recorded
// by a read-pattern analyser, and a learned pattern can choose the block
// ranges.  Modes 2 (read/write) and 3 (write) pass writes straight to the
// file; a write drops the cached blocks it overlaps.
//
// Positions and sizes are signed 32-bit: files of 2 GiB or more are refused
// at open.  Arithmetic on a position and a count is done in 64 bits.
//
// Open, Close, Read and Write run under the storage's lock; Seek, the
// queries and the settings do not.  The file side (RavZFile4html) opens and
// closes this storage; its stdio read, write and flush are never used (the
// storage's Flush has nothing to do: writes go straight to the file).
#pragma once

#include <cstdint>
#include <string>

#include "RavY/RavYPathSpecA.h"
#include "RavY/RavYStorageFileAsyncRead.h"
#include "RavZ/foundation/RavZFileReadAnalizer.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"
#include "RavZ/foundation/RavZStorageFile.h"

class RavYStorageFile : public RavZStorageFile {
 public:
  // The cache places, for GetBlock.
  enum Place { kCurrent, kPrefetch, kPrevious, kKept };

  // Size of the mapping's view alignment reported to the block arithmetic.
  static constexpr DWORD kAllocationGranularity = 65536;
  // A block starting at or below this offset is kept as the head block.
  static constexpr LONG kKeepLimit = 65536;

  // path may be null (then only a path set with SetPathSpecification opens).
  explicit RavYStorageFile(const char* path);
  ~RavYStorageFile() override;
  RavYStorageFile(const RavYStorageFile&) = delete;
  RavYStorageFile& operator=(const RavYStorageFile&) = delete;

  using RavZFile4html::Read;
  using RavZFile4html::Write;

  // The three read-method switches, for the storage factory: read through a
  // mapping, read blocks asynchronously, and run those reads as jobs of the
  // thread service (otherwise overlapped reads).  They take effect at the
  // next open.
  void SetReadMethods(bool mapping, bool asynchronous, bool threadService);
  bool GetMappingSwitch() const { return m_mappingSwitch; }
  bool GetAsynchronousSwitch() const { return m_asyncSwitch; }
  bool GetThreadServiceSwitch() const { return m_threadServiceSwitch; }
  // A path that Open uses instead of the path text when it holds one.
  void SetPathSpecification(const RavYPathSpecA& path) { m_pathSpec = path; }

  // Modes 1 read, 2 read/write, 3 write.  Mode 1 opens an existing file;
  // modes 2 and 3 create a new one exclusively with createNew, else open an
  // existing one (mode 3 truncating it).  0 or -1.
  int16_t Open(int32_t mode, bool createNew);
  bool IsOpen() const { return m_open; }
  bool IsMapped() const { return m_mapped; }

  // --- storage slots
  int16_t GetStorageType() override;
  int16_t Seek(LONG offset, LONG origin) override;
  LONG GetPosition() override;
  int16_t SetSize(LONG size) override;
  LONG GetSize() override;
  int16_t Write(const void* src, LONG& count) override;
  int16_t Read(void* dst, LONG& count) override;
  int16_t SetReadBlockSizes(LONG readBehind, LONG readAhead, LONG prefetchSize) override;
  int16_t ResetReadRange() override;
  int16_t GetReadRange(LONG* lowestRead, LONG* highestRead, LONG* lowestBlock, LONG* highestBlock) override;
  int16_t SetReadAnalizer(RavZObjContainer<RavZFileReadAnalizer> analizer) override;
  int16_t EnableReadAnalysis(bool on) override;

  // --- file-side slots
  int32_t GetMode() override { return m_mode; }
  int16_t Open(int32_t mode) override { return Open(mode, true); }
  int16_t Remove() override { return -1; }
  int16_t Reopen(int32_t mode) override { return Open(mode, false); }
  int16_t Close() override;
  // File origins 0, 1, 2 are the storage origins 1, 2, 3.
  int16_t Seek(LONG offset, RavZFileOrigin origin) override;
  int16_t Tell(LONG* position) override;
  bool Exists() override;
  int16_t Rename(RavZFile4html*) override { return -1; }
  int16_t CloseAndReopen() override { return -1; }
  bool HasMode() override { return m_open; }

  // --- blocks
  // Reads [start, start + length) into target (start < 0: the position).
  // The position moves to the block's end.  0, or -1 when no block could be
  // read.
  int16_t StartAsyncRead(RavZObjContainer<RavYStorageFileAsyncRead>& target, LONG length, LONG start, bool prefetch);
  // Cuts (start, length) down to the hull of what the cached blocks do not
  // cover; both 0 when they cover it all.
  void TrimToUncovered(LONG& start, LONG& length);
  // The body of Read, under the storage's lock.
  int16_t ReadBlocks(void* dst, LONG& count);

  // The block in a cache place (empty container when none).
  RavZObjContainer<RavYStorageFileAsyncRead> GetBlock(Place place);
  void GetReadBlockSizes(LONG* readBehind, LONG* readAhead, LONG* prefetchSize) const;
  // The analyser that records this storage's reads.
  RavZFileReadAnalizer& GetAnalizer() { return m_analizer; }

  // Taken by a block job's read and by the plain reads of an asynchronous
  // storage.
  RavZSemaphoreXSpin m_workerLock;

 private:
  void ResetState();
  void SetDefaultBlockSizes();
  std::string ResolvePath() const;
  void Prefetch();
  // Steps of a read that serve [position, position + count) from a block;
  // null when no block could deliver.
  const BYTE* FindBytes(LONG position, LONG count, LONG* available);
  // Reads the block plainly under the given lock; null when it failed.
  RavYStorageFileAsyncRead* ReadPlain(LONG start, LONG length, RavZSemaphoreXSpin* lock);
  RavYStorageFileAsyncRead* StartJob(LONG start, LONG length);
  RavYStorageFileAsyncRead* StartOverlapped(LONG start, LONG length);
  void DropBlocksOverlapping(int64_t start, int64_t end);
  RavZObjContainer<RavYStorageFileAsyncRead>* PlaceContainer(Place place);

  bool m_mappingSwitch = true;
  bool m_asyncSwitch = false;
  bool m_threadServiceSwitch = false;
  RavZSemaphoreXSpin m_storageLock;
  RavYPathSpecA m_pathSpec;
  bool m_open = false;
  int m_fd = -1;
  // Platform handle over the descriptor, for overlapped reads.
  HANDLE m_overlappedHandle = INVALID_HANDLE_VALUE;
  bool m_mapped = false;
  DWORD m_granularity = 1;
  RavZObjContainer<RavYStorageFileAsyncRead> m_current;
  LONG m_readBehind = 0;
  LONG m_readAhead = 0;
  RavZObjContainer<RavYStorageFileAsyncRead> m_prefetch;
  LONG m_prefetchSize = 0;
  RavZObjContainer<RavYStorageFileAsyncRead> m_previous;
  RavZObjContainer<RavYStorageFileAsyncRead> m_kept;
  LONG m_prefetchHits = 0;
  LONG m_prefetchUses = 0;
  LONG m_lowestRead = -1;
  LONG m_highestRead = -1;
  LONG m_lowestBlock = -1;
  LONG m_highestBlock = -1;
  bool m_sizesByHand = false;
  RavZObjContainer<RavZFileReadAnalizer> m_pattern;
  RavZFileReadAnalizer m_analizer{65536};
  bool m_analysisOn = false;
};
