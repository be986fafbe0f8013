/*
 * Decodes JPEG images to 24-bit lines through a properties record that the core fills in and the
 * Ijl functions act on. Open reads only the image size; ReadLine asks for 32 rows at a time and
 * copies single lines out of that band. The record's state holds the libjpeg decompressor, which
 * lives on from band to band, so reading in order decodes the image just once. A libjpeg error
 * jumps back to the setjmp in StartSteps or ReadSteps, whose callers then tear the decompressor
 * down. CallInit, CallFree and CallRead stand between the core and these functions.
 */
#include "RavBG3/RavBGDjpgIntel.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "RavBG3/RavB_JpegFIO.h"
#include "RavZ/bitmap/RavZDIB.h"
#include "RavZ/foundation/RavZBGFio.h"

using namespace RavBGStatus;

namespace {

// The binding's implementation over the system libjpeg.  A record's state
// keeps one running decompression: a band that starts at the next row
// continues it, a later band skips forward, an earlier one starts again.

class FileSource : public RavB_JpegFIO {
 public:
  explicit FileSource(const char* path) : m_path(path != nullptr ? path : "") {}
  int32_t Open() override {
    // Closing first lets the same object be opened again from the start.
    m_file.Close();
    return m_file.OpenRead(m_path.c_str());
  }
  int32_t Close() override { return m_file.Close(); }
  int32_t Read(void* buffer, int32_t count) override {
    // A negative count would become a huge unsigned one, so it reads nothing and answers 0.
    return count > 0 ? static_cast<int32_t>(m_file.Read(buffer, static_cast<uint32_t>(count), nullptr)) : 0;
  }
  int64_t GetSourceSize() override { return m_file.GetSize(); }

 private:
  std::string m_path;
  RavZBGFio m_file;
};

// Plain structure: the steps that call libjpeg jump over nothing that needs
// destroying.
struct DecodeState {
  jpeg_decompress_struct cinfo;
  RavB_JpegErrorMgr error;
  RavB_JpegLimits limits;
  FileSource* file;
  // True while cinfo holds a live decompressor that Stop has to destroy.
  bool created;
  // True once jpeg_start_decompress has returned; only then can a band continue from
  // cinfo.output_scanline.
  bool started;
  bool fromBytes;
};

// May be called repeatedly and on a fresh, zeroed state. The decompressor goes before its file is
// closed; the FileSource object itself stays until Start replaces it or IjlFree deletes it.
void Stop(DecodeState* s) {
  if (s->created) jpeg_destroy_decompress(&s->cinfo);
  s->created = false;
  s->started = false;
  if (s->file != nullptr) s->file->Close();
}

int32_t StartSteps(DecodeState* s, const RavBGIjlProperties* record, int64_t sourceBytes, bool decode) {
  // The error manager must be in place before jpeg_create_decompress, which already reports its
  // failures through it.
  s->cinfo.err = RavB_JpegInitError(&s->error);
  if (setjmp(s->error.jump) != 0) return -1;
  jpeg_create_decompress(&s->cinfo);
  s->created = true;
  RavB_JpegSetLimits(&s->cinfo, &s->limits);
  if (s->fromBytes) {
    jpeg_mem_src(&s->cinfo, record->jpegBytes, record->jpegByteCount);
  } else {
    RavB_JpegSetSource(&s->cinfo, RavB_JpegReadRecord(s->file));
  }
  jpeg_read_header(&s->cinfo, TRUE);
  // libjpeg does not convert CMYK or YCCK to BGR. Refusing them here, before the decode branch,
  // makes parameter reads fail for them too.
  if (!RavB_JpegFrameAcceptable(&s->cinfo, sourceBytes) || s->cinfo.jpeg_color_space == JCS_CMYK ||
      s->cinfo.jpeg_color_space == JCS_YCCK) {
    return -1;
  }
  if (decode) {
    // Must come after jpeg_read_header, which sets the default output colour space, and before
    // jpeg_start_decompress, which fixes it.
    s->cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&s->cinfo);
    s->started = true;
  }
  return 0;
}

// Rows [top, last) into the DIB bytes, row `top` first.
int32_t ReadSteps(DecodeState* s, const RavBGIjlProperties* record, JDIMENSION top, JDIMENSION last,
                  int64_t stride) {
  // Armed again because the jump buffer set in StartSteps became invalid when that function
  // returned.
  if (setjmp(s->error.jump) != 0) return -1;
  // The subtraction is unsigned; IjlRead restarts the decompressor whenever top lies before
  // output_scanline, so it cannot wrap. With 32 rows done and top 100, it skips 68.
  if (top > s->cinfo.output_scanline) jpeg_skip_scanlines(&s->cinfo, top - s->cinfo.output_scanline);
  for (JDIMENSION row = top; row < last; ++row) {
    JSAMPROW target = record->dibBytes + (row - top) * stride;
    if (jpeg_read_scanlines(&s->cinfo, &target, 1) != 1) return -1;
  }
  return 0;
}

int32_t Start(DecodeState* s, const RavBGIjlProperties* record, bool fromBytes, bool decode) {
  Stop(s);
  s->fromBytes = fromBytes;
  int64_t sourceBytes = -1;
  if (fromBytes) {
    if (record->jpegBytes == nullptr) return -1;
    sourceBytes = record->jpegByteCount;
  } else {
    // Stop has already destroyed the decompressor that read from this object. A new one is made
    // each time, so a changed jpegFile takes effect.
    delete s->file;
    s->file = new (std::nothrow) FileSource(record->jpegFile);
    if (s->file == nullptr || s->file->Open() != 0) return -1;
    sourceBytes = s->file->GetSourceSize();
  }
  if (StartSteps(s, record, sourceBytes, decode) != 0) {
    Stop(s);
    return -1;
  }
  return 0;
}

int32_t IjlInit(RavBGIjlProperties* record) {
  if (record == nullptr) return -1;
  // An existing state is kept. The braces zero a new one, and Stop relies on those false flags and
  // the null file pointer.
  if (record->state == nullptr) record->state = new (std::nothrow) DecodeState{};
  return record->state != nullptr ? 0 : -1;
}

// Clearing the state pointer makes a second free of the same record succeed without doing
// anything.
int32_t IjlFree(RavBGIjlProperties* record) {
  if (record == nullptr) return -1;
  auto* s = static_cast<DecodeState*>(record->state);
  if (s != nullptr) {
    Stop(s);
    delete s->file;
    delete s;
    record->state = nullptr;
  }
  return 0;
}

int32_t IjlRead(RavBGIjlProperties* record, int32_t mode) {
  try {
    auto* s = record != nullptr ? static_cast<DecodeState*>(record->state) : nullptr;
    if (s == nullptr) return -1;
    switch (mode) {
      case 0:
      case 1: {
        // Leaves a decompressor with its header read but not started, so the first band read goes
        // through Start again.
        if (Start(s, record, mode == 1, false) != 0) return -1;
        record->jpegWidth = static_cast<int32_t>(s->cinfo.image_width);
        record->jpegHeight = static_cast<int32_t>(s->cinfo.image_height);
        return 0;
      }
      case 6:
      case 7: {
        const bool fromBytes = mode == 7;
        const int64_t top = record->roiTop;
        if (record->dibBytes == nullptr || record->dibChannels != 3 || top < 0 || record->roiBottom <= top) return -1;
        // After rows 0 to 31, a band at 32 continues and one at 40 skips 8 rows, but one at 10
        // must start again, since libjpeg only moves forward. Changing between file and bytes also
        // starts again.
        if (!s->started || s->fromBytes != fromBytes || top < s->cinfo.output_scanline) {
          if (Start(s, record, fromBytes, true) != 0) return -1;
        }
        const int64_t height = s->cinfo.output_height;
        // A band may reach past the image: top 32 and bottom 64 in a 50-row image give last 50, so
        // 18 rows are decoded.
        const int64_t last = record->roiBottom < height ? record->roiBottom : height;
        // libjpeg writes output_width pixels per row whatever the DIB's size, so both dimensions
        // are checked before any row is written. The output size is known only after Start.
        if (record->dibWidth < static_cast<int64_t>(s->cinfo.output_width) || last - top > record->dibHeight ||
            record->dibPadBytes < 0) {
          return -1;
        }
        // Rows past the image are not written.
        if (top >= last) return 0;
        const int64_t stride = 3 * int64_t{record->dibWidth} + record->dibPadBytes;
        if (ReadSteps(s, record, static_cast<JDIMENSION>(top), static_cast<JDIMENSION>(last), stride) != 0) {
          // Clears started, so the next band begins afresh instead of continuing a decompressor
          // that failed midway.
          Stop(s);
          return -1;
        }
        return 0;
      }
      default: return -1;
    }
  } catch (...) {
    return -1;
  }
}

struct Binding {
  RavBGIjlInit init = nullptr;
  RavBGIjlFree free = nullptr;
  RavBGIjlRead read = nullptr;
};

std::once_flag g_bindOnce;
Binding g_binding;
std::atomic<bool> g_unbound{false};

// Binds the three entry points once per process.
const Binding& Bound() {
  // Concurrent first callers wait here until g_binding is filled, so the reference returned is to
  // a complete binding.
  std::call_once(g_bindOnce, [] { g_binding = Binding{IjlInit, IjlFree, IjlRead}; });
  return g_binding;
}

int32_t CallInit(RavBGIjlProperties* record) {
  const Binding& b = Bound();
  return g_unbound || b.init == nullptr ? -2 : b.init(record);
}

int32_t CallFree(RavBGIjlProperties* record) {
  const Binding& b = Bound();
  return g_unbound || b.free == nullptr ? -2 : b.free(record);
}

int32_t CallRead(RavBGIjlProperties* record, int32_t mode) {
  const Binding& b = Bound();
  return g_unbound || b.read == nullptr ? -2 : b.read(record, mode);
}

}  // namespace

void RavBGDjpgIntelUnbindForTest(bool unbind) { g_unbound = unbind; }

RavBGDjpgIntel::RavBGDjpgIntel(const void* bytes, uint32_t count, const char* path)
    : m_bytes(static_cast<const uint8_t*>(bytes)), m_count(count) {
  Bound();
  if (path != nullptr && *path != '\0') m_path = path;
  Reset();
}

RavBGDjpgIntel::~RavBGDjpgIntel() {
  RavBGGuard(0, [&] {
    Reset();
    return 0;
  });
}

// Calls IjlFree directly rather than CallFree, so the state is released even while the entry
// points are unbound. After Close has freed the record, this second free finds a null state.
void RavBGDjpgIntel::Reset() {
  // A record still initialised (a failed Open) is freed here, not lost.
  if (m_initialised) IjlFree(&m_record);
  m_initialised = false;
  m_open = 0;
  ReleaseBuffers();
}

void RavBGDjpgIntel::ReleaseBuffers() {
  // Swapping with an empty vector gives the memory back, which clear() would not. With dibBytes
  // null, IjlRead refuses to decode a region.
  std::vector<uint8_t>().swap(m_band);
  m_record.dibBytes = nullptr;
  m_reading = 0;
  m_currentLine = 0;
}

// Bytes take precedence over the path. The record only borrows either one, so the caller's bytes
// must outlive the core's use of them.
int32_t RavBGDjpgIntel::PointAtSource(RavBGIjlProperties* record) const {
  if (m_bytes != nullptr) {
    record->jpegBytes = m_bytes;
    record->jpegByteCount = m_count;
    return 1;
  }
  record->jpegFile = m_path.empty() ? nullptr : m_path.c_str();
  return 0;
}

int32_t RavBGDjpgIntel::Open() {
  return RavBGGuard(kException, [&]() -> int32_t {
    if (m_open != 0) return kAlreadyOpen;
    Reset();
    if (CallInit(&m_record) != 0) {
      CallFree(&m_record);
      Reset();
      return kLibraryFailed;
    }
    // Set before the read, so that a failed read leaves a record which the next Reset frees.
    m_initialised = true;
    const int32_t mode = PointAtSource(&m_record);
    if (CallRead(&m_record, mode) != 0) return kLibraryFailed;
    m_width = m_record.jpegWidth;
    m_height = m_record.jpegHeight;
    m_rowBytes = RavZDIBStride(m_width, 24);
    m_open = 1;
    return 0;
  });
}

int32_t RavBGDjpgIntel::Close() {
  return RavBGGuard(kException, [&]() -> int32_t {
    if (m_open == 0) return kNotOpen;
    CallFree(&m_record);
    Reset();
    return 0;
  });
}

uint8_t RavBGDjpgIntel::Probe() {
  // A record of its own: an open image keeps reading from the core's.
  return static_cast<uint8_t>(RavBGGuard(0, [&]() -> int32_t {
    RavBGIjlProperties probe;
    if (CallInit(&probe) != 0) {
      CallFree(&probe);
      return 0;
    }
    const int32_t status = CallRead(&probe, PointAtSource(&probe));
    CallFree(&probe);
    return status == 0 ? 1 : 0;
  }));
}

int32_t RavBGDjpgIntel::GetImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* bits,
                                     int32_t* format, int32_t image, int32_t resolution) {
  if (m_open == 0) return kNotOpen;
  if (!IsFirstImage(image, resolution)) return kBadArgument;
  return RavBGPutImageInfo(width, height, rowBytes, bits, format, m_width, m_height, m_rowBytes, 24, 0);
}

int32_t RavBGDjpgIntel::GetProperty(int32_t property, void* out, int32_t item, int32_t image, int32_t resolution) {
  if (!IsFirstImage(image, resolution)) return kBadArgument;
  static const char* const kExtensions[] = {"jpg", "jpeg"};
  static const char* const kFilters[] = {"JPEG [*.jpg]", "JPEG [*.jpeg]"};
  return RavBGAnswerNames(property, out, item, kExtensions, kFilters, 2);
}

int32_t RavBGDjpgIntel::BeginLines(int32_t image, int32_t resolution) {
  return RavBGGuard(kException, [&]() -> int32_t {
    const int32_t status = CheckBeginLines(image, resolution);
    if (status != 0) return status;
    ReleaseBuffers();
    if (m_rowBytes <= 0) return kBadArgument;
    // The record keeps a raw pointer into this vector, so it must not be resized during a pass.
    m_band.assign(static_cast<size_t>(int64_t{kBandRows} * m_rowBytes), 0);
    m_record.dibBytes = m_band.data();
    m_record.dibWidth = m_width;
    m_record.dibHeight = kBandRows;
    // Makes the stride computed in IjlRead equal m_rowBytes: width 5 has 15 pixel bytes in a
    // 16-byte row, so the padding is 1.
    m_record.dibPadBytes = m_rowBytes - 3 * m_width;
    m_record.dibChannels = 3;
    m_record.dibColor = 2;
    // Marks the band as used up, so the first ReadLine decodes one.
    m_bandLine = kBandRows;
    m_bandTops.clear();
    m_reading = 1;
    return 0;
  });
}

int32_t RavBGDjpgIntel::EndLines() {
  if (m_reading == 0) return kNotReading;
  ReleaseBuffers();
  return 0;
}

int32_t RavBGDjpgIntel::ReadLine(void* destination) {
  return RavBGGuard(kException, [&]() -> int32_t {
    const int32_t status = CheckReadLine(destination);
    if (status != 0) return status;
    if (m_currentLine >= m_height) return kPastEnd;
    if (m_bandLine >= kBandRows) {
      m_record.roiLeft = 0;
      m_record.roiTop = m_currentLine;
      m_record.roiRight = m_width;
      m_record.roiBottom = m_currentLine + kBandRows;
      m_bandTops.push_back(m_currentLine);
      // No processor state needs restoring after a failed read here.
      if (CallRead(&m_record, m_bytes != nullptr ? 7 : 6) < 0) return kLibraryFailed;
      // Reached only on success; after a failure the band still counts as used up and the next
      // call tries it again.
      m_bandLine = 0;
    }
    std::memcpy(destination, m_band.data() + int64_t{m_bandLine} * m_rowBytes, static_cast<size_t>(m_rowBytes));
    ++m_bandLine;
    ++m_currentLine;
    return 0;
  });
}

int32_t RavBGDjpgIntel::SeekLine(int32_t line) {
  // The last row is the last line one may seek to; the next read starts a
  // band there.
  const int32_t status = SeekWithin(line, m_height - 1);
  // Drops the band even if it holds the line. Seeking to 40 makes the next band rows 40 to 71, as
  // bands need not start at multiples of 32.
  if (status == 0) m_bandLine = kBandRows;
  return status;
}
