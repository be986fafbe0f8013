// Fuzz target: JPEG pixel decoding on hostile bytes.  The first byte picks
// the reduction (1, 2, 4, 8) and the sink: rows pulled as 24-bit pixels or
// as 16-bit YCbCr, the whole image into a DIB, or ReadJpeg into a tiled
// image of 32-pixel tiles.  Every output byte is read, so that pixels the
// decoder failed to write show under the sanitizers.  Frames above 4
// megapixels are passed over.
#include "RavBH/RavBHJDIBWriter.h"
#include "RavBH/RavBHJYCbCr16Writer.h"
#include "RavBH/RavBHJpegReadStorage.h"
#include "RavBH/RavBHJpegTools.h"
#include "RavZ/bitmap/RavZDIB.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbManager.h"
#include "RavZ/tccb/RavZTccbSection.h"
#include "RavZ/tccb/RavZTccbSequential.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int32_t kBlock = 4096;  // 32 x 32 tiles of 4-byte pixels
constexpr int64_t kMaxPixels = int64_t{4} << 20;

struct World {
    World()
    {
        std::string templ = (std::filesystem::temp_directory_path() / "ravjpegfuzz.XXXXXX").string();
        if (mkdtemp(templ.data()) != nullptr)
            dir = templ;
        mgr.InitPool(int64_t{256} * kBlock, nullptr, 0, kBlock);
        section = mgr.CreateSection(int64_t{8192} * kBlock, "Fuzz", dir.c_str(), nullptr, int64_t{8192} * kBlock);
    }
    ~World()
    {
        mgr.DeleteAllSections();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string dir;
    RavZTccbManager mgr;
    RavZTccbSection* section = nullptr;
};

volatile uint32_t g_sink = 0;

void Touch(const uint8_t* p, size_t n)
{
    uint32_t s = 0;
    for (size_t i = 0; i < n; ++i)
        s += p[i];
    g_sink = g_sink + s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 65536)
        return 0;
    const int32_t reduction = 1 << (data[0] & 3);
    const int32_t target = (data[0] >> 2) & 3;
    const uint8_t* jpeg = data + 1;
    const size_t length = size - 1;

    RavBHJMemorySource source(jpeg, length);
    RavBHJpegReadStorage decoder;
    if (!decoder.Open(&source, target == 3 ? 1 : reduction))
        return 0;
    RavBHJFrameHeader header;
    if (!decoder.ReadHeader(header) || int64_t{header.width} * header.height > kMaxPixels)
        return 0;

    if (target == 3) {
        decoder.Close();
        static World world;
        if (!world.section)
            return 0;
        RavZTccb* t = world.section->CreateTccb(4, nullptr, 0, -1, 1, nullptr, -1);
        if (!t)
            return 0;
        {
            RavZObjContainer<RavZTccb> holder(t);
            RavZStorageMemBrowse storage(jpeg, static_cast<LONG>(length));
            RavBHJpegTools::ReadJpeg(&storage, &holder, 0, 0, nullptr);
            const RavZRect valid = t->GetValidRect();
            if (!valid.IsEmpty()) {
                RavZTccbSequential* s = t->OpenSequential(valid, false, 0, false, 17, nullptr, nullptr);
                for (int32_t y = valid.top; s && y < valid.bottom; ++y)
                    if (const unsigned char* p = s->GetLinePointer())
                        Touch(p, size_t(valid.Width()) * 4);
                if (s)
                    t->CloseSequential(s);
            }
            t->Free();
        }
        return 0;
    }

    if (target == 2) {
        RavZDIB dib;
        RavBHJDIBWriter sink(header, &dib);
        if (decoder.AttachSink(&sink)) {
            decoder.DecodeImage();
            for (int32_t y = 0; y < header.outputHeight && y < dib.GetAbsHeight(); ++y)
                Touch(dib.GetLinePointer(y), size_t(header.outputWidth) * 3);
        }
        return 0;
    }

    const bool ycc = target == 1;
    RavBHJDIBWriter rgb(header);
    RavBHJYCbCr16Writer yuv(header);
    RavBHJImageWriter* sink = ycc ? static_cast<RavBHJImageWriter*>(&yuv) : &rgb;
    if (!decoder.AttachSink(sink))
        return 0;
    std::vector<uint8_t> row(size_t(header.outputWidth) * (ycc ? 6 : 3));
    for (int32_t y = 0; y < header.outputHeight; ++y)
        if (decoder.ReadNextRow(row.data()))
            Touch(row.data(), row.size());
    return 0;
}
