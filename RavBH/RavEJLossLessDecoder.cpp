#include "RavBH/RavEJLossLessDecoder.h"

#include "RavBH/RavBHJLossLessDecoder.h"
#include "RavBH/RavBHJStorageSource.h"

#include <cstring>
#include <new>

void RavEJLossLessDecoder::Empty()
{
    m_samples.clear();
    m_samples.shrink_to_fit();
    m_width = m_rows = m_components = m_samplesPerPixel = 0;
}

int32_t RavEJLossLessDecoder::Decode(RavBHJByteSource* source, int32_t components, int32_t pixelType, int32_t width,
                                     int32_t rows, RavEJLossLessProbe* probe, bool dngRule)
{
    Empty();
    if (pixelType == -2)
        pixelType = kPixelTypeGrey16;
    const int32_t spp = pixelType == kPixelTypeRGB48 ? 3 : (pixelType == kPixelTypeGrey16 ? 1 : 0);
    if (!source || spp == 0 || components != spp || width < 1 || rows < 1)
        return -1;
    // Each sample takes at least one bit of data.
    const int64_t samplesPerRow = int64_t(components) * width;
    const int64_t bytesLeft = source->GetSize() - source->GetPosition();
    if (samplesPerRow * rows > 8 * bytesLeft)
        return -1;
    RavBHJLossLessDecoder decoder;
    decoder.SetSampleRangeCheck(true);
    if (!decoder.OpenAsType(source, 0, dngRule))
        return -1;
    // The frame may split the row differently (two-component half-width CFA
    // tiles), but must hold exactly the row's samples and enough rows.
    if (int64_t(decoder.SamplesPerRow()) != samplesPerRow || decoder.Height() < rows)
        return -1;
    try {
        m_samples.assign(static_cast<size_t>(samplesPerRow * rows), 0);
    } catch (const std::bad_alloc&) {
        Empty();
        return -1;
    }
    int32_t done = 0;
    for (int32_t r = 0; r < rows; ++r) {
        if (!decoder.DecodeRows(m_samples.data() + samplesPerRow * r, 0, static_cast<int32_t>(samplesPerRow))) {
            Empty();
            return -1;
        }
        done += width;
        if (done >= kProbeWidth) {
            done = 0;
            if (probe && probe->IsCancelled()) {
                Empty();
                return 1;
            }
        }
    }
    // The frame's rows past the ones asked for, then the end of its data: a
    // block whose bytes were damaged decodes from the wrong bits and ends
    // elsewhere (or runs out of data first), even where every sample it
    // made lay in range.
    if (decoder.Height() > rows) {
        std::vector<uint16_t> rest;
        try {
            rest.assign(static_cast<size_t>(samplesPerRow), 0);
        } catch (const std::bad_alloc&) {
            Empty();
            return -1;
        }
        for (int32_t r = rows; r < decoder.Height(); ++r) {
            if (!decoder.DecodeRows(rest.data(), 0, static_cast<int32_t>(samplesPerRow))) {
                Empty();
                return -1;
            }
        }
    }
    if (!decoder.DataEndsAtLastRow(kTailPaddingBytes)) {
        Empty();
        return -1;
    }
    m_width = width;
    m_rows = rows;
    m_components = components;
    m_samplesPerPixel = spp;
    return 0;
}

int32_t RavEJLossLessDecoder::Decode(RavZStorage* storage, int32_t components, int32_t pixelType, int32_t width,
                                     int32_t rows, RavEJLossLessProbe* probe, bool dngRule)
{
    Empty();
    if (!storage)
        return -1;
    RavBHJStorageSource source(storage);
    return Decode(&source, components, pixelType, width, rows, probe, dngRule);
}

int32_t RavEJLossLessDecoder::CopyRow(uint16_t* destination, int32_t row, int32_t firstColumn, int32_t count) const
{
    if (!destination || m_samples.empty() || row < 0 || row >= m_rows || firstColumn < 0 || count < 0 ||
        count > m_width - firstColumn)
        return -1;
    const size_t start = (static_cast<size_t>(row) * m_width + firstColumn) * m_components;
    std::memcpy(destination, m_samples.data() + start, static_cast<size_t>(count) * m_samplesPerPixel * sizeof(uint16_t));
    return 0;
}
