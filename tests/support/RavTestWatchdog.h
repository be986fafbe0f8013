// Ends the process with a message when its scope is not left in time: for
// tests of code that could deadlock, whose stuck threads cannot be unwound
// (a failed assertion would only hang the test run).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

class RavTestWatchdog {
 public:
  RavTestWatchdog(int seconds, std::string what)
      : m_what(std::move(what)), m_thread([this, seconds] {
          std::unique_lock<std::mutex> lock(m_mutex);
          if (!m_done.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_left; })) {
            std::fprintf(stderr, "hung: %s\n", m_what.c_str());
            std::fflush(stderr);
            std::abort();
          }
        }) {}
  ~RavTestWatchdog() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_left = true;
    }
    m_done.notify_one();
    m_thread.join();
  }
  RavTestWatchdog(const RavTestWatchdog&) = delete;
  RavTestWatchdog& operator=(const RavTestWatchdog&) = delete;

 private:
  std::string m_what;
  std::mutex m_mutex;
  std::condition_variable m_done;
  bool m_left = false;
  std::thread m_thread;  // last: started once the members above exist
};
