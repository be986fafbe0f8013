/*
 * Turns the image of a reader into a JPEG byte stream, or prepares state for a lossless encoder.
 * Encode checks the settings, fills m_frame in a fixed order (header, sampling ratios, MCU grid,
 * quantization tables) and builds a coefficient store over the source; WriteFile then sends
 * markers directly to m_out and entropy-coded bits to it through m_bits. EncodeScans reads the
 * store once to gather symbol counts and again to code, unless standard tables are used. Large
 * scans are coded as slices on the thread service, a row at a time. Failure is kept in m_status,
 * while a stop asked for through Progress clears m_continue and leaves m_status at 0.
 */
#include "RavBH/RavBHJPEGEncoder.h"

#include "RavZ/tiffexif/RavZTiffExif.h"

#include "RavBH/RavBHError.h"
#include "RavBH/RavBHJEncodeTables.h"
#include "RavBH/RavBHJHuffmanDecoder.h"
#include "RavY/RavYThread.h"
#include "RavY/RavYThreadService.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/foundation/RavZThreadService.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char kComment[] = "RAV JpegLibrary";
// Longest end-of-band run given to the statistics and to encoders with fitted tables. It is the
// most that the largest run symbol can express: 16384 plus 14 extra bits, 16384 + 16383 = 32767.
constexpr int32_t kMaxRun = 32767;

// Decides both whether the store is built with threads and whether a scan may be sliced; without a
// service object the scans are coded on the calling thread.
bool ThreadServiceExists()
{
    RavZObjContainer<RavZThreadService> service;
    service = RavZThreadServiceGlobal();
    return service.GetObject() != nullptr;
}

}  // namespace

// The blocks of one MCU of a scan and the scan's MCU grid.
struct RavBHJPEGEncoder::ScanShape {
    // Frame component indices in scan order; the first count entries are valid.
    int32_t components[4] = {};
    int32_t count = 0;
    bool interleaved = false;
    // The grid is in MCUs for an interleaved scan, but in blocks of the one component otherwise.
    // The two can differ: at 4:2:0 and 100 pixels of width, an interleaved row has 7 MCUs (14 luma
    // blocks) while a luma-only row has 13 blocks.
    int32_t mcusPerRow = 0;
    int32_t mcuRows = 0;
    int64_t mcus = 0;
    // Interleaved: (component, block index) of each block of the MCU.
    int32_t blockComponent[40] = {};
    // Position of the block within its component's part of the MCU. SetupMCU caps an MCU at 10
    // blocks, so 40 entries suffice.
    int32_t blockIndex[40] = {};
    int32_t blocks = 0;
};

// One slice of an MCU row coded on the thread service.
struct RavBHJPEGEncoder::SliceJob {
    RavBHJPEGEncoder* owner = nullptr;
    RavBHJCoefReadBuffer* store = nullptr;
    const ScanShape* shape = nullptr;
    // Private to the slice, so that slices can be coded at the same time; CodeParallel appends the
    // buffers to m_bits in slice order afterwards.
    RavBHJWriteBitTempBuffer bits;
    RavBHJHuffmanEncoder encoders[4];
    // Counted from the start of the scan, not of the row, so FetchBlock can take it unchanged.
    int64_t first = 0;
    int64_t count = 0;
    // Set while the slice is prepared or by RunSlice, and read after the wait. A slice reports
    // trouble here and leaves m_status to the calling thread.
    bool failed = false;
    // Holds no object when the slice was not accepted by the service, was taken back from it, or
    // is finished.
    RavZThreadServiceJobContainer job;
};

RavBHJPEGEncoder::RavBHJPEGEncoder(RavBHJImageReader* source) : m_source(source), m_out(this), m_bits(&m_out) {}

// The slices hold raw pointers to the store, so they go first. The store was given this object as
// its progress counter, so it is destroyed here while the progress members still exist.
RavBHJPEGEncoder::~RavBHJPEGEncoder()
{
    m_slices.clear();
    m_store.reset();
}

// Default for callers that want no progress. An override that returns false makes AdvanceProgress
// stop the encode.
bool RavBHJPEGEncoder::Progress(int32_t) { return true; }

// The total may grow while work is running, which is why AdvanceProgress reads it afresh for each
// percentage it reports.
void RavBHJPEGEncoder::AddProgressTotal(int64_t units) { m_progressTotal.fetch_add(units); }

// Adds finished units and answers whether to go on; it may be called from several threads. The
// unlocked test keeps the common case cheap, and the test repeated under the lock lets one thread
// report a step. With a progress unit of 50, Progress is called again once at least 50 more units
// are counted. Progress runs with the lock held and std::mutex is not recursive, so an override
// must not reach this method on the same thread.
bool RavBHJPEGEncoder::AdvanceProgress(int64_t units)
{
    const int64_t current = m_progressCurrent.fetch_add(units) + units;
    if (current - m_progressLast.load(std::memory_order_relaxed) >= m_progressUnit) {
        std::lock_guard<std::mutex> guard(m_progressLock);
        if (current - m_progressLast.load(std::memory_order_relaxed) >= m_progressUnit &&
            m_continue.load(std::memory_order_acquire)) {
            m_progressLast.store(current, std::memory_order_relaxed);
            const int64_t total = std::max<int64_t>(1, m_progressTotal.load());
            // Capped at 100, since units may be counted before the total that includes them has
            // been raised.
            const int32_t percent = static_cast<int32_t>(std::min<int64_t>(100, current * 100 / total));
            if (!Progress(percent))
                m_continue.store(false, std::memory_order_release);
        }
    }
    return m_continue.load(std::memory_order_acquire);
}

void RavBHJPEGEncoder::FailWrite(int16_t status)
{
    // Stored before the error is raised: the handlers in Encode and WriteFile put -1 only where
    // m_status is still 0, so the status of the storage reaches the caller.
    m_status = status;
    RavBHError::Problem(kRavBHCodeWriteFailed);
}

// --- set-up ------------------------------------------------------------------

bool RavBHJPEGEncoder::SetScanScript(int32_t script)
{
    using S = RavBHJScanRecord;
    // A record reads Ss, Se, Ah, Al, component, where component -1 means an interleaved scan of
    // the whole frame. Ss to Se is the coefficient band, Al the number of low bits held back, and
    // Ah the Al of the scan being refined, or 0 for a first pass.
    switch (script) {
    case 1:
        m_scans = {S{0, 63, 0, 0, -1}};
        return true;
    case 2:
        // Progressive by bands alone: DC of the whole frame, low luma bands, both chroma
        // components, then the rest of luma. AC scans name one component because progressive JPEG
        // does not allow them to be interleaved.
        m_scans = {S{0, 0, 0, 0, -1},  S{1, 2, 0, 0, 0},  S{3, 5, 0, 0, 0},   S{1, 63, 0, 0, 2},
                   S{1, 63, 0, 0, 1}, S{6, 9, 0, 0, 0}, S{10, 63, 0, 0, 0}};
        return true;
    case 4:
        // Progressive by bands and bits. A refinement must come after the scan whose Al equals its
        // Ah: luma AC goes from Al 2 to 1 to 0 and DC from 1 to 0. A DC value of 13 is sent as 13
        // >> 1 = 6 in the first scan and its low bit 1 in the refinement.
        m_scans = {S{0, 0, 0, 1, -1},  S{1, 5, 0, 2, 0},  S{1, 63, 0, 1, 2}, S{1, 63, 0, 1, 1}, S{6, 63, 0, 2, 0},
                   S{1, 63, 2, 1, 0}, S{0, 0, 1, 0, -1}, S{1, 63, 1, 0, 2}, S{1, 63, 1, 0, 1}, S{1, 63, 1, 0, 0}};
        return true;
    default:
        return false;
    }
}

// Derives the sampling factors and block grids from the expansion ratios, so it must run after the
// ratios are final. At 4:2:0 the ratios are 1 for luma and 2 for chroma; the largest is 2, so luma
// gets 2x2 and chroma 1x1 blocks, 6 in an MCU of 16x16 pixels. A width of 100 then gives 99 / 16 +
// 1 = 7 MCUs a row, 13 luma blocks and 7 chroma blocks across.
bool RavBHJPEGEncoder::SetupMCU(int32_t restartRows)
{
    RavBHJFrameHeader& f = m_frame;
    int32_t hmax = 1, vmax = 1, quant = 0, huff = 0;
    for (int32_t c = 0; c < f.components; ++c) {
        hmax = std::max(hmax, f.comp[c].expandH);
        vmax = std::max(vmax, f.comp[c].expandV);
        quant = std::max(quant, f.comp[c].quantTable);
        huff = std::max(huff, f.comp[c].dcTable);
    }
    // Tables are numbered from 0, so the highest number in use plus one is how many to write.
    f.quantTables = quant + 1;
    m_huffmanTables = huff + 1;
    f.dcTables = f.acTables = m_huffmanTables;
    f.maxH = hmax;
    f.maxV = vmax;
    f.blocksPerMcu = 0;
    for (int32_t c = 0; c < f.components; ++c) {
        RavBHJFrameComponent& k = f.comp[c];
        // A sampling factor must be a whole number: with a largest ratio of 3, a component with
        // ratio 2 cannot be expressed.
        if (k.expandH < 1 || k.expandV < 1 || hmax % k.expandH || vmax % k.expandV)
            return false;
        k.h = hmax / k.expandH;
        k.v = vmax / k.expandV;
        k.blocksPerMcu = k.h * k.v;
        // Counts the blocks that hold image pixels, as a scan of one component codes them; the
        // padding blocks that fill up the last MCU are not included.
        k.blocksAcross = (f.width - 1) / (k.expandH * 8) + 1;
        k.blocksDown = (f.height - 1) / (k.expandV * 8) + 1;
        f.blocksPerMcu += k.blocksPerMcu;
    }
    f.mcuWidth = hmax;
    f.mcuHeight = vmax;
    f.mcusPerRow = (f.width - 1) / (hmax * 8) + 1;
    f.mcuRows = (f.height - 1) / (vmax * 8) + 1;
    // JPEG allows at most 10 blocks in an interleaved MCU; this also keeps the ScanShape arrays
    // within bounds.
    if (f.blocksPerMcu > 10)
        return false;
    // Restart rows become MCUs, 2 rows of 7 giving 14. The product is taken in 64 bits and must
    // fit the 16-bit field of the DRI segment.
    const int64_t interval = int64_t{restartRows} * f.mcusPerRow;
    if (restartRows < 0 || interval > 65535)
        return false;
    // Sampling 8 is written without a DRI segment, so its scans must have no restart markers
    // either.
    f.restartInterval = m_sampling == 8 ? 0 : static_cast<int32_t>(interval);
    return true;
}

// Mode 1 scales the base tables of the source header by quality, and mode 2 takes ready tables
// from a record that must match the frame. Any other mode is refused. It needs the table count set
// by SetupMCU, and the store must be built after it.
bool RavBHJPEGEncoder::SetupQuantTables(const RavBHJQualityRecord& q)
{
    RavBHJFrameHeader& f = m_frame;
    if (q.mode == 1) {
        const int32_t scale = RavBHJQualityScale(q.quality);
        for (int32_t t = 0; t < f.quantTables && t < 4; ++t)
            RavBHJScaleQuantTable(f.baseQuant[t], scale, f.precision, f.quant[t]);
        return true;
    }
    if (q.mode != 2 || q.componentCount != f.components || q.colourCode != f.colourCode || q.tableCount < 1 ||
        q.tableCount > 4 || q.precision != 8)
        return false;
    // Checked before anything in the frame is changed, because the numbers become indices into the
    // four tables.
    for (int32_t i = 0; i < q.tableCount && i < f.components; ++i)
        if (q.tableNumbers[i] < 0 || q.tableNumbers[i] > 3)
            return false;
    f.precision = q.precision;
    // Components past the record's table count keep the number from the source header, so the
    // count of tables is taken again below.
    for (int32_t i = 0; i < q.tableCount && i < f.components; ++i)
        f.comp[i].quantTable = q.tableNumbers[i];
    int32_t highest = 0;
    for (int32_t c = 0; c < f.components; ++c)
        highest = std::max(highest, f.comp[c].quantTable);
    f.quantTables = highest + 1;
    // Entries must fit one byte at precision 8, and 0 is not a valid quantizer step, so 0 becomes
    // 1 and 300 becomes 255.
    for (int32_t t = 0; t < 4; ++t)
        for (int32_t i = 0; i < 64; ++i)
            f.quant[t][i] = static_cast<uint16_t>(std::clamp<int32_t>(q.tables[t][i], 1, 255));
    return true;
}

bool RavBHJPEGEncoder::EncodeWithExif(const RavBHJQualityRecord& quality, int32_t script, bool write,
                                      int32_t restartRows, int32_t sampling, RavZTiffExif* exif,
                                      const RavZBuffer<uint8_t>* thumbnail, bool averaging, bool standardTables)
{
    // Without an Exif block no container is passed on; sampling modes with the Exif layout then
    // make their own in Encode.
    if (!exif)
        return Encode(quality, script, write, restartRows, sampling, nullptr, thumbnail, averaging, standardTables);
    // The Exif block goes into a container of this call only.
    RavZJpegAppContainer container;
    if (container.AddExif(exif) != 0) {
        m_status = -1;
        return false;
    }
    return Encode(quality, script, write, restartRows, sampling, &container, thumbnail, averaging, standardTables);
}

// Runs one encode from settings to file. With write false it stops once the store is complete and
// leaves it in m_store. A false result with m_status 0 means that progress stopped the work;
// otherwise m_status holds the reason. The steps depend on each other: the header feeds the Exif
// block and the ratios, the ratios feed the MCU grid, and the store needs the finished frame.
bool RavBHJPEGEncoder::Encode(const RavBHJQualityRecord& quality, int32_t script, bool write, int32_t restartRows,
                              int32_t sampling, RavZJpegAppContainer* container, const RavZBuffer<uint8_t>* thumbnail,
                              bool averaging, bool standardTables)
{
    try {
        m_continue.store(true);
        m_status = 0;
        m_store.reset();
        // WriteJFXX puts the whole thumbnail into one segment with a 16-bit length, so its size is
        // bounded before any work is done.
        if (thumbnail && thumbnail->GetCount() > kMaxThumbnail) {
            m_status = kRavBHJEncodeThumbnailTooLong;
            return false;
        }
        // Sampling: chroma ratios, and whether the file takes the Exif layout.
        int32_t ratioH = 0, ratioV = 0;
        bool exifMode = false;
        // The code selects both chroma ratio and marker layout: -1 keeps the source ratios, 0 and
        // 16 mean 2x2, 1, 4 and 8 mean 2x1, and 2 and 32 mean 1x1. Codes 4, 16 and 32 take the
        // Exif layout. Code 8 has a layout of its own, without APP segments, comment or restarts.
        switch (sampling) {
        case -1:
            break;
        case 0:
        case 16:
            ratioH = ratioV = 2;
            exifMode = sampling == 16;
            break;
        case 1:
        case 4:
        case 8:
            ratioH = 2;
            ratioV = 1;
            exifMode = sampling == 4;
            break;
        case 2:
        case 32:
            ratioH = ratioV = 1;
            exifMode = sampling == 32;
            break;
        default:
            m_status = -1;
            return false;
        }
        m_sampling = sampling;
        m_standardTables = standardTables;
        m_exifMode = false;
        // An encoder may be used again, so what an earlier call built is dropped before the new
        // container is taken.
        m_ownedContainer.reset();
        m_container = container;
        m_thumbnail = thumbnail;
        // WriteDQT sets this and FrameMarker reads it; left over from an earlier call it would
        // rule out the baseline marker.
        m_sixteenBitTables = false;

        m_frame = RavBHJFrameHeader{};
        if (!m_source || !m_source->GetFrameHeader(&m_frame)) {
            m_status = -1;
            return false;
        }
        // Only 8-bit three-component frames of 1..65535 pixels each way make
        // a DCT file; 16-bit headers serve the lossless encoder.
        if (m_frame.precision != 8 || m_frame.components != 3 || m_frame.colourCode != 1 || m_frame.width < 1 ||
            m_frame.width > 65535 || m_frame.height < 1 || m_frame.height > 65535) {
            m_status = -1;
            return false;
        }
        if (exifMode) {
            m_exifMode = true;
            // The new block takes its size and densities from m_frame and its preview from
            // m_thumbnail, so both must be set by now. A container from the caller is used as it
            // is.
            if (!m_container && !MakeExifContainer()) {
                m_status = -1;
                return false;
            }
        }
        // Zero stands for sampling -1, where the ratios of the source header stay in force.
        if (ratioH) {
            m_frame.comp[0].expandH = m_frame.comp[0].expandV = 1;
            for (int32_t c = 1; c < 3; ++c) {
                m_frame.comp[c].expandH = ratioH;
                m_frame.comp[c].expandV = ratioV;
            }
        }
        if (!SetScanScript(script) || !SetupMCU(restartRows)) {
            m_status = -1;
            return false;
        }
        if (!SetupQuantTables(quality)) {
            m_status = kRavBHJEncodeQuantFailed;
            return false;
        }
        // Progress: one unit per MCU of every scan; the store adds its blocks.
        int64_t units = 0;
        // Matches what the coding loops report. At 4:2:0, 100x100 pixels and script 2 this gives
        // 49 MCUs for DC, 4 luma scans of 169 blocks and 2 chroma scans of 49, in all 823 units;
        // the progress unit is then 8.
        for (const RavBHJScanRecord& s : m_scans) {
            if (s.component < 0 && m_frame.components > 1) {
                units += int64_t{m_frame.mcusPerRow} * m_frame.mcuRows;
            } else {
                const RavBHJFrameComponent& k = m_frame.comp[s.component < 0 ? 0 : s.component];
                units += int64_t{k.blocksAcross} * k.blocksDown;
            }
        }
        // Set before the store is constructed, since the store counts its own blocks through the
        // same counters.
        m_progressTotal.store(units);
        m_progressCurrent.store(0);
        m_progressLast.store(0);
        m_progressUnit = std::max<int64_t>(1, units / 100);

        const bool threads = ThreadServiceExists() && RavYGetProcessorCount() > 1;
        RavBHJProgressCounter* counter = this;
        m_store = std::make_unique<RavBHJCoefReadBuffer>(&m_frame, m_source, counter, averaging ? 1 : 2, threads);
        // A stop during construction is told apart from a failed store: the result is false, but
        // m_status stays 0.
        if (!m_continue.load()) {
            m_store.reset();
            return false;
        }
        if (!m_store->IsReady()) {
            m_store.reset();
            m_status = kRavBHJEncodeNoStore;
            return false;
        }
        if (!write) {
            // The store is complete when Encode returns.
            m_store->WaitJobs();
            if (!m_continue.load()) {
                m_store.reset();
                return false;
            }
            return true;
        }
        const bool written = WriteFile(m_store.get());
        // No job may call back into this object once Encode has returned.
        m_store->StopJobs();
        return written;
    } catch (const RavBHError&) {
        if (m_status == 0)
            m_status = -1;
        return false;
    } catch (const std::bad_alloc&) {
        m_status = kRavBHJEncodeNoStore;
        return false;
    }
}

// --- markers -----------------------------------------------------------------

void RavBHJPEGEncoder::WriteSegmentHeader(uint8_t marker, size_t length)
{
    m_out.WriteByte(0xFF);
    m_out.WriteByte(marker);
    // The length field counts its own two bytes but not the marker, so callers pass the payload
    // size plus 2.
    m_out.WriteWord(static_cast<uint32_t>(length));
}

// Sets up the frame, table and scan for a lossless file in place of Encode, and attaches both
// output buffers because WriteFile is not the entry here. The caller then emits the segments
// itself, with the DC-only form of WriteDHT and the lossless form of WriteSOS.
void RavBHJPEGEncoder::SetupLossless(int32_t width, int32_t height, int32_t components, int32_t precision,
                                     int32_t predictor, const RavBHJEncodeHuffmanTable& table)
{
    m_frame = RavBHJFrameHeader{};
    m_frame.frameMarker = 0xC3;
    m_frame.precision = precision;
    m_frame.width = width;
    m_frame.height = height;
    m_frame.components = components;
    for (int32_t c = 0; c < components && c < 4; ++c) {
        m_frame.comp[c].id = c + 1;
        m_frame.comp[c].dcTable = 0;
        m_frame.comp[c].quantTable = 0;
    }
    m_dcTables[0] = table;
    m_huffmanTables = 1;
    m_sampling = -1;
    m_exifMode = false;
    RavBHJScanRecord scan;
    // In a lossless scan header the Ss field carries the predictor number, so WriteSOS needs no
    // extra argument for it.
    scan.Ss = predictor;
    scan.Se = 0;
    scan.component = -1;
    m_scans.assign(1, scan);
    m_out.Attach(this);
    m_bits.Attach(&m_out);
}

void RavBHJPEGEncoder::WriteSOI()
{
    m_out.WriteByte(0xFF);
    m_out.WriteByte(0xD8);
}

void RavBHJPEGEncoder::WriteEOI()
{
    m_out.WriteByte(0xFF);
    m_out.WriteByte(0xD9);
}

void RavBHJPEGEncoder::WriteJFIF()
{
    static const uint8_t kHead[] = {'J', 'F', 'I', 'F', 0, 1, 1, 1};
    // 16 = 2 length bytes + 8 of the head + 4 of densities + 2 for an embedded thumbnail of 0 by
    // 0. The head ends with version 1.01 and unit 1, dots per inch.
    WriteSegmentHeader(0xE0, 16);
    m_out.WriteBytes(kHead, sizeof(kHead));
    m_out.WriteWord(static_cast<uint32_t>(m_frame.densityX));
    m_out.WriteWord(static_cast<uint32_t>(m_frame.densityY));
    m_out.WriteByte(0);
    m_out.WriteByte(0);
}

void RavBHJPEGEncoder::WriteJFXX()
{
    if (!m_thumbnail)
        return;
    // Extension code 0x10 declares a thumbnail that is itself JPEG coded. With the two length
    // bytes this head makes up the 8 added to the size.
    static const uint8_t kHead[] = {'J', 'F', 'X', 'X', 0, 0x10};
    const size_t size = static_cast<size_t>(m_thumbnail->GetCount());
    WriteSegmentHeader(0xE0, size + 8);
    m_out.WriteBytes(kHead, sizeof(kHead));
    if (size)
        m_out.WriteBytes(m_thumbnail->GetData(), size);
}

void RavBHJPEGEncoder::WriteCOM(const char* text, size_t length)
{
    // A longer text is cut rather than refused, so that the length field can hold it; an empty
    // text still gives a valid segment of length 2.
    if (length > kMaxComment)
        length = kMaxComment;
    WriteSegmentHeader(0xFE, length + 2);
    if (length)
        m_out.WriteBytes(reinterpret_cast<const uint8_t*>(text), length);
}

void RavBHJPEGEncoder::WriteDRI()
{
    WriteSegmentHeader(0xDD, 4);
    m_out.WriteWord(static_cast<uint32_t>(m_frame.restartInterval));
}

// Writes the container's segments by ascending number and, within a number, by index. The range is
// clamped to 0..15 because the number is added to 0xE0 to form the marker.
void RavBHJPEGEncoder::WriteAppSegments(int32_t first, int32_t last)
{
    if (!m_container)
        return;
    for (int32_t n = std::max(first, 0); n <= std::min(last, 15); ++n) {
        const int32_t count = m_container->GetCount(static_cast<uint32_t>(n));
        for (int32_t i = 0; i < count; ++i) {
            RavZBufferINT8U payload;
            // A segment that cannot be delivered is skipped.
            if (m_container->GetData(static_cast<uint32_t>(n), payload, i) != 0)
                continue;
            const size_t size = static_cast<size_t>(payload.GetValidCount());
            // An empty payload still yields a segment, with length 2.
            WriteSegmentHeader(static_cast<uint8_t>(0xE0 + n), size + 2);
            if (size > 0)
                m_out.WriteBytes(payload.GetAt(0), size);
        }
    }
}

// Adds to the container in use, which may be the caller's, or makes an owned one. Encode replaces
// the container at its start, so a segment meant for the file has to be added after that and
// before WriteFile runs.
bool RavBHJPEGEncoder::AddAppSegment(int32_t n, const uint8_t* data, int32_t length, const RavZBufferINT8U* prefix)
{
    if (!m_container) {
        m_ownedContainer = std::make_unique<RavZJpegAppContainer>();
        m_container = m_ownedContainer.get();
    }
    m_container->Add(static_cast<uint32_t>(n), data, length, prefix);
    return m_container != nullptr;
}

bool RavBHJPEGEncoder::MakeExifContainer()
{
    // A plain structure made into the Exif block of a written JPEG: the
    // size, the densities (horizontal as x) and the thumbnail.
    RavZTiffExif plain;
    RavZBufferINT8U thumb;
    if (m_thumbnail && m_thumbnail->GetCount() > 0) {
        if (!thumb.Alloc(static_cast<int32_t>(m_thumbnail->GetCount()), true))
            return false;
        // The Exif builder takes another buffer type than the thumbnail arrives in, hence the
        // copy.
        std::copy_n(m_thumbnail->GetAt(0), m_thumbnail->GetCount(), thumb.GetAt(0));
    }
    std::unique_ptr<RavZTiffExif> exif(plain.CreateExportExifForJpeg(
        m_frame.width, m_frame.height, m_frame.densityX, m_frame.densityY, 1, 1,
        thumb.GetValidCount() > 0 ? &thumb : nullptr, true, true, 1, 1, 0x0220, nullptr));
    if (!exif)
        return false;
    m_ownedContainer = std::make_unique<RavZJpegAppContainer>();
    // m_container is set only after this succeeds, so a failure leaves no pointer to the container
    // released here.
    if (m_ownedContainer->AddExif(exif.get()) != 0) {
        m_ownedContainer.reset();
        return false;
    }
    m_container = m_ownedContainer.get();
    return true;
}

// Writes the tables in zigzag order from natural order. The Exif layout and sampling 8 use one
// segment, 2 + 65 x 2 = 132 bytes long for two tables; other files get a segment per table. It
// must run before FrameMarker, which depends on whether a 16-bit table was written.
void RavBHJPEGEncoder::WriteDQT()
{
    const int32_t n = std::clamp(m_frame.quantTables, 1, 4);
    if (m_exifMode || m_sampling == 8) {
        WriteSegmentHeader(0xDB, 65 * static_cast<size_t>(n) + 2);
        for (int32_t t = 0; t < n; ++t) {
            m_out.WriteByte(static_cast<uint8_t>(t));
            // Tables in the shared segment are declared as 8-bit, so larger entries are capped at
            // 255.
            for (int k = 0; k < 64; ++k)
                m_out.WriteByte(static_cast<uint8_t>(std::min<int32_t>(m_frame.quant[t][kRavBHJZigzag[k]], 255)));
        }
        return;
    }
    for (int32_t t = 0; t < n; ++t) {
        const uint16_t* q = m_frame.quant[t];
        // One entry above 255 makes the whole table 16-bit, since the precision is declared once
        // per table. The length is then 2 + 1 + 128 = 0x83 instead of 2 + 1 + 64 = 0x43.
        const bool wide = std::any_of(q, q + 64, [](uint16_t v) { return v > 255; });
        if (wide) {
            m_sixteenBitTables = true;
            WriteSegmentHeader(0xDB, 0x83);
            m_out.WriteByte(static_cast<uint8_t>(16 + t));
            for (int k = 0; k < 64; ++k)
                m_out.WriteWord(q[kRavBHJZigzag[k]]);
        } else {
            WriteSegmentHeader(0xDB, 0x43);
            m_out.WriteByte(static_cast<uint8_t>(t));
            for (int k = 0; k < 64; ++k)
                m_out.WriteByte(static_cast<uint8_t>(q[kRavBHJZigzag[k]]));
        }
    }
}

// A first scan with Se 0 marks the progressive scripts, as both begin with DC alone. Baseline
// needs 8-bit samples and quantizers and no more than two Huffman table pairs; other sequential
// files are marked extended. Here it also asks for at most three quantization tables.
int32_t RavBHJPEGEncoder::FrameMarker() const
{
    if (!m_scans.empty() && m_scans[0].Se == 0)
        return 0xC2;
    if (m_frame.precision == 8 && m_huffmanTables <= 2 && m_frame.quantTables <= 3 && !m_sixteenBitTables)
        return 0xC0;
    return 0xC1;
}

void RavBHJPEGEncoder::WriteSOF(int32_t marker)
{
    const RavBHJFrameHeader& f = m_frame;
    // Three bytes per component plus 8 fixed ones, so 17 for three components. Height goes before
    // width, and 2x2 sampling is packed as 0x22.
    WriteSegmentHeader(static_cast<uint8_t>(marker), 3 * static_cast<size_t>(f.components) + 8);
    m_out.WriteByte(static_cast<uint8_t>(f.precision));
    m_out.WriteWord(static_cast<uint32_t>(f.height));
    m_out.WriteWord(static_cast<uint32_t>(f.width));
    m_out.WriteByte(static_cast<uint8_t>(f.components));
    for (int32_t c = 0; c < f.components; ++c) {
        m_out.WriteByte(static_cast<uint8_t>(f.comp[c].id));
        m_out.WriteByte(static_cast<uint8_t>((f.comp[c].h << 4) | f.comp[c].v));
        m_out.WriteByte(static_cast<uint8_t>(f.comp[c].quantTable));
    }
}

// Has three forms: DC tables alone for lossless files, one segment with the DC and AC tables for
// the first scan of the Exif layout and sampling 8, and otherwise a segment for each table the
// scan uses.
void RavBHJPEGEncoder::WriteDHT(int32_t scanIndex, bool dcOnly)
{
    // The class byte holds the table number in the low four bits and 1 above them for AC, hence 16
    // + t. With the length field and 16 counts it makes the 19 bytes added to the symbol count
    // below.
    auto body = [this](const RavBHJEncodeHuffmanTable& t, int32_t classByte) {
        m_out.WriteByte(static_cast<uint8_t>(classByte));
        m_out.WriteBytes(t.counts, 16);
        m_out.WriteBytes(t.values, static_cast<size_t>(t.valueCount));
    };
    const int32_t n = std::clamp(m_huffmanTables, 1, 4);
    if (dcOnly) {
        for (int32_t t = 0; t < n; ++t) {
            WriteSegmentHeader(0xC4, 19 + static_cast<size_t>(m_dcTables[t].valueCount));
            body(m_dcTables[t], t);
        }
        return;
    }
    if ((m_exifMode || m_sampling == 8) && scanIndex == 0) {
        // 34 is two tables of 1 + 16 bytes. Two pairs with 12 DC and 162 AC symbols each give 2 +
        // 68 + 348 = 418.
        size_t length = 2 + 34 * static_cast<size_t>(n);
        for (int32_t t = 0; t < n; ++t)
            length += static_cast<size_t>(m_dcTables[t].valueCount + m_acTables[t].valueCount);
        WriteSegmentHeader(0xC4, length);
        for (int32_t t = 0; t < n; ++t) {
            body(m_dcTables[t], t);
            body(m_acTables[t], 16 + t);
        }
        return;
    }
    const RavBHJScanRecord& s = m_scans[static_cast<size_t>(scanIndex)];
    for (int32_t t = 0; t < n; ++t) {
        bool uses = false;
        for (int32_t c = 0; c < m_frame.components; ++c)
            if ((s.component < 0 || s.component == c) && m_frame.comp[c].dcTable == t)
                uses = true;
        if (!uses)
            continue;
        // First passes over DC need a DC table and scans reaching past coefficient 0 an AC table.
        // A DC refinement meets neither condition and writes nothing, because it sends raw bits.
        if (s.Ss == 0 && s.Ah == 0) {
            WriteSegmentHeader(0xC4, 19 + static_cast<size_t>(m_dcTables[t].valueCount));
            body(m_dcTables[t], t);
        }
        if (s.Se > 0) {
            WriteSegmentHeader(0xC4, 19 + static_cast<size_t>(m_acTables[t].valueCount));
            body(m_acTables[t], 16 + t);
        }
    }
}

void RavBHJPEGEncoder::WriteSOS(int32_t scanIndex, bool lossless)
{
    const RavBHJScanRecord& s = m_scans[static_cast<size_t>(scanIndex)];
    const int32_t n = s.component < 0 ? m_frame.components : 1;
    WriteSegmentHeader(0xDA, 2 * static_cast<size_t>(n) + 6);
    m_out.WriteByte(static_cast<uint8_t>(n));
    for (int32_t c = 0; c < m_frame.components; ++c) {
        if (s.component >= 0 && s.component != c)
            continue;
        const RavBHJFrameComponent& k = m_frame.comp[c];
        int32_t tables;
        // The DC table number goes into the high four bits and the AC number into the low four;
        // the half that the scan does not use stays 0.
        if (lossless || s.Se == 0)
            tables = k.dcTable << 4;
        else if (s.Ss > 0)
            tables = k.acTable;
        else
            tables = (k.dcTable << 4) | k.acTable;
        m_out.WriteByte(static_cast<uint8_t>(k.id));
        m_out.WriteByte(static_cast<uint8_t>(tables));
    }
    m_out.WriteByte(static_cast<uint8_t>(s.Ss));
    m_out.WriteByte(static_cast<uint8_t>(s.Se));
    // Packs the two bit positions into one byte: the luma refinement from 2 to 1 gives 0x21.
    m_out.WriteByte(static_cast<uint8_t>((s.Ah << 4) | s.Al));
}

// --- the file ----------------------------------------------------------------

bool RavBHJPEGEncoder::WriteFile(RavBHJCoefReadBuffer* store)
{
    if (!store)
        return false;
    try {
        m_out.Attach(this);
        m_bits.Attach(&m_out);
        WriteSOI();
        // The Exif layout starts with APP1 and has no JFIF header. The JFIF layout writes its own
        // APP0 and takes APP2 to APP15 from the container, so APP0 and APP1 entries there are left
        // out. Sampling 8 writes no APP segments.
        if (m_exifMode) {
            WriteAppSegments(1, 15);
        } else if (m_sampling != 8) {
            WriteJFIF();
            if (m_thumbnail)
                WriteJFXX();
            WriteAppSegments(2, 15);
        }
        if (!m_exifMode && m_sampling != 8)
            WriteCOM(kComment, sizeof(kComment) - 1);
        if (m_frame.restartInterval && m_sampling != 8)
            WriteDRI();
        WriteDQT();
        // The other layouts want the frame header behind the Huffman tables, so EncodeScans writes
        // it for them after the first DHT.
        if (!m_exifMode && m_sampling != 8)
            WriteSOF(FrameMarker());
        const bool coded = EncodeScans(store);
        // Written even when the scans stopped early, so that the stream still ends with a marker;
        // the result is judged after the flush.
        WriteEOI();
        m_out.Flush();
        if (!coded)
            return false;
        // A tile that could not be read left blocks unconverted.
        if (store->SourceFailed()) {
            m_status = -1;
            return false;
        }
        return true;
    } catch (const RavBHError&) {
        if (m_status == 0)
            m_status = -1;
        return false;
    }
}

// Maps an MCU number and a block position to a block of the store and tells which component it
// belongs to. The two passes and the slices share it, so they see blocks in the same order. A null
// result means the store could not deliver, through failure or a stop. In a one-component scan 13
// blocks wide, number 30 is column 4 of row 2.
const int16_t* RavBHJPEGEncoder::FetchBlock(RavBHJCoefReadBuffer* store, const ScanShape& shape, int32_t mcu,
                                            int32_t index, int32_t* component)
{
    if (shape.interleaved) {
        *component = shape.blockComponent[index];
        return store->ReadMCUBlock(nullptr, *component, mcu, shape.blockIndex[index]);
    }
    *component = shape.components[0];
    return store->GetBlock(mcu % shape.mcusPerRow, mcu / shape.mcusPerRow, *component);
}

// For each scan it lays out the MCU, settles the tables, writes the headers and codes the data.
// The order matters: codes come from finished tables, and a decoder must have the tables before
// the scan that uses them.
bool RavBHJPEGEncoder::EncodeScans(RavBHJCoefReadBuffer* store)
{
    const RavBHJFrameHeader& f = m_frame;
    for (int32_t i = 0; i < ScanCount(); ++i) {
        const RavBHJScanRecord& s = m_scans[static_cast<size_t>(i)];
        ScanShape shape;
        for (int32_t c = 0; c < f.components; ++c)
            if (s.component < 0 || s.component == c)
                shape.components[shape.count++] = c;
        shape.interleaved = shape.count > 1;
        if (shape.interleaved) {
            shape.mcusPerRow = f.mcusPerRow;
            shape.mcuRows = f.mcuRows;
            // Lists the blocks in the order JPEG interleaves them, component by component. At
            // 4:2:0 the components are 0,0,0,0,1,2 with indices 0,1,2,3,0,0.
            for (int32_t n = 0; n < shape.count; ++n) {
                const int32_t c = shape.components[n];
                for (int32_t b = 0; b < f.comp[c].blocksPerMcu; ++b) {
                    shape.blockComponent[shape.blocks] = c;
                    shape.blockIndex[shape.blocks++] = b;
                }
            }
        } else {
            const RavBHJFrameComponent& k = f.comp[shape.components[0]];
            shape.mcusPerRow = k.blocksAcross;
            shape.mcuRows = k.blocksDown;
            shape.blocks = 1;
        }
        shape.mcus = int64_t{shape.mcusPerRow} * shape.mcuRows;

        // Tables: DC refinement scans keep the previous ones.
        if (!(s.Se == 0 && s.Ah > 0)) {
            if (m_standardTables) {
                for (int32_t t = 0; t < 2; ++t) {
                    for (int32_t ac = 0; ac < 2; ++ac) {
                        const RavBHJHuffmanTableDef& standard = RavBHJStandardHuffman(ac, t);
                        RavBHJEncodeHuffmanTable& table = ac ? m_acTables[t] : m_dcTables[t];
                        std::copy_n(standard.counts, 16, table.counts);
                        std::copy_n(standard.values, standard.valueCount, table.values);
                        table.valueCount = standard.valueCount;
                    }
                }
            } else if (!CollectStatistics(store, i, shape)) {
                return false;
            }
            // The encoders set up for this scan point into m_codes, so the codes must be rebuilt
            // before coding starts.
            for (int32_t t = 0; t < m_huffmanTables && t < 4; ++t)
                if (!RavBHJBuildCodeTables(&m_dcTables[t], &m_acTables[t], &m_codes[t]))
                    RavBHError::Error(kRavBHCodeBadTable);
        }
        WriteDHT(i, false);
        if ((m_exifMode || m_sampling == 8) && i == 0)
            WriteSOF(FrameMarker());
        WriteSOS(i, false);

        // Parallel slices for sequential and DC scans without restarts.
        int32_t slices = 0;
        // Only scans from coefficient 0 are sliced: an end-of-band run in a progressive AC scan
        // may span blocks on both sides of a cut. Restart markers would also have to fall at fixed
        // MCU counts.
        if (s.Ss == 0 && f.restartInterval == 0 && ThreadServiceExists()) {
            // One slice per 20 MCUs of a row, up to 4: a row of 39 gives 1 and is coded singly, 65
            // gives 3, and 80 or more gives 4. The processor count may lower this further.
            slices = std::max(1, shape.mcusPerRow / 20);
            if (slices > 3)
                slices = 4;
            slices = std::min(slices, RavYGetProcessorCount());
        }
        const bool ok = slices >= 2 ? CodeParallel(store, i, shape, slices) : CodeSingle(store, i, shape);
        if (!ok)
            return false;
    }
    return true;
}

// First pass over the scan: counts the symbols that coding will produce and fits tables to them.
// It must follow the coding loops in block order, run limit and restart handling, or coding could
// meet a symbol without a code. Components that share a table share a collector but keep their own
// coding state.
bool RavBHJPEGEncoder::CollectStatistics(RavBHJCoefReadBuffer* store, int32_t scanIndex, const ScanShape& shape)
{
    const RavBHJScanRecord& s = m_scans[static_cast<size_t>(scanIndex)];
    const int32_t limit = kMaxRun;
    RavBHJHuffmanCollector collectors[4];
    for (auto& c : collectors)
        c.Setup(s, limit);
    RavBHJCodingState states[4];
    const int64_t interval = m_frame.restartInterval;
    int64_t left = interval;
    for (int64_t mcu = 0; mcu < shape.mcus; ++mcu) {
        for (int32_t b = 0; b < shape.blocks; ++b) {
            int32_t c = 0;
            const int16_t* block = FetchBlock(store, shape, static_cast<int32_t>(mcu), b, &c);
            if (!block) {
                if (m_continue.load())
                    m_status = -1;
                return false;
            }
            collectors[m_frame.comp[c].dcTable & 3].CountBlock(states[c], block);
        }
        // A restart ends pending runs and sets DC prediction back to 0, as in CodeSingle. None
        // follows the last MCU: an interval of 14 over 49 MCUs restarts after 14, 28 and 42.
        if (interval && --left == 0 && mcu + 1 < shape.mcus) {
            for (int32_t n = 0; n < shape.count; ++n) {
                const int32_t c = shape.components[n];
                collectors[m_frame.comp[c].dcTable & 3].FlushEOBRun(states[c]);
                states[c].lastDC = 0;
            }
            left = interval;
        }
        // This pass reports no progress units, so it looks for a stop itself, once in 1024 MCUs.
        if ((mcu & 1023) == 0 && !m_continue.load(std::memory_order_acquire))
            return false;
    }
    bool used[4] = {};
    for (int32_t n = 0; n < shape.count; ++n) {
        const int32_t c = shape.components[n];
        // Runs still open at the end of the scan must be counted before the tables are fitted.
        collectors[m_frame.comp[c].dcTable & 3].FlushEOBRun(states[c]);
        used[m_frame.comp[c].dcTable & 3] = true;
    }
    // Tables that no component of the scan refers to keep their earlier contents.
    for (int32_t t = 0; t < 4; ++t)
        if (used[t]) {
            RavBHJBuildFittedTable(collectors[t].dc, &m_dcTables[t]);
            RavBHJBuildFittedTable(collectors[t].ac, &m_acTables[t]);
        }
    return m_continue.load();
}

// Codes a scan on the calling thread directly into m_bits, with restart markers where an interval
// is set. The encoders share the output but are kept per component, because each carries its own
// DC prediction.
bool RavBHJPEGEncoder::CodeSingle(RavBHJCoefReadBuffer* store, int32_t scanIndex, const ScanShape& shape)
{
    const RavBHJScanRecord& s = m_scans[static_cast<size_t>(scanIndex)];
    // The standard AC tables have a symbol for the end of one block but none for longer runs, so
    // the run length is held to 1 with them.
    const int32_t limit = m_standardTables ? 1 : kMaxRun;
    RavBHJHuffmanEncoder encoders[4];
    for (int32_t n = 0; n < shape.count; ++n) {
        const int32_t c = shape.components[n];
        if (!encoders[c].Setup(&m_bits, &m_codes[m_frame.comp[c].dcTable & 3], s, limit)) {
            m_status = kRavBHJEncodeNoStore;
            return false;
        }
    }
    const int64_t interval = m_frame.restartInterval;
    int64_t left = interval;
    int32_t marker = 0;
    bool ok = true;
    for (int64_t mcu = 0; mcu < shape.mcus && ok; ++mcu) {
        for (int32_t b = 0; b < shape.blocks; ++b) {
            int32_t c = 0;
            const int16_t* block = FetchBlock(store, shape, static_cast<int32_t>(mcu), b, &c);
            if (!block) {
                if (m_continue.load())
                    m_status = -1;
                ok = false;
                break;
            }
            encoders[c].EncodeBlock(block);
        }
        if (!ok)
            break;
        if (interval && --left == 0 && mcu + 1 < shape.mcus) {
            for (int32_t n = 0; n < shape.count; ++n) {
                const int32_t c = shape.components[n];
                // A run may not cross a restart, so it is written out before the marker, and the
                // next DC value is predicted from 0.
                encoders[c].FlushEOBRun();
                encoders[c].state.lastDC = 0;
            }
            // Restart markers cycle through 0xD0 to 0xD7, the ninth being 0xD0 again.
            m_bits.PutMarker(static_cast<uint8_t>(0xD0 + (marker++ & 7)));
            left = interval;
        }
        if (!AdvanceProgress(1))
            ok = false;
    }
    for (int32_t n = 0; n < shape.count; ++n) {
        const int32_t c = shape.components[n];
        encoders[c].FlushEOBRun();
        // A symbol without a code makes the scan undecodable, so it counts as failure. An earlier
        // failure or stop keeps its own status.
        if (encoders[c].MissingCode() && ok) {
            m_status = -1;
            ok = false;
        }
    }
    // The following marker goes to m_out directly, past the bit buffer, so leftover bits must be
    // pushed out first.
    m_bits.Flush();
    return ok;
}

int16_t RavBHJPEGEncoder::SliceEntry(void* user, int32_t)
{
    SliceJob* job = static_cast<SliceJob*>(user);
    job->owner->RunSlice(*job);
    return 0;
}

// Codes one slice into its own buffer, on a worker or on the calling thread. It changes nothing
// but the job, so slices of a row can run side by side; the DC predictions were set by
// CodeParallel beforehand.
void RavBHJPEGEncoder::RunSlice(SliceJob& job)
{
    const ScanShape& shape = *job.shape;
    for (int64_t mcu = job.first; mcu < job.first + job.count; ++mcu) {
        for (int32_t b = 0; b < shape.blocks; ++b) {
            int32_t c = 0;
            const int16_t* block = FetchBlock(job.store, shape, static_cast<int32_t>(mcu), b, &c);
            if (!block) {
                job.failed = true;
                return;
            }
            job.encoders[c].EncodeBlock(block);
        }
    }
    for (int32_t n = 0; n < shape.count; ++n)
        job.encoders[shape.components[n]].FlushEOBRun();
}

// Codes the scan row by row: prepare and submit the slices, run those no worker took, wait for the
// rest, then join the buffers in order. The result must match serial coding, since the stream has
// no marks between slices; this is why each slice starts with the right DC prediction.
bool RavBHJPEGEncoder::CodeParallel(RavBHJCoefReadBuffer* store, int32_t scanIndex, const ScanShape& shape,
                                    int32_t slices)
{
    const RavBHJScanRecord& s = m_scans[static_cast<size_t>(scanIndex)];
    const int32_t limit = m_standardTables ? 1 : kMaxRun;
    const RavBHJCodingProcedure procedure = RavBHJSelectProcedure(s);
    const double width = static_cast<double>(shape.mcusPerRow) / slices;
    // A block codes to at most 16 + 11 bits of DC and 63 x (16 + 10) bits of
    // AC before stuffing; the buffers start at 128 bytes a block and grow.
    const size_t capacity = static_cast<size_t>(shape.blocks) * (static_cast<size_t>(width) + 1) * 128;
    // The jobs are kept for later rows and scans. They sit behind pointers so that their
    // addresses, which workers hold, do not move when the vector grows.
    while (static_cast<int32_t>(m_slices.size()) < slices)
        m_slices.push_back(std::make_unique<SliceJob>());
    // Cuts fall on rounded-down multiples of the width: 65 MCUs in 3 slices start at 0, 21 and 43,
    // with counts 21, 22 and 22. The end is set exactly, so rounding cannot drop the last MCU.
    int32_t starts[5] = {};
    for (int32_t k = 0; k < slices; ++k)
        starts[k] = static_cast<int32_t>(k * width);
    starts[slices] = shape.mcusPerRow;
    bool ok = true;
    for (int32_t row = 0; row < shape.mcuRows && ok; ++row) {
        const int64_t rowStart = int64_t{row} * shape.mcusPerRow;
        for (int32_t k = 0; k < slices && ok; ++k) {
            SliceJob& job = *m_slices[static_cast<size_t>(k)];
            job.owner = this;
            job.store = store;
            job.shape = &shape;
            job.first = rowStart + starts[k];
            job.count = starts[k + 1] - starts[k];
            job.failed = !job.bits.Reset(capacity);
            for (int32_t n = 0; n < shape.count; ++n) {
                const int32_t c = shape.components[n];
                if (!job.encoders[c].Setup(&job.bits, &m_codes[m_frame.comp[c].dcTable & 3], s, limit))
                    job.failed = true;
                // DC prediction: the last block of this component in the MCU
                // before the slice.
                int32_t prediction = 0;
                // The slice before may still be running, so the prediction is read from the store
                // and not from its encoder. For the first slice of a later row this is the last
                // MCU of the row above; at 4:2:0 the luma block taken is index 3.
                if (job.first > 0) {
                    const int32_t mcu = static_cast<int32_t>(job.first - 1);
                    const int16_t* block =
                        shape.interleaved
                            ? store->ReadMCUBlock(nullptr, c, mcu, m_frame.comp[c].blocksPerMcu - 1)
                            : store->GetBlock(mcu % shape.mcusPerRow, mcu / shape.mcusPerRow, c);
                    if (!block) {
                        if (m_continue.load())
                            m_status = -1;
                        ok = false;
                        break;
                    }
                    // A first DC pass codes shifted values, so the prediction must be shifted as
                    // well: with Al 1 a DC of 13 predicts 6.
                    prediction = procedure == RavBHJCodingProcedure::DCFirst ? block[0] >> s.Al : block[0];
                }
                job.encoders[c].state.lastDC = prediction;
            }
            // A refused job is left without an object, which sends the slice to the calling thread
            // below.
            if (ok && RavYThreadServiceAddCall(&job.job, &SliceEntry, &job, k, RAVZ_JOB_CLASS_IMMEDIATE, 0, -1) != 0)
                job.job.SetObject(nullptr);
        }
        // Slices no worker has taken yet run here, in order.
        for (int32_t k = 0; k < slices; ++k) {
            SliceJob& job = *m_slices[static_cast<size_t>(k)];
            if (!job.job.GetObject()) {
                if (ok)
                    RunSlice(job);
                continue;
            }
            // Zero means the job was taken back before a worker began it; any other result leaves
            // the slice to the wait below.
            if (RavYThreadServiceCancelJob(job.job) == 0) {
                job.job.SetObject(nullptr);
                if (ok)
                    RunSlice(job);
            }
        }
        // Waits even after a failure, because running workers still use the jobs, the store and
        // the shape, which belongs to the caller's stack frame.
        for (int32_t k = 0; k < slices; ++k) {
            SliceJob& job = *m_slices[static_cast<size_t>(k)];
            if (RavZThreadServiceJob* j = job.job.GetObject())
                j->WaitFinished(-1);
            job.job.SetObject(nullptr);
        }
        if (!ok)
            break;
        for (int32_t k = 0; k < slices; ++k) {
            SliceJob& job = *m_slices[static_cast<size_t>(k)];
            bool missing = false;
            for (int32_t n = 0; n < shape.count; ++n)
                missing |= job.encoders[shape.components[n]].MissingCode();
            if (job.failed || job.bits.Failed() || missing) {
                // A missing block after a stop is expected, so it counts as an error only while
                // the encode was meant to go on.
                if (m_continue.load())
                    m_status = -1;
                ok = false;
                break;
            }
            m_bits.Append(job.bits);
        }
        // Counts the row in one step, from the calling thread, with the same units as CodeSingle.
        if (ok && !AdvanceProgress(shape.mcusPerRow))
            ok = false;
    }
    m_bits.Flush();
    return ok;
}

// --- storage output ----------------------------------------------------------

RavBHJpegWriteStorage::RavBHJpegWriteStorage(RavBHJImageReader* source, RavZStorage* storage)
    : RavBHJPEGEncoder(source), m_storage(storage)
{
}

// Passes the bytes to the storage in pieces of at most 2^30, because the count is a signed LONG:
// 2.5 GiB takes three writes. The storage reports the written count back through n, and a short
// write is an error even with status 0. A missing storage fails with -1.
void RavBHJpegWriteStorage::WriteBytes(const uint8_t* data, size_t count)
{
    if (!m_storage)
        FailWrite(-1);
    while (count) {
        const size_t chunk = std::min<size_t>(count, 1u << 30);
        LONG n = static_cast<LONG>(chunk);
        const int16_t status = m_storage->Write(data, n);
        if (status != 0)
            FailWrite(status);
        if (n != static_cast<LONG>(chunk))
            FailWrite(-1);
        data += chunk;
        count -= chunk;
    }
}
