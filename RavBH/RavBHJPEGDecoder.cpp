/*
 * Reads the markers of a JPEG stream, checks and keeps its headers and tables, and decodes the
 * scans into a picture for an image sink. Open comes first and stops right after the first scan
 * header; AttachSink then picks either the fast decoder or a coefficient store with its writer,
 * and ReadNextRow or DecodeImage pulls the picture through that path. DecodeAllScans instead runs
 * the scans in one go, with or without a sink. The steps share the read position in m_buffer, the
 * headers m_frame and m_scan, and the Huffman tables, which segments between scans may replace.
 * Open and the decoding methods turn a RavBHError into false.
 */
#include "RavBH/RavBHJPEGDecoder.h"

#include "RavBH/RavBHJCoefWriteBuffer.h"
#include "RavBH/RavBHJCoefWriteShrinkBuffer.h"
#include "RavBH/RavBHJDIBWriter.h"
#include "RavBH/RavBHJTccbWriter.h"
#include "RavBH/RavBHJYCbCrLineDecoder.h"
#include "RavZ/bitmap/RavZDIB.h"

#include <algorithm>
#include <cstring>
#include <new>

RavBHJPEGDecoder::RavBHJPEGDecoder() = default;

RavBHJPEGDecoder::~RavBHJPEGDecoder() = default;

// Needs the sink and a parsed frame, as the stores are built over both. Null means no sink, a
// store that reports itself invalid, or a kind that has no store.
std::unique_ptr<RavBHJCoefWriterBase> RavBHJPEGDecoder::CreateCoefWriter(RavBHJCoefWriterKind kind)
{
    if (!m_sink)
        return nullptr;
    switch (kind) {
    case RavBHJCoefWriterKind::LineStore: {
        auto w = std::make_unique<RavBHJCoefWriteLineBuffer>(m_frame, m_sink);
        return w->IsValid() ? std::move(w) : nullptr;
    }
    case RavBHJCoefWriterKind::ImageStore: {
        auto w = std::make_unique<RavBHJCoefWriteBuffer>(m_frame, m_sink);
        return w->IsValid() ? std::move(w) : nullptr;
    }
    case RavBHJCoefWriterKind::ShrinkStore: {
        auto w = std::make_unique<RavBHJCoefWriteShrinkBuffer>(m_frame, m_sink);
        return w->IsValid() ? std::move(w) : nullptr;
    }
    default:
        return nullptr;
    }
}

void RavBHJPEGDecoder::Bind(RavBHJByteSource* source, int64_t limit)
{
    // The source may be the one m_ownedSource holds, made just before by the storage form of Open,
    // so it must survive this cleanup.
    CloseKeepingSource();
    m_source = source;
    m_limit = limit;
    // Kept together with the limit so that Rewind can open the same range again.
    m_startPos = source->GetPosition();
    m_buffer = std::make_unique<RavBHJReadBuffer>(source, limit);
}

void RavBHJPEGDecoder::Close()
{
    CloseKeepingSource();
    // The owned source goes last, because dropping the read buffer still moves the source's
    // position.
    m_ownedSource.reset();
}

void RavBHJPEGDecoder::CloseKeepingSource()
{
    // The fast decoder was started on the raw pointer of m_buffer, so it is released before the
    // buffer.
    m_fast.reset();
    m_state.active = false;
    m_sink = nullptr;
    m_path = Path::None;
    m_outWidth = m_outHeight = 0;
    m_rowsOut = m_mcuRowsOut = 0;
    m_scansDone = m_failed = false;
    // The writer was built over m_frame and goes before the header is replaced below.
    m_writer.reset();
    m_buffer.reset();  // puts the source back at the read position
    m_frame = RavBHJFrameHeader();
    m_scan = RavBHJScanHeader();
    for (int i = 0; i < 4; ++i) {
        m_dc[i].Clear();
        m_ac[i].Clear();
        m_quantDefined[i] = false;
    }
    m_seenSOI = m_seenFrame = m_writerChosen = false;
    m_scans = 0;
    m_writerKind = RavBHJCoefWriterKind::None;
}

// Succeeds once the stream is read up to its first scan header and a store kind is chosen; no
// coefficient is decoded yet. On failure everything is closed again.
bool RavBHJPEGDecoder::Open(RavBHJByteSource* source, bool reducedSize, int64_t limit)
{
    if (!source)
        return false;
    Bind(source, limit);
    // Set before ChooseWriter, which reads it to pick the store.
    m_reducedSize = reducedSize;
    m_reduction = reducedSize ? 8 : 1;
    try {
        // ReadMarkers can also return 0xD9, for a stream that ends without a scan. That is refused
        // here, as is a lossless frame, which none of the stores serves.
        if (ReadMarkers() != 0xDA || m_frame.IsLossless())
            RavBHError::Error(kRavBHCodeBadHeader);
        ChooseWriter();
        return true;
    } catch (const RavBHError&) {
        Close();
        return false;
    }
}

bool RavBHJPEGDecoder::Open(RavZStorage* storage, bool reducedSize, int64_t limit)
{
    // Closing comes before the null check, so a null storage still ends the previous image.
    Close();
    if (!storage)
        return false;
    m_ownedSource = std::make_unique<RavBHJStorageSource>(storage);
    return Open(m_ownedSource.get(), reducedSize, limit);
}

bool RavBHJPEGDecoder::Rewind()
{
    if (!m_source)
        return false;
    // Copied to locals first, since Open gets them as arguments and writes the members anew.
    RavBHJByteSource* source = m_source;
    const int64_t start = m_startPos;
    const int64_t limit = m_limit;
    const bool reduced = m_reducedSize;
    CloseKeepingSource();
    // Must follow the cleanup: dropping the buffer puts the source at the read position and would
    // undo this.
    source->SetPosition(start);
    return Open(source, reduced, limit);
}

// Gives the payload size of the segment at the read position. The stored length counts its own two
// bytes, so a stored 4 means 2 bytes follow, and a stored value below 2 is an error.
uint32_t RavBHJPEGDecoder::SegmentLength()
{
    const int32_t length = m_buffer->ReadWord();
    if (length < 2)
        RavBHError::Error(kRavBHCodeBadHeader);
    // A payload that claims more than the rest of the stream is reported before the parsers rely
    // on it.
    if (length - 2 > m_buffer->BytesLeft())
        RavBHError::Problem(kRavBHCodeEndOfData);
    return static_cast<uint32_t>(length - 2);
}

// Parses segments until a scan header (0xDA) or the end of the image (0xD9) and returns that
// marker. After 0xDA the read position is at the scan's entropy data. DecodeRemainingScans calls
// this again after each scan, so tables and the restart interval may change in between.
int32_t RavBHJPEGDecoder::ReadMarkers()
{
    RavBHJReadBuffer& in = *m_buffer;
    // The start marker is asked for once per opened image; later calls go on in the middle of the
    // stream.
    if (!m_seenSOI) {
        if (in.ReadByte() != 0xFF || in.ReadByte() != 0xD8)
            RavBHError::Error(kRavBHCodeBadHeader);
        m_seenSOI = true;
    }
    for (;;) {
        const int32_t marker = in.NextMarker();
        switch (marker) {
        case 0xC0: case 0xC1: case 0xC2: case 0xC3:
            ParseSOF(marker);
            break;
        case 0xC4:
            ParseDHT();
            break;
        case 0xDB:
            ParseDQT();
            break;
        case 0xDD:
            ParseDRI();
            break;
        case 0xDA:
            ParseSOS();
            return marker;
        case 0xD9:
            return marker;
        case 0xD0: case 0xD1: case 0xD2: case 0xD3: case 0xD4: case 0xD5: case 0xD6: case 0xD7:
        case 0x01:
            break;  // stray restart or TEM: no segment
        case 0xE0: {
            const int64_t length = SegmentLength();
            ParseAPP0(length);
            break;
        }
        case 0xE1: {
            const int64_t length = SegmentLength();
            ParseAPP1(length);
            break;
        }
        case 0xEE: {
            const int64_t length = SegmentLength();
            ParseAPP14(length);
            break;
        }
        case 0xD8:  // second start of image
        case 0xC5: case 0xC6: case 0xC7: case 0xC8: case 0xC9: case 0xCA: case 0xCB:
        case 0xCC: case 0xCD: case 0xCE: case 0xCF:  // arithmetic, hierarchical, JPG
        case 0xDC: case 0xDE: case 0xDF:             // DNL, DHP, EXP
            RavBHError::Error(kRavBHCodeBadHeader);
        default:
            // Comments and the other application segments are passed over by their length.
            in.Skip(SegmentLength());
            break;
        }
    }
}

// Fills m_frame in place and then derives colour and geometry from it. One frame per image is
// accepted, and m_seenFrame is set only after the header checks pass, so ParseSOS refuses a scan
// that comes before a good frame.
void RavBHJPEGDecoder::ParseSOF(int32_t marker)
{
    RavBHJReadBuffer& in = *m_buffer;
    if (m_seenFrame)
        RavBHError::Error(kRavBHCodeBadHeader);
    const uint32_t length = SegmentLength();
    if (length < 6)
        RavBHError::Error(kRavBHCodeBadHeader);
    RavBHJFrameHeader& f = m_frame;
    f.frameMarker = marker;
    f.precision = in.ReadByte();
    f.height = in.ReadWord();
    f.width = in.ReadWord();
    f.components = in.ReadByte();
    // The payload must fit exactly: three components need 6 + 3 * 3 = 15 bytes. A height of 0,
    // which JPEG lets a later DNL segment supply, is refused, as ReadMarkers does not accept DNL
    // either.
    if (f.width < 1 || f.height < 1 || f.components < 1 || f.components > 4 ||
        length != 6 + 3u * static_cast<uint32_t>(f.components))
        RavBHError::Error(kRavBHCodeBadHeader);
    // Lossless frames may have 2 to 16 bits, baseline 8, extended and progressive 8 or 12.
    if (marker == 0xC3 ? (f.precision < 2 || f.precision > 16)
                       : (marker == 0xC0 ? f.precision != 8 : (f.precision != 8 && f.precision != 12)))
        RavBHError::Error(kRavBHCodeBadHeader);
    int32_t blocks = 0;
    for (int i = 0; i < f.components; ++i) {
        RavBHJFrameComponent& c = f.comp[i];
        c.id = in.ReadByte();
        // The two factors share a byte: 0x21 gives h = 2 and v = 1.
        const int hv = in.ReadByte();
        c.h = hv >> 4;
        c.v = hv & 15;
        c.quantTable = in.ReadByte();
        if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4 || c.quantTable > 3)
            RavBHError::Error(kRavBHCodeBadHeader);
        // Ids must differ because ParseSOS finds a scan's components by id alone.
        for (int j = 0; j < i; ++j)
            if (f.comp[j].id == c.id)
                RavBHError::Error(kRavBHCodeBadHeader);
        blocks += c.h * c.v;
    }
    // Ten blocks is also the size of the address arrays and the scratch store used in decoding. A
    // 2x2, 1x1, 1x1 frame has 4 + 1 + 1 = 6. A lone component is exempt, since ComputeGeometry
    // sets its factors to 1 in a lossy frame.
    if (f.components > 1 && blocks > 10)
        RavBHError::Error(kRavBHCodeBadHeader);
    // Samples above 8 bits count two bytes, so three 12-bit components are checked as 6 bytes per
    // pixel. This comes before a store is made for the picture.
    if (!m_limits.Allows(f.width, f.height, int64_t(f.components) * (f.precision > 8 ? 2 : 1)))
        RavBHError::Error(kRavBHCodeBadHeader);
    m_seenFrame = true;
    DeriveColour();
    ComputeGeometry();
    if (!f.IsLossless()) {
        // Every block codes at least its DC difference with one bit.
        int64_t total = 0;
        for (int i = 0; i < f.components; ++i)
            total += int64_t(f.comp[i].blocksAcross) * f.comp[i].blocksDown;
        // With 125 bytes left, 1000 blocks pass and 1001 do not. A short stream that states a huge
        // size thus ends here instead of after its stores are set up.
        if (total > 8 * m_buffer->BytesLeft())
            RavBHError::Problem(kRavBHCodeEndOfData);
    }
}

// Runs when the frame is parsed, and once more from ParseAPP14 if that segment comes later,
// because the four-component codes depend on adobeTransform.
void RavBHJPEGDecoder::DeriveColour()
{
    RavBHJFrameHeader& f = m_frame;
    switch (f.components) {
    case 1:
        f.colourCode = 2;
        f.samplingCode = 10;
        break;
    case 2:
        f.colourCode = 5;
        f.samplingCode = -1;
        break;
    case 3:
        if (f.comp[0].id == 82 && f.comp[1].id == 71 && f.comp[2].id == 66) {
            f.colourCode = 3;
            f.samplingCode = 11;
        } else {
            // A sampling code needs 1x1 second and third components. Other layouts, such as 2x1 in
            // all three, keep -1 although ParseSOF accepts them.
            f.colourCode = 1;
            f.samplingCode = -1;
            if (f.comp[1].h == 1 && f.comp[1].v == 1 && f.comp[2].h == 1 && f.comp[2].v == 1) {
                const int h = f.comp[0].h, v = f.comp[0].v;
                if (h == 2 && v == 1)
                    f.samplingCode = 0;
                else if (h == 1 && v == 2)
                    f.samplingCode = 1;
                else if (h == 2 && v == 2)
                    f.samplingCode = 2;
                else if (h == 1 && v == 1)
                    f.samplingCode = 3;
            }
        }
        break;
    default:
        f.colourCode = f.adobeTransform == 2 ? 6 : 4;
        f.samplingCode = f.adobeTransform == 2 ? 14 : 12;
        break;
    }
}

// Works out the MCU grid and each component's size in blocks. Take 100 x 50 pixels with factors
// 2x2, 1x1, 1x1: an MCU covers 16 x 16 pixels, so there are (100 + 15) / 16 = 7 per row and (50 +
// 15) / 16 = 4 rows.
void RavBHJPEGDecoder::ComputeGeometry()
{
    RavBHJFrameHeader& f = m_frame;
    if (f.components == 1 && !f.IsLossless()) {
        // A lone component is coded one block per MCU whatever its factors.
        f.comp[0].h = f.comp[0].v = 1;
    }
    f.maxH = f.maxV = 1;
    for (int i = 0; i < f.components; ++i) {
        f.maxH = std::max(f.maxH, f.comp[i].h);
        f.maxV = std::max(f.maxV, f.comp[i].v);
    }
    f.mcuWidth = f.maxH;
    f.mcuHeight = f.maxV;
    f.mcusPerRow = (f.width + 8 * f.maxH - 1) / (8 * f.maxH);
    f.mcuRows = (f.height + 8 * f.maxV - 1) / (8 * f.maxV);
    f.blocksPerMcu = 0;
    for (int i = 0; i < f.components; ++i) {
        RavBHJFrameComponent& c = f.comp[i];
        c.expandH = f.maxH / c.h;
        c.expandV = f.maxV / c.v;
        c.blocksPerMcu = c.h * c.v;
        // The component's own size in samples, rounded up, without MCU padding. In the 100 x 50
        // example the first component is 13 x 7 blocks and the others are 50 x 25 samples, hence 7
        // x 4 blocks. The interleaved grid holds 14 x 8 of the first, so the two counts must not
        // be swapped.
        const int32_t w = static_cast<int32_t>((int64_t(f.width) * c.h + f.maxH - 1) / f.maxH);
        const int32_t hgt = static_cast<int32_t>((int64_t(f.height) * c.v + f.maxV - 1) / f.maxV);
        c.blocksAcross = (w + 7) / 8;
        c.blocksDown = (hgt + 7) / 8;
        f.blocksPerMcu += c.blocksPerMcu;
    }
}

// One segment may carry several tables, each made of a class and slot byte, 16 counts and the
// symbols. A slot defined again replaces its old table for the scans that follow.
void RavBHJPEGDecoder::ParseDHT()
{
    RavBHJReadBuffer& in = *m_buffer;
    int64_t left = SegmentLength();
    while (left > 0) {
        if (left < 17)
            RavBHError::Error(kRavBHCodeBadTable);
        const int tcth = in.ReadByte();
        const int tc = tcth >> 4, th = tcth & 15;
        if (tc > 1 || th > 3)
            RavBHError::Error(kRavBHCodeBadTable);
        RavBHJHuffmanCounts counts;
        int32_t total = 0;
        for (int i = 0; i < 16; ++i) {
            counts.counts[i] = in.ReadByte();
            total += counts.counts[i];
        }
        left -= 17;
        // Checked before the symbols are read: 16 byte counts can add up to 4080, while a byte
        // tells only 256 symbols apart.
        if (total > 256 || total > left)
            RavBHError::Error(kRavBHCodeBadTable);
        for (int32_t i = 0; i < total; ++i)
            counts.symbols[i] = static_cast<uint8_t>(in.ReadByte());
        left -= total;
        RavBHJHuffmanTable& t = tc ? m_ac[th] : m_dc[th];
        if (!t.BuildFromCounts(counts))
            RavBHError::Error(kRavBHCodeBadTable);
        t.BuildFast(tc == 1);  // without it the block decoders use the full lookup
        // Holds the highest slot plus one, not the number of tables: slot 2 alone gives 3.
        int32_t& seen = tc ? m_frame.acTables : m_frame.dcTables;
        seen = std::max(seen, th + 1);
    }
}

void RavBHJPEGDecoder::ParseDQT()
{
    RavBHJReadBuffer& in = *m_buffer;
    int64_t left = SegmentLength();
    while (left > 0) {
        const int pqtq = in.ReadByte();
        const int pq = pqtq >> 4, tq = pqtq & 15;
        // The size includes the byte just read: 65 for 8-bit values, 129 for 16-bit ones. Checking
        // slot and size first keeps the loop inside the table array and the segment.
        if (pq > 1 || tq > 3 || left < 1 + 64 * (pq + 1))
            RavBHError::Error(kRavBHCodeBadTable);
        for (int k = 0; k < 64; ++k) {
            const int value = pq ? in.ReadWord() : in.ReadByte();
            // Values arrive in zigzag order and are stored by their place in the 8 x 8 block.
            m_frame.baseQuant[tq][kRavBHJZigzag[k]] = static_cast<uint16_t>(value);
            m_frame.quant[tq][kRavBHJZigzag[k]] = static_cast<uint16_t>(value);
        }
        left -= 1 + 64 * (pq + 1);
        // ChooseWriter refuses the image if a component's slot is still unmarked at the first
        // scan.
        m_quantDefined[tq] = true;
        m_frame.quantTables = std::max(m_frame.quantTables, tq + 1);
    }
}

void RavBHJPEGDecoder::ParseDRI()
{
    if (SegmentLength() != 2)
        RavBHError::Error(kRavBHCodeBadHeader);
    // Zero turns restarts off. The value takes effect when BeginScan loads its counter for the
    // next scan.
    m_frame.restartInterval = m_buffer->ReadWord();
}

// Gathers the header in a local and copies it to m_scan only after the checks pass, so a bad
// header leaves the previous scan's in place.
void RavBHJPEGDecoder::ParseSOS()
{
    RavBHJReadBuffer& in = *m_buffer;
    const RavBHJFrameHeader& f = m_frame;
    if (!m_seenFrame)
        RavBHError::Error(kRavBHCodeBadScan);
    const uint32_t length = SegmentLength();
    RavBHJScanHeader s;
    s.count = in.ReadByte();
    // Three components need exactly 4 + 2 * 3 = 10 bytes.
    if (s.count < 1 || s.count > 4 || length != 4 + 2u * static_cast<uint32_t>(s.count))
        RavBHError::Error(kRavBHCodeBadScan);
    int32_t blocks = 0;
    for (int i = 0; i < s.count; ++i) {
        const int id = in.ReadByte();
        const int tables = in.ReadByte();
        int index = -1;
        for (int j = 0; j < f.components; ++j)
            if (f.comp[j].id == id)
                index = j;
        // Refuses an id the frame does not have and a component listed twice; the mask has one bit
        // per frame component.
        if (index < 0 || (s.componentMask & (1 << index)))
            RavBHError::Error(kRavBHCodeBadScan);
        s.componentMask |= 1 << index;
        // Position in the scan maps to the frame index here. Both orders are used later: tables
        // and decoders go by scan position, blocks by frame index.
        s.order[i] = index;
        s.dcTable[i] = tables >> 4;
        s.acTable[i] = tables & 15;
        // Keeps the slots within the four tables of each class that BeginScan points into.
        if (s.dcTable[i] > 3 || s.acTable[i] > 3)
            RavBHError::Error(kRavBHCodeBadScan);
        blocks += f.comp[index].blocksPerMcu;
    }
    s.Ss = in.ReadByte();
    s.Se = in.ReadByte();
    const int ahal = in.ReadByte();
    s.Ah = ahal >> 4;
    s.Al = ahal & 15;
    if (f.IsLossless()) {
        // In a lossless scan Ss is the predictor, 1 to 7, and Al the point transform, which must
        // leave at least one bit of the sample.
        if (s.Ss < 1 || s.Ss > 7 || s.Se != 0 || s.Ah != 0 || s.Al >= f.precision)
            RavBHError::Error(kRavBHCodeBadScan);
    } else {
        if (s.count > 1 && blocks > 10)
            RavBHError::Error(kRavBHCodeBadScan);
        if (s.Ss > s.Se || s.Se > 63 || s.Ah > 13 || s.Al > 13)
            RavBHError::Error(kRavBHCodeBadScan);
        if (f.IsProgressive()) {
            // A progressive scan carries either the DC coefficient alone or a band of AC
            // coefficients, and an AC band belongs to a single component.
            if ((s.Ss == 0 && s.Se != 0) || (s.Ss != 0 && s.count != 1))
                RavBHError::Error(kRavBHCodeBadScan);
        } else if (s.Ss != 0 || s.Se != 63 || s.Ah != 0 || s.Al != 0) {
            // A sequential scan must code the full band 0 to 63 at full precision in one go.
            RavBHError::Error(kRavBHCodeBadScan);
        }
    }
    m_scan = s;
}

void RavBHJPEGDecoder::ParseAPP0(int64_t length)
{
    RavBHJReadBuffer& in = *m_buffer;
    // The end is fixed before reading, so the closing skip lands on the next marker however much
    // of the segment was used.
    const int64_t end = in.Position() + length;
    // A JFIF payload has at least 5 id, 2 version, 1 unit, 4 density and 2 thumbnail size bytes.
    if (length >= 14) {
        uint8_t id[5];
        for (auto& b : id)
            b = static_cast<uint8_t>(in.ReadByte());
        if (std::memcmp(id, "JFIF\0", 5) == 0) {
            m_frame.jfif = true;
            in.ReadWord();  // version
            m_frame.densityUnit = in.ReadByte();
            m_frame.densityX = in.ReadWord();
            m_frame.densityY = in.ReadWord();
        }
    }
    in.Skip(end - in.Position());
}

void RavBHJPEGDecoder::ParseAPP1(int64_t length)
{
    RavBHJReadBuffer& in = *m_buffer;
    const int64_t end = in.Position() + length;
    if (length >= 6) {
        uint8_t id[6];
        for (auto& b : id)
            b = static_cast<uint8_t>(in.ReadByte());
        // Only the presence of the Exif block is noted; its contents are skipped.
        if (std::memcmp(id, "Exif\0\0", 6) == 0)
            m_frame.exif = true;
    }
    in.Skip(end - in.Position());
}

void RavBHJPEGDecoder::ParseAPP14(int64_t length)
{
    RavBHJReadBuffer& in = *m_buffer;
    const int64_t end = in.Position() + length;
    // The transform is the twelfth byte: 5 for the id, 6 skipped, then 1.
    if (length >= 12) {
        uint8_t id[5];
        for (auto& b : id)
            b = static_cast<uint8_t>(in.ReadByte());
        if (std::memcmp(id, "Adobe", 5) == 0) {
            in.Skip(6);  // version, flags0, flags1
            m_frame.adobeTransform = in.ReadByte();
            // Before the frame there are no components to judge, and ParseSOF derives the colour
            // itself later.
            if (m_seenFrame)
                DeriveColour();
        }
    }
    in.Skip(end - in.Position());
}

// Picks the cheapest store that works. A sequential scan with all components finishes each MCU row
// as it goes, so a row store will do. A file that sends its components in separate scans, or
// refines them progressively, needs the whole image kept. Reduced output needs only one value per
// block.
void RavBHJPEGDecoder::ChooseWriter()
{
    if (m_writerChosen)
        return;
    m_writerChosen = true;
    const RavBHJFrameHeader& f = m_frame;
    const bool sequential = f.frameMarker == 0xC0 || f.frameMarker == 0xC1;
    RavBHJCoefWriterKind kind = RavBHJCoefWriterKind::None;
    if (m_reducedSize && (sequential || f.frameMarker == 0xC2))
        kind = RavBHJCoefWriterKind::ShrinkStore;
    else if (sequential)
        kind = m_scan.count == f.components ? RavBHJCoefWriterKind::LineStore : RavBHJCoefWriterKind::ImageStore;
    else if (f.frameMarker == 0xC2)
        kind = RavBHJCoefWriterKind::ImageStore;
    m_writerKind = kind;
    // Tables must be there by the first scan header; one that first appears between later scans
    // comes too late.
    for (int i = 0; i < f.components; ++i)
        if (!m_quantDefined[f.comp[i].quantTable])
            RavBHError::Error(kRavBHCodeBadTable);
}

// Makes the writer on first need and gives it the components' quantisation tables; later calls
// find it and do nothing. Kind None also returns true, so a caller that needs a writer has to test
// m_writer too.
bool RavBHJPEGDecoder::EnsureWriter()
{
    if (m_writer || m_writerKind == RavBHJCoefWriterKind::None)
        return true;
    m_writer = CreateCoefWriter(m_writerKind);
    if (m_writer) {
        for (int i = 0; i < m_frame.components; ++i)
            m_writer->SetQuantTable(i, m_frame.quant[m_frame.comp[i].quantTable]);
        return true;
    }
    // Without a sink the scans are only checked; with one the writer is due.
    return m_sink == nullptr;
}

// Must run once before each MCU, skipped blocks included. With an interval of 4, MCUs 0 to 3 count
// left down to 0, and MCU 4 first takes a restart marker and loads 4 again.
void RavBHJPEGDecoder::RestartStep()
{
    ScanState& st = m_state;
    if (!m_frame.restartInterval)
        return;
    if (st.left == 0) {
        const int marker = m_buffer->NextMarker();
        // Restart markers run from 0xD0 to 0xD7 and start over, so after expected 7 comes 0.
        // Another marker here means that data was lost or added.
        if (marker != 0xD0 + st.expected)
            RavBHError::Problem(kRavBHCodeBadData);
        st.expected = (st.expected + 1) & 7;
        // Bits still buffered belong to the interval that ended; the next one starts on a byte
        // boundary with fresh decoder state.
        st.reader.Reset();
        m_buffer->pendingMarker = 0;
        for (int i = 0; i < m_scan.count; ++i)
            st.decoders[i].Restart();
        st.left = m_frame.restartInterval;
    }
    --st.left;
}

// Prepares m_state for the scan in m_scan. The decoders get pointers to m_scan and to the Huffman
// tables, so this has to follow ReadMarkers and be repeated for each scan.
void RavBHJPEGDecoder::BeginScan()
{
    const RavBHJFrameHeader& f = m_frame;
    const RavBHJScanHeader& s = m_scan;
    ScanState& st = m_state;
    st.active = false;
    st.reader = RavBHJReadBitBuffer(m_buffer.get(), false);
    // A shrink store keeps only DC values: sequential scans skip the AC bits.
    const bool dcOnly = !f.IsProgressive() && m_writerKind == RavBHJCoefWriterKind::ShrinkStore;
    for (int i = 0; i < s.count; ++i)
        st.decoders[i].Begin(&st.reader, &m_scan, &m_dc[s.dcTable[i]], &m_ac[s.acTable[i]], dcOnly);
    // Offsets of each frame component's blocks in an MCU's address list.
    st.offset[0] = 0;
    // Follows frame order, not scan order: factors 2x2, 1x1, 1x1 give offsets 0, 4 and 5.
    for (int i = 1; i < f.components; ++i)
        st.offset[i] = st.offset[i - 1] + f.comp[i - 1].blocksPerMcu;
    // Room for the ten blocks of the largest MCU, which take the coefficients when no writer
    // exists.
    if (m_scratch.size() < 64 * 10)
        m_scratch.assign(64 * 10, 0);
    st.left = f.restartInterval;
    st.expected = 0;
    st.next = 0;
    st.active = true;
}

// Decodes from st.next up to but not including end. Position, restart counter and decoders stay in
// m_state, so a caller may ask for one MCU row at a time and go on later.
void RavBHJPEGDecoder::DecodeInterleaved(int64_t end)
{
    const RavBHJFrameHeader& f = m_frame;
    const RavBHJScanHeader& s = m_scan;
    ScanState& st = m_state;
    const bool sequential = !f.IsProgressive();
    const bool dcSlots = m_writerKind == RavBHJCoefWriterKind::ShrinkStore;
    int16_t* addresses[10] = {};
    for (; st.next < end; ++st.next) {
        const int32_t mcu = static_cast<int32_t>(st.next);
        RestartStep();
        if (m_writer) {
            m_writer->GetBlockPointers(f, mcu, addresses);
        } else {
            for (int b = 0; b < f.blocksPerMcu && b < 10; ++b)
                addresses[b] = &m_scratch[64 * b];
        }
        for (int i = 0; i < s.count; ++i) {
            const int c = s.order[i];
            for (int b = 0; b < f.comp[c].blocksPerMcu; ++b) {
                // Sequential blocks are zeroed before decoding, while progressive ones keep what
                // earlier scans stored for this one to build on. Clearing a full block in a shrink
                // store would run into the neighbouring slots.
                int16_t* block = addresses[st.offset[c] + b];
                if (!block)
                    RavBHError::Problem(kRavBHCodeWriteFailed);
                // Shrink slots hold one coefficient each.
                if (dcSlots)
                    block[0] = sequential ? 0 : block[0];
                else if (sequential)
                    RavBHJClearBlock(block);
                st.decoders[i].DecodeBlock(block);
            }
        }
        if (m_writer) {
            m_writer->WriteMCU(f, mcu, addresses);
            // With 7 MCUs per row, the flush comes after MCUs 6, 13 and so on.
            if (m_writer->FlushesPerRow() && (mcu + 1) % f.mcusPerRow == 0)
                m_writer->FlushAll();
        }
    }
}

// Turns the writer's per-MCU address lists into comp.v plain rows of block pointers, as a
// non-interleaved scan runs along whole block rows. m_rowBlocks must already have comp.v *
// blocksAcross entries.
void RavBHJPEGDecoder::FetchRowBlocks(const RavBHJFrameComponent& comp, int32_t mcuRow)
{
    const RavBHJFrameHeader& f = m_frame;
    const int32_t across = comp.blocksAcross;
    const int32_t first = m_state.offset[m_scan.order[0]];
    int16_t* addresses[10] = {};
    for (int32_t col = 0; col * comp.h < across; ++col) {
        m_writer->GetBlockPointers(f, mcuRow * f.mcusPerRow + col, addresses);
        // Padding blocks at the right edge are left out. With h = 2 and 13 blocks across, MCU
        // column 6 gives block 12 and drops 13. Within the MCU, blocks lie row by row, so j = 1, k
        // = 0 is the third of a 2x2 component.
        for (int32_t j = 0; j < comp.v; ++j)
            for (int32_t k = 0; k < comp.h && col * comp.h + k < across; ++k)
                m_rowBlocks[size_t(j) * size_t(across) + size_t(col * comp.h + k)] = addresses[first + j * comp.h + k];
    }
}

// Handles a scan with one component of a frame that has several. Such a scan codes single blocks
// and leaves out the MCU padding, so a component of 13 x 7 blocks has 91 of them here, though the
// store keeps 14 x 8.
void RavBHJPEGDecoder::DecodeNonInterleaved()
{
    const RavBHJFrameHeader& f = m_frame;
    const RavBHJScanHeader& s = m_scan;
    ScanState& st = m_state;
    const bool sequential = !f.IsProgressive();
    const bool dcSlots = m_writerKind == RavBHJCoefWriterKind::ShrinkStore;
    // A first AC scan leaves the blocks of an end-of-band run untouched:
    // they are passed here without a call.
    const bool acFirst = !sequential && s.Ss > 0 && s.Ah == 0;
    const RavBHJFrameComponent& comp = f.comp[s.order[0]];
    const int32_t across = comp.blocksAcross;
    RavBHJHuffmanDecoder& dec = st.decoders[0];
    // The addresses of the component's blocks in one MCU row, asked of the
    // writer once per MCU rather than once per block.
    if (m_writer) {
        try {
            m_rowBlocks.assign(size_t(across) * size_t(comp.v), nullptr);
        } catch (const std::bad_alloc&) {
            // Running out of memory becomes a RavBHError, so the callers' catch blocks turn it
            // into a plain failure.
            RavBHError::Problem(kRavBHCodeWriteFailed);
        }
    }
    for (int32_t by = 0; by < comp.blocksDown; ++by) {
        const int32_t j = by % comp.v;
        // Addresses are fetched once per MCU row: with v = 2, at block rows 0, 2, 4 and so on.
        if (m_writer && j == 0)
            FetchRowBlocks(comp, by / comp.v);
        int16_t* const* row = m_writer ? &m_rowBlocks[size_t(j) * size_t(across)] : nullptr;
        for (int32_t bx = 0; bx < across; ++bx) {
            RestartStep();
            // Without a writer the blocks share one scratch block, as the scan is then only
            // checked.
            int16_t* block = row ? row[bx] : &m_scratch[0];
            if (!block)
                RavBHError::Problem(kRavBHCodeWriteFailed);
            // Comes after RestartStep on purpose: a block inside an end-of-band run still counts
            // towards the restart interval.
            if (acFirst && dec.eobRun > 0) {
                --dec.eobRun;
                continue;
            }
            if (dcSlots)
                block[0] = sequential ? 0 : block[0];
            else if (sequential)
                RavBHJClearBlock(block);
            dec.DecodeBlock(block);
        }
    }
}

// Passes over a scan without decoding it and leaves the marker that ends it in pendingMarker,
// where ReadMarkers picks the stream up again.
void RavBHJPEGDecoder::SkipEntropyData()
{
    // Up to the next marker that is not a restart marker.
    RavBHJReadBuffer& in = *m_buffer;
    in.pendingMarker = 0;
    for (;;) {
        int b = in.ReadByte();
        if (b != 0xFF)
            continue;
        do {
            b = in.ReadByte();
        } while (b == 0xFF);
        // 0xFF 0x00 is a data byte of 0xFF and 0xFF 0xD3 a restart, so both are passed; 0xFF 0xC4
        // stops the search. Repeated 0xFF bytes before a marker are fill.
        if (b != 0 && (b < 0xD0 || b > 0xD7)) {
            in.pendingMarker = static_cast<uint8_t>(b);
            return;
        }
    }
}

void RavBHJPEGDecoder::DecodeScan()
{
    BeginScan();
    // A shrink store has no room for AC coefficients: progressive AC scans
    // are skipped.
    if (m_writerKind == RavBHJCoefWriterKind::ShrinkStore && m_scan.Ss > 0) {
        SkipEntropyData();
    } else if (m_scan.count > 1 || m_frame.components == 1) {
        // A single-component frame also comes this way: its factors were set to 1, so an MCU is
        // one block and the grid has no padding blocks.
        DecodeInterleaved(int64_t(m_frame.mcusPerRow) * m_frame.mcuRows);
    } else {
        DecodeNonInterleaved();
    }
    m_state.active = false;
}

// Expects a scan header already in m_scan, as Open leaves it for the first scan. Each turn decodes
// that scan and then reads on to the next header or to the end of the image.
void RavBHJPEGDecoder::DecodeRemainingScans()
{
    int32_t marker = 0xDA;
    while (marker == 0xDA) {
        // Counted before decoding, so a scan that fails still marks the stream as used for
        // AttachSink and DecodeImage. The two caps bound the work on a stream with very many tiny
        // scans.
        if (!m_limits.AllowsScans(++m_scans) || m_scans > kMaxScans)
            RavBHError::Error(kRavBHCodeBadScan);
        DecodeScan();
        marker = ReadMarkers();
    }
    m_scansDone = true;
}

// Runs the scans in one call and flushes the store. It works without a sink, and then only shows
// whether the stream decodes. The fast paths are refused because the fast decoder reads m_buffer
// itself.
bool RavBHJPEGDecoder::DecodeAllScans()
{
    if (!m_buffer || !m_writerChosen || m_path == Path::FastLines || m_path == Path::FastImage || m_scansDone)
        return false;
    try {
        if (!EnsureWriter())
            return false;
        DecodeRemainingScans();
        // A store that flushes per row has already put out its rows in DecodeInterleaved.
        if (m_writer && !m_writer->FlushesPerRow())
            m_writer->FlushAll();
        return true;
    } catch (const RavBHError&) {
        return false;
    }
}

// Judged from the current scan and tables, so the answer holds only once Open has read the first
// scan header.
bool RavBHJPEGDecoder::FastPathPossible() const
{
    return RavBHJYCbCr422Decoder::ModeOf(m_frame, m_scan, m_dc, m_ac, false) >= 0;
}

// Makes the bitmap 24-bit with a negative height, which for a DIB means top-down rows. One that
// already fits is kept as it is; otherwise reuse in place is tried before a new bitmap is made.
bool RavBHJPEGDecoder::SizeDIB(RavZDIB* dib, int32_t width, int32_t height)
{
    if (dib->GetWidth() == width && dib->GetHeight() == -height && dib->GetBitCount() == 24)
        return true;
    dib->SetSpareBytes(0);
    return dib->CreateInPlace(width, -height, 24, 2, -1, 0) || dib->Create(width, -height, 24);
}

bool RavBHJPEGDecoder::AttachSink(RavBHJImageWriter* sink)
{
    // One sink per opened image, and only before a scan has been decoded: the chosen path starts
    // at the first scan's data.
    if (!m_buffer || !m_writerChosen || !sink || m_sink || m_scans > 0 || m_frame.IsLossless())
        return false;
    const RavBHJSinkTarget target = sink->Target();
    const int32_t r = m_reduction;
    const bool rows = target == RavBHJSinkTarget::Rows || target == RavBHJSinkTarget::YCbCr16;
    // This target takes colour code 1 only, at full size or 1/8.
    if (target == RavBHJSinkTarget::YCbCr16 && (sink->ColourCode() != 1 || r == 2 || r == 4))
        return false;
    if (sink->Failed())
        return false;
    m_sink = sink;
    sink->SetMCUGrid(m_frame.mcusPerRow, m_frame.mcuRows, m_frame.mcuWidth, m_frame.mcuHeight);

    // The fast path, where it serves this sink and reduction.
    const bool fastWanted = target == RavBHJSinkTarget::Rows ? r != 1 : target != RavBHJSinkTarget::YCbCr16;
    // Row sinks at full size and YCbCr16 sinks go straight to the coefficient writers.
    if (fastWanted && FastPathPossible()) {
        auto fast = std::make_unique<RavBHJYCbCrLineDecoder>();
        // Every coefficient feeds the reduced output: dropping the upper ones
        // (a smaller region) changes busy pictures far more than averaging
        // does.  At 1/8 only the DC values are decoded.
        const int32_t region = r == 8 ? 0 : 8;
        bool ok;
        if (rows) {
            ok = fast->BeginLines(m_buffer.get(), m_scan, m_frame, m_dc, m_ac, region, r);
        } else {
            auto* dibSink = dynamic_cast<RavBHJDIBWriter*>(sink);
            auto* tccbSink = dynamic_cast<RavBHJTccbWriter*>(sink);
            RavZDIB* dib = target == RavBHJSinkTarget::DIB && dibSink ? dibSink->DIB() : nullptr;
            RavZTccb* tccb = target == RavBHJSinkTarget::Tccb && tccbSink ? tccbSink->Tccb() : nullptr;
            ok = fast->BeginImage(m_buffer.get(), m_scan, m_frame, m_dc, m_ac, region, dib, tccb, r, nullptr);
        }
        // The sink's size must match what the fast decoder will produce. On a mismatch the fast
        // decoder is dropped and the writers get their turn.
        if (ok && fast->OutWidth() == sink->Width() && fast->OutHeight() == sink->Height()) {
            m_fast = std::move(fast);
            m_outWidth = m_fast->OutWidth();
            m_outHeight = m_fast->OutHeight();
            m_path = rows ? Path::FastLines : Path::FastImage;
            return true;
        }
        m_frame.outputWidth = m_frame.outputHeight = 0;
    }
    // Clears the sink again, so that a refused call does not block a later one with another sink.
    auto refuse = [this]() {
        m_sink = nullptr;
        m_writer.reset();
        return false;
    };
    // The coefficient stores serve full size and 1/8 only; 1/2 and 1/4 depend on the fast path.
    if (r == 2 || r == 4)
        return refuse();
    // The coefficient writers.
    if (r == 8) {
        // At 1/8 a block becomes one pixel and the output covers whole MCUs: 7 x 4 MCUs of 2 x 2
        // blocks give 14 x 8 pixels for a 100 x 50 picture, and the sink must have that size.
        m_outWidth = m_frame.mcusPerRow * m_frame.maxH;
        m_outHeight = m_frame.mcuRows * m_frame.maxV;
    } else {
        m_outWidth = m_frame.width;
        m_outHeight = m_frame.height;
    }
    if (sink->Width() != m_outWidth || sink->Height() != m_outHeight)
        return refuse();
    if (target == RavBHJSinkTarget::DIB) {
        auto* dibSink = dynamic_cast<RavBHJDIBWriter*>(sink);
        if (!dibSink || !dibSink->DIB() || !SizeDIB(dibSink->DIB(), m_outWidth, m_outHeight))
            return refuse();
    }
    // EnsureWriter returns true for kind None, hence the separate tests.
    if (m_writerKind == RavBHJCoefWriterKind::None || !EnsureWriter() || !m_writer)
        return refuse();
    m_path = Path::Writers;
    return true;
}

// Decodes just enough to give the sink more lines: one MCU row from a line or image store, the
// whole picture at once from a shrink store. False means the end of the picture, a stream error or
// a failed sink.
bool RavBHJPEGDecoder::ProduceRows()
{
    try {
        switch (m_writerKind) {
        case RavBHJCoefWriterKind::LineStore:
            // The scan is set up for the first row only; later calls continue from m_state.next.
            if (!m_state.active && m_mcuRowsOut == 0)
                BeginScan();
            if (!m_state.active || m_mcuRowsOut >= m_frame.mcuRows)
                return false;
            DecodeInterleaved(std::min<int64_t>(m_state.next + m_frame.mcusPerRow,
                                                int64_t(m_frame.mcusPerRow) * m_frame.mcuRows));
            ++m_mcuRowsOut;
            break;
        case RavBHJCoefWriterKind::ImageStore: {
            // A later scan may still change any block, so the scans must be complete before the
            // first row is put out.
            if (!m_scansDone)
                DecodeRemainingScans();
            if (m_mcuRowsOut >= m_frame.mcuRows)
                return false;
            const int32_t first = m_mcuRowsOut * m_frame.mcusPerRow;
            m_writer->FlushRange(nullptr, first, first + m_frame.mcusPerRow);
            ++m_mcuRowsOut;
            break;
        }
        case RavBHJCoefWriterKind::ShrinkStore:
            if (m_scansDone)
                return false;
            DecodeRemainingScans();
            m_writer->FlushAll();
            break;
        default:
            return false;
        }
    } catch (const RavBHError&) {
        return false;
    }
    return !m_sink->Failed();
}

// Hands out one line per call, on the fast line path or from a sink that keeps rows. False means
// no line was delivered, be it past the last row, on an error or on a path that does not give
// rows.
bool RavBHJPEGDecoder::ReadNextRow(void* destination)
{
    if (m_failed || m_rowsOut >= m_outHeight)
        return false;
    if (m_path == Path::FastLines) {
        if (!m_fast->ReadLine(destination))
            return false;
        ++m_rowsOut;
        return true;
    }
    if (m_path != Path::Writers || !m_sink->KeepsRows())
        return false;
    // More is decoded only when the sink has run out of lines; an MCU row can serve many calls, 16
    // at full size with maxV = 2. On the writer path a failure is final, since the scan state
    // cannot be trusted to resume.
    if (!m_sink->HasLine() && (!ProduceRows() || !m_sink->HasLine())) {
        m_failed = true;
        return false;
    }
    m_sink->GetLine(destination);
    ++m_rowsOut;
    return true;
}

// Decodes the whole picture through the coefficient store. Progress counts MCU rows, and a false
// from the callback stops the work and fails the call.
bool RavBHJPEGDecoder::DecodeImageWriters(RavBHJProgressCallback* progress)
{
    const int32_t rows = m_frame.mcuRows;
    auto report = [&](int32_t done) { return !progress || progress->Report(done, rows); };
    try {
        if (!report(0))
            return false;
        switch (m_writerKind) {
        case RavBHJCoefWriterKind::LineStore:
            BeginScan();
            for (int32_t r = 0; r < rows; ++r) {
                // The end counts from the start of the picture: with 7 MCUs per row the calls pass
                // 7, 14, 21.
                DecodeInterleaved(int64_t(r + 1) * m_frame.mcusPerRow);
                if (!report(r + 1))
                    return false;
            }
            m_state.active = false;
            break;
        case RavBHJCoefWriterKind::ImageStore:
            // Progress stays at 0 during the scans, as rows are counted only while they are
            // flushed.
            DecodeRemainingScans();
            for (int32_t r = 0; r < rows; ++r) {
                m_writer->FlushRange(nullptr, r * m_frame.mcusPerRow, (r + 1) * m_frame.mcusPerRow);
                if (!report(r + 1))
                    return false;
            }
            break;
        case RavBHJCoefWriterKind::ShrinkStore:
            DecodeRemainingScans();
            m_writer->FlushAll();
            if (!report(rows))
                return false;
            break;
        default:
            return false;
        }
    } catch (const RavBHError&) {
        return false;
    }
    return true;
}

bool RavBHJPEGDecoder::DecodeImage(RavBHJProgressCallback* progress)
{
    // Both counters are needed: reading lines from a line store raises m_mcuRowsOut but leaves
    // m_scans at 0.
    if (m_failed || m_scans > 0 || m_mcuRowsOut > 0)
        return false;
    bool ok = false;
    if (m_path == Path::FastImage) {
        m_fast->SetProgress(progress);
        ok = m_fast->DecodeImage();
    } else if (m_path == Path::Writers && !m_sink->KeepsRows()) {
        ok = DecodeImageWriters(progress) && !m_sink->Failed();
    }
    // Set on success too, and it also stops ReadNextRow. Rewind clears it, after which a sink has
    // to be attached again.
    m_failed = true;  // one decode per open
    return ok;
}
