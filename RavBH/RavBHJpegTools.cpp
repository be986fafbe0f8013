#include "RavBH/RavBHJpegTools.h"

#include "RavBH/RavBHJPEGDecoder.h"
#include "RavBH/RavBHJStorageSource.h"

void RavBHJpegTools::GetJpegSize(RavBHJByteSource* source, int32_t* width, int32_t* height)
{
    int32_t w = -1, h = -1;
    if (source) {
        const int64_t position = source->GetPosition();
        {
            RavBHJPEGDecoder decoder;
            decoder.Bind(source);
            try {
                if (decoder.ReadMarkers() == 0xDA) {
                    w = decoder.Frame().width;
                    h = decoder.Frame().height;
                }
            } catch (const RavBHError&) {
            }
        }
        source->SetPosition(position);
    }
    if (width)
        *width = w;
    if (height)
        *height = h;
}

void RavBHJpegTools::GetJpegSize(RavZStorage* storage, int32_t* width, int32_t* height)
{
    if (!storage) {
        GetJpegSize(static_cast<RavBHJByteSource*>(nullptr), width, height);
        return;
    }
    RavBHJStorageSource source(storage);
    GetJpegSize(&source, width, height);
}
