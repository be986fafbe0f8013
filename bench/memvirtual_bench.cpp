// Paged virtual memory with 64 KB blocks: a resident lock-unlock pair, page-out
// plus page-in through the swap file beside plain pwrite plus pread of the
// same blocks, and the copy-on-write copy beside memcpy.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "RavZ/foundation/RavZMemVirtual.h"
#include "RavZ/foundation/RavZMemVirtualPool.h"

namespace {

constexpr int32_t kB = 65536;

class ScratchDir {
 public:
  ScratchDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "ravmvbench.XXXXXX").string();
    if (mkdtemp(templ.data()) != nullptr) m_path = templ;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  std::string File(const char* name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// Handle filled with v, committed, unlocked.
int32_t NewFilled(RavZMemVirtual* vm, unsigned char v) {
  int32_t h = vm->NewHandle();
  unsigned char* p = vm->LockHandleForWrite(h, false);
  if (p == nullptr) return -1;
  std::memset(p, v, kB);
  vm->UnlockHandleForWrite(&h, p, true);
  return h;
}

void BM_ResidentLockUnlock(benchmark::State& state) {
  ScratchDir dir;
  RavZMemVirtualPool pool;
  pool.Open(kB, 4, nullptr);
  RavZMemVirtual* vm = pool.NewMemVirtual(4, dir.File("lock").c_str(), nullptr, 4, 4);
  const int32_t h = NewFilled(vm, 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(vm->LockHandle(h));
    vm->UnlockHandle(h);
  }
  pool.Close();
}
BENCHMARK(BM_ResidentLockUnlock);

// One block for two handles: every write lock writes the other handle out and
// reads its own back.
void BM_PageOutPageIn(benchmark::State& state) {
  ScratchDir dir;
  RavZMemVirtualPool pool;
  pool.Open(kB, 1, nullptr);
  RavZMemVirtual* vm = pool.NewMemVirtual(2, dir.File("page").c_str(), nullptr, 4, 2);
  int32_t h[2] = {NewFilled(vm, 1), NewFilled(vm, 2)};
  for (auto _ : state) {
    for (int32_t& idx : h) {
      unsigned char* p = vm->LockHandleForWrite(idx, false);
      if (p == nullptr) {
        state.SkipWithError("no block");
        break;
      }
      p[0] = static_cast<unsigned char>(p[0] + 1);
      vm->UnlockHandleForWrite(&idx, p, true);
    }
  }
  // Each iteration writes two blocks out and reads two back.
  state.SetBytesProcessed(state.iterations() * 4 * int64_t{kB});
  pool.Close();
}
BENCHMARK(BM_PageOutPageIn);

void BM_PageOutPageIn_PwritePread(benchmark::State& state) {
  ScratchDir dir;
  const std::string path = dir.File("plain");
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  std::vector<unsigned char> block(kB, 1);
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {
      const off_t out = k * kB;
      const off_t in = (1 - k) * kB;
      if (pwrite(fd, block.data(), kB, out) != kB) state.SkipWithError("pwrite");
      if (pread(fd, block.data(), kB, in) < 0) state.SkipWithError("pread");
      block[0] = static_cast<unsigned char>(block[0] + 1);
    }
  }
  state.SetBytesProcessed(state.iterations() * 4 * int64_t{kB});
  close(fd);
}
BENCHMARK(BM_PageOutPageIn_PwritePread);

// Write lock on a shared handle: a private block with a copy of the contents,
// given back without commit.
void BM_CopyOnWrite(benchmark::State& state) {
  ScratchDir dir;
  RavZMemVirtualPool pool;
  pool.Open(kB, 4, nullptr);
  RavZMemVirtual* vm = pool.NewMemVirtual(4, dir.File("cow").c_str(), nullptr, 4, 4);
  int32_t h = NewFilled(vm, 3);
  vm->AddRefHandle(h);
  for (auto _ : state) {
    unsigned char* p = vm->LockHandleForWrite(h, false);
    benchmark::DoNotOptimize(p);
    vm->UnlockHandleForWrite(&h, p, false);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kB});
  pool.Close();
}
BENCHMARK(BM_CopyOnWrite);

void BM_CopyOnWrite_Memcpy(benchmark::State& state) {
  std::vector<unsigned char> src(kB, 3), dst(kB);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), kB);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kB});
}
BENCHMARK(BM_CopyOnWrite_Memcpy);

}  // namespace
