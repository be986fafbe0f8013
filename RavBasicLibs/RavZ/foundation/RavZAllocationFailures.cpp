#include "RavZ/foundation/RavZAllocationFailures.h"

#include <new>

namespace {

std::atomic<uint64_t> g_allocationFailures{0};

// The calling thread's operation, its own give-ups and its own retry state
// for the allocations it makes outside any operation.
thread_local RavZAllocationRecord* t_record = nullptr;
thread_local uint64_t t_failures = 0;
thread_local RavZAllocationRetryState t_retry;

}  // namespace

RavZAllocationRecord* RavZAllocationRecord::Create() noexcept { return new (std::nothrow) RavZAllocationRecord(); }

void RavZAllocationRecord::Release() noexcept {
  if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

RavZAllocationRecord* RavZCurrentAllocationRecord() noexcept { return t_record; }

RavZAllocationRetryState& RavZCurrentAllocationRetryState() noexcept {
  return t_record != nullptr ? t_record->Retry() : t_retry;
}

RavZAllocationContext::RavZAllocationContext(RavZAllocationRecord* record) noexcept : m_previous(t_record) {
  t_record = record;
}

RavZAllocationContext::~RavZAllocationContext() { t_record = m_previous; }

void RavZCountAllocationFailure() noexcept {
  g_allocationFailures.fetch_add(1, std::memory_order_relaxed);
  ++t_failures;
  if (t_record != nullptr) t_record->CountFailure();
}

uint64_t RavZAllocationFailureCount() noexcept { return g_allocationFailures.load(std::memory_order_relaxed); }

uint64_t RavZAllocationFailuresHere() noexcept { return t_record != nullptr ? t_record->Failures() : t_failures; }

RavZAllocationWatch::RavZAllocationWatch() noexcept : m_previous(t_record) {
  if (t_record != nullptr) {
    m_record = t_record;
    m_record->AddRef();
    m_start = m_record->Failures();
    return;
  }
  // A record that cannot be had is itself memory running short: Failed()
  // says so for the whole watch.
  m_record = RavZAllocationRecord::Create();
  if (m_record == nullptr) {
    RavZCountAllocationFailure();
    return;
  }
  t_record = m_record;
  m_installed = true;
}

RavZAllocationWatch::~RavZAllocationWatch() {
  if (m_installed && t_record == m_record) t_record = m_previous;
  if (m_record) m_record->Release();
}
