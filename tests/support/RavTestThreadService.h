// A started engine thread service installed as the process-wide one for the
// life of the object; the destructor stops it and empties the global slot.
#pragma once

#include <cstdint>

#include "RavY/RavYThreadService.h"
#include "RavZ/foundation/RavZThreadService.h"

class RavTestThreadService {
 public:
  explicit RavTestThreadService(int32_t workers) : m_holder(new RavYThreadService()) {
    m_started = m_holder->Start(workers) == 0;
    if (m_started) RavZThreadServiceGlobal() = m_holder;
  }
  ~RavTestThreadService() {
    RavZThreadServiceGlobal().SetObject(nullptr);
    if (m_started) m_holder->Stop();
  }
  RavTestThreadService(const RavTestThreadService&) = delete;
  RavTestThreadService& operator=(const RavTestThreadService&) = delete;

  bool IsStarted() const { return m_started; }
  RavZThreadService* Get() { return m_holder.GetObject(); }

 private:
  RavZObjContainer<RavZThreadService> m_holder;
  bool m_started = false;
};
