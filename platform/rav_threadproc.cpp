// POSIX implementation of platform threads.
#include "platform/rav_threadproc.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <system_error>

#include "platform/rav_error.h"
#include "platform/rav_memory.h"
#include "platform/rav_threadstart.h"

namespace {

// The nice value of the thread that loaded the library (the main thread):
// priority classes are relative to it, as thread priorities are relative to
// the process's priority class on the system the engine was built for.
const int g_processNice = ::getpriority(PRIO_PROCESS, 0);

bool SetNiceForClass(DWORD tid, int priorityClass) {
  int nice = g_processNice + RavPlatformPriorityClassToNice(priorityClass);
  if (nice < -20) nice = -20;
  if (nice > 19) nice = 19;
  // On Linux the "process" priority of a thread id is that thread's own.
  return ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0;
}

}  // namespace

int RavPlatformPriorityClassToNice(int priorityClass) {
  static const int kNice[] = {19, 10, 5, 0, -5, -10, -20};
  if (priorityClass < RAV_PRIORITY_IDLE) priorityClass = RAV_PRIORITY_IDLE;
  if (priorityClass > RAV_PRIORITY_TIME_CRITICAL) priorityClass = RAV_PRIORITY_TIME_CRITICAL;
  return kNice[priorityClass - RAV_PRIORITY_IDLE];
}

bool RavPlatformSetCurrentThreadPriorityClass(int priorityClass) {
  return SetNiceForClass(GetCurrentThreadId(), priorityClass);
}

RavPlatformThread::~RavPlatformThread() { JoinIfEnded(); }

void RavPlatformThread::Body(Proc proc, void* argument, int priorityClass) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_id = GetCurrentThreadId();
    m_idKnown = true;
  }
  m_cond.notify_all();
  // A new thread inherits its creator's nice value; set the class it asked for.
  RavPlatformSetCurrentThreadPriorityClass(priorityClass);
  DWORD code = proc(argument);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_exitCode = code;
    m_running = false;
  }
  m_cond.notify_all();
}

void RavPlatformThread::JoinIfEnded() {
  // Called without m_mutex, once the thread has said it ended.
  std::lock_guard<std::mutex> lock(m_joinMutex);
  if (m_thread.joinable()) m_thread.join();
}

BOOL RavPlatformThread::Start(Proc proc, void* argument, int priorityClass) {
  if (proc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Holding the join lock keeps a concurrent Wait from joining the thread
  // object while it is replaced.
  std::lock_guard<std::mutex> joinLock(m_joinMutex);
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_running) {
    SetLastError(ERROR_BUSY);
    return FALSE;
  }
  if (m_thread.joinable()) m_thread.join();  // ended: Body holds no lock any more
  m_running = true;
  m_idKnown = false;
  m_exitCode = STILL_ACTIVE;
  try {
    m_thread = std::thread(&RavPlatformThread::Body, this, proc, argument, priorityClass);
  } catch (const std::system_error& e) {
    m_running = false;
    SetLastError(RavPlatformThreadRefusal(e.code().value()));
    return FALSE;
  }
  m_started = true;
  // The id is known to the caller as soon as Start answers.
  m_cond.wait(lock, [this] { return m_idKnown; });
  return TRUE;
}

DWORD RavPlatformThread::Wait(DWORD timeoutMs) {
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    auto ended = [this] { return !m_running; };
    if (timeoutMs == INFINITE) {
      m_cond.wait(lock, ended);
    } else if (!m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), ended)) {
      return WAIT_TIMEOUT;
    }
  }
  JoinIfEnded();
  return WAIT_OBJECT_0;
}

BOOL RavPlatformThread::GetExitCode(DWORD* code) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_started || code == nullptr) return FALSE;
  *code = m_running ? STILL_ACTIVE : m_exitCode;
  return TRUE;
}

DWORD RavPlatformThread::GetId() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_id;
}

bool RavPlatformThread::IsRunning() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_running;
}

bool RavPlatformThread::SetPriorityClass(int priorityClass) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_running) return false;
  return SetNiceForClass(m_id, priorityClass);
}

UINT timeBeginPeriod(UINT) { return TIMERR_NOERROR; }
UINT timeEndPeriod(UINT) { return TIMERR_NOERROR; }

DWORD RavPlatformProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<DWORD>(n);
  }
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<DWORD>(n) : 1u;
}

void GetSystemInfo(SYSTEM_INFO* info) {
  if (!info) return;
  std::memset(info, 0, sizeof(*info));
#if defined(__x86_64__)
  info->wProcessorArchitecture = 9;  // x64
#elif defined(__aarch64__)
  info->wProcessorArchitecture = 12;  // ARM64
#endif
  info->dwPageSize = RavPlatformPageSize();
  info->dwAllocationGranularity = RavPlatformAllocationGranularity();
  info->dwNumberOfProcessors = RavPlatformProcessorCount();
  DWORD n = info->dwNumberOfProcessors;
  info->dwActiveProcessorMask = n >= 64 ? ~static_cast<DWORD_PTR>(0) : ((static_cast<DWORD_PTR>(1) << n) - 1);
}
