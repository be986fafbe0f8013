#include "RavBH/RavBHJpegReadStorage.h"

bool RavBHJpegReadStorage::Open(RavBHJByteSource* source, int32_t reduction)
{
    Close();
    if (reduction != 1 && reduction != 2 && reduction != 4 && reduction != 8)
        return false;
    if (!RavBHJPEGDecoder::Open(source, reduction == 8))
        return false;
    if ((reduction == 2 || reduction == 4) && Frame().frameMarker != 0xC0) {
        Close();
        return false;
    }
    m_reduction = reduction;
    return true;
}

bool RavBHJpegReadStorage::Open(RavZStorage* storage, int32_t reduction)
{
    Close();
    if (reduction != 1 && reduction != 2 && reduction != 4 && reduction != 8)
        return false;
    if (!RavBHJPEGDecoder::Open(storage, reduction == 8))
        return false;
    if ((reduction == 2 || reduction == 4) && Frame().frameMarker != 0xC0) {
        Close();
        return false;
    }
    m_reduction = reduction;
    return true;
}

bool RavBHJpegReadStorage::Rewind()
{
    return RavBHJPEGDecoder::Rewind();
}

bool RavBHJpegReadStorage::ReadHeader(RavBHJFrameHeader& header) const
{
    if (!IsOpen())
        return false;
    header = Frame();
    if (m_reduction == 8) {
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
