/*
 * Reads and writes image files and JPEG streams by driving codec readers and writers taken from
 * registries. Reading opens a facade on a file or stream, then describes images or delivers them
 * row by row, and the file stays open between images until Close. Writing picks a device and a
 * writer at the opening call, opens the target and settles the pixel depth in BeginWrite, converts
 * rows in WriteLine, and finishes with EndWrite and Close. Working objects borrow the registries,
 * which the start-up code at the end builds and shares, while a mutex guards the two prototype
 * pointers.
 */
#include "imagefileio/RavNImageFileIO.h"

#include <cstring>
#include <mutex>
#include <new>

#include "RavBG3/RavBGIOFormatCodes.h"
#include "RavBG3/RavBGIOR24.h"
#include "RavZ/bitmap/RavZDIB.h"
#include "imagefileio/RavNImageFileFIOMem.h"
#include "imagefileio/RavNImageFileIOVop3FIO.h"
#include "imagefileio/RavNImageSizeProbe.h"

namespace {

using namespace RavBGIOFormatCode;

constexpr int32_t kRowsTopFirst32 = 0x8020;  // 32-bit pixels, no masks
constexpr int32_t kExchangeBit = 4;  // width and height exchanged

bool IsJpegType(const char* type) {
  return type != nullptr && (std::strcmp(type, "jpg") == 0 || std::strcmp(type, "jpeg") == 0);
}

// Clears the reader's exchange bit so the image is delivered unexchanged;
// answers the bit (0 when the reader has no transform value).
int32_t ClearExchange(RavBGIORDerive* facade) {
  RavBFormatValue value;
  int32_t transform = 0;
  if (facade->GetFormatString(kTransform, &value) != 0 || value.GetInt(&transform) != 0) return 0;
  RavBFormatValue cleared;
  // The other bits of the transform are kept: a value of 6 is set back as 2, and the function
  // answers 4.
  cleared.SetInt(transform & ~kExchangeBit, kTransform);
  facade->SetFormatString(kTransform, &cleared);
  return transform & kExchangeBit;
}

// Value of an option block of 1 to 4 bytes (little-endian, zero-extended);
// false for a missing block or one of any other size.
bool SmallBlock(RavZImageFileIOLayerInfo* info, int32_t index, uint32_t* value) {
  const int32_t size = info->GetBlobSize(index);
  if (size < 1 || size > 4) return false;
  // A short block fills only the low bytes, so the rest must start as zero: the two bytes 0x2C
  // 0x01 give 300.
  uint8_t bytes[4] = {0, 0, 0, 0};
  if (info->GetBlob(index, bytes) != 0) return false;
  *value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  return true;
}

// Copies a record the reader answers for `code` when it has exactly `size`
// bytes.
template <typename Store>
void CopyRecord(RavBGIORDerive* facade, uint32_t code, int32_t size, Store store) {
  RavBFormatValue value;
  // The store callback gets a bare pointer without a length, so a record of another size is
  // skipped here rather than read past its end.
  if (facade->GetFormatString(code, &value) == 0 && value.GetCount() == size && value.GetData() != nullptr) {
    store(value.GetData());
  }
}

}  // namespace

// Reader.

RavNImageFileIORead::RavNImageFileIORead(RavBMDeviceAccess* devices, RavBGIORAccess* readers, int32_t isPrototype)
    : m_isPrototype(isPrototype), m_deviceAccess(devices), m_readerAccess(readers) {}

// The facade goes first: it gives its reader back to a registry that may be m_jpegAccess, and its
// bytes may come from m_memoryStream.
RavNImageFileIORead::~RavNImageFileIORead() {
  DropFacade();
  delete m_memoryStream;
  delete m_jpegAccess;
}

RavZImageFileIOLayerInfo* RavNImageFileIORead::NewLayerInfo() { return new (std::nothrow) RavNImageFileIOLayerInfo(); }

// The copy shares the borrowed registries and is not a prototype, so its opening calls work. A
// registry set with SetStreamReaderAccess is not carried over.
RavZImageFileIORead* RavNImageFileIORead::Clone() {
  return new (std::nothrow) RavNImageFileIORead(m_deviceAccess, m_readerAccess, 0);
}

// The object deletes others on request, usually its own clones, but ignores a request to delete
// itself.
void RavNImageFileIORead::Delete(RavZImageFileIORead* object) {
  if (object != this) delete object;
}

// The facade is deleted before the stream adaptor because it may still use the adaptor while it
// closes. With nothing open this does nothing.
void RavNImageFileIORead::DropFacade() {
  delete m_facade;  // closes it: the reader goes back to its registry
  m_facade = nullptr;
  delete[] m_lineBuffer;
  m_lineBuffer = nullptr;
  delete m_deviceReader;
  m_deviceReader = nullptr;
}

// Once the first check has passed, whatever was open before is closed, even if the new file then
// fails to open.
int16_t RavNImageFileIORead::Open(const char* path) {
  if (m_isPrototype != 0 || m_deviceAccess == nullptr || m_readerAccess == nullptr) return RAVZ_IMAGEFILEIO_FAILED;
  DropFacade();
  delete m_memoryStream;
  m_memoryStream = nullptr;
  m_facade = new (std::nothrow) RavBGIOR24;
  if (m_facade == nullptr) return RAVZ_IMAGEFILEIO_FAILED;
  m_facade->SetOutputFormat(kRowsTopFirst32);
  if (m_facade->OpenName(path, m_deviceAccess, m_readerAccess, nullptr) != 0) {
    DropFacade();
    return RAVZ_IMAGEFILEIO_FAILED;
  }
  return 0;
}

int16_t RavNImageFileIORead::Close() {
  if (m_facade == nullptr) return RAVZ_IMAGEFILEIO_NOT_READY;
  // The status is taken before DropFacade, which deletes the object that answers it.
  const int16_t status = m_facade->Close();
  DropFacade();
  delete m_memoryStream;
  m_memoryStream = nullptr;
  return status;
}

int32_t RavNImageFileIORead::GetImageCount() { return m_facade != nullptr ? m_facade->GetImageCount() : 0; }

int16_t RavNImageFileIORead::GetLayerInfo(RavZImageFileIOLayerInfo* info, int32_t image) {
  if (m_facade == nullptr || info == nullptr || image < 0 || image >= GetImageCount()) return RAVZ_IMAGEFILEIO_NOT_READY;
  int16_t status = m_facade->SelectImage(image);
  if (status != 0) return status;
  // The exchange is cleared before any size is asked for, as BeginRead does too, so the sizes
  // reported here match the rows delivered later. The caller learns of the cleared bit from the
  // info value, whose other bits are kept.
  const int32_t exchanged = ClearExchange(m_facade);
  info->SetValue((info->GetValue() & ~kExchangeBit) | exchanged);
  int32_t width = 0;
  int32_t height = 0;
  status = m_facade->GetImageSize(&width, &height, -1);
  if (status != 0) return status;
  // Index -1 stands for the whole image; the layers count from 0.
  info->SetLayerSize(width, height, -1);
  int32_t x = 0;
  int32_t y = 0;
  status = m_facade->GetImagePosition(&x, &y);
  if (status != 0) return status;
  // SetSize receives the image position here, not a size.
  info->SetSize(x, y);
  const int32_t count = m_facade->GetSizeCount();
  // A negative count is stored as 0. The first size that cannot be read ends the loop, and the
  // call still succeeds with the sizes stored so far.
  if (info->SetLayerCount(count > 0 ? count : 0) == 0) {
    for (int32_t i = 0; i < count; ++i) {
      if (m_facade->GetImageSize(&width, &height, i) != 0) break;
      info->SetLayerSize(width, height, i);
    }
  }
  CopyRecord(m_facade, kLayerRecordA, RavZImageFileIOLayerInfo::kPropertyASize,
             [&](const uint8_t* record) { info->SetPropertyA(record); });
  CopyRecord(m_facade, kLayerRecordB, RavZImageFileIOLayerInfo::kPropertyBSize,
             [&](const uint8_t* record) { info->SetPropertyB(record); });
  // The image was selected only to be described; BeginRead selects it again for itself.
  m_facade->CloseImage();
  return 0;
}

int16_t RavNImageFileIORead::BeginRead(int32_t bits, int32_t image, int32_t layer) {
  if (m_facade == nullptr || bits != 32) return RAVZ_IMAGEFILEIO_NOT_READY;
  // An image can still be selected here, for example after a read that was never ended, and it is
  // closed before another is chosen.
  if (m_facade->IsImageSelected() != 0) m_facade->CloseImage();
  int16_t status = m_facade->SelectImage(image);
  if (status != 0) return status;
  ClearExchange(m_facade);
  int32_t width = 0;
  int32_t height = 0;
  // The layer index is turned into a width and height because SelectSize takes dimensions, not an
  // index.
  status = m_facade->GetImageSize(&width, &height, layer);
  if (status != 0) return status;
  status = m_facade->SelectSize(width, height);
  if (status != 0) return status;
  delete[] m_lineBuffer;
  m_lineBuffer = nullptr;
  // The row length is asked for after SelectSize, so the buffer fits the chosen size and not the
  // whole image.
  const int32_t rowBytes = m_facade->GetRowBytes();
  if (rowBytes < 1) return RAVZ_IMAGEFILEIO_NOT_READY;
  m_lineBuffer = new (std::nothrow) uint8_t[static_cast<size_t>(rowBytes)]();
  if (m_lineBuffer == nullptr) return RAVZ_IMAGEFILEIO_NOT_READY;
  return m_facade->BeginRead();
}

const uint8_t* RavNImageFileIORead::ReadLine() {
  if (m_facade == nullptr || m_lineBuffer == nullptr) return nullptr;
  int32_t got = 0;
  const uint8_t* row = m_facade->ReadLines(1, &got, m_lineBuffer);
  if (row == nullptr || got != 1) return nullptr;
  // The facade may answer with a row in memory of its own. Copying it means the caller gets the
  // same buffer for each row.
  if (row != m_lineBuffer) std::memcpy(m_lineBuffer, row, static_cast<size_t>(m_facade->GetRowBytes()));
  return m_lineBuffer;
}

// Without the line buffer ReadLine answers null until the next BeginRead. The file stays open, so
// another image or layer can be read.
int16_t RavNImageFileIORead::EndRead() {
  if (m_facade == nullptr) return RAVZ_IMAGEFILEIO_NOT_READY;
  delete[] m_lineBuffer;
  m_lineBuffer = nullptr;
  m_facade->EndRead();
  m_facade->CloseImage();
  return 0;
}

int16_t RavNImageFileIORead::GetImageSizeOfFile(const char* path, int32_t* width, int32_t* height) {
  if (path == nullptr || *path == '\0') return RAVZ_IMAGEFILEIO_FAILED;
  const RavBFilePath filePath(path);
  const std::string extension = RavBFilePath::LowerAscii(filePath.GetExtension());
  // Only these two endings are probed here; "tiff", for example, takes the base path. The object
  // needs no open file for this call.
  if (extension != "bmp" && extension != "tif") {
    const int16_t status = RavZImageFileIORead::GetImageSizeOfFile(path, width, height);
    return status == 0 ? 0 : RAVZ_IMAGEFILEIO_FAILED;
  }
  RavBMRead_MSDOS file;
  if (file.Open(path, nullptr, 0) != 0) return RAVZ_IMAGEFILEIO_FAILED;
  int32_t got = 0;
  int16_t status = 0;
  const uint8_t* bytes = file.ReadBlock(file.GetSize(), &got, nullptr, &status);
  if (bytes == nullptr) return RAVZ_IMAGEFILEIO_FAILED;
  // The view covers the bytes actually read, so after a short read the probe is bounded by that
  // count and not by the file size.
  const RavZByteView view(bytes, static_cast<uint64_t>(got));
  return extension == "bmp" ? RavNProbeBmpSize(view, width, height) : RavNProbeTifSize(view, width, height);
}

// A registry set by the caller wins. Otherwise the JPEG one is made once and kept until the
// destructor; null means there was no memory for it.
RavBGIORAccess* RavNImageFileIORead::StreamReaders() {
  if (m_streamReaders != nullptr) return m_streamReaders;
  if (m_jpegAccess == nullptr) m_jpegAccess = new (std::nothrow) RavBGIORAccess_JpegNoDLL;
  return m_jpegAccess;
}

int16_t RavNImageFileIORead::OpenDevice(RavZImageFileFIO* stream, const char* type) {
  if (m_isPrototype != 0) return RAVZ_IMAGEFILEIO_FAILED;
  if (!IsJpegType(type) || m_deviceAccess == nullptr || stream == nullptr) return RAVZ_IMAGEFILEIO_NOT_READY;
  RavBGIORAccess* readers = StreamReaders();
  if (readers == nullptr) return RAVZ_IMAGEFILEIO_NOT_READY;
  // All checks on the arguments come before this point, so a refused type or stream leaves the
  // current image open.
  DropFacade();
  m_facade = new (std::nothrow) RavBGIOR24;
  m_deviceReader = new (std::nothrow) RavNImageFileIOVop3FIORead(stream);
  // A reader is taken only when both the facade and the adaptor exist, so there is none to hand
  // back if either allocation failed.
  RavBGIOR* reader = m_facade != nullptr && m_deviceReader != nullptr ? readers->NewReader(0) : nullptr;
  if (reader != nullptr) {
    // Streams carry the engine's own payloads (the host's swapped tiles): a
    // decoder warning, such as a stream cut and padded with grey, fails the
    // read instead of passing as pixels.
    RavBFormatValue strict;
    strict.SetByte(1, RavBGIOFormatCode::kStrictWarnings);
    reader->SetFormatString(RavBGIOFormatCode::kStrictWarnings, &strict);
    // The facade is told the registry as well as the reader, so that it can return the reader
    // there when it is deleted.
    m_facade->SetReaderAccess(readers);
    m_facade->SetReader(reader);
    m_facade->SetByteReader(m_deviceReader);
    m_facade->SetOutputFormat(kRowsTopFirst32);
    if (m_facade->Reopen(nullptr, nullptr, 0) == 0) return 0;
    // On failure the reader is closed and returned here by hand, while the facade is still alive
    // to be told to forget it.
    if (reader->IsFileOpen()) reader->CloseFile();
    // The facade must not hand the reader back a second time.
    m_facade->SetReader(nullptr);
    readers->DeleteReader(reader);
  }
  DropFacade();
  return RAVZ_IMAGEFILEIO_NOT_READY;
}

int16_t RavNImageFileIORead::OpenMemory(const void* bytes, int32_t size, const char* type) {
  if (m_isPrototype != 0) return RAVZ_IMAGEFILEIO_FAILED;
  if (bytes == nullptr || size < 1) return RAVZ_IMAGEFILEIO_NOT_READY;
  // The old adaptor refers to the old memory stream, so it is dropped before that stream is
  // deleted.
  DropFacade();
  delete m_memoryStream;
  // The bytes are not copied: the stream points into the caller's block, which must outlive the
  // reading.
  m_memoryStream = new (std::nothrow) RavNImageFileFIOMem(bytes, size);
  if (m_memoryStream == nullptr) return RAVZ_IMAGEFILEIO_NOT_READY;
  const int16_t status = OpenDevice(m_memoryStream, type);
  if (status != 0) {
    delete m_memoryStream;
    m_memoryStream = nullptr;
  }
  return status;
}

// Writer.

RavNImageFileIOWrite::RavNImageFileIOWrite(RavBMDeviceAccess* devices, RavBGIOWAccess* writers, int32_t isPrototype)
    : m_isPrototype(isPrototype), m_deviceAccess(devices), m_writerAccess(writers) {}

// Close comes first because it gives the writer back to its registry, which may be m_jpegAccess,
// and because the writer may still send its last bytes through the adaptor that FreeMemory
// deletes.
RavNImageFileIOWrite::~RavNImageFileIOWrite() {
  Close();
  FreeMemory();
  // Close normally frees this buffer, but not when one of its steps throws.
  delete[] m_lineBuffer;
  delete m_jpegAccess;
}

RavZImageFileIOLayerInfo* RavNImageFileIOWrite::NewLayerInfo() { return new (std::nothrow) RavNImageFileIOLayerInfo(); }

// Only the two registries are passed on; the user value and a registry set with
// SetStreamWriterAccess are not.
RavZImageFileIOWrite* RavNImageFileIOWrite::Clone() {
  return new (std::nothrow) RavNImageFileIOWrite(m_deviceAccess, m_writerAccess, 0);
}

void RavNImageFileIOWrite::Delete(RavZImageFileIOWrite* object) {
  if (object != this) delete object;
}

int16_t RavNImageFileIOWrite::Open(const char* path) {
  if (m_isPrototype != 0 || m_deviceAccess == nullptr || m_writerAccess == nullptr) return RAVZ_IMAGEFILEIO_NOT_READY;
  Close();
  FreeMemory();
  // The device is taken before the writer, so it has to be released when no writer fits the path.
  // The fields are set only once both exist.
  RavBMDevice* device = m_deviceAccess->NewDeviceForName(path);
  if (device == nullptr) return RAVZ_IMAGEFILEIO_NOT_READY;
  RavBGIOW* writer = m_writerAccess->NewWriterForName(path);
  if (writer == nullptr) {
    m_deviceAccess->ReleaseDevice(device);
    return RAVZ_IMAGEFILEIO_NOT_READY;
  }
  m_device = device;
  m_writer = writer;
  // Writers can come from the file registry or from the stream registry, and Close must return
  // each to the one that made it.
  m_writerOwner = m_writerAccess;
  m_path.SetFullPath(path);
  const std::string extension = RavBFilePath::LowerAscii(m_path.GetExtension());
  // The kind steers later steps: 1 lets BeginWrite choose 32-bit output, and 2 makes WriteLine
  // apply the key colour. "A.PSD" gives 1, as the extension is lower-cased first.
  m_targetKind = extension == "gif" ? 2 : extension == "psd" ? 1 : 0;
  return 0;
}

int16_t RavNImageFileIOWrite::Close() {
  try {
    int16_t status = 0;
    if (m_writer != nullptr) {
      // Writers that gather their rows write the file only now, and others
      // write their last bytes: once a write was begun, their failure is the
      // close's.
      const bool begun = m_layerInfo != nullptr;
      // This is asked before EndPage, because afterwards it would no longer tell whether there was
      // a page to end.
      const bool pageOpen = m_writer->IsPageOpen(nullptr) != 0;
      const int16_t ended = m_writer->EndPage();
      const int16_t closed = m_writer->CloseFile();
      // A failing EndPage counts only if a page was open, and then it hides the status of
      // CloseFile. If EndPage gives -5 and CloseFile gives 0, the result is -5 with an open page
      // and 0 without one.
      if (begun) status = pageOpen && ended != 0 ? ended : closed;
      m_writerOwner->DeleteWriter(m_writer);
      m_writer = nullptr;
    }
    if (m_device != nullptr) {
      m_deviceAccess->ReleaseDevice(m_device);
      m_device = nullptr;
    }
    // The memory stream is trimmed but kept, so the finished bytes can still be fetched after the
    // close.
    if (m_memoryStream != nullptr) m_memoryStream->ShrinkToSize();
    delete[] m_lineBuffer;
    m_lineBuffer = nullptr;
    m_layerInfo = nullptr;
    return status;
  } catch (...) {
    m_writer = nullptr;
    m_device = nullptr;
    return RAVZ_IMAGEFILEIO_FAILED;
  }
}

int16_t RavNImageFileIOWrite::BeginWrite(RavZImageFileIOLayerInfo* info, int32_t inputBits) {
  try {
    return BeginWriteSteps(info, inputBits);
  } catch (...) {
    return RAVZ_IMAGEFILEIO_FAILED;
  }
}

int16_t RavNImageFileIOWrite::BeginWriteSteps(RavZImageFileIOLayerInfo* info, int32_t inputBits) {
  if (m_writer == nullptr || info == nullptr) return RAVZ_IMAGEFILEIO_NOT_READY;
  // Rows of other depths have no conversion to the writer's pixels.
  if (inputBits != 24 && inputBits != 32) return RAVZ_IMAGEFILEIO_NOT_READY;
  int32_t width = 0;
  int32_t height = 0;
  info->GetLayerSize(&width, &height, -1);
  int16_t status = m_writer->SetDevice(m_device);
  if (status != 0) return status;
  // Open frees the adaptor, so one that exists here means the output goes to a stream and not to
  // m_path.
  if (m_deviceWriter != nullptr) {
    status = m_writer->OpenDevice(m_deviceWriter);
    if (status != 0) return status;
    if (m_memoryStream != nullptr) {
      // The step is a guess at the compressed size, so that the block seldom has to be copied:
      // 4000 by 3000 pixels give 3001024 bytes. The product is taken in 64 bits, and a result
      // outside the positive 32-bit range falls back to the default step.
      const int64_t step = int64_t{width} * height / 4 + 1024;
      m_memoryStream->SetGrowStep(step > 0 && step <= 0x7FFFFFFF ? static_cast<int32_t>(step)
                                                                 : RavNImageFileFIOMem::kDefaultGrowStep);
    }
  } else {
    status = m_writer->OpenFile(&m_path, nullptr, nullptr);
    if (status != 0) return status;
  }
  m_inputBits = inputBits;
  // From here on the write counts as begun, and Close reports the writer's failures.
  m_layerInfo = info;
  m_writer->SetPageCount(1);
  status = m_writer->BeginPage(0);
  if (status != 0) return status;

  RavBFormatValue mask;
  int32_t depths = 0;
  if (m_writer->GetFormatString(kBitDepthMask, &mask) != 0 || mask.GetInt(&depths) != 0) return -1;
  // A writer that takes neither 24- nor 32-bit pixels cannot be given rows.
  if ((depths & 0x30) == 0) return -1;
  // In the mask 0x20 stands for 32 bits, so 0x30 gives 32 for a PSD target. The next line brings
  // other targets down to 24, where WriteLine leaves out the fourth byte.
  m_outputBits = (depths & 0x20) != 0 ? 32 : 24;
  if (m_targetKind != 1) m_outputBits = 24;

  uint32_t option = 0;
  // An option that is missing or has an unfit size is not sent, so the writer keeps its own
  // setting. Options go in before the header and Prepare.
  if (SmallBlock(info, 1, &option)) {
    RavBFormatValue value;
    value.SetByte(static_cast<uint8_t>(option), kSwitch);
    m_writer->SetFormatString(kSwitch, &value);
  }
  if (SmallBlock(info, 2, &option)) {
    RavBFormatValue value;
    value.SetInt(static_cast<int32_t>(option), kQuality);
    m_writer->SetFormatString(kQuality, &value);
  }
  m_hasKeyColour = false;
  // Any non-zero value turns the key colour on. It is a near-white: blue 254, green 255, red 255.
  if (SmallBlock(info, 4, &option) && option != 0) {
    m_keyColour[0] = 254;
    m_keyColour[1] = 255;
    m_keyColour[2] = 255;
    m_keyColour[3] = 255;
    m_hasKeyColour = true;
    RavBFormatValue value;
    value.SetBytes(kKeyColour, 4, m_keyColour);
    m_writer->SetFormatString(kKeyColour, &value);
  }

  if (width < 1 || height < 1) return -1;
  uint32_t headerSize = 0;
  // The negative height marks a DIB whose rows run from the top down.
  BITMAPINFOHEADER* header =
      RavZDIBCreate(width, -height, m_outputBits == 32 ? kRowsTopFirst32 : 24, 0, -1, &headerSize, 0);
  if (header == nullptr) return -1;
  status = m_writer->SetHeader(reinterpret_cast<RavBBitmapInfoHeader*>(header), static_cast<int32_t>(headerSize));
  // The header is freed before the status is looked at, so a refused header does not leak.
  RavZFreeMemory(header);
  if (status != 0) return status;
  status = m_writer->Prepare();
  if (status != 0) return status;

  const int32_t rowBytes = RavZDIBStride(width, m_outputBits);
  delete[] m_lineBuffer;
  // The buffer starts zeroed, so any bytes after the last pixel of a row stay zero. WriteLine
  // refuses rows while there is no buffer.
  m_lineBuffer = rowBytes > 0 ? new (std::nothrow) uint8_t[static_cast<size_t>(rowBytes)]() : nullptr;
  if (m_lineBuffer == nullptr) return -1;
  m_width = width;
  return 0;
}

int16_t RavNImageFileIOWrite::WriteLine(const uint8_t* row) {
  try {
    if (m_writer == nullptr || m_lineBuffer == nullptr || row == nullptr) return RAVZ_IMAGEFILEIO_NOT_READY;
    const int32_t inStep = m_inputBits / 8;
    const int32_t outStep = m_outputBits / 8;
    // Only 32-bit input carries an alpha byte that can mark a pixel as transparent.
    const bool keyed = m_targetKind == 2 && m_hasKeyColour && m_inputBits == 32;
    for (int32_t x = 0; x < m_width; ++x) {
      const uint8_t* in = row + int64_t{x} * inStep;
      // Rows of 24 bits get alpha 255. From 32 to 24 bits, pixel 2 is read at byte 8 and stored at
      // byte 6.
      uint8_t pixel[4] = {in[0], in[1], in[2], inStep == 4 ? in[3] : uint8_t{255}};
      if (keyed) {
        // Only alpha 0 becomes the key colour; other values count as opaque. A pixel of 254, 255,
        // 255 with alpha 128 would match the key, so its green drops to 254.
        if (pixel[3] == 0) {
          std::memcpy(pixel, m_keyColour, 3);
        } else if (std::memcmp(pixel, m_keyColour, 3) == 0) {
          // An opaque pixel must not read as the transparent colour.
          pixel[1] = m_keyReplacement;
        }
      }
      std::memcpy(m_lineBuffer + int64_t{x} * outStep, pixel, static_cast<size_t>(outStep));
    }
    int32_t written = 0;
    return m_writer->WriteLines(1, &written, m_lineBuffer);
  } catch (...) {
    return RAVZ_IMAGEFILEIO_FAILED;
  }
}

// Writer and device are kept for Close, which ends the page and closes the target, so success here
// does not yet mean that the output is complete.
int16_t RavNImageFileIOWrite::EndWrite() {
  try {
    if (m_writer == nullptr) return RAVZ_IMAGEFILEIO_NOT_READY;
    const int16_t status = m_writer->Finish();
    delete[] m_lineBuffer;
    m_lineBuffer = nullptr;
    return status;
  } catch (...) {
    return RAVZ_IMAGEFILEIO_FAILED;
  }
}

RavBGIOWAccess* RavNImageFileIOWrite::StreamWriters() {
  if (m_streamWriters != nullptr) return m_streamWriters;
  if (m_jpegAccess == nullptr) m_jpegAccess = new (std::nothrow) RavBGIOWAccess_JpegNoDLL;
  return m_jpegAccess;
}

int16_t RavNImageFileIOWrite::OpenDevice(RavZImageFileFIO* stream, const char* type) {
  if (m_isPrototype != 0 || m_deviceAccess == nullptr || stream == nullptr) return RAVZ_IMAGEFILEIO_NOT_READY;
  // The earlier output is closed before the type is checked, so even a refused type ends it.
  Close();
  m_device = m_deviceAccess->NewDeviceByIndex(0);
  if (m_device == nullptr) return RAVZ_IMAGEFILEIO_NOT_READY;
  // Until the last lines the writer is held in a local variable, so a failing step has to return
  // the device, and the writer if there is one, itself.
  auto fail = [&](int16_t status) {
    m_deviceAccess->ReleaseDevice(m_device);
    m_device = nullptr;
    return status;
  };
  if (!IsJpegType(type)) return fail(RAVZ_IMAGEFILEIO_FAILED);
  RavBGIOWAccess* writers = StreamWriters();
  RavBGIOW* writer = writers != nullptr ? writers->NewWriter(0) : nullptr;
  if (writer == nullptr) return fail(RAVZ_IMAGEFILEIO_NOT_READY);
  delete m_deviceWriter;
  m_deviceWriter = new (std::nothrow) RavNImageFileIOVop3FIOWrite(stream);
  if (m_deviceWriter == nullptr) {
    writers->DeleteWriter(writer);
    return fail(RAVZ_IMAGEFILEIO_NOT_READY);
  }
  m_writer = writer;
  m_writerOwner = writers;
  // Kind 0 gives 24-bit output without key colour handling.
  m_targetKind = 0;
  return 0;
}

int16_t RavNImageFileIOWrite::OpenMemory(const char* type) {
  if (m_isPrototype != 0) return RAVZ_IMAGEFILEIO_NOT_READY;
  FreeMemory();
  m_memoryStream = new (std::nothrow) RavNImageFileFIOMem;
  if (m_memoryStream == nullptr) return RAVZ_IMAGEFILEIO_NOT_READY;
  const int16_t status = OpenDevice(m_memoryStream, type);
  // A failed opening keeps no empty stream behind, so GetMemorySize then answers 0.
  if (status != 0) FreeMemory();
  return status;
}

// The adaptor is deleted before the stream it wraps. A stream passed to OpenDevice belongs to the
// caller and is not deleted.
int16_t RavNImageFileIOWrite::FreeMemory() {
  delete m_deviceWriter;
  m_deviceWriter = nullptr;
  delete m_memoryStream;
  m_memoryStream = nullptr;
  return 0;
}

const uint8_t* RavNImageFileIOWrite::GetMemoryData() {
  if (m_deviceWriter == nullptr) return nullptr;
  const int32_t size = m_deviceWriter->GetSize();
  // The read goes through the adaptor, so it serves a caller's stream as well as the memory
  // stream. It moves the stream's position and is therefore meant for use after Close.
  if (size < 1 || m_deviceWriter->SeekStart(0) != 0) return nullptr;
  int32_t got = 0;
  const uint8_t* data = m_deviceWriter->ReadBlock(size, &got, nullptr);
  // A partial read answers null, so the pointer always goes with the full GetMemorySize bytes.
  return got == size ? data : nullptr;
}

int32_t RavNImageFileIOWrite::GetMemorySize() { return m_deviceWriter != nullptr ? m_deviceWriter->GetSize() : 0; }

// Start-up.

namespace {

struct Registries {
  RavBGIORAccessAllNoExifDLL readers;
  RavBGIOWAccessAllNoExifDLL2 writers2;
  RavBGIOWAccessAllNoExifDLL writers;
  RavBMDeviceAccess devices;
};

// The allocation is tried once: if it gives null, later calls answer null too. The object is not
// deleted, because clones and the process defaults hold plain pointers into it.
Registries* TheRegistries() {
  static std::once_flag once;
  static Registries* registries = nullptr;
  std::call_once(once, [] { registries = new (std::nothrow) Registries; });
  return registries;
}

// The lock covers the two pointers, not the use of the objects behind them. A prototype pointer
// fetched earlier is dead after a start-up or shutdown, while clones go on working because they
// refer only to the registries.
std::mutex g_prototypeLock;
RavNImageFileIORead* g_reader = nullptr;
RavNImageFileIOWrite* g_writer = nullptr;

}  // namespace

int16_t RavNImageFileIOStartup(RavNWriterRegistry which) {
  Registries* registries = TheRegistries();
  if (registries == nullptr) return -1;
  // The choice affects prototypes made from now on; clones of earlier ones keep the writer
  // registry they were given.
  RavBGIOWAccess* writers = which == RavNWriterRegistry::kAllNoExifDLL
                                ? static_cast<RavBGIOWAccess*>(&registries->writers)
                                : static_cast<RavBGIOWAccess*>(&registries->writers2);
  RavBSetDefaultReaderAccess(&registries->readers);
  RavBSetDefaultWriterAccess(writers);
  RavBSetDefaultDeviceAccess(&registries->devices);
  std::lock_guard<std::mutex> guard(g_prototypeLock);
  delete g_reader;
  delete g_writer;
  g_reader = new (std::nothrow) RavNImageFileIORead(&registries->devices, &registries->readers, 1);
  g_writer = new (std::nothrow) RavNImageFileIOWrite(&registries->devices, writers, 1);
  // If only one prototype could be made, it stays installed although the result is -1.
  return g_reader != nullptr && g_writer != nullptr ? 0 : -1;
}

// The getters answer null from here until the next start-up. The process defaults are left as they
// are, since their registries still exist.
void RavNImageFileIOShutdown() {
  std::lock_guard<std::mutex> guard(g_prototypeLock);
  delete g_reader;
  delete g_writer;
  g_reader = nullptr;
  g_writer = nullptr;
}

RavZImageFileIORead* RavNGetImageFileReader() {
  std::lock_guard<std::mutex> guard(g_prototypeLock);
  return g_reader;
}

RavZImageFileIOWrite* RavNGetImageFileWriter() {
  std::lock_guard<std::mutex> guard(g_prototypeLock);
  return g_writer;
}
