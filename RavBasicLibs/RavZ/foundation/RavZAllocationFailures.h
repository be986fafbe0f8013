// Allocations the engine gave up on, counted for the operation they served.
//
// An allocation that fails deep inside a development mostly surfaces as a
// stage's general failure status, which cannot tell "too little memory"
// from "the file is bad".  The count can: the caller of a whole operation
// (a development, a file check, the engine's start) watches it
// (RavZAllocationWatch) and, when the operation failed while its count
// moved, takes the failure as one of memory.  Counted are the give-ups of
// the tiled-buffer host's allocation-failure handler (every operator new
// while the host runs), the typed buffers' final refusals, the paged
// memory's reservations, handle tables and bit sets, and threads whose
// stack could not be had.
//
// The count belongs to the operation, not to the process: the watch makes
// the operation's record current on its thread, the threads that work for
// it carry the record over (the thread service's jobs take the record of
// the thread that queued them, an engine thread the record of the thread
// that started or triggered it: RavZAllocationContext), and a failure counts
// in the record of the thread it happens on.  So in a host that runs
// several operations at once, one operation's shortage is not another's,
// and the allocation-failure handler's give-up (its retry state lives in the
// record too) ends only the retries of the operation that gave up.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "RavZ/foundation/RavZStatus.h"

// The state of the tiled-buffer host's allocation-failure handler for one
// operation (RavXTccbHost::NewHandlerStep reads and writes it under lock).
struct RavZAllocationRetryState {
  std::mutex lock;
  int64_t windowStart = 0;
  int64_t lastFailure = 0;
  int32_t failures = 0;
  bool givenUp = false;
};

// One operation's record, shared by the threads that work for it and kept
// alive by counted references (a queued job may outlive the call that
// queued it).
class RavZAllocationRecord {
 public:
  // A new record with one reference; null when it cannot be had.
  static RavZAllocationRecord* Create() noexcept;
  RavZAllocationRecord(const RavZAllocationRecord&) = delete;
  RavZAllocationRecord& operator=(const RavZAllocationRecord&) = delete;

  void AddRef() noexcept { m_refs.fetch_add(1, std::memory_order_relaxed); }
  void Release() noexcept;
  uint64_t Failures() const noexcept { return m_failures.load(std::memory_order_relaxed); }
  void CountFailure() noexcept { m_failures.fetch_add(1, std::memory_order_relaxed); }
  RavZAllocationRetryState& Retry() noexcept { return m_retry; }

 private:
  RavZAllocationRecord() = default;
  ~RavZAllocationRecord() = default;

  std::atomic<int32_t> m_refs{1};
  std::atomic<uint64_t> m_failures{0};
  RavZAllocationRetryState m_retry;
};

// The record of the operation the calling thread works for; null outside
// any.
RavZAllocationRecord* RavZCurrentAllocationRecord() noexcept;
// The handler's retry state for the calling thread's allocations: its
// operation's, or outside any operation the thread's own.
RavZAllocationRetryState& RavZCurrentAllocationRetryState() noexcept;

// A counted reference to a record, for carrying the current one to the
// thread that does the work.
class RavZAllocationRecordRef {
 public:
  RavZAllocationRecordRef() noexcept = default;
  explicit RavZAllocationRecordRef(RavZAllocationRecord* record) noexcept : m_record(record) {
    if (m_record) m_record->AddRef();
  }
  RavZAllocationRecordRef(const RavZAllocationRecordRef& other) noexcept : RavZAllocationRecordRef(other.m_record) {}
  RavZAllocationRecordRef& operator=(const RavZAllocationRecordRef& other) noexcept {
    Set(other.m_record);
    return *this;
  }
  ~RavZAllocationRecordRef() { Set(nullptr); }
  // The calling thread's current record.
  static RavZAllocationRecordRef Current() noexcept { return RavZAllocationRecordRef(RavZCurrentAllocationRecord()); }
  void Set(RavZAllocationRecord* record) noexcept {
    if (record) record->AddRef();
    if (m_record) m_record->Release();
    m_record = record;
  }
  RavZAllocationRecord* Get() const noexcept { return m_record; }

 private:
  RavZAllocationRecord* m_record = nullptr;
};

// Makes a record (null: none) current on the calling thread while the
// guard lives, then puts the previous one back: how a job or an engine
// thread works for the operation that queued, started or triggered it.
class RavZAllocationContext {
 public:
  explicit RavZAllocationContext(RavZAllocationRecord* record) noexcept;
  ~RavZAllocationContext();
  RavZAllocationContext(const RavZAllocationContext&) = delete;
  RavZAllocationContext& operator=(const RavZAllocationContext&) = delete;

 private:
  RavZAllocationRecord* m_previous;
};

// Counts a given-up allocation in the calling thread's operation (and in the
// thread's and the process's totals).
void RavZCountAllocationFailure() noexcept;
// Given-up allocations of the whole process so far (a figure for reports).
uint64_t RavZAllocationFailureCount() noexcept;
// Given-up allocations of the calling thread's operation so far, or outside
// any operation of the thread itself.
uint64_t RavZAllocationFailuresHere() noexcept;

// The watch of one operation: begins the operation's record on the calling
// thread, or joins the record already current there (an operation inside
// another is part of it).
class RavZAllocationWatch {
 public:
  RavZAllocationWatch() noexcept;
  ~RavZAllocationWatch();
  RavZAllocationWatch(const RavZAllocationWatch&) = delete;
  RavZAllocationWatch& operator=(const RavZAllocationWatch&) = delete;

  // True when an allocation of this operation was given up since the
  // watch began (also when not even its record could be had).
  bool Failed() const noexcept { return m_record == nullptr || m_record->Failures() != m_start; }
  // A finished operation's status as its caller should take it: 0 stays 0;
  // a failure is RAVZ_ST_ALLOC when memory ran short meanwhile (or the
  // status says so already), else the status itself.
  int16_t Status(int16_t status) const noexcept {
    if (status == 0) return 0;
    return status == RAVZ_ST_ALLOC || Failed() ? RAVZ_ST_ALLOC : status;
  }
  // The operation's record (null when it could not be had).
  RavZAllocationRecord* Record() const noexcept { return m_record; }

 private:
  RavZAllocationRecord* m_record = nullptr;
  RavZAllocationRecord* m_previous = nullptr;
  bool m_installed = false;
  uint64_t m_start = 0;
};
