// Decoder core of the JPEG library: parses the markers of a JPEG stream
// (sequential, progressive and lossless frames with Huffman coding) and
// decodes DCT scans into coefficient blocks handed to a coefficient writer.
// Arithmetic coding, hierarchical frames and DNL are refused.
//
// Pixels: after Open the caller reads the header, builds a pixel sink for
// it and attaches it (AttachSink).  The decoder then picks its path by the
// sink and the reduction:
//
//   sink                      | 1                   | 2, 4             | 8
//   rows pulled (DIB writer   | coefficient writers | fast line mode,  | fast DC-only lines,
//   without a DIB)            |                     | else refused     | else shrink writer
//   rows pulled (YCbCr16)     | coefficient writers | refused          | shrink writer
//   DIB or tiled image        | fast image mode,    | fast image mode, | fast image mode,
//                             | else writers        | else refused     | else shrink writer
//
// The fast path takes baseline 8-bit frames of one interleaved scan with
// luma factors 2x1, 1x2, 2x2 or 1x1 (chroma 1x1) or one grey component.
// Rows are pulled with ReadNextRow; a DIB or tiled image is filled by
// DecodeImage.
#pragma once

#include "RavBH/RavBHError.h"
#include "RavBH/RavBHJByteSource.h"
#include "RavBH/RavBHJCoefWriterBase.h"
#include "RavBH/RavBHJFrameHeader.h"
#include "RavBH/RavBHJHuffmanDecoder.h"
#include "RavBH/RavBHJHuffmanTable.h"
#include "RavBH/RavBHJImageWriter.h"
#include "RavBH/RavBHJProgressCallback.h"
#include "RavBH/RavBHJReadBitBuffer.h"
#include "RavBH/RavBHJReadBuffer.h"
#include "RavBH/RavBHJStorageSource.h"
#include "RavZ/foundation/RavZDecodeLimits.h"

#include <cstdint>
#include <memory>
#include <vector>

class RavBHJYCbCrLineDecoder;

class RavBHJPEGDecoder {
public:
    // Scans of one image when the caller's limits set none.
    static constexpr int32_t kMaxScans = 1000;

    RavBHJPEGDecoder();
    virtual ~RavBHJPEGDecoder();
    RavBHJPEGDecoder(const RavBHJPEGDecoder&) = delete;
    RavBHJPEGDecoder& operator=(const RavBHJPEGDecoder&) = delete;

    // Binds the decoder to the source at its current position (a byte limit
    // below 0 means up to the end) and parses up to the first start of scan.
    // False for anything that is not a supported JPEG stream.
    bool Open(RavBHJByteSource* source, bool reducedSize = false, int64_t limit = -1);
    // The same over a storage at its current position.
    bool Open(RavZStorage* storage, bool reducedSize = false, int64_t limit = -1);
    // Binds the decoder to the source without reading (for decoders that
    // parse the markers themselves through ReadMarkers).
    void Bind(RavBHJByteSource* source, int64_t limit = -1);
    // Decodes every scan up to the end of image into the coefficient writer.
    bool DecodeAllScans();

    // Attaches the pixel sink (not owned; it must describe the output size
    // of the open frame) and sets up the decoding path.  False when the sink
    // and reduction are refused for this frame or memory is short.
    bool AttachSink(RavBHJImageWriter* sink);
    // The next row for a row-pulling sink, copied to destination (or dropped
    // when null): true with one row; false after the last row or for a row
    // that failed.
    bool ReadNextRow(void* destination);
    // Decodes the whole image into a DIB or tiled-image sink; progress (may
    // be null) is told the MCU rows done and may stop the decode.  False when
    // any part failed or the progress stopped it.
    bool DecodeImage(RavBHJProgressCallback* progress = nullptr);
    RavBHJImageWriter* Sink() const { return m_sink; }
    // The fast path serves the attached sink.
    bool UsesFastPath() const { return m_path == Path::FastLines || m_path == Path::FastImage; }
    RavBHJCoefWriterKind WriterKind() const { return m_writerKind; }
    int32_t Reduction() const { return m_reduction; }
    // Limits for the frames opened from now on (the process default when
    // never set): a larger frame is refused as a bad header, more scans than
    // allowed as a bad scan, before anything is allocated for them.
    void SetLimits(const RavZDecodeLimits& limits) { m_limits = limits; }
    const RavZDecodeLimits& Limits() const { return m_limits; }
    // Moves back to the start and parses the headers again.
    bool Rewind();
    void Close();

    bool IsOpen() const { return m_buffer != nullptr; }
    const RavBHJFrameHeader& Frame() const { return m_frame; }
    const RavBHJScanHeader& Scan() const { return m_scan; }
    const RavBHJHuffmanTable& DCTable(int i) const { return m_dc[i]; }
    const RavBHJHuffmanTable& ACTable(int i) const { return m_ac[i]; }
    RavBHJReadBuffer* Buffer() const { return m_buffer.get(); }
    RavBHJCoefWriterBase* Writer() const { return m_writer.get(); }
    int32_t ScansDecoded() const { return m_scans; }

    // Reads markers from the current position up to the next start of scan
    // (answers 0xDA, the scan header parsed) or the end of image (0xD9).
    // The first call expects the start of image.  Throws RavBHError.
    int32_t ReadMarkers();

protected:
    // Creates the coefficient writer of the frame over the attached sink
    // (null without a sink: the scans are then only checked).
    virtual std::unique_ptr<RavBHJCoefWriterBase> CreateCoefWriter(RavBHJCoefWriterKind kind);
    // 1, 2, 4 or 8 (set by the opener; 8 also chooses the shrink writer).
    void SetReduction(int32_t reduction) { m_reduction = reduction; }
    // The fast path could decode the open frame.
    bool FastPathPossible() const;

private:
    enum class Path { None, Writers, FastLines, FastImage };

    // Decoding state of the current scan, kept between calls so that an
    // interleaved scan can be decoded one MCU row at a time.
    struct ScanState {
        RavBHJReadBitBuffer reader{nullptr};
        RavBHJHuffmanDecoder decoders[4];
        int32_t offset[4] = {};
        int32_t left = 0;
        int32_t expected = 0;
        int64_t next = 0;
        bool active = false;
    };

    void BeginScan();
    void RestartStep();
    // Decodes the interleaved MCUs up to end (exclusive).
    void DecodeInterleaved(int64_t end);
    void DecodeNonInterleaved();
    // Fills m_rowBlocks with the addresses of the scan component's blocks in
    // MCU row mcuRow (block row j of the row from index j * blocksAcross).
    void FetchRowBlocks(const RavBHJFrameComponent& comp, int32_t mcuRow);
    void SkipEntropyData();
    // Decodes the current scan and every later one up to the end of image.
    void DecodeRemainingScans();
    bool EnsureWriter();
    bool SizeDIB(RavZDIB* dib, int32_t width, int32_t height);
    bool ProduceRows();
    bool DecodeImageWriters(RavBHJProgressCallback* progress);
    void CloseKeepingSource();
    uint32_t SegmentLength();
    void ParseSOF(int32_t marker);
    void ParseDHT();
    void ParseDQT();
    void ParseDRI();
    void ParseSOS();
    void ParseAPP0(int64_t length);
    void ParseAPP1(int64_t length);
    void ParseAPP14(int64_t length);
    void DeriveColour();
    void ComputeGeometry();
    void ChooseWriter();
    void DecodeScan();

    std::unique_ptr<RavBHJStorageSource> m_ownedSource;  // adapter of a storage given to Open
    std::unique_ptr<RavBHJReadBuffer> m_buffer;
    RavBHJByteSource* m_source = nullptr;
    int64_t m_limit = -1;
    int64_t m_startPos = 0;
    bool m_reducedSize = false;
    bool m_seenSOI = false;
    bool m_seenFrame = false;
    bool m_writerChosen = false;
    int32_t m_scans = 0;
    RavZDecodeLimits m_limits = RavZDecodeLimits::Default();
    RavBHJFrameHeader m_frame;
    RavBHJScanHeader m_scan;
    RavBHJHuffmanTable m_dc[4];
    RavBHJHuffmanTable m_ac[4];
    bool m_quantDefined[4] = {};
    std::unique_ptr<RavBHJCoefWriterBase> m_writer;
    RavBHJCoefWriterKind m_writerKind = RavBHJCoefWriterKind::None;
    std::vector<int16_t> m_scratch;  // blocks when the writer gives no addresses
    std::vector<int16_t*> m_rowBlocks;  // block addresses of one MCU row (scans of one component)
    int32_t m_reduction = 1;
    ScanState m_state;
    RavBHJImageWriter* m_sink = nullptr;
    Path m_path = Path::None;
    std::unique_ptr<RavBHJYCbCrLineDecoder> m_fast;
    int32_t m_outWidth = 0;
    int32_t m_outHeight = 0;
    int32_t m_rowsOut = 0;
    int32_t m_mcuRowsOut = 0;
    bool m_scansDone = false;
    bool m_failed = false;
};
