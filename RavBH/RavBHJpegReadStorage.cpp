/*
 * Opens a JPEG for decoding at full size or reduced by 2, 4 or 8, and reports the size that
 * results. Both Open calls close what was open, check the reduction, open the base decoder and
 * pass through Accept, which stores the reduction that Rewind and ReadHeader use later.
 */
#include "RavBH/RavBHJpegReadStorage.h"

namespace {

bool ValidReduction(int32_t r)
{
    return r == 1 || r == 2 || r == 4 || r == 8;
}

}  // namespace

bool RavBHJpegReadStorage::Open(RavBHJByteSource* source, int32_t reduction)
{
    Close();
    return ValidReduction(reduction) && RavBHJPEGDecoder::Open(source, reduction == 8) && Accept(reduction);
}

bool RavBHJpegReadStorage::Open(RavZStorage* storage, int32_t reduction)
{
    Close();
    return ValidReduction(reduction) && RavBHJPEGDecoder::Open(storage, reduction == 8) && Accept(reduction);
}

bool RavBHJpegReadStorage::Accept(int32_t reduction)
{
    // Reductions 2 and 4 come from the fast path only.
    if ((reduction == 2 || reduction == 4) &&
        (!FastPathPossible() || Frame().width / reduction < 1 || Frame().height / reduction < 1)) {
        // The base decoder is already open at this point, so a refusal has to close it again. A
        // frame 3 pixels wide is refused at reduction 4, since 3 / 4 gives no output column.
        Close();
        return false;
    }
    m_reduction = reduction;
    SetReduction(reduction);
    return true;
}

bool RavBHJpegReadStorage::Rewind()
{
    if (!RavBHJPEGDecoder::Rewind())
        return false;
    // Set again after the base rewind, so that a second decode runs at the reduction ReadHeader
    // reports.
    SetReduction(m_reduction);
    return true;
}

bool RavBHJpegReadStorage::ReadHeader(RavBHJFrameHeader& header) const
{
    if (!IsOpen())
        return false;
    header = Frame();
    if (m_reduction == 8) {
        // At 8 the size comes from whole MCUs and is not cut to the frame; at 1, 2 and 4 it is the
        // frame size rounded down, so 1001 columns at 2 give 500.
        header.outputWidth = header.mcusPerRow * header.mcuWidth;
        header.outputHeight = header.mcuRows * header.mcuHeight;
    } else {
        header.outputWidth = header.width / m_reduction;
        header.outputHeight = header.height / m_reduction;
    }
    return true;
}

bool RavBHJpegReadStorage::ReadHeader(RavBHJImageInfo& info) const
{
    RavBHJFrameHeader header;
    if (!ReadHeader(header))
        return false;
    info.width = header.outputWidth;
    info.height = header.outputHeight;
    info.colourCode = header.colourCode;
    info.frameMarker = header.frameMarker;
    info.samplingCode = header.samplingCode;
    info.jfif = header.jfif;
    info.exif = header.exif;
    return true;
}
