// A small self-contained JPEG decoder (Huffman coding only: baseline,
// extended sequential and progressive) with its own buffered reader, bit
// reader, Huffman tables, floating-point inverse DCT and coefficient
// stores.  It decodes into a 24-bit bitmap at full size or at one eighth
// (one pixel per 8x8 block, from the DC coefficients alone, without an
// inverse transform).  The JPEG reader uses it for its eighth-size preview
// and the Photoshop reader for a document's JPEG thumbnail; each subclasses
// JPEGDecoder to supply the bytes (Read) and a continue test (Continue).
//
// Failures are exceptions of three small classes: JXERR ends the decode and
// reaches the caller; JXPROBLEM and JXMARKER are caught by Decode, which
// goes on at the next marker (a damaged scan keeps what was decoded; the
// rest of the image comes from zero coefficients).
//
// Untrusted input: table definitions, frame and scan headers are checked
// before use; the coefficient stores are sized after the frame passes, in
// 64 bits, against 8 blocks per byte the subclass can supply; every Huffman
// code is one 16-bit table access and an unassigned code ends the scan.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// Exceptions.  JXERR codes: 0 no image header, 1 unsupported frame or
// target, 2 short segment, 3 table id out of range, 4 bad table definition,
// 5 no memory (or an image too large for its data), 6 stopped by Continue.
class JXERR {
 public:
  explicit JXERR(int32_t code) : m_code(code) {}
  virtual ~JXERR() = default;
  int32_t Code() const { return m_code; }

 private:
  int32_t m_code;
};

// JXPROBLEM codes: 1 scan before the frame, 2 a scan of some but not all of
// several components, 3 undefined table, 4 unknown component, 5 end of the
// data (or, at one eighth, the first scan with AC coefficients), 6 corrupt
// entropy-coded data, 7 bad scan parameters, 8 a restart that leads past
// the scan's end, 9 too many scans.
class JXPROBLEM {
 public:
  explicit JXPROBLEM(int32_t code) : m_code(code) {}
  virtual ~JXPROBLEM() = default;
  int32_t Code() const { return m_code; }

 private:
  int32_t m_code;
};

// An unexpected marker inside entropy-coded data; the code is the marker.
class JXMARKER {
 public:
  explicit JXMARKER(int32_t marker) : m_code(marker) {}
  virtual ~JXMARKER() = default;
  int32_t Code() const { return m_code; }

 private:
  int32_t m_code;
};

struct JComponentInfo {
  int32_t id = 0;
  int32_t dcTable = 0;
  int32_t acTable = 0;
  int32_t quantTable = 0;
  int32_t hRepeat = 1;  // maximum horizontal sampling / own
  int32_t vRepeat = 1;
};

// What ReadHeader reports and the coefficient stores and the bitmap writer
// work from.
struct JImageDescription {
  int32_t precision = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t xDensity = 96;
  int32_t yDensity = 96;
  int32_t components = 0;
  JComponentInfo component[4];
  // 0 to be decided, 1 YCbCr, 2 grey, 3 RGB.
  int32_t colourMode = 0;
};

// Source of bytes: an 8192-byte buffer filled through Read.
class JReadBuffer {
 public:
  JReadBuffer() = default;
  JReadBuffer(const JReadBuffer&) = delete;
  JReadBuffer& operator=(const JReadBuffer&) = delete;
  virtual ~JReadBuffer() = default;
  // Up to count bytes into buffer; 0 at the end of the data.
  virtual int32_t Read(void* buffer, int32_t count) = 0;

 protected:
  static constexpr int32_t kBufferBytes = 8192;
  // The next byte; JXPROBLEM 5 at the end of the data.
  uint8_t NextByte() {
    if (m_position == m_filled) Refill();
    return m_buffer[m_position++];
  }
  void Refill();

 private:
  std::unique_ptr<uint8_t[]> m_buffer;
  int32_t m_position = 0;
  int32_t m_filled = 0;
};

class JPEGDecoder;

// The bit reader of entropy-coded data.  A marker found in the data is put
// aside for the marker reader; bits past it read as zeros when looked at,
// and consuming them raises JXMARKER for DHT, RSTn, SOS, DQT and DHP, while
// other markers are dropped and reading goes on behind them.
class JReadBitBuffer {
 public:
  explicit JReadBitBuffer(JPEGDecoder* source) : m_source(source) {}
  virtual ~JReadBitBuffer() = default;

  // The next 16 bits without consuming them (zeros past the data).
  uint32_t Peek16() {
    if (m_bits < 16) Fill();
    return static_cast<uint32_t>(m_acc >> 48);
  }
  void Skip(int32_t n) {
    if (n > m_bits) Need(n);
    m_acc <<= n;
    m_bits -= n;
  }
  // n bits (0 to 16) as an unsigned value.
  int32_t Get(int32_t n) {
    if (n == 0) return 0;
    if (n > m_bits) Need(n);
    const auto v = static_cast<int32_t>(m_acc >> (64 - n));
    m_acc <<= n;
    m_bits -= n;
    return v;
  }
  // Drops the bits held (the stream is byte-aligned at a marker).
  void Align() {
    m_acc = 0;
    m_bits = 0;
  }
  // The marker put aside, -1 when none; TakeMarker clears it.
  int32_t PendingMarker() const { return m_marker; }
  int32_t TakeMarker() {
    const int32_t m = m_marker;
    m_marker = -1;
    return m;
  }
  void SetMarker(int32_t marker) { m_marker = marker; }
  void Reset() {
    Align();
    m_marker = -1;
  }

 private:
  void Fill();
  void Need(int32_t n);

  JPEGDecoder* m_source;
  uint64_t m_acc = 0;  // left-aligned; bits below m_bits are zero
  int32_t m_bits = 0;
  int32_t m_marker = -1;
};

// A Huffman table: for every value of the next 16 bits, the code length
// (high byte, 0 for no code) and the symbol (low byte).
class JHuffmanDecoder {
 public:
  JHuffmanDecoder() = default;
  virtual ~JHuffmanDecoder() = default;
  // Builds the canonical code; JXERR 4 for more than 256 symbols or codes
  // that do not fit their lengths.
  void Build(const uint8_t counts[16], const uint8_t* symbols);
  // Forgets the table (its storage is kept for the next Build).
  void Clear() { m_built = false; }
  bool IsBuilt() const { return m_built; }
  // The next symbol of a built table; JXPROBLEM 6 for an unassigned code.
  // With
  // skipMagnitude the symbol's magnitude bits (its low four bits) are
  // consumed with the code.
  template <bool skipMagnitude = false>
  int32_t Decode(JReadBitBuffer& bits) const {
    const uint16_t entry = m_table[bits.Peek16()];
    const int32_t length = entry >> 8;
    if (length == 0) throw JXPROBLEM(6);
    bits.Skip(skipMagnitude ? length + (entry & 15) : length);
    return entry & 0xFF;
  }

 private:
  std::vector<uint16_t> m_table;
  bool m_built = false;
};

// Floating-point Arai-Agui-Nakajima inverse DCT in single precision.  The
// multiplier of coefficient (u, v) is quantiser x s(u) x s(v) x 0.5, so the
// output, truncated toward zero, is 4 x (sample - 128).
class JIDCT {
 public:
  JIDCT() = default;
  virtual ~JIDCT() = default;
  // quant: 64 quantisers in natural order.
  static void BuildMultipliers(const uint16_t* quant, float* multipliers);
  // 64 coefficients in natural order into 64 values, rows of 8.
  static void Transform(const int16_t* coefficients, const float* multipliers, int32_t* out);
};

// Pixel sink: a rectangle of component planes (width x height values each,
// 4 x (sample - 128)).
class JImageWriter {
 public:
  JImageWriter() = default;
  JImageWriter(const JImageWriter&) = delete;
  JImageWriter& operator=(const JImageWriter&) = delete;
  virtual ~JImageWriter() = default;
  virtual void WriteRect(int32_t x, int32_t y, int32_t width, int32_t height, const int32_t* const* planes) = 0;
};

// Writes into a bottom-up 24-bit uncompressed bitmap (else JXERR 1), rows
// of (3 x width + 3) & ~3 bytes, clipping to the bitmap.
class JDIBWriter : public JImageWriter {
 public:
  // header: a 40-byte bitmap information header; pixels: its rows.
  JDIBWriter(const JImageDescription& description, const void* header, void* pixels);
  void WriteRect(int32_t x, int32_t y, int32_t width, int32_t height, const int32_t* const* planes) override;
  int32_t GetColourMode() const { return m_description.colourMode; }

 private:
  JImageDescription m_description;
  uint8_t* m_pixels;
  int32_t m_width;
  int32_t m_height;
  int64_t m_rowBytes;
};

// Frame layout shared by the decoder and its coefficient stores.
struct JFrameLayout {
  int32_t components = 0;
  int32_t hMax = 1;
  int32_t vMax = 1;
  int32_t h[4] = {1, 1, 1, 1};
  int32_t v[4] = {1, 1, 1, 1};
  int32_t blocksPerMCU = 0;
  int32_t mcusPerRow = 0;
  int32_t mcuRows = 0;
  // Blocks of each component's store: mcusPerRow x h by mcuRows x v.
  int64_t BlocksAcross(int32_t c) const { return int64_t{mcusPerRow} * h[c]; }
  int64_t BlocksDown(int32_t c) const { return int64_t{mcuRows} * v[c]; }
};

// Coefficient store.  Block hands out the coefficients of block (bx, by) of
// a component; BeginMCU and PutMCU bracket each MCU; Finish produces the
// image.
class JCoefWriterBase {
 public:
  JCoefWriterBase(const JFrameLayout& layout, JImageWriter* writer) : m_layout(layout), m_writer(writer) {}
  JCoefWriterBase(const JCoefWriterBase&) = delete;
  JCoefWriterBase& operator=(const JCoefWriterBase&) = delete;
  virtual ~JCoefWriterBase() = default;
  virtual void SetQuantTable(int32_t component, const uint16_t* quant) = 0;
  virtual void BeginMCU(int32_t mcuX, int32_t mcuY) = 0;
  virtual void PutMCU(int32_t mcuX, int32_t mcuY) = 0;
  virtual void Finish() {}
  virtual int16_t* Block(int32_t component, int64_t bx, int64_t by) = 0;

 protected:
  JFrameLayout m_layout;
  JImageWriter* m_writer;
};

// One interleaved MCU at a time: cleared at BeginMCU, transformed and
// written at PutMCU.
class JCoefWriter : public JCoefWriterBase {
 public:
  JCoefWriter(const JFrameLayout& layout, JImageWriter* writer);
  void SetQuantTable(int32_t component, const uint16_t* quant) override;
  void BeginMCU(int32_t mcuX, int32_t mcuY) override;
  void PutMCU(int32_t mcuX, int32_t mcuY) override;
  int16_t* Block(int32_t component, int64_t bx, int64_t by) override;

 protected:
  // Transforms the MCU whose blocks block(c, i, j) gives (i < h, j < v) and
  // writes it.
  template <class BlockOf>
  void WriteMCU(int32_t mcuX, int32_t mcuY, BlockOf block);

 private:
  float m_multipliers[4][64] = {};
  int16_t m_mcu[10][64] = {};
  std::vector<int32_t> m_planes;
};

// All coefficients of the image (zero-filled); Finish transforms and writes
// every MCU.
class JCoefWriteBuffer : public JCoefWriter {
 public:
  // JXERR 5 when the store cannot be allocated.
  JCoefWriteBuffer(const JFrameLayout& layout, JImageWriter* writer);
  void BeginMCU(int32_t, int32_t) override {}
  void PutMCU(int32_t, int32_t) override {}
  void Finish() override;
  int16_t* Block(int32_t component, int64_t bx, int64_t by) override {
    return m_store[component].get() + (by * m_layout.BlocksAcross(component) + bx) * 64;
  }

 private:
  std::unique_ptr<int16_t[]> m_store[4];
};

// One DC value per block; Finish writes the eighth-size image.  Blocks are
// single values: only coefficient 0 may be written.
class JCoefWriteShrinkBuffer : public JCoefWriterBase {
 public:
  JCoefWriteShrinkBuffer(const JFrameLayout& layout, JImageWriter* writer);
  void SetQuantTable(int32_t component, const uint16_t* quant) override { m_dcQuant[component] = quant[0]; }
  void BeginMCU(int32_t, int32_t) override {}
  void PutMCU(int32_t, int32_t) override {}
  void Finish() override;
  int16_t* Block(int32_t component, int64_t bx, int64_t by) override {
    return m_store[component].get() + by * m_layout.BlocksAcross(component) + bx;
  }

 private:
  std::unique_ptr<int16_t[]> m_store[4];
  int32_t m_dcQuant[4] = {};
};

class JPEGDecoder : public JReadBuffer {
 public:
  JPEGDecoder();
  ~JPEGDecoder() override;

  // Asked with the percentage whenever it changes; false stops the decode
  // (JXERR 6).
  virtual bool Continue(int32_t /*percent*/) { return true; }
  // Bytes the subclass can supply in all, -1 when unknown; the stores are
  // refused (JXERR 5) when the frame has more blocks than 8 per byte.
  virtual int64_t GetSourceSize() { return -1; }

  // Reads up to and through the first frame header and copies the
  // description; a later Decode goes on from there.
  bool ReadHeader(JImageDescription* description);
  // Decodes the stream into writer, at one eighth when shrink is set.  1:
  // no problem; 0: no start of image, or a problem after which decoding
  // went on at the next marker.  JXERR passes to the caller.
  int32_t Decode(JImageWriter* writer, bool shrink);

  const JImageDescription& GetDescription() const { return m_description; }
  const JFrameLayout& GetLayout() const { return m_layout; }

 private:
  friend class JReadBitBuffer;
  uint8_t SourceByte() { return NextByte(); }

  void ResetState();
  bool FindStart();
  // The next marker: the one the bit reader put aside, else the byte after
  // the next 0xFF (fill bytes skipped).
  int32_t NextMarker();
  // Segment length (JXERR 2 for 2 or less) and its bytes.
  void ReadSegment(std::vector<uint8_t>& bytes);
  void SkipSegment();
  void ReadFrame(const std::vector<uint8_t>& s);
  void ReadHuffmanTables(const std::vector<uint8_t>& s);
  void ReadQuantTables(const std::vector<uint8_t>& s);
  void ReadRestartInterval(const std::vector<uint8_t>& s);
  void ReadApp0(const std::vector<uint8_t>& s);
  // Reads or skips a marker other than a frame, a scan or the end: tables,
  // restart interval, APP0, restart markers and other segments; throws for
  // the coding processes this decoder lacks.
  void ReadOtherMarker(int32_t marker, std::vector<uint8_t>& segment);
  void CreateStore();
  void DecodeScan(const std::vector<uint8_t>& s);
  void AddProgress(int64_t units);

  struct ScanComponent;
  void DecodeBlock(const ScanComponent& sc, int16_t* block);

  JImageDescription m_description;
  JFrameLayout m_layout;
  uint16_t m_quant[4][64] = {};
  std::unique_ptr<JHuffmanDecoder[]> m_dcTables;
  std::unique_ptr<JHuffmanDecoder[]> m_acTables;
  int32_t m_dcTableCount = 0;
  int32_t m_acTableCount = 0;
  int32_t m_quantTableCount = 0;
  int32_t m_restartInterval = 0;
  bool m_densitySet = false;
  bool m_frameRead = false;
  bool m_shrink = false;
  int32_t m_scanCount = 0;
  int64_t m_progress = 0;
  int32_t m_lastPercent = -1;
  JReadBitBuffer m_bits;
  JImageWriter* m_writer = nullptr;
  std::unique_ptr<JCoefWriterBase> m_store;
  int32_t m_predictor[4] = {};
  int32_t m_eobRun[4] = {};
  int32_t m_ss = 0;
  int32_t m_se = 0;
  int32_t m_ah = 0;
  int32_t m_al = 0;
};
