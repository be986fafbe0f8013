// A disk that fills up at a chosen byte, for tests of writers that go
// through paths: while the object lives, no file of this process may grow
// past `bytes` (RLIMIT_FSIZE).  A write that would pass the limit writes what
// fits and the next one fails with EFBIG; SIGXFSZ is ignored meanwhile, so
// the failure comes back to the writer as a status.  Bytes below the limit
// can still be rewritten.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstdint>

class RavTestFileSizeLimit {
 public:
  explicit RavTestFileSizeLimit(uint64_t bytes) {
    m_handler = std::signal(SIGXFSZ, SIG_IGN);
    m_set = getrlimit(RLIMIT_FSIZE, &m_saved) == 0;
    if (m_set) {
      rlimit limit = m_saved;
      limit.rlim_cur = static_cast<rlim_t>(bytes);
      if (m_saved.rlim_max != RLIM_INFINITY && limit.rlim_cur > m_saved.rlim_max) limit.rlim_cur = m_saved.rlim_max;
      m_set = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
  }
  ~RavTestFileSizeLimit() {
    if (m_set) setrlimit(RLIMIT_FSIZE, &m_saved);
    std::signal(SIGXFSZ, m_handler);
  }
  RavTestFileSizeLimit(const RavTestFileSizeLimit&) = delete;
  RavTestFileSizeLimit& operator=(const RavTestFileSizeLimit&) = delete;

  // False when the limit could not be set (the test should stop).
  bool active() const { return m_set; }

 private:
  rlimit m_saved{};
  bool m_set = false;
  void (*m_handler)(int) = SIG_DFL;
};
