// Helpers of the JPEG encoder tests: an encoder into memory, tiled images
// filled from a pixel function, and strict read-backs through libjpeg.
#pragma once

#include "RavBH/RavBHJPEGEncoder.h"
#include "RavZ/tccb/RavZTccb.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <csetjmp>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace rav_test {

// Carries an encoder test from source pixels to verdict. FillTccb paints a tiled image from a
// function such as GradientNoise or Noise, MemoryEncoder gathers what the encoder emits, and the
// bytes are then read back by libjpeg in process or by the djpeg and ImageMagick programs through
// temporary files. PsnrRgbBgr measures the loss, and LibjpegEncodeBgrx makes libjpeg's own file
// for comparison. Sources are blue first but the libjpeg read-back is red first. Both libjpeg
// wrappers share StrictError and StrictExit, which turn a fatal error into a return value.
class MemoryEncoder : public RavBHJPEGEncoder {
public:
    using RavBHJPEGEncoder::RavBHJPEGEncoder;
    void WriteBytes(const uint8_t* data, size_t count) override { bytes.insert(bytes.end(), data, data + count); }
    std::vector<uint8_t> bytes;
};

// Blue, green, red of pixel (x, y).
using PixelFunction = std::function<void(int x, int y, uint8_t* bgr)>;

// Writes width x height pixels at (left, top) through tile locks and widens
// the valid rectangle.
inline bool FillTccb(RavZTccb* t, int left, int top, int width, int height, const PixelFunction& pixel)
{
    const int tw = t->GetTileWidth(), th = t->GetTileHeight(), bpp = t->GetBytesPerPixel();
    // The last tile is found from the last pixel inside, not from the edge: with 128-pixel tiles,
    // left 100 and width 60 end at pixel 159, in tile 1.
    for (int ty = t->YToTileY(top); ty <= t->YToTileY(top + height - 1); ++ty)
        for (int tx = t->XToTileX(left); tx <= t->XToTileX(left + width - 1); ++tx) {
            RavZTccbPixelBlock b;
            if (t->LockBlockWrite(&b, tx, ty, false) != 0)
                return false;
            for (int y = 0; y < th; ++y)
                for (int x = 0; x < tw; ++x) {
                    const int px = tx * tw + x, py = ty * th + y;
                    // Border tiles are locked whole, so pixels outside the rectangle are skipped
                    // and keep what they had.
                    if (px < left || py < top || px >= left + width || py >= top + height)
                        continue;
                    uint8_t* p = b.m_address + (static_cast<size_t>(y) * tw + x) * bpp;
                    // The function gets coordinates relative to the rectangle, so the same picture
                    // comes out wherever it is placed.
                    pixel(px - left, py - top, p);
                    if (bpp == 4)
                        p[3] = 255;
                }
            if (t->UnlockBlock(&b, true) != 0)
                return false;
        }
    // Done only after all tiles are written; an early failure leaves the valid rectangle as it
    // was. Right and bottom are exclusive.
    t->ExpandValidRect(left, top, left + width, top + height);
    return true;
}

// Smooth gradients with a little deterministic noise.
inline void GradientNoise(int x, int y, uint8_t* bgr)
{
    // A hash of the position instead of a random generator, so each run encodes the same picture.
    uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    // Noise from -8 to 7. Added to a gradient of 0 to 255 it can reach -8 or 262, hence the clamp.
    const int n = static_cast<int>(h & 15) - 8;
    auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
    bgr[0] = clamp((x * 3 + y) % 256 + n);
    bgr[1] = clamp((x + y * 2) % 256 - n);
    bgr[2] = clamp(128 + ((x * y) >> 4) % 100 + n);
}

// Full-range noise (worst case for the entropy coder).
inline void Noise(int x, int y, uint8_t* bgr)
{
    uint32_t h = static_cast<uint32_t>(x) * 2654435761u + static_cast<uint32_t>(y) * 40503u + 12345u;
    // h carries over from channel to channel, so the three are not copies of one another and the
    // picture is noisy in colour too.
    for (int c = 0; c < 3; ++c) {
        h ^= h >> 16;
        h *= 0x7feb352du;
        h ^= h >> 15;
        bgr[c] = static_cast<uint8_t>(h >> 7);
    }
}

struct StrictError {
    // Must stay the first member: libjpeg knows only this part, and StrictExit casts its address
    // back to the whole struct.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return, and its default ends the process; the jump
// gives control back to the wrapper's setjmp.
inline void StrictExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<StrictError*>(cinfo->err)->jump, 1);
}

inline void StrictQuiet(j_common_ptr, int) {}

// libjpeg's decode with defaults; false on a fatal error, warnings counted.
// Pixels as red, green, blue rows.
inline bool LibjpegDecodeStrict(const std::vector<uint8_t>& jpeg, std::vector<uint8_t>& rgb, int& width, int& height,
                                long& warnings)
{
    jpeg_decompress_struct cinfo;
    StrictError err;
    // Fills in the default handlers, so the replacements have to be set after it.
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = StrictExit;
    err.pub.emit_message = StrictQuiet;
    // Set before the first library call, since creating the decompressor can already raise an
    // error. After a later failure rgb may be sized and partly filled.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Set between reading the header, which chooses its own defaults, and the start, which fixes
    // them. Grey files also come out as three bytes per pixel.
    cinfo.out_color_space = JCS_RGB;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    width = static_cast<int>(cinfo.output_width);
    height = static_cast<int>(cinfo.output_height);
    rgb.assign(static_cast<size_t>(width) * height * 3, 0);
    // jpeg_read_scanlines advances output_scanline itself; that alone moves the row and ends the
    // loop.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = rgb.data() + static_cast<size_t>(cinfo.output_scanline) * width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    warnings = err.pub.num_warnings;
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// The bytes in a new temporary file; its path, empty when it could not be
// written.
inline std::string WriteTempFile(const std::vector<uint8_t>& bytes)
{
    // A writable array, because mkstemp replaces the X's in place with the name it chose.
    char path[] = "/tmp/ravencXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return {};
    FILE* f = fdopen(fd, "wb");
    const bool written = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f)
        std::fclose(f);
    // A partly written file is removed, so an empty path means that nothing was left behind.
    if (!written) {
        std::remove(path);
        return {};
    }
    return path;
}

// A file's text, removing the file.
inline std::string TakeFileText(const std::string& path)
{
    // A file that cannot be opened gives the same empty text as an empty one, so callers also
    // check the exit status.
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        // An int, so that a byte of 0xFF is not taken for EOF.
        int ch;
        while ((ch = std::fgetc(f)) != EOF)
            text.push_back(static_cast<char>(ch));
        std::fclose(f);
    }
    std::remove(path.c_str());
    return text;
}

// djpeg over the bytes: exit status 0 and nothing on stderr.
inline bool DjpegClean(const std::vector<uint8_t>& jpeg, std::string* message = nullptr)
{
    const std::string in = WriteTempFile(jpeg);
    if (in.empty())
        return false;
    const std::string err = in + ".err";
    // The picture is discarded; what counts is the exit status and the text caught in the .err
    // file, which TakeFileText reads and deletes.
    const bool ran = std::system(("djpeg -outfile /dev/null '" + in + "' 2>'" + err + "'").c_str()) == 0;
    std::remove(in.c_str());
    const std::string text = TakeFileText(err);
    if (message)
        *message = text;
    return ran && text.empty();
}

// ImageMagick decodes the whole file (warnings count as errors) and reports
// its size; nothing on stderr.
inline bool MagickReads(const std::vector<uint8_t>& jpeg, int width, int height, std::string* message = nullptr)
{
    const std::string in = WriteTempFile(jpeg);
    if (in.empty())
        return false;
    const std::string out = in + ".out", err = in + ".err";
    // The jpeg: prefix names the format, as the temporary file has no extension to tell it.
    const bool ran = std::system(("convert -regard-warnings 'jpeg:" + in + "' -format '%w %h' info:- >'" + out +
                                  "' 2>'" + err + "'")
                                     .c_str()) == 0;
    std::remove(in.c_str());
    const std::string size = TakeFileText(out), text = TakeFileText(err);
    if (message)
        *message = text + size;
    // An exact text match: a 64 x 48 picture must print "64 48" and nothing else.
    return ran && text.empty() && size == std::to_string(width) + " " + std::to_string(height);
}

// PSNR in dB of red, green, blue rows against blue, green, red source rows.
inline double PsnrRgbBgr(const std::vector<uint8_t>& rgb, const std::vector<uint8_t>& bgr, size_t pixels)
{
    double sum = 0;
    for (size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c) {
            // 2 - c pairs the opposite orders: red is rgb[0] and bgr[2].
            const double d = double(rgb[i * 3 + c]) - double(bgr[i * 3 + 2 - c]);
            sum += d * d;
        }
    if (sum == 0)
        return 99;
    return 10.0 * std::log10(255.0 * 255.0 * 3.0 * double(pixels) / sum);
}

}  // namespace rav_test

namespace rav_test {

struct LibjpegEncodeOptions {
    int quality = 90;
    int lumaH = 2, lumaV = 2;  // sampling factors of Y (chroma 1 x 1)
    bool optimize = true;
    bool progressive = false;
};

// libjpeg's encoder over 4-byte blue, green, red, x rows.
inline std::vector<uint8_t> LibjpegEncodeBgrx(const uint8_t* bgrx, int width, int height,
                                              const LibjpegEncodeOptions& o)
{
    jpeg_compress_struct cinfo;
    StrictError err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = StrictExit;
    err.pub.emit_message = StrictQuiet;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&cinfo);
    // With a null buffer the library allocates the memory itself, and the caller has to free it.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_BGRX;
    // Derives the file's colour space and factors from the input format, so the input fields come
    // before it and the overrides after it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, o.quality, TRUE);
    cinfo.comp_info[0].h_samp_factor = o.lumaH;
    cinfo.comp_info[0].v_samp_factor = o.lumaV;
    cinfo.optimize_coding = o.optimize ? TRUE : FALSE;
    cinfo.dct_method = JDCT_ISLOW;
    if (o.progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(bgrx) + static_cast<size_t>(cinfo.next_scanline) * width * 4;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // buffer and size are final only once jpeg_finish_compress has run. The bytes are copied out
    // before the free, which jpeg_destroy_compress does not do.
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

}  // namespace rav_test
