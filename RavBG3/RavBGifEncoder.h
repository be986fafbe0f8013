// GIF encoding of the colour-reduced-output writer: the LZW coder of GIF
// image data (the published variant, with a 5,003-slot hash of its own) and
// the encoding of a whole file from a 4-channel tiled plane image through the
// palette reducer.  All state belongs to one encoding object: encodings on
// different threads do not meet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/rav_file.h"

class RavBTiledPlaneImage;

// Where coded bytes go; Put answers false when they could not be taken.
class RavBGifSink {
 public:
  virtual ~RavBGifSink() = default;
  virtual bool Put(const uint8_t* bytes, size_t count) = 0;
};

class RavBGifMemorySink : public RavBGifSink {
 public:
  bool Put(const uint8_t* bytes, size_t count) override {
    this->bytes.insert(this->bytes.end(), bytes, bytes + count);
    return true;
  }
  std::vector<uint8_t> bytes;
};

// A file created (or truncated) through the platform layer, written through
// a buffer.  A failed write, flush or close makes Close answer false.
class RavBGifFileSink : public RavBGifSink {
 public:
  RavBGifFileSink() = default;
  RavBGifFileSink(const RavBGifFileSink&) = delete;
  RavBGifFileSink& operator=(const RavBGifFileSink&) = delete;
  ~RavBGifFileSink() override;

  bool Create(const char* path);
  bool Put(const uint8_t* bytes, size_t count) override;
  bool Flush();
  bool Close();

 private:
  HANDLE m_file = INVALID_HANDLE_VALUE;
  std::vector<uint8_t> m_buffer;
  bool m_failed = false;
};

class RavBGifLzwEncoder {
 public:
  explicit RavBGifLzwEncoder(RavBGifSink& sink) : m_sink(sink) {}

  // Writes the minimum code size byte and the first clear code.
  bool Start(int32_t minimumCodeSize);
  bool Put(const uint8_t* pixels, size_t count);
  // Emits the last prefix and the end code, the last bits and the last
  // sub-block (the zero block terminator is the caller's).
  bool Finish();

  // Clear codes emitted after the first (a full table).
  int32_t GetTableClears() const { return m_tableClears; }

 private:
  static constexpr int32_t kHashSize = 5003;
  static constexpr int32_t kMaxCodes = 4096;

  void ClearHash();
  void Emit(int32_t code);
  void PutByte(uint8_t byte);
  void WriteBlock();

  RavBGifSink& m_sink;
  uint16_t m_codes[kHashSize] = {};
  uint16_t m_prefixes[kHashSize] = {};
  uint8_t m_suffixes[kHashSize] = {};
  int32_t m_initialBits = 9;
  int32_t m_codeSize = 9;
  int32_t m_clearCode = 256;
  int32_t m_endCode = 257;
  int32_t m_nextFree = 258;
  int32_t m_maxCode = 511;
  bool m_clearing = false;
  int32_t m_prefix = -1;
  uint32_t m_accumulator = 0;
  int32_t m_bits = 0;
  uint8_t m_block[256] = {};
  int32_t m_blockBytes = 0;
  bool m_failed = false;
  int32_t m_tableClears = 0;
};

// One GIF encoding of a width × height image held in a 4-channel tiled plane
// image (blue, green, red, alpha).
struct RavBGifEncodeJob {
  const char* path = nullptr;
  RavBTiledPlaneImage* image = nullptr;
  bool interlaced = false;
  bool transparent = false;
  uint8_t transparentColour[3] = {};  // blue, green, red
  // Progress (kind, value): kinds 0 to 2 from the palette reducer's passes,
  // 100 while the index rows are gathered; a non-zero answer cancels.
  int32_t (*progress)(void* user, int32_t kind, int32_t value) = nullptr;
  void* user = nullptr;
};

// Reduces the colours, writes the file; 0, or -1 on any failure.
int32_t RavBGifEncodeFile(const RavBGifEncodeJob& job);

// The same into any sink (tests, benchmarks).
int32_t RavBGifEncodeToSink(const RavBGifEncodeJob& job, RavBGifSink& sink);

// Row order of the image data: top to bottom, or the four interlace passes.
std::vector<int32_t> RavBGifRowOrder(int32_t height, bool interlaced);
