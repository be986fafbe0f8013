// A 64 MiB file read front to back in 4,096-byte steps through the file
// storage in its four block configurations (mapped, plain, thread-service
// jobs, overlapped reads), beside a loop of read() calls on the same file.
// The file is written once and read from the page cache.  Figures are bytes
// per second of wall-clock time (MB/s in the report): the asynchronous
// configurations wait for other threads.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "RavY/RavYStorageFile.h"
#include "RavY/RavYThreadService.h"

namespace {

constexpr size_t kTotal = 64u << 20;
constexpr LONG kStep = 4096;

// The file, made on first use and removed at exit.
const std::string& TestFile() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    std::string p = std::string(dir && *dir ? dir : "/tmp") + "/storage_file_bench.XXXXXX";
    const int fd = ::mkstemp(p.data());
    if (fd < 0) std::abort();
    std::vector<BYTE> chunk(1 << 20);
    for (size_t off = 0; off < kTotal; off += chunk.size()) {
      for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<BYTE>((off + i) * 7);
      if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) std::abort();
    }
    ::close(fd);
    std::atexit([] { ::unlink(TestFile().c_str()); });
    return p;
  }();
  return path;
}

// The job configuration needs the process-wide thread service.
void EnsureService() {
  static const bool started = [] {
    auto* service = new RavYThreadService();
    RavZObjContainer<RavZThreadService> holder(service);
    if (service->Start(0) != 0) return false;
    RavZThreadServiceGlobal() = holder;
    return true;
  }();
  (void)started;
}

void BM_ReadLoop(benchmark::State& state) {
  const std::string& path = TestFile();
  std::vector<BYTE> buf(kStep);
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    size_t total = 0;
    ssize_t n;
    while ((n = ::read(fd, buf.data(), buf.size())) > 0) {
      total += static_cast<size_t>(n);
      benchmark::DoNotOptimize(buf.data());
    }
    ::close(fd);
    if (total != kTotal) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}
BENCHMARK(BM_ReadLoop)->UseRealTime();

// Arg: 0 mapped, 1 plain, 2 jobs, 3 overlapped.
void BM_StorageFile(benchmark::State& state) {
  const std::string& path = TestFile();
  const int64_t config = state.range(0);
  if (config == 2) EnsureService();
  static const char* const labels[] = {"mapped", "plain", "job", "overlapped"};
  state.SetLabel(labels[config]);
  std::vector<BYTE> buf(kStep);
  for (auto _ : state) {
    RavYStorageFile storage(path.c_str());
    storage.SetReadMethods(config == 0, config >= 2, config == 2);
    if (storage.Open(1, false) != 0) {
      state.SkipWithError("open failed");
      break;
    }
    size_t total = 0;
    for (;;) {
      LONG n = kStep;
      const int16_t st = storage.Read(buf.data(), n);
      total += static_cast<size_t>(n);
      benchmark::DoNotOptimize(buf.data());
      if (st != 0) break;
    }
    storage.Close();
    if (total != kTotal) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}
BENCHMARK(BM_StorageFile)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->UseRealTime();

}  // namespace
