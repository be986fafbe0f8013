/*
 * Decodes a PNG whole through libpng and then hands out its lines from a DIB in memory.
 * ParseHeader reads the chunks before the image data and fixes size, depth and palette; BeginLines
 * goes through the header again, checks that it still matches, and converts the rows into m_dib,
 * from which ReadLine copies. Calls into libpng that may fail sit in the functions ending in Jump,
 * each with its own setjmp, and they report a status instead of jumping further. Whoever starts a
 * PngRead must pass it to Destroy after its last use, since palette and transparency pointers lead
 * into libpng's memory.
 */
#include "RavBG3/RavBGDpng.h"

#include <png.h>

#include <cstdlib>
#include <cstring>

#include "RavBG3/RavBGPngCommon.h"
#include "RavZ/foundation/RavZByteReader.h"

using namespace RavBGStatus;

namespace {

// Largest byte count a signed 32-bit size can hold; it bounds both the raw rows and the unpacked
// ones.
constexpr int64_t kMaxBytes = 0x7FFFFFFF;
// Deflate's best ratio: no image holds more bytes than this many times its
// compressed data.
constexpr int64_t kDeflateRatio = 1032;
// First half of the eight-byte PNG signature, enough to turn other files away early. libpng later
// reads from offset 0 and checks all eight bytes itself.
constexpr uint8_t kSignature[4] = {0x89, 'P', 'N', 'G'};
// Chunk types are compared as big-endian numbers, so 'I' 'D' 'A' 'T' reads as 0x49444154.
constexpr uint32_t kIdat = 0x49444154;
constexpr uint32_t kIend = 0x49454E44;

// libpng state of one read.  Trivially destructible: libpng's errors jump
// back over the functions below, which hold nothing else.
struct PngRead {
  // Borrowed; it has to outlive the libpng structures, which read through it.
  RavZBGFioBase* fio;
  png_structp png;
  png_infop info;
  png_infop endInfo;
  png_uint_32 width;
  png_uint_32 height;
  // Depth as stored in the file. It keeps that value after SetTransformsJump has widened small
  // samples to a byte each.
  int depth;
  int colourType;
  int channels;
  // This pointer, trans and transColour refer to memory owned by the info structure and die with
  // it in Destroy.
  png_colorp plte;
  int plteCount;
  png_bytep trans;
  int transCount;
  png_color_16p transColour;
  bool hasTrans;
  // Length of an unpacked row, known once SetTransformsJump has run.
  size_t rowBytes;
  // One block for the whole image; rowPointers holds an address inside it for each row.
  uint8_t* rows;
  png_bytepp rowPointers;
};

// Works on a half-filled PngRead too, because it starts out zeroed: a null png is skipped and free
// accepts null. A second call finds everything null and does nothing.
void Destroy(PngRead& s) {
  if (s.png != nullptr) png_destroy_read_struct(&s.png, &s.info, &s.endInfo);
  std::free(s.rows);
  std::free(s.rowPointers);
  s.rows = nullptr;
  s.rowPointers = nullptr;
}

// libpng allocates a text or other ancillary chunk whole, from the length in
// the chunk header, before it reads the chunk: a few hundred bytes of file
// can ask for gigabytes.  Its own blocks (rows of up to a million samples of
// 8 bytes, profiles, the inflate state) stay far below this, so a larger
// request is refused: libpng then drops the chunk or ends the read.
constexpr png_alloc_size_t kMaxLibpngBlock = png_alloc_size_t{64} << 20;

// A request of exactly 64 MiB is still granted; one byte more gets null, which libpng treats as
// out of memory.
png_voidp PngMalloc(png_structp, png_alloc_size_t size) {
  return size <= kMaxLibpngBlock ? std::malloc(size) : nullptr;
}

// Must stay the counterpart of the malloc in PngMalloc.
void PngFree(png_structp, png_voidp block) { std::free(block); }

// Creates libpng's structures and reads the chunks up to the image data.
int32_t ReadHeaderJump(PngRead* s) {
  s->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, RavBGPngError, RavBGPngWarning, nullptr,
                                    PngMalloc, PngFree);
  if (s->png == nullptr) return kNoMemory;
  // libpng errors raised further down return here. The state lives in the caller's PngRead, so
  // whatever was created so far can still be destroyed. The jump target dies when this function
  // returns, hence a fresh setjmp in each of the later steps.
  if (setjmp(png_jmpbuf(s->png)) != 0) return kNoCore;
  s->info = png_create_info_struct(s->png);
  s->endInfo = png_create_info_struct(s->png);
  if (s->info == nullptr || s->endInfo == nullptr) return kNoMemory;
  png_set_read_fn(s->png, s->fio, RavBGPngRead);
  png_read_info(s->png, s->info);
  int interlace = 0;
  png_get_IHDR(s->png, s->info, &s->width, &s->height, &s->depth, &s->colourType, &interlace, nullptr, nullptr);
  s->channels = png_get_channels(s->png, s->info);
  // Without a PLTE chunk the count is forced to 0, which makes Describe build a grey ramp for
  // samples of up to 8 bits.
  if (png_get_PLTE(s->png, s->info, &s->plte, &s->plteCount) != PNG_INFO_PLTE) s->plteCount = 0;
  // A palette image gets its alpha table in trans and transCount, while grey and RGB images get a
  // single colour key in transColour.
  s->hasTrans = png_get_tRNS(s->png, s->info, &s->trans, &s->transCount, &s->transColour) == PNG_INFO_tRNS;
  return 0;
}

// Samples below 8 bits become one byte each (their values kept); 16-bit
// samples stay 16-bit (big-endian) so that grey transparency can be matched
// before the high byte is taken.
int32_t SetTransformsJump(PngRead* s) {
  if (setjmp(png_jmpbuf(s->png)) != 0) return kNoCore;
  // Transforms have to be requested before png_read_update_info, which settles the row layout that
  // png_get_rowbytes then reports. A 1-bit row of 10 pixels grows from 2 bytes to 10 this way.
  if (s->depth < 8) png_set_packing(s->png);
  png_set_interlace_handling(s->png);
  png_read_update_info(s->png, s->info);
  s->rowBytes = png_get_rowbytes(s->png, s->info);
  return 0;
}

// All rows (every pass of an interlaced image into the same rows), then the
// chunks after the image data.
int32_t ReadRowsJump(PngRead* s) {
  if (setjmp(png_jmpbuf(s->png)) != 0) return kNoCore;
  png_read_image(s->png, s->rowPointers);
  png_read_end(s->png, s->endInfo);
  return 0;
}

// Sum of the IDAT chunks' lengths, from the chunk headers.
uint64_t ImageDataBytes(RavZBGFioBase* fio) {
  uint64_t sum = 0;
  // Skips the signature. The walk moves the file position, so callers seek back to 0 before libpng
  // starts.
  if (fio->Seek(8, 0) != 0) return 0;
  for (;;) {
    uint8_t head[8];
    if (fio->Read(head, 8, nullptr) != 8) break;
    RavZByteReader in(head, 8, RavZByteOrder::Big);
    const uint32_t length = in.u32();
    const uint32_t type = in.u32();
    if (type == kIdat) sum += length;
    // The length limit keeps length + 4 within the signed offset that Seek takes; the extra 4
    // bytes are the chunk's CRC.
    if (type == kIend || length > INT32_MAX - 4) break;
    if (fio->Seek(static_cast<int32_t>(length + 4), 1) != 0) break;
  }
  // A sum of 0 makes Describe refuse the image, as no compressed data could yield its rows.
  return sum;
}

// The palette type carries the colour bit as well, so it has to be excluded by name.
bool IsColour(int colourType) {
  return (colourType & PNG_COLOR_MASK_COLOR) != 0 && colourType != PNG_COLOR_TYPE_PALETTE;
}

// Describes the image libpng read: palette, bits of the DIB and of the
// palette indices.  kNoMemory for images beyond the size limits.
int32_t Describe(const PngRead& s, uint64_t imageDataBytes, RavBGPalette& palette, int32_t* bits,
                 int32_t* paletteBits) {
  bool alpha = false;
  int32_t depth = 0;
  palette.Free();
  if (IsColour(s.colourType)) {
    alpha = (s.colourType & PNG_COLOR_MASK_ALPHA) != 0 || s.hasTrans;
    // Three samples per pixel: 8-bit colour gives 24, and 16-bit colour gives 48, which is
    // delivered as 24 bits below.
    depth = s.depth * 3;
  } else {
    // Number of values a sample can take, such as 16 for 4 bits. It is 0 for 16-bit grey, which
    // gets no palette.
    const int32_t full = s.depth <= 8 ? 1 << s.depth : 0;
    if (s.plteCount > 0) {
      // Indices reach 2^depth - 1: entries the file lacks read black.
      palette.Alloc(nullptr, s.plteCount > full ? s.plteCount : full);
      for (int32_t i = 0; i < s.plteCount; ++i) {
        const png_color& c = s.plte[i];
        // Entries hold blue in the low byte, then green, then red, matching the byte order of the
        // pixels.
        palette.SetEntry(c.blue | uint32_t{c.green} << 8 | uint32_t{c.red} << 16, i);
      }
    } else if (full > 0) {
      palette.Alloc(nullptr, full);
      // Spreads the levels evenly from black to white: 2-bit grey gives 0, 85, 170 and 255.
      for (int32_t i = 0; i < full; ++i) palette.SetEntry(0x010101u * static_cast<uint32_t>(i * 255 / (full - 1)), i);
    }
    alpha = (s.colourType & PNG_COLOR_MASK_ALPHA) != 0 || s.hasTrans;
    depth = s.depth;
  }
  *bits = depth == 1 ? 1 : depth <= 4 ? 4 : depth <= 8 ? 8 : 24;
  *paletteBits = *bits;
  // Transparency (an alpha channel, a palette's alpha table or a colour key
  // of any depth) can only be delivered in 32-bit pixels.
  if (alpha) *bits = 32;

  // Must come before the casts to signed 32-bit below.
  if (s.width > INT32_MAX || s.height > INT32_MAX) return kNoMemory;
  const int64_t dibBytes = RavZDIBImageSize(static_cast<int32_t>(s.width), static_cast<int32_t>(s.height), *bits);
  // Bytes of one row as packed in the PNG, rounded up: 10 pixels of 1 bit take 2 bytes.
  const int64_t rawRow = (int64_t{s.width} * s.channels * s.depth + 7) / 8;
  const int64_t rows = s.height;
  if (dibBytes < 0 || rawRow * rows > kMaxBytes) return kNoMemory;
  // Each row is preceded by a filter byte, hence the + 1. A 1000 by 1000 image of 8-bit RGB needs
  // 3,001,000 raw bytes, so fewer than 2908 bytes of IDAT cannot hold it and it is refused before
  // its rows are allocated.
  if (static_cast<uint64_t>((rawRow + 1) * rows) > kDeflateRatio * imageDataBytes) return kNoMemory;
  return 0;
}

}  // namespace

RavBGDpng::RavBGDpng(const char* path) {
  if (path != nullptr) {
    m_path = path;
    m_hasPath = true;
  }
}

RavBGDpng::RavBGDpng(RavZBGFioBase* fio) : m_fio(fio) {}

RavBGDpng::~RavBGDpng() {
  RavBGGuard(0, [&] {
    if (m_open != 0) Close();
    Reset();
    return 0;
  });
}

// For a path, the mapping lives in the caller's file object, so the returned pointer is good just
// as long as that object. The status is written on failure alone.
RavZBGFioBase* RavBGDpng::OpenSource(RavZBGFioMemMap& file, int32_t* status) {
  if (m_hasPath) {
    if (file.Open(m_path.c_str()) != 0) {
      *status = kIoFailed;
      return nullptr;
    }
    return &file;
  }
  if (m_fio == nullptr) *status = kNoSource;
  return m_fio;
}

// Opens the source for this call and lets it go again; BeginLines opens it anew.
int32_t RavBGDpng::ParseHeader() {
  RavZBGFioMemMap file;
  int32_t status = 0;
  RavZBGFioBase* fio = OpenSource(file, &status);
  if (fio == nullptr) return status;
  uint8_t signature[4] = {};
  if (fio->Seek(0, 0) != 0 || fio->Read(signature, 4, nullptr) != 4) return kIoFailed;
  if (std::memcmp(signature, kSignature, 4) != 0) return kNoCore;
  const uint64_t imageData = ImageDataBytes(fio);
  if (fio->Seek(0, 0) != 0) return kIoFailed;
  PngRead s{};
  s.fio = fio;
  status = ReadHeaderJump(&s);
  int32_t bits = 0;
  if (status == 0) status = Describe(s, imageData, m_palette, &bits, &m_paletteBits);
  if (status == 0) {
    m_header = BITMAPINFOHEADER{};
    m_header.biSize = 40;
    m_header.biWidth = static_cast<LONG>(s.width);
    // A negative height marks a top-down DIB; GetImageInfo turns the sign back.
    m_header.biHeight = -static_cast<LONG>(s.height);
    m_header.biPlanes = 1;
    m_header.biBitCount = static_cast<WORD>(bits);
    m_header.biCompression = BI_RGB;
  }
  // Needed on failure too, since ReadHeaderJump may have created structures before it gave up. It
  // comes after Describe, which still reads the palette through s.
  Destroy(s);
  return status;
}

int32_t RavBGDpng::Decode(RavZBGFioBase* fio) {
  uint8_t signature[4] = {};
  if (fio->Seek(0, 0) != 0 || fio->Read(signature, 4, nullptr) != 4) return kIoFailed;
  if (std::memcmp(signature, kSignature, 4) != 0) return kNoCore;
  const uint64_t imageData = ImageDataBytes(fio);
  if (fio->Seek(0, 0) != 0) return kIoFailed;
  PngRead s{};
  s.fio = fio;
  int32_t status = ReadHeaderJump(&s);
  int32_t bits = 0;
  int32_t paletteBits = 0;
  // Rebuilds m_palette from the file as read now; the pixel loop below looks its colours up there.
  if (status == 0) status = Describe(s, imageData, m_palette, &bits, &paletteBits);
  // The file must still be the one Open described.
  if (status == 0 && (bits != m_header.biBitCount || static_cast<LONG>(s.width) != m_header.biWidth ||
                      -static_cast<LONG>(s.height) != m_header.biHeight)) {
    status = kNoCore;
  }
  if (status == 0) status = SetTransformsJump(&s);
  if (status == 0) {
    // Describe limited the packed rows, but unpacking 1-bit samples makes them up to eight times
    // as long, so the size is checked again.
    const int64_t bytes = static_cast<int64_t>(s.rowBytes) * s.height;
    if (s.rowBytes == 0 || bytes > kMaxBytes) status = kNoMemory;
  }
  if (status == 0) {
    // Zeroed memory, so pixels libpng never stores have a defined value.
    s.rows = static_cast<uint8_t*>(std::calloc(s.height, s.rowBytes));
    s.rowPointers = static_cast<png_bytepp>(std::malloc(sizeof(png_bytep) * s.height));
    if (s.rows == nullptr || s.rowPointers == nullptr) status = kNoMemory;
  }
  if (status == 0) {
    // The product is formed in size_t, because the row offset may not fit 32 bits on the way.
    for (png_uint_32 y = 0; y < s.height; ++y) s.rowPointers[y] = s.rows + size_t{y} * s.rowBytes;
    status = ReadRowsJump(&s);
  }
  if (status == 0 && !m_dib.Create(static_cast<int32_t>(s.width), -static_cast<int32_t>(s.height), bits)) {
    status = kNoMemory;
  }
  if (status == 0) {
    const bool colour = IsColour(s.colourType);
    const int64_t sample = s.depth == 16 ? 2 : 1;
    const int64_t channels = s.channels;
    const int64_t width = s.width;
    // The colour key in the samples' own depth (16-bit samples are compared
    // whole); 0x10000 matches no sample.
    const bool key = s.hasTrans && s.transColour != nullptr && s.colourType != PNG_COLOR_TYPE_PALETTE;
    // The key is compared with samples as stored, so a 2-bit grey key lies between 0 and 3, not on
    // the 0 to 255 scale.
    const uint32_t grey = key ? s.transColour->gray : 0x10000;
    const uint32_t keyRed = key ? s.transColour->red : 0x10000;
    const uint32_t keyGreen = key ? s.transColour->green : 0x10000;
    const uint32_t keyBlue = key ? s.transColour->blue : 0x10000;
    const int64_t step = bits / 8;
    for (png_uint_32 y = 0; y < s.height; ++y) {
      const uint8_t* in = s.rowPointers[y];
      uint8_t* out = m_dib.GetLinePointer(static_cast<int32_t>(y));
      // Images of up to 8 bits without transparency keep their indices; whatever else arrives here
      // is expanded to full pixels further down.
      if (!colour && bits == paletteBits && bits <= 8) {
        // Packed pixels are ORed in below, so the line must start at zero; this also clears the
        // padding at its end.
        std::memset(out, 0, static_cast<size_t>(m_dib.GetStride()));
        for (int64_t x = 0; x < width; ++x) {
          const uint8_t index = in[x * channels];
          if (bits == 1) {
            // The leftmost pixel takes the highest bit: pixel 0 goes to bit 7 of byte 0, pixel 9
            // to bit 6 of byte 1.
            out[x / 8] |= static_cast<uint8_t>((index & 1) << (7 - x % 8));
          } else if (bits == 4) {
            // Even pixels take the high half of the byte. 2-bit samples come this way as well, one
            // to each half.
            out[x / 2] |= static_cast<uint8_t>((index & 15) << (x % 2 != 0 ? 0 : 4));
          } else {
            out[x] = index;
          }
        }
        continue;
      }
      for (int64_t x = 0; x < width; ++x) {
        const uint8_t* p = in + x * channels * sample;
        uint8_t blue = 0;
        uint8_t green = 0;
        uint8_t red = 0;
        uint8_t alpha = 255;
        if (colour) {
          // 16-bit samples are big-endian, so the first byte of each is the high one that is kept.
          red = p[0];
          green = p[sample];
          blue = p[2 * sample];
          if (channels == 4) {
            alpha = p[3 * sample];
          } else if (key) {
            // Compares whole samples: with a 16-bit red key of 0x1234, a red of 0x1256 does not
            // match, although both are delivered as 0x12.
            auto at = [&](int64_t i) { return sample == 2 ? uint32_t{p[i]} << 8 | p[i + 1] : uint32_t{p[i]}; };
            alpha = at(0) == keyRed && at(sample) == keyGreen && at(2 * sample) == keyBlue ? 0 : 255;
          }
        } else {
          const uint32_t value = sample == 2 ? uint32_t{p[0]} << 8 | p[1] : p[0];
          if (s.depth <= 8) {
            // Serves palette and grey images alike, the grey ramp being a palette too: 2-bit grey
            // value 2 yields level 170.
            const uint32_t entry = m_palette.GetEntry(static_cast<int32_t>(value));
            blue = static_cast<uint8_t>(entry);
            green = static_cast<uint8_t>(entry >> 8);
            red = static_cast<uint8_t>(entry >> 16);
          } else {
            blue = green = red = p[0];
          }
          if (channels == 2) {
            alpha = p[sample];
          } else if (s.hasTrans && s.colourType == PNG_COLOR_TYPE_PALETTE) {
            // The alpha table may be shorter than the palette; entries beyond its end are opaque.
            alpha = static_cast<int32_t>(value) < s.transCount && s.trans != nullptr ? s.trans[value] : 255;
          } else if (s.hasTrans) {
            alpha = value == grey ? 0 : 255;
          }
        }
        uint8_t* o = out + x * step;
        o[0] = blue;
        o[1] = green;
        o[2] = red;
        // A 24-bit pixel has no fourth byte, and writing one would run past it.
        if (step == 4) o[3] = alpha;
      }
    }
  }
  // Comes after the pixel loop, which still reads the rows, the alpha table and the colour key.
  Destroy(s);
  return status;
}

void RavBGDpng::Reset() {
  ReleaseBuffers();
  m_open = 0;
  m_paletteBits = 0;
  m_dib.Free();
  m_palette.Free();
  m_header = BITMAPINFOHEADER{};
}

// Ends the reading state but keeps the decoded image; m_dib is freed in Reset and at the next
// BeginLines.
void RavBGDpng::ReleaseBuffers() {
  m_reading = 0;
  m_currentLine = 0;
}

int32_t RavBGDpng::GetImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* bits,
                                int32_t* format, int32_t image, int32_t resolution) {
  if (m_open == 0) return kNotOpen;
  if (!IsFirstImage(image, resolution)) return kBadArgument;
  return RavBGPutImageInfo(width, height, rowBytes, bits, format, m_header.biWidth, -m_header.biHeight,
                           RavZDIBStride(m_header.biWidth, m_header.biBitCount), m_header.biBitCount, 0);
}

int32_t RavBGDpng::GetProperty(int32_t property, void* out, int32_t item, int32_t image, int32_t resolution) {
  if (!IsFirstImage(image, resolution)) return kBadArgument;
  return RavBGAnswerNames(property, out, item, "png", "Portable Network Graphics[*.png]");
}

int32_t RavBGDpng::BeginLines(int32_t image, int32_t resolution) {
  return RavBGGuard(kException, [&]() -> int32_t {
    int32_t status = CheckBeginLines(image, resolution);
    if (status != 0) return status;
    m_currentLine = 0;
    m_dib.Free();
    // The mapping lasts until this call ends. That is enough, because ReadLine works from m_dib
    // alone.
    RavZBGFioMemMap file;
    RavZBGFioBase* fio = OpenSource(file, &status);
    if (fio != nullptr) status = Decode(fio);
    if (status != 0) {
      m_dib.Free();
      return status;
    }
    m_reading = 1;
    return 0;
  });
}

int32_t RavBGDpng::ReadLine(void* destination) {
  return RavBGGuard(kException, [&]() -> int32_t {
    const int32_t status = CheckReadLine(destination);
    if (status != 0) return status;
    if (m_currentLine < 0 || m_currentLine >= m_dib.GetAbsHeight()) return kPastEnd;
    if (!m_dib.CopyLine(m_currentLine, destination)) return kPastEnd;
    ++m_currentLine;
    return 0;
  });
}

// Takes any number; a line outside the image shows up as kPastEnd at the next ReadLine.
int32_t RavBGDpng::SeekLine(int32_t line) {
  if (m_open == 0) return kNotOpen;
  m_currentLine = line;
  return 0;
}

// Counts what Describe built, so a palette image whose transparency made its pixels 32-bit still
// reports its entries.
int32_t RavBGDpng::GetPaletteCount(int32_t image, int32_t resolution) {
  if (m_open == 0) return kNotOpen;
  if (!IsFirstImage(image, resolution)) return kBadArgument;
  return m_palette.GetCount();
}

int32_t RavBGDpng::GetPalette(void* destination, int32_t image, int32_t resolution) {
  if (m_open == 0) return kNotOpen;
  if (!IsFirstImage(image, resolution) || destination == nullptr) return kBadArgument;
  m_palette.CopyTo(destination);
  return 0;
}
