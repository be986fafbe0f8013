// Holder of a Sequential and the Tccb it belongs to, closing the Sequential
// when the holder is closed or destroyed.
#pragma once

#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbSequential.h"

class RavZTccbSequentialHolder {
 public:
  RavZTccbSequentialHolder() noexcept = default;
  RavZTccbSequentialHolder(RavZTccb* tccb, RavZTccbSequential* sequential) noexcept
      : m_tccb(tccb), m_sequential(sequential) {}
  ~RavZTccbSequentialHolder() { Close(); }
  RavZTccbSequentialHolder(const RavZTccbSequentialHolder&) = delete;
  RavZTccbSequentialHolder& operator=(const RavZTccbSequentialHolder&) = delete;

  // Closes the Sequential through its Tccb when both are set (the Sequential
  // is deleted); otherwise nothing.  The holder is empty afterwards.
  void Close() {
    if (m_tccb != nullptr && m_sequential != nullptr) m_tccb->CloseSequential(m_sequential);
    m_tccb = nullptr;
    m_sequential = nullptr;
  }

  RavZTccb* m_tccb = nullptr;
  RavZTccbSequential* m_sequential = nullptr;
};
