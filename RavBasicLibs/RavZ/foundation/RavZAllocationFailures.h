// Allocations the engine gave up on, counted for the whole process.
//
// An allocation that fails deep inside a development mostly surfaces as a
// stage's general failure status, which cannot tell "too little memory"
// from "the file is bad".  The count can: the caller of a whole operation
// watches it (RavZAllocationWatch) and, when the operation failed while the
// count moved, takes the failure as one of memory.  Counted are the
// give-ups of the tiled-buffer host's allocation-failure handler (every
// operator new while the host runs), the typed buffers' final refusals, the
// paged memory's reservations, handle tables and bit sets, and threads that
// could not be started.  Other threads' failures count too: an operation
// that fails while memory runs short elsewhere in the process is taken as
// one that ran short itself.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZStatus.h"

void RavZCountAllocationFailure() noexcept;
uint64_t RavZAllocationFailureCount() noexcept;

class RavZAllocationWatch {
 public:
  RavZAllocationWatch() noexcept : m_start(RavZAllocationFailureCount()) {}

  // True when an allocation was given up since the watch began.
  bool Failed() const noexcept { return RavZAllocationFailureCount() != m_start; }
  // A finished operation's status as its caller should take it: 0 stays 0;
  // a failure is RAVZ_ST_ALLOC when memory ran short meanwhile (or the
  // status says so already), else the status itself.
  int16_t Status(int16_t status) const noexcept {
    if (status == 0) return 0;
    return status == RAVZ_ST_ALLOC || Failed() ? RAVZ_ST_ALLOC : status;
  }

 private:
  uint64_t m_start;
};
