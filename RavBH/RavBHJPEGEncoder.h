// Baseline, extended-sequential and progressive JPEG encoder over a pixel
// source.
//
// Encode decides the sampling, the quantisation tables, the scan script and
// the marker layout, computes every coefficient block once through a
// RavBHJCoefReadBuffer, and WriteFile writes the markers and codes the
// scans: with the standard Huffman tables or with tables optimised from a
// statistics pass over the stored blocks.  Sequential and DC scans without
// restart intervals are cut into up to four slices per MCU row coded in
// parallel on the thread service (each slice in its own unstuffed bit
// buffer, appended in slice order, so the bytes equal the one-thread
// output); AC scans carry EOB runs across blocks and are coded on the
// calling thread.  The output goes through WriteBytes, which a derived
// class supplies (RavBHJpegWriteStorage writes to a storage).
//
// JFIF layouts (sampling codes 0, 1, 2), the bare stream (8) and the Exif
// layouts (4, 16, 32), whose APP1 Exif block comes from the caller's
// container or, without one, from a container the encoder makes itself.
#pragma once

#include "RavBH/RavBHJCoefReader.h"
#include "RavBH/RavBHJFrameHeader.h"
#include "RavBH/RavBHJHuffmanEncoder.h"
#include "RavBH/RavBHJImageReader.h"
#include "RavBH/RavBHJWriteBuffer.h"
#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/tiffexif/RavZJpegAppContainer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class RavZStorage;
class RavZTiffExif;

// Quality of an encode: mode 1 scales the source's base tables by a
// quality, mode 2 gives the tables.
struct RavBHJQualityRecord {
    int32_t mode = 1;
    int32_t quality = 75;
    uint16_t tables[4][64] = {};  // natural order (mode 2)
    int32_t tableCount = 0;
    int32_t colourCode = 0;
    int32_t precision = 8;
    int32_t componentCount = 0;
    int32_t tableNumbers[4] = {};
};

// Statuses of the encoder.
enum : int16_t {
    kRavBHJEncodeThumbnailTooLong = -1000,
    kRavBHJEncodeQuantFailed = -1001,
    kRavBHJEncodeNoStore = -1002,
};

class RavBHJPEGEncoder : public RavBHJWriteBuffer, private RavBHJProgressCounter {
public:
    static constexpr int32_t kMaxThumbnail = 64000;
    static constexpr size_t kMaxComment = 65520;

    explicit RavBHJPEGEncoder(RavBHJImageReader* source);
    ~RavBHJPEGEncoder() override;

    // With an Exif object the Exif block goes into a container for Encode;
    // without one, Encode runs with no container.
    bool EncodeWithExif(const RavBHJQualityRecord& quality, int32_t script, bool write, int32_t restartRows,
                        int32_t sampling, RavZTiffExif* exif, const RavZBuffer<uint8_t>* thumbnail, bool averaging,
                        bool standardTables);
    bool Encode(const RavBHJQualityRecord& quality, int32_t script, bool write, int32_t restartRows, int32_t sampling,
                RavZJpegAppContainer* container, const RavZBuffer<uint8_t>* thumbnail, bool averaging,
                bool standardTables);
    // Writes the whole file from the store (Encode calls it).
    bool WriteFile(RavBHJCoefReadBuffer* store);

    // Output: WriteByte passes one byte to WriteBytes, which a derived class
    // supplies.
    void WriteByte(uint8_t value) override { WriteBytes(&value, 1); }
    void WriteBytes(const uint8_t* data, size_t count) override = 0;
    // 4 and 5 answer false.
    virtual bool Reserved4() { return false; }
    virtual bool Reserved5() { return false; }
    // Asked as the work goes on (value: percent done); false stops it.
    virtual bool Progress(int32_t value);

    // Marker writers (also for the lossless encoder).
    void WriteSOI();
    void WriteEOI();
    void WriteSOF(int32_t marker);
    void WriteDHT(int32_t scan, bool dcOnly);
    void WriteSOS(int32_t scan, bool lossless);
    void WriteDQT();
    void WriteDRI();
    void WriteJFIF();
    void WriteJFXX();
    void WriteCOM(const char* text, size_t length);
    // Segments of the container for APP first..last; nothing without one.
    void WriteAppSegments(int32_t first, int32_t last);
    // Prefix bytes and data as a segment of APPn in the container (one owned
    // by the encoder is made when there is none); false only when no
    // container exists afterwards.
    bool AddAppSegment(int32_t n, const uint8_t* data, int32_t length, const RavZBufferINT8U* prefix);
    // Passes the buffered marker bytes to WriteBytes.
    void FlushOutput() { m_out.Flush(); }

    int16_t Status() const { return m_status; }
    const RavBHJFrameHeader& Frame() const { return m_frame; }
    int32_t ScanCount() const { return static_cast<int32_t>(m_scans.size()); }
    const RavBHJScanRecord& Scan(int32_t i) const { return m_scans[static_cast<size_t>(i)]; }
    const RavBHJEncodeHuffmanTable& DcTable(int32_t t) const { return m_dcTables[t & 3]; }
    const RavBHJEncodeHuffmanTable& AcTable(int32_t t) const { return m_acTables[t & 3]; }
    RavBHJCoefReadBuffer* Store() const { return m_store.get(); }
    bool Continuing() const { return m_continue.load(std::memory_order_acquire); }

    // The frame's SOF marker code from the first scan and the tables.
    int32_t FrameMarker() const;
    bool SetScanScript(int32_t script);

protected:
    // Raised output failure with the storage's status.
    [[noreturn]] void FailWrite(int16_t status);

    // For the lossless encoder: a frame of the given shape (SOF3) whose
    // components all use DC table 0, that table, and one interleaved scan
    // with the predictor and no point transform.
    void SetupLossless(int32_t width, int32_t height, int32_t components, int32_t precision, int32_t predictor,
                       const RavBHJEncodeHuffmanTable& table);
    RavBHJWriteSimpleBuffer& Output() { return m_out; }
    RavBHJWriteBitBuffer& Bits() { return m_bits; }

    RavBHJImageReader* m_source;
    int16_t m_status = 0;

private:
    struct SliceJob;
    struct ScanShape;

    void AddProgressTotal(int64_t units) override;
    bool AdvanceProgress(int64_t units) override;

    bool SetupMCU(int32_t restartRows);
    bool SetupQuantTables(const RavBHJQualityRecord& quality);
    bool EncodeScans(RavBHJCoefReadBuffer* store);
    bool CollectStatistics(RavBHJCoefReadBuffer* store, int32_t scan, const ScanShape& shape);
    bool CodeSingle(RavBHJCoefReadBuffer* store, int32_t scan, const ScanShape& shape);
    bool CodeParallel(RavBHJCoefReadBuffer* store, int32_t scan, const ScanShape& shape, int32_t slices);
    static int16_t SliceEntry(void* user, int32_t argument);
    void RunSlice(SliceJob& job);
    const int16_t* FetchBlock(RavBHJCoefReadBuffer* store, const ScanShape& shape, int32_t mcu, int32_t index,
                              int32_t* component);
    void WriteSegmentHeader(uint8_t marker, size_t length);

    RavBHJFrameHeader m_frame;
    std::vector<RavBHJScanRecord> m_scans;
    RavBHJEncodeHuffmanTable m_dcTables[4];
    RavBHJEncodeHuffmanTable m_acTables[4];
    RavBHJCodeTable m_codes[4];
    int32_t m_huffmanTables = 0;

    RavBHJWriteSimpleBuffer m_out;
    RavBHJWriteBitBuffer m_bits;

    std::atomic<int64_t> m_progressTotal{0};
    std::atomic<int64_t> m_progressCurrent{0};
    int64_t m_progressUnit = 1;
    std::atomic<int64_t> m_progressLast{0};
    std::mutex m_progressLock;

    std::unique_ptr<RavBHJCoefReadBuffer> m_store;
    int32_t m_sampling = -1;
    const RavZBuffer<uint8_t>* m_thumbnail = nullptr;
    bool m_sixteenBitTables = false;
    bool m_standardTables = false;
    bool m_exifMode = false;
    // The container whose segments are written: the caller's (not owned) or
    // the encoder's own.
    RavZJpegAppContainer* m_container = nullptr;
    // The Exif-layout container made from a plain structure.
    bool MakeExifContainer();
    std::unique_ptr<RavZJpegAppContainer> m_ownedContainer;
    std::atomic<bool> m_continue{true};
    std::vector<std::unique_ptr<SliceJob>> m_slices;
};

// The encoder writing to a storage: a failed write puts the storage's
// status into the encoder's status and raises RavBHJXPROBLEM 8198.
class RavBHJpegWriteStorage : public RavBHJPEGEncoder {
public:
    RavBHJpegWriteStorage(RavBHJImageReader* source, RavZStorage* storage);
    void WriteBytes(const uint8_t* data, size_t count) override;

private:
    RavZStorage* m_storage;
};
