// Fixtures of the input tests: the tiled-buffer host and a prototype image
// information for the whole program (every stage clones the prototype), and
// a memory storage over a fixture's bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "RavE/pipeline/RavEEngineServices.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavE/pipeline/pipeline_test_support.h"

class InputEnvironment : public PipelineHostEnvironment {
 public:
  void SetUp() override {
    PipelineHostEnvironment::SetUp();
    RavEImageInfo prototype;
    ASSERT_EQ(RavESetPrototypeImageInfo(&prototype), 0);
  }
  void TearDown() override {
    RavESetPrototypeImageInfo(nullptr);
    PipelineHostEnvironment::TearDown();
  }
};

// A read-only storage over bytes it keeps.
struct MemoryFile {
  explicit MemoryFile(std::vector<uint8_t> b) : bytes(std::move(b)), storage(bytes.data(), static_cast<LONG>(bytes.size())) {}
  std::vector<uint8_t> bytes;
  RavZStorageMemBrowse storage;
};

// A storage that is read only through Read (no direct memory access) and
// notes a read past a limit, once watching is switched on.
class WatchedStorage : public RavZStorage {
 public:
  WatchedStorage(const std::vector<uint8_t>& b, int64_t limit) : m_bytes(b), m_limit(limit) {
    RavZStorage::SetSize(static_cast<LONG>(m_bytes.size()));
  }
  int16_t Read(void* dst, LONG& count) override {
    const int64_t start = m_position;
    int64_t n = count < 0 ? 0 : count;
    if (n > static_cast<int64_t>(m_bytes.size()) - start) n = static_cast<int64_t>(m_bytes.size()) - start;
    if (n < 0) n = 0;
    if (n > 0) std::memcpy(dst, m_bytes.data() + start, static_cast<size_t>(n));
    m_position = static_cast<LONG>(start + n);
    count = static_cast<LONG>(n);
    if (watching && start + n > m_limit) readPastLimit = true;
    return n > 0 ? RAVZ_STG_OK : RAVZ_STG_END_OF_DATA;
  }
  bool watching = false;
  bool readPastLimit = false;

 private:
  std::vector<uint8_t> m_bytes;
  int64_t m_limit;
};
