// Decoder core of the JPEG library: parses the markers of a JPEG stream
// (sequential, progressive and lossless frames with Huffman coding) and
// decodes DCT scans into coefficient blocks handed to a coefficient writer.
// Arithmetic coding, hierarchical frames and DNL are refused.
#pragma once

#include "RavBH/RavBHError.h"
#include "RavBH/RavBHJByteSource.h"
#include "RavBH/RavBHJCoefWriterBase.h"
#include "RavBH/RavBHJFrameHeader.h"
#include "RavBH/RavBHJHuffmanDecoder.h"
#include "RavBH/RavBHJHuffmanTable.h"
#include "RavBH/RavBHJReadBitBuffer.h"
#include "RavBH/RavBHJReadBuffer.h"
#include "RavBH/RavBHJStorageSource.h"

#include <cstdint>
#include <memory>
#include <vector>

// No coefficient writers exist in the library yet: this factory answers null
// for every kind.  It is a stub; the pixel-output writers replace it.
std::unique_ptr<RavBHJCoefWriterBase> RavBHJCreateCoefWriter_stub(RavBHJCoefWriterKind kind,
                                                                  const RavBHJFrameHeader& frame);

class RavBHJPEGDecoder {
public:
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
    // Creates the coefficient writer of the frame; the base asks the stub factory.
    virtual std::unique_ptr<RavBHJCoefWriterBase> CreateCoefWriter(RavBHJCoefWriterKind kind);

private:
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
    void ProcessRestart(RavBHJReadBitBuffer& reader, int32_t& expected);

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
    RavBHJFrameHeader m_frame;
    RavBHJScanHeader m_scan;
    RavBHJHuffmanTable m_dc[4];
    RavBHJHuffmanTable m_ac[4];
    bool m_quantDefined[4] = {};
    std::unique_ptr<RavBHJCoefWriterBase> m_writer;
    RavBHJCoefWriterKind m_writerKind = RavBHJCoefWriterKind::None;
    std::vector<int16_t> m_scratch;  // blocks when the writer gives no addresses
};
