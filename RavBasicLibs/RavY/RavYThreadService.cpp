// The worker pool.  The service lock guards the queue, the running counts
// and the class counters; it is taken and released uncounted and never held
// while a job runs.  Idle workers wait on the wake semaphore: each queued job
// releases it once, and a worker that takes a job passes the wake-up on.
#include "RavY/RavYThreadService.h"

#include <new>

#include "RavY/RavYThread.h"

RavYThreadService::RavYThreadService() = default;

RavYThreadService::~RavYThreadService() {
  // The workers use the queue, lock and semaphore of this object, so they must have left their
  // loops before the members are destroyed. For a service that is not running, Stop just returns
  // -1.
  Stop();
  // Entries left in the free list by a service that never started.
  while (Job* e = m_freeList.RemoveHead()) delete e;
}

void RavYThreadService::WorkerThread::Run() {
  if (service) service->WorkerLoop();
}

void RavYThreadService::LockService() { m_serviceLock.LockWithLimit(-1); }
void RavYThreadService::UnlockService() { m_serviceLock.UnlockUncounted(); }

int32_t RavYThreadService::GetClassLimit(int32_t jobClass) const {
  if (jobClass < 0 || jobClass >= RAVZ_JOB_CLASS_COUNT) return -1;
  return m_limitPerClass[jobClass].load(std::memory_order_relaxed);
}

int16_t RavYThreadService::Start(int32_t workerCount) {
  if (GetStartedWorkers() > 0) return -1;
  int32_t processors = RavYGetProcessorCount();
  if (processors < 1) processors = 2;
  m_processorCount = processors;
  // With 8 processors and a workerCount of 0 this gives 16 workers, of which at most 8 run limited
  // jobs at once.
  int32_t n = workerCount < 1 ? 2 * processors : workerCount;
  if (!m_workers.Alloc(n, true) || m_workers.GetCount() < n) return -1;
  m_limitPerClass[RAVZ_JOB_CLASS_LIMITED].store(processors, std::memory_order_relaxed);
  // TakeAndRun does not consult this value: immediate jobs are taken whatever the limit says.
  m_limitPerClass[RAVZ_JOB_CLASS_IMMEDIATE].store(n, std::memory_order_relaxed);
  // Must come before the first worker starts: WorkerLoop tests the flag on entry and would end at
  // once if it still held 1.
  m_stop.store(0, std::memory_order_release);
  LockService();
  m_running = 0;
  UnlockService();
  int32_t started = 0;
  // The workers belong to no operation: each job brings its own.
  const RavZAllocationContext none(nullptr);
  for (int32_t i = 0; i < n; ++i) {
    WorkerThread* w = m_workers.GetData() + i;
    w->service = this;
    // The first failure ends the loop, and the pool goes on with the workers it has. The started
    // ones are therefore the first entries of m_workers, which Stop relies on when it walks them
    // by index.
    if (w->Start(0) != 0) break;
    ++started;
  }
  // Until this store AddJob and AddCall refuse work, although the workers are already looping.
  m_startedWorkers.store(started, std::memory_order_release);
  if (started == 0) {
    m_stop.store(1, std::memory_order_release);
    m_workers.Free();
    return -1;
  }
  return 0;
}

int16_t RavYThreadService::Stop() {
  int32_t started = GetStartedWorkers();
  if (started == 0) return -1;
  // Set before the queue is emptied, so workers stop looking for work. A job already running is
  // not interrupted; the waits below last until it returns.
  m_stop.store(1, std::memory_order_release);
  CancelAll();
  for (int32_t i = 0; i < started; ++i) {
    WorkerThread* w = m_workers.GetData() + i;
    // Wake waiting workers until this one has left its loop; a short sleep
    // between the wake-ups instead of spinning.
    while (w->Wait(0) != 0) {
      // The semaphore holds one wake at most and any waiting worker may consume it, so a single
      // release per worker might never reach this one.
      m_wake.Release();
      RavZSleep(1);
    }
  }
  m_workers.Free();
  while (Job* e = m_freeList.RemoveHead()) delete e;
  // Cleared last, because CancelAll does nothing once this count is 0.
  m_startedWorkers.store(0, std::memory_order_release);
  return 0;
}

int16_t RavYThreadService::AddJob(RavZThreadServiceJobContainer job, int32_t jobClass, int32_t priority, int64_t due) {
  RavZThreadServiceJob* j = job.GetObject();
  if (GetStartedWorkers() == 0 || !j) return -1;
  if (jobClass < 0 || jobClass >= RAVZ_JOB_CLASS_COUNT) return -1;
  if (jobClass == RAVZ_JOB_CLASS_PERIODIC ? due < 0 : due != -1) return -1;
  // Entries are reused where possible; the free list is accessed without the service lock.
  Job* entry = m_freeList.RemoveHead();
  if (!entry) {
    entry = new (std::nothrow) Job();
    if (!entry) return -1;
  }
  entry->job = job;
  entry->due = due;
  entry->jobClass = jobClass;
  entry->priority = priority;
  entry->lastStart = 0;
  entry->operation.Set(jobClass == RAVZ_JOB_CLASS_PERIODIC ? nullptr : RavZCurrentAllocationRecord());
  // Has to happen before the entry is visible in the queue: a worker may take and finish the job
  // at once, and a later mark would overwrite its finished state.
  j->MarkQueued();
  LockService();
  m_queue.AddTail(entry);
  UnlockService();
  // Released only after the entry is queued; a worker woken earlier could find nothing and go back
  // to waiting.
  m_wake.Release();
  return 0;
}

int16_t RavYThreadService::AddCall(RavZThreadServiceJobContainer* outJob, RavZThreadServiceCallback callback,
                                   void* userData, int32_t argument, int32_t jobClass, int32_t priority, int64_t due) {
  if (GetStartedWorkers() == 0) return -1;
  if (!callback) return -1;
  auto* job = new (std::nothrow) RavZThreadServiceJob(callback, userData, argument);
  if (!job) return -1;
  // Keeps the job object alive until the end of this call, even when a worker has already run it
  // and recycled the entry. On failure outJob is left untouched.
  RavZThreadServiceJobContainer holder(job);
  int16_t status = AddJob(holder, jobClass, priority, due);
  if (status == 0 && outJob) *outJob = holder;
  return status;
}

void RavYThreadService::Recycle(Job* entry) {
  // The references are dropped now rather than at the next use, so that an idle entry in the free
  // list keeps neither a job nor an operation alive.
  entry->job.SetObject(nullptr);
  entry->operation.Set(nullptr);
  entry->due = -1;
  entry->lastStart = 0;
  m_freeList.AddHead(entry);
}

int16_t RavYThreadService::CancelJob(RavZThreadServiceJobContainer job) {
  RavZThreadServiceJob* j = job.GetObject();
  if (GetStartedWorkers() == 0 || !j) return -1;
  bool removed = false;
  LockService();
  int32_t n = m_queue.GetCount();
  for (int32_t i = 0; i < n; ++i) {
    Job* e = m_queue.GetAt(i);
    // An ordinary job leaves the queue when a worker takes it, so cancelling it while it runs
    // gives -1. A periodic job stays queued during its run: cancelling removes the entry, and the
    // current run still completes.
    if (e && e->job.GetObject() == j) {
      j->MarkFinished();
      m_queue.RemoveAt(i);
      Recycle(e);
      removed = true;
      break;
    }
  }
  UnlockService();
  return removed ? 0 : -1;
}

void RavYThreadService::CancelAll() {
  if (GetStartedWorkers() == 0) return;
  LockService();
  while (Job* e = m_queue.RemoveHead()) {
    if (RavZThreadServiceJob* j = e->job.GetObject()) j->MarkFinished();
    Recycle(e);
  }
  UnlockService();
}

int32_t RavYThreadService::GetRunningCount() {
  LockService();
  int32_t n = m_running;
  UnlockService();
  return n;
}

int32_t RavYThreadService::GetQueuedCount() {
  LockService();
  int32_t n = m_queue.GetCount();
  UnlockService();
  return n;
}

int16_t RavYThreadService::SetClassLimit(int32_t jobClass, int32_t limit) {
  // Class 0 is refused, so its limit cannot be changed here. Lowering a limit below the number
  // already running stops nothing; it holds back new jobs until enough have ended.
  if (jobClass < 1 || jobClass > 3 || limit <= 0) return -1;
  m_limitPerClass[jobClass].store(limit, std::memory_order_relaxed);
  return 0;
}

// Releases the service lock on every path, so the caller must not unlock. Ordinary jobs come
// first; periodic ones are considered only when none could be taken. For a queue of limited
// (priority 5), limited (priority 2), immediate, the second entry is taken; with the limited class
// full, the immediate one is.
RavYThreadService::TakeResult RavYThreadService::TakeAndRun() {
  int32_t n = m_queue.GetCount();
  int32_t takenIndex = -1;
  Job* taken = nullptr;
  bool sawPeriodic = false;
  for (int32_t i = 0; i < n && !taken; ++i) {
    Job* e = m_queue.GetAt(i);
    if (!e) break;
    int32_t cls = e->jobClass;
    if (cls == RAVZ_JOB_CLASS_PERIODIC) {
      sawPeriodic = true;
      continue;
    }
    if (cls == RAVZ_JOB_CLASS_IMMEDIATE) {
      taken = e;
      takenIndex = i;
      break;
    }
    // A full class is skipped instead of ending the scan, so jobs of other classes behind it can
    // still run.
    if (m_runningPerClass[cls] >= m_limitPerClass[cls].load(std::memory_order_relaxed)) continue;
    // The first entry of this class with the lowest priority value runs first.
    taken = e;
    takenIndex = i;
    for (int32_t k = i + 1; k < n; ++k) {
      Job* f = m_queue.GetAt(k);
      // Priorities are compared within the class only, and the strict comparison leaves equal ones
      // in queue order.
      if (f && f->jobClass == cls && f->priority < taken->priority) {
        taken = f;
        takenIndex = k;
      }
    }
  }

  if (taken) {
    int32_t cls = taken->jobClass;
    ++m_running;
    if (cls != RAVZ_JOB_CLASS_IMMEDIATE) ++m_runningPerClass[cls];
    // The index is still valid because the lock has been held since the scan. Once removed, the
    // entry belongs to this worker alone, and neither another worker nor a cancel can reach it.
    m_queue.RemoveAt(takenIndex);
    UnlockService();
    // Several jobs queued in quick succession may leave just one pending wake. Passing it on
    // before the run lets the next idle worker look for the rest.
    m_wake.Release();
    if (RavZThreadServiceJob* j = taken->job.GetObject()) {
      const RavZAllocationContext operation(taken->operation.Get());
      j->RunAndSignal();
    }
    LockService();
    --m_running;
    if (cls != RAVZ_JOB_CLASS_IMMEDIATE) --m_runningPerClass[cls];
    UnlockService();
    Recycle(taken);
    return kRanJob;
  }

  RavZThreadServiceJobContainer periodic;
  // Periodic jobs start only while no job at all is running, whatever its class.
  if (sawPeriodic && m_running == 0 &&
      m_runningPerClass[RAVZ_JOB_CLASS_PERIODIC] < m_limitPerClass[RAVZ_JOB_CLASS_PERIODIC].load(std::memory_order_relaxed)) {
    int64_t now = RavYQueryPerformanceCounter();
    n = m_queue.GetCount();
    for (int32_t i = 0; i < n; ++i) {
      Job* e = m_queue.GetAt(i);
      if (!e || e->jobClass != RAVZ_JOB_CLASS_PERIODIC) continue;
      int64_t since = e->lastStart == 0 ? 0 : RavYCounterToMicroseconds(now - e->lastStart);
      // A job that never started is due at once, and so is one whose counter appears to have run
      // backwards. With a period of 5000, a job started 3000 microseconds ago is skipped and one
      // started 5000 ago runs.
      if (e->lastStart != 0 && since >= 0 && since < e->due) continue;
      // Stays queued, at the tail.
      m_queue.RemoveAt(i);
      // Moving the entry behind the others makes periodic jobs take turns: with A and B both due,
      // A runs now and B is found first next time.
      m_queue.AddTail(e);
      e->lastStart = now;
      ++m_running;
      ++m_runningPerClass[RAVZ_JOB_CLASS_PERIODIC];
      // The worker's own reference: a cancel may recycle the entry while
      // the job runs.
      periodic = e->job;
      break;
    }
  }
  UnlockService();
  if (RavZThreadServiceJob* j = periodic.GetObject()) {
    const RavZAllocationContext none(nullptr);
    j->RunAndSignal();
    LockService();
    --m_running;
    --m_runningPerClass[RAVZ_JOB_CLASS_PERIODIC];
    UnlockService();
    return kRanPeriodic;
  }
  return kNothing;
}

void RavYThreadService::WorkerLoop() {
  int32_t failed = 0;
  while (!m_stop.load(std::memory_order_acquire)) {
    bool locked = false;
    for (;;) {
      if (m_serviceLock.LockWithLimit(0)) {
        locked = true;
        break;
      }
      ++failed;
      // The first 999 failed tries spin. From then on each failure counts twice and yields the
      // processor, until the count reaches 10000 and the round is given up without the lock.
      if (failed < 1000) continue;
      ++failed;
      if (failed >= 10000) break;
      RavZSleep(0);
    }
    TakeResult r = locked ? TakeAndRun() : kNothing;
    // Failed tries add up across rounds; only a periodic run clears the count.
    if (r == kRanPeriodic) failed = 0;
    // After a job the worker looks again at once. The 10 ms bound matters for periodic jobs, which
    // become due without anyone releasing the semaphore.
    if (r == kNothing) m_wake.Wait(10);
  }
}

int16_t RavYThreadServiceAddCall(RavZThreadServiceJobContainer* outJob, RavZThreadServiceCallback callback,
                                 void* userData, int32_t argument, int32_t jobClass, int32_t priority, int64_t due) {
  RavZObjContainer<RavZThreadService> service;
  service = RavZThreadServiceGlobal();
  RavZThreadService* s = service.GetObject();
  if (!s) return -1;
  return s->AddCall(outJob, callback, userData, argument, jobClass, priority, due);
}

int16_t RavYThreadServiceCancelJob(RavZThreadServiceJobContainer job) {
  RavZObjContainer<RavZThreadService> service;
  service = RavZThreadServiceGlobal();
  RavZThreadService* s = service.GetObject();
  if (!s) return -1;
  return s->CancelJob(job);
}
