// Fixtures of the pipeline tests: the tiled-buffer host started once per
// test program (every tiled image of a stage lives in its section), and a
// generated source stage that reports progress like an input.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <vector>

#include "RavE/pipeline/RavEImageServer.h"
#include "RavE/pipeline/RavEPixelFormat.h"
#include "host/RavXTccbHost.h"
#include "support/RavTestTempDir.h"

// Starts the host in a temporary folder for the whole program.
class PipelineHostEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    m_dir = new RavTestTempDir;
    ASSERT_EQ(RavXTccbHost::Begin(0x3200000, 16 << 20, m_dir->path().c_str(), true, true, 0x10000000, 65536, -1), 0);
  }
  void TearDown() override {
    RavXTccbHost::End();
    delete m_dir;
    m_dir = nullptr;
  }

 private:
  RavTestTempDir* m_dir = nullptr;
};

// Lines of a generated image: channel c of pixel (x, y) is value(x, y, c).
class TestSource : public RavEImageServer {
 public:
  using ValueFn = std::function<uint16_t(int32_t x, int32_t y, int32_t c)>;

  TestSource(int32_t format, const RavZRect& image, ValueFn value = nullptr)
      : m_format(format), m_image(image), m_value(std::move(value)) {
    m_white.SetAll(65535);
    m_black.SetAll(0);
    if (!m_value) m_value = [](int32_t x, int32_t y, int32_t c) { return static_cast<uint16_t>(x * 7 + y * 3 + c); };
  }

  int32_t GetClassID() override { return m_classId; }
  void GetImageRect(RavZRect* out) override { *out = m_image; }
  int32_t GetPixelFormat() override { return m_format; }
  int32_t GetBitsPerPixel() override { return RavEPixelFormatBytes(m_format) * 8; }
  int32_t GetBytesPerPixel() override { return RavEPixelFormatBytes(m_format); }
  void GetChannelBlack(RavZChannelInfo* out) override { *out = m_black; }
  void GetChannelInfo(RavZChannelInfo* out) override { *out = m_white; }

  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override {
    ClipRequestRect(&m_rect, rect, false);
    ++opens;
    if (failOpen) return -1;
    m_y = m_rect.top;
    SetProgressDivide(progress, m_rect.Height());
    return 0;
  }
  int16_t GetLine(void* line) override {
    ++lines;
    if (cancelAfter >= 0 && m_y - m_rect.top >= cancelAfter) return 1;
    if (line) {
      const int32_t bytes = GetBytesPerPixel();
      uint8_t* p = static_cast<uint8_t*>(line);
      for (int32_t x = m_rect.left; x < m_rect.right; ++x, p += bytes) {
        if (bytes == 3 || bytes == 4) {
          for (int32_t c = 0; c < bytes; ++c) p[c] = static_cast<uint8_t>(m_value(x, m_y, c));
        } else {
          for (int32_t c = 0; c < bytes / 2; ++c) {
            const uint16_t v = m_value(x, m_y, c);
            std::memcpy(p + 2 * c, &v, 2);
          }
        }
      }
    }
    const int16_t st = StepLineProgress(m_y - m_rect.top);
    ++m_y;
    return st;
  }
  int16_t CloseSequentialRead() override {
    ++closes;
    ReleaseProgressDivide();
    return 0;
  }

  int32_t m_classId = 6010;
  int32_t m_format;
  RavZRect m_image;
  ValueFn m_value;
  RavZChannelInfo m_white{};
  RavZChannelInfo m_black{};
  RavZRect m_rect;
  int32_t m_y = 0;
  // Lines after which GetLine answers 1 (-1: never).
  int32_t cancelAfter = -1;
  bool failOpen = false;
  std::atomic<int32_t> opens{0};
  std::atomic<int32_t> closes{0};
  std::atomic<int32_t> lines{0};
};

// A progress that records its reports and cancels on request.
class RecordingProgress : public RavZProgress {
 public:
  bool IsCanceled() override { return cancel.load() || RavZProgress::IsCanceled(); }
  void OnProgress(int32_t percent) override {
    last = percent;
    if (percent > highest) highest = percent;
  }
  // Set by any thread (threaded stages ask from their own threads).
  std::atomic<bool> cancel{false};
  int32_t last = -1;
  int32_t highest = -1;
};

// A source held by a container, as chains hold them.
template <class T, class... Args>
T* NewHeld(RavZObjContainer<RavEImageServer>& holder, Args&&... args) {
  T* s = new T(std::forward<Args>(args)...);
  holder.SetObject(s);
  return s;
}
