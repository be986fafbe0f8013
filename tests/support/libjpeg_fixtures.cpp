/*
 * Encodes synthetic images to JPEG in memory through libjpeg and reads JPEG streams back as
 * quantized coefficients, as BGR pixels or as the library's native output, with djpeg as a decoder
 * run in its own process. The functions that call libjpeg directly each arm a setjmp and install
 * ErrorExit before creating the codec object, so a fatal library error comes back as an empty
 * vector or false instead of ending the process. The other helpers use no library state: they list
 * the markers of a stream, supply a test pattern and measure how far two pixel buffers differ.
 */
#include "support/libjpeg_fixtures.h"

#include <cctype>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <jpeglib.h>

namespace rav_test {
namespace {

// pub must stay the first member: libjpeg hands back a pointer to it, and ErrorExit casts that
// pointer to the whole ErrorManager to reach jump.
struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

// libjpeg requires that error_exit never return, and its default handler ends the process. The
// jump makes the caller's setjmp return 1, which leads into its cleanup branch.
void ErrorExit(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// Replaces emit_message, so warnings and traces are neither printed nor counted. A damaged stream
// that draws only warnings therefore still decodes to a true result.
void Silent(j_common_ptr, int) {}

}  // namespace

// Returns the finished stream, or an empty vector on a fatal libjpeg error. The order of the
// settings matters: the input colour space comes before jpeg_set_defaults, which derives the rest
// from it, and the later calls override those defaults.
std::vector<uint8_t> MakeLibjpegFile(int width, int height, const LibjpegOptions& o)
{
    jpeg_compress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    std::vector<uint8_t> result;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&cinfo);
    // With a null buffer libjpeg allocates the output itself and enlarges it as needed; the memory
    // belongs to this function and is released with free on both ways out.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    int nc = 3;
    switch (o.space) {
    case JpegSpace::Grey: nc = 1; cinfo.in_color_space = JCS_GRAYSCALE; break;
    case JpegSpace::YCbCr:
    case JpegSpace::RGB: nc = 3; cinfo.in_color_space = JCS_RGB; break;
    case JpegSpace::CMYK:
    case JpegSpace::YCCK: nc = 4; cinfo.in_color_space = JCS_CMYK; break;
    }
    cinfo.input_components = nc;
    jpeg_set_defaults(&cinfo);
    // The defaults turn RGB input into YCbCr and leave CMYK as it is, so only RGB and YCCK have to
    // be asked for. jpeg_set_colorspace rewrites comp_info, hence the sampling factors are set
    // after it.
    if (o.space == JpegSpace::RGB)
        jpeg_set_colorspace(&cinfo, JCS_RGB);
    if (o.space == JpegSpace::YCCK)
        jpeg_set_colorspace(&cinfo, JCS_YCCK);
    jpeg_set_quality(&cinfo, o.quality, o.forceBaseline ? TRUE : FALSE);
    cinfo.comp_info[0].h_samp_factor = o.h0;
    cinfo.comp_info[0].v_samp_factor = o.v0;
    // A factor of 0 or less for a later component means 1; component 0 gets h0 and v0 unchanged.
    for (int c = 1; c < cinfo.num_components; ++c) {
        cinfo.comp_info[c].h_samp_factor = o.h[c] > 0 ? o.h[c] : 1;
        cinfo.comp_info[c].v_samp_factor = o.v[c] > 0 ? o.v[c] : 1;
    }
    cinfo.restart_interval = static_cast<unsigned int>(o.restartInterval);
    cinfo.optimize_coding = o.optimize ? TRUE : FALSE;
    jpeg_scan_info scans[4];
    // progressive wins when multiScan is set too. The scan script depends on the component count
    // and colour space, so both must be settled by now.
    if (o.progressive) {
        jpeg_simple_progression(&cinfo);
    } else if (o.multiScan) {
        // One sequential scan per component, each with the full coefficient range 0 to 63 at full
        // precision. Four entries suffice for CMYK and YCCK, and the array must outlive the
        // compression because cinfo keeps a pointer to it.
        for (int c = 0; c < cinfo.num_components; ++c) {
            scans[c].comps_in_scan = 1;
            scans[c].component_index[0] = c;
            scans[c].Ss = 0;
            scans[c].Se = 63;
            scans[c].Ah = 0;
            scans[c].Al = 0;
        }
        cinfo.scan_info = scans;
        cinfo.num_scans = cinfo.num_components;
    }
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(width) * nc);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < nc; ++c) {
                unsigned v;
                if (o.pixel)
                    v = static_cast<unsigned>(o.pixel(x, y, c));
                else if (o.smooth)
                    v = static_cast<unsigned>(128 + 90 * std::sin(x / (41.0 + 9 * c) + c) *
                                                        std::cos(y / (37.0 + 7 * c) - c));
                else
                    v = static_cast<unsigned>(x * (3 + c) + y * (5 - c) + ((x * y) >> 3) * c + ((x ^ y) & 15) * 7);
                // The cast keeps the low eight bits, so the default pattern wraps into sharp
                // edges: x = 100, y = 0, c = 0 gives 300 + 4 * 7 = 328, stored as 72. The smooth
                // pattern stays within 38 to 218 and never wraps.
                row[static_cast<size_t>(x) * nc + c] = static_cast<uint8_t>(v);
            }
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_compress(&cinfo);
    // buffer and size are final only once jpeg_finish_compress has flushed the destination.
    result.assign(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return result;
}

// Gives the quantized coefficients as stored in the stream, with no dequantization or inverse DCT.
// Within a block they are in natural row order, not zigzag.
bool ReadLibjpegCoefficients(const std::vector<uint8_t>& jpeg, LibjpegCoefficients& out)
{
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.emit_message = Silent;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
    out.components = cinfo.num_components;
    for (int c = 0; c < cinfo.num_components; ++c) {
        jpeg_component_info* comp = &cinfo.comp_info[c];
        out.blocksAcross[c] = static_cast<int>(comp->width_in_blocks);
        out.blocksDown[c] = static_cast<int>(comp->height_in_blocks);
        // Blocks lie row by row, 64 values each: with 3 blocks across, coefficient 5 of the block
        // in row 1, column 2 is at (1 * 3 + 2) * 64 + 5 = 325.
        out.blocks[c].assign(static_cast<size_t>(out.blocksAcross[c]) * out.blocksDown[c] * 64, 0);
        for (JDIMENSION by = 0; by < comp->height_in_blocks; ++by) {
            // The coefficients sit in libjpeg's virtual arrays, so each block row is requested
            // before it is read; FALSE asks for read-only access.
            JBLOCKARRAY rows = (*cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&cinfo), arrays[c],
                                                                by, 1, FALSE);
            for (JDIMENSION bx = 0; bx < comp->width_in_blocks; ++bx)
                for (int k = 0; k < 64; ++k)
                    out.blocks[c][(static_cast<size_t>(by) * out.blocksAcross[c] + bx) * 64 + k] = rows[0][bx][k];
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// Decodes at 1/scaleDenom of the size into tightly packed 24-bit BGR; width and height receive the
// scaled size.
bool DecodeLibjpegPixels(const std::vector<uint8_t>& jpeg, int scaleDenom, std::vector<uint8_t>& bgr, int& width,
                         int& height)
{
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.emit_message = Silent;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    // These settings must follow jpeg_read_header, which fills in the defaults, and precede
    // jpeg_start_decompress, which fixes the output size. Without fancy upsampling, subsampled
    // chroma is replicated rather than interpolated.
    cinfo.scale_num = 1;
    cinfo.scale_denom = static_cast<unsigned int>(scaleDenom);
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.do_fancy_upsampling = FALSE;
    cinfo.out_color_space = JCS_EXT_BGR;
    if (cinfo.jpeg_color_space == JCS_GRAYSCALE)
        cinfo.out_color_space = JCS_GRAYSCALE;
    // libjpeg converts YCCK to CMYK but neither of them to BGR. In the copy loop below, output of
    // one or four components puts its first component into all three bytes, so CMYK shows the
    // first ink only.
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK)
        cinfo.out_color_space = JCS_CMYK;
    jpeg_start_decompress(&cinfo);
    width = static_cast<int>(cinfo.output_width);
    height = static_cast<int>(cinfo.output_height);
    const int nc = cinfo.output_components;
    std::vector<uint8_t> row(static_cast<size_t>(width) * nc);
    bgr.assign(static_cast<size_t>(width) * height * 3, 0);
    while (cinfo.output_scanline < cinfo.output_height) {
        const int y = static_cast<int>(cinfo.output_scanline);
        JSAMPROW p = row.data();
        jpeg_read_scanlines(&cinfo, &p, 1);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                bgr[(static_cast<size_t>(y) * width + x) * 3 + c] = row[static_cast<size_t>(x) * nc + (nc == 3 ? c : 0)];
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// Keeps the component count libjpeg picks (1, 3 or 4), changing only RGB order to BGR. Upsampling
// stays at the library default, unlike in DecodeLibjpegPixels, so subsampled files can give
// different pixels in the two.
bool DecodeLibjpegNative(const std::vector<uint8_t>& jpeg, std::vector<uint8_t>& rows, int& width, int& height,
                         int& components)
{
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.emit_message = Silent;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.out_color_space == JCS_RGB)
        cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    width = static_cast<int>(cinfo.output_width);
    height = static_cast<int>(cinfo.output_height);
    components = cinfo.output_components;
    const size_t rowBytes = static_cast<size_t>(width) * components;
    rows.assign(rowBytes * height, 0);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Scanlines are decoded straight into the result; the address comes from output_scanline,
        // which the read then advances.
        JSAMPROW p = rows.data() + rowBytes * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// Walks the markers from the first byte up to EOI, the end of the data or a byte that is not 0xFF
// where a marker is due. What was found until then is returned, so a truncated stream gives a
// partial list.
std::vector<JpegSegment> ListJpegSegments(const std::vector<uint8_t>& jpeg)
{
    std::vector<JpegSegment> out;
    size_t pos = 0;
    while (pos + 1 < jpeg.size()) {
        if (jpeg[pos] != 0xFF)
            break;
        const uint8_t marker = jpeg[pos + 1];
        // Extra 0xFF bytes before a marker are fill; the offset recorded is that of the last one.
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        JpegSegment seg;
        seg.marker = marker;
        seg.offset = pos;
        // SOI, EOI and the restart markers have no length field.
        if (marker == 0xD8 || marker == 0xD9 || (marker >= 0xD0 && marker <= 0xD7)) {
            out.push_back(seg);
            if (marker == 0xD9)
                break;
            pos += 2;
            continue;
        }
        if (pos + 4 > jpeg.size())
            break;
        // The big-endian length counts its own two bytes but not the marker: 00 10 gives 16, and
        // the next marker is 18 bytes after this one.
        seg.length = size_t(jpeg[pos + 2]) << 8 | jpeg[pos + 3];
        out.push_back(seg);
        pos += 2 + seg.length;
        if (marker == 0xDA) {
            // Entropy-coded data up to the next marker other than a restart.
            while (pos + 1 < jpeg.size() &&
                   !(jpeg[pos] == 0xFF && jpeg[pos + 1] != 0 && !(jpeg[pos + 1] >= 0xD0 && jpeg[pos + 1] <= 0xD7)))
                ++pos;
        }
    }
    return out;
}

// Chroma is constant within each 16 x 16 block, so averaging it over 2 x 2 pixels changes nothing
// but rounding. Takes non-negative x and y, and c from 0 to 2 for red, green and blue.
int BlockFlatChromaPixel(int x, int y, int c)
{
    const int bx = x / 16;
    const int by = y / 16;
    // The remainder less 4 runs from -4 to 4, so cb and cr stay within -20 to 20. Block (1, 0) has
    // cb = (7 - 4) * 5 = 15 and cr = (5 - 4) * 5 = 5, which lifts blue by 1.772 * 15 = 26.58.
    const double cb = ((bx * 7 + by * 3) % 9 - 4) * 5.0;
    const double cr = ((bx * 5 + by * 11) % 9 - 4) * 5.0;
    const double offset[3] = {1.402 * cr, -0.34414 * cb - 0.71414 * cr, 1.772 * cb};
    const double luma = 128 + 50 * std::sin(x / 13.0) * std::cos(y / 11.0);
    const double v = luma + offset[c];
    return static_cast<int>(std::lround(v < 0 ? 0 : v > 255 ? 255 : v));
}

// Returns false when djpeg cannot be run, exits with a nonzero status or leaves output that does
// not parse.
bool DjpegPixels(const std::vector<uint8_t>& jpeg, const std::string& arguments, std::vector<uint8_t>& bgr,
                 int& width, int& height)
{
    // mkstemp writes the unique name over the X characters, so this has to be a modifiable array.
    char in[] = "/tmp/ravdjpegXXXXXX";
    const int fd = mkstemp(in);
    if (fd < 0)
        return false;
    FILE* f = fdopen(fd, "wb");
    const bool written = f != nullptr && std::fwrite(jpeg.data(), 1, jpeg.size(), f) == jpeg.size();
    // Closing flushes the data, which must happen before djpeg opens the file by name.
    if (f != nullptr)
        std::fclose(f);
    const std::string out = std::string(in) + ".pnm";
    const std::string command = "djpeg -pnm " + arguments + " -outfile '" + out + "' '" + in + "' 2>/dev/null";
    const bool ran = written && std::system(command.c_str()) == 0;
    std::remove(in);
    std::vector<uint8_t> pnm;
    if (ran) {
        if (FILE* p = std::fopen(out.c_str(), "rb")) {
            int c;
            while ((c = std::fgetc(p)) != EOF)
                pnm.push_back(static_cast<uint8_t>(c));
            std::fclose(p);
        }
    }
    std::remove(out.c_str());
    // "P5" or "P6", width, height, 255, one white space, the samples.
    if (pnm.size() < 2 || pnm[0] != 'P' || (pnm[1] != '5' && pnm[1] != '6'))
        return false;
    const int channels = pnm[1] == '6' ? 3 : 1;
    size_t pos = 2;
    int fields[3] = {};
    for (int& field : fields) {
        while (pos < pnm.size() && std::isspace(pnm[pos]))
            ++pos;
        while (pos < pnm.size() && std::isdigit(pnm[pos]))
            field = field * 10 + (pnm[pos++] - '0');
    }
    // Exactly one white-space byte ends the header; skipping more could swallow samples that
    // happen to equal white space. For "P6", "16 8" and "255" on lines of their own, the samples
    // start at byte 12.
    ++pos;
    width = fields[0];
    height = fields[1];
    const size_t count = static_cast<size_t>(width) * height;
    if (pnm.size() < pos + count * channels)
        return false;
    bgr.assign(count * 3, 0);
    for (size_t i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c)
            bgr[i * 3 + c] = pnm[pos + i * channels + (channels == 3 ? 2 - c : 0)];
    return true;
}

// Compares the top-left width x height area of two 24-bit images. aWidth and bWidth are row
// strides in pixels, so the buffers may be wider than the area but must cover it.
double Psnr24(const std::vector<uint8_t>& a, int aWidth, const std::vector<uint8_t>& b, int bWidth, int width,
              int height)
{
    double sum = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 3; ++x) {
            const double d = double(a[(static_cast<size_t>(y) * aWidth) * 3 + x]) -
                             double(b[(static_cast<size_t>(y) * bWidth) * 3 + x]);
            sum += d * d;
        }
    if (width <= 0 || height <= 0)
        return 0;
    const double mse = sum / (double(width) * height * 3);
    // Equal areas would divide by zero, so they score a fixed 99. A difference of 1 in every byte
    // gives a mean of 1 and about 48.13 dB.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace rav_test
