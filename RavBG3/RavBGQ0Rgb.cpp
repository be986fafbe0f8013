/*
 * Writes and reads an image held as two files, raw 24-bit rows in one and a short text with the
 * width and height in the other. An encoder goes through Open, SetImage, WriteHeader, WriteLine
 * per row, and Close; a decoder parses the text in Open and then serves rows through BeginLines,
 * ReadLine and SeekLine. Pixels lie on file in the reverse byte order of the rows in memory and
 * without row padding, so both directions swap bytes. The Q0 and RGB classes add only their format
 * constant, which decides names, header text and buffering.
 */
#include "RavBG3/RavBGQ0Rgb.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace RavBGStatus;

namespace {

constexpr RavBGRawPairFormat kQ0 = {true, "q0", "Q0 [*.q0]", "Device Independent Bitmap[*.q0]"};
constexpr RavBGRawPairFormat kRgb = {false, "rgb", "RGB [*.rgb]", "Device Independent Bitmap[*.rgb]"};

// Rows in memory are padded to a multiple of 4 bytes: width 5 gives (15 + 3) & ~3 = 16. The sum is
// made in 64 bits so that a large width cannot overflow it.
int32_t LineBytes(int32_t width) { return static_cast<int32_t>((3 * int64_t{width} + 3) & ~int64_t{3}); }

// Reads up to count decimal integers from text, as "%d %d ..." does, each
// within 32 bits; the number read.
int32_t ReadIntegers(const char* text, int32_t* values, int32_t count) {
  int32_t read = 0;
  while (read < count) {
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    // No digits leave end at text, and a number beyond long long sets errno. From "12 34x 5" the
    // loop takes 12 and 34, stops at the x and answers 2.
    if (end == text || errno != 0 || value < INT32_MIN || value > INT32_MAX) break;
    values[read++] = static_cast<int32_t>(value);
    text = end;
  }
  return read;
}

}  // namespace

void RavBGRawPairNames(bool q0, const char* path, std::string& pixelPath, std::string& headerPath) {
  pixelPath.clear();
  headerPath.clear();
  if (path == nullptr) return;
  const std::string p = path;
  // The extension with its dot takes 3 characters for Q0 and 4 for RGB. Only the place of the dot
  // is tested, not the letters: for Q0, "ab.xy" gives "ab.q0" and "ab.fal". A refused path leaves
  // both names empty, which Open answers with -1.
  const size_t cut = q0 ? 3 : 4;
  if (p.size() <= cut + 1 || p[p.size() - cut] != '.') return;
  const std::string base = p.substr(0, p.size() - cut);
  pixelPath = base + (q0 ? ".q0" : ".rgb");
  headerPath = base + (q0 ? ".fal" : ".ipr");
}

std::string RavBGRawPairHeader(bool q0, int32_t width, int32_t height) {
  char text[160];
  // The two zeros must stay in both texts: ParseHeader wants four integers and refuses a text with
  // fewer.
  if (q0) {
    std::snprintf(text, sizeof text, "F_ALL(V1.00)\r\n %4d %4d %4d %4d\r\n   1.00   255   255   255   0\r\n", width,
                  height, 0, 0);
  } else {
    std::snprintf(text, sizeof text, "%d %d %d %d", width, height, 0, 0);
  }
  return text;
}

// Encoders.

RavBGEncodeRawPair::RavBGEncodeRawPair(const RavBGRawPairFormat& format, const char* path) : m_format(format) {
  RavBGRawPairNames(format.q0, path, m_pixelPath, m_headerPath);
}

RavBGEncodeRawPair::RavBGEncodeRawPair(const RavBGRawPairFormat& format, const char* pixelPath,
                                       const char* headerPath)
    : m_format(format), m_pixelPath(pixelPath != nullptr ? pixelPath : ""),
      m_headerPath(headerPath != nullptr ? headerPath : "") {}

RavBGEncodeRawPair::~RavBGEncodeRawPair() {
  try {
    if (m_open != 0) Close();
  } catch (...) {
  }
}

void RavBGEncodeRawPair::CloseFiles() {
  m_pixelFio.reset();
  m_headerFio.reset();
}

// The paths stay, so the encoder can be opened again. The files are not touched: Open and Close
// call CloseFiles themselves.
void RavBGEncodeRawPair::Reset() {
  m_open = 0;
  m_width = m_height = m_lineBytes = 0;
  ReleaseBuffers();
}

void RavBGEncodeRawPair::ReleaseBuffers() {
  // Swapping with an empty vector gives the memory back, which clear() would not do.
  std::vector<uint8_t>().swap(m_rowBuffer);
  m_linesWritten = 0;
  m_writing = 0;
}

int32_t RavBGEncodeRawPair::Open(int32_t mode) {
  return RavBGGuard(kException, [&]() -> int32_t {
    if (m_open != 0) return kAlreadyOpen;
    if (mode != 1) return kBadArgument;
    // Reset sets the size to zero, so SetImage has to come after Open, or WriteHeader answers
    // kNoCore.
    Reset();
    CloseFiles();
    if (m_pixelPath.empty() || m_headerPath.empty()) return -1;
    m_pixelFio = std::make_unique<RavZBGFio>();
    int32_t status = m_pixelFio->OpenWrite(m_pixelPath.c_str());
    if (status == 0) {
      m_headerFio = std::make_unique<RavZBGFio>();
      status = m_headerFio->OpenWrite(m_headerPath.c_str());
    }
    // A failure of either file closes both, and the encoder stays not open.
    if (status != 0) {
      CloseFiles();
      return status;
    }
    m_open = 1;
    return 0;
  });
}

int32_t RavBGEncodeRawPair::Close() {
  return RavBGGuard(kException, [&]() -> int32_t {
    if (m_open == 0) return kNotOpen;
    if (m_writing != 0) Finish();
    CloseFiles();
    Reset();
    return 0;
  });
}

int32_t RavBGEncodeRawPair::SetImage(int32_t width, int32_t height, int32_t bits, int32_t image) {
  if (image != 0) return kBadArgument;
  // Stored before the depth is tested: a depth other than 24 is refused here and, as it stays in
  // m_bits, again in WriteHeader.
  m_width = width;
  m_height = height;
  m_bits = bits;
  if (bits != 24) return kBadArgument;
  m_lineBytes = LineBytes(width);
  return 0;
}

int32_t RavBGEncodeRawPair::GetImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* bits,
                                         int32_t* format, int32_t, int32_t) {
  return RavBGPutImageInfo(width, height, rowBytes, bits, format, m_width, m_height, m_lineBytes, m_bits, 0);
}

int32_t RavBGEncodeRawPair::SetProperty(int32_t, const void*, int32_t, int32_t image, int32_t selector) {
  return image != 0 || !IsSelector(selector) ? kBadArgument : 0;
}

int32_t RavBGEncodeRawPair::GetProperty(int32_t type, void* out, int32_t which, int32_t image, int32_t selector) {
  if (image != 0 || !IsSelector(selector)) return kBadArgument;
  return RavBGAnswerNames(type, out, which, m_format.extension, m_format.encoderFilter);
}

int32_t RavBGEncodeRawPair::WriteHeader(int32_t image) {
  return RavBGGuard(kException, [&]() -> int32_t {
    if (m_open == 0) return kNotOpen;
    if (m_writing != 0) return kAlreadyWriting;
    if (image != 0) return kBadArgument;
    // The row buffer is sized by the width: a header without rows is refused.
    if (m_width <= 0 || m_height <= 0 || m_bits != 24) return kNoCore;
    const std::string text = RavBGRawPairHeader(m_format.q0, m_width, m_height);
    const uint32_t bytes = static_cast<uint32_t>(text.size());
    if (m_headerFio->Write(text.data(), bytes) != bytes) return kIoFailed;
    // Holds a row as it goes to the file, without padding: 15 bytes for width 5, where m_lineBytes
    // is 16.
    m_rowBuffer.assign(3 * static_cast<size_t>(m_width), 0);
    m_linesWritten = 0;
    m_writing = 1;
    return 0;
  });
}

int32_t RavBGEncodeRawPair::WriteLine(const void* row) {
  return RavBGGuard(kException, [&]() -> int32_t {
    if (m_open == 0) return kNotOpen;
    if (m_writing == 0) return kNotWriting;
    if (m_linesWritten >= m_height) return kPastEnd;
    if (row == nullptr) return kBadArgument;
    const auto* in = static_cast<const uint8_t*>(row);
    // The first and third byte of each pixel change places, so 10 20 30 goes out as 30 20 10. The
    // swap goes through the buffer because the caller's row is const.
    for (size_t i = 0; i < m_rowBuffer.size(); i += 3) {
      m_rowBuffer[i] = in[i + 2];
      m_rowBuffer[i + 1] = in[i + 1];
      m_rowBuffer[i + 2] = in[i];
    }
    const uint32_t bytes = static_cast<uint32_t>(m_rowBuffer.size());
    if (m_pixelFio->Write(m_rowBuffer.data(), bytes) != bytes) return kIoFailed;
    ++m_linesWritten;
    return 0;
  });
}

int32_t RavBGEncodeRawPair::Finish() {
  if (m_open == 0) return kNotOpen;
  if (m_writing == 0) return kNotWriting;
  // Rows went out one by one in WriteLine, so only the buffer and the writing state end here; the
  // files stay open until Close.
  ReleaseBuffers();
  return 0;
}

RavBGEq0::RavBGEq0(const char* path) : RavBGEncodeRawPair(kQ0, path) {}
RavBGEq0::RavBGEq0(const char* pixelPath, const char* headerPath) : RavBGEncodeRawPair(kQ0, pixelPath, headerPath) {}
RavBGErgb::RavBGErgb(const char* path) : RavBGEncodeRawPair(kRgb, path) {}
RavBGErgb::RavBGErgb(const char* pixelPath, const char* headerPath)
    : RavBGEncodeRawPair(kRgb, pixelPath, headerPath) {}

// Decoders.

RavBGDecodeRawPair::RavBGDecodeRawPair(const RavBGRawPairFormat& format, const char* path) : m_format(format) {
  RavBGRawPairNames(format.q0, path, m_pixelPath, m_headerPath);
}

RavBGDecodeRawPair::~RavBGDecodeRawPair() {
  try {
    if (m_open != 0) Close();
  } catch (...) {
  }
}

void RavBGDecodeRawPair::CloseFiles() {
  m_pixelFio.reset();
  m_headerFio.reset();
}

void RavBGDecodeRawPair::Reset() {
  ReleaseBuffers();
  CloseFiles();
  std::vector<uint8_t>().swap(m_rowBuffer);
  m_width = m_height = 0;
  m_extra[0] = m_extra[1] = 0;
  m_open = 0;
}

// m_rowBuffer is left alone: Open makes it, and a later BeginLines does not make it anew.
void RavBGDecodeRawPair::ReleaseBuffers() {
  m_reading = 0;
  m_currentLine = 0;
}

int32_t RavBGDecodeRawPair::ParseHeader() {
  if (m_headerFio == nullptr || m_pixelFio == nullptr) return kNoSource;
  const int32_t seek = m_headerFio->Seek(0, 0);
  if (seek != 0) return seek;
  const uint32_t size = m_headerFio->GetSize();
  const uint32_t bytes = size < kMaxHeaderBytes ? size : kMaxHeaderBytes;
  std::string text(bytes, '\0');
  const uint32_t got = bytes != 0 ? m_headerFio->Read(text.data(), bytes, nullptr) : 0;
  text.resize(got);
  text = text.c_str();  // up to the first zero byte
  const char* numbers = text.c_str();
  if (m_format.q0) {
    for (char& c : text) {
      if (c == '\r' || c == '\n') c = ' ';
    }
    // The first token (the format name) is expected at the very start.
    size_t start = text.find_first_not_of(' ');
    size_t length = 0;
    if (start != std::string::npos) {
      const size_t end = text.find(' ', start);
      length = (end == std::string::npos ? text.size() : end) - start;
      if (length > 255) length = 255;
    }
    // Steps over the format name. With "F_ALL(V1.00)" at the start, length is 12 and numbers
    // points at the blanks before the width; the line breaks became spaces above so that the name
    // ends there.
    numbers = text.c_str() + (length < text.size() ? length : text.size());
  }
  int32_t values[4] = {};
  if (ReadIntegers(numbers, values, 4) < 4) return kNoCore;
  // A row must fit the pixel file; the row buffer is sized by it.
  if (values[0] <= 0 || values[1] <= 0 || 3 * int64_t{values[0]} > int64_t{m_pixelFio->GetSize()}) return kNoCore;
  m_width = values[0];
  m_height = values[1];
  m_extra[0] = values[2];
  m_extra[1] = values[3];
  if (m_format.q0) m_headerFio->Seek(0, 0);
  return 0;
}

int32_t RavBGDecodeRawPair::Open() {
  return RavBGGuard(kException, [&]() -> int32_t {
    if (m_open != 0) return kAlreadyOpen;
    Reset();
    if (m_pixelPath.empty() || m_headerPath.empty()) return -1;
    m_pixelFio = std::make_unique<RavZBGFioMemMap>();
    int32_t status = m_pixelFio->Open(m_pixelPath.c_str());
    if (status == 0) {
      m_headerFio = std::make_unique<RavZBGFioMemMap>();
      status = m_headerFio->Open(m_headerPath.c_str());
    }
    // Needs both files open, since the width is checked against the size of the pixel file.
    if (status == 0) status = ParseHeader();
    if (status != 0) {
      Reset();
      return status;
    }
    // Only Q0 reads through a buffer; RGB reads straight into the caller's row.
    if (m_format.q0) m_rowBuffer.assign(3 * static_cast<size_t>(m_width), 0);
    m_open = 1;
    return 0;
  });
}

int32_t RavBGDecodeRawPair::Close() {
  const int32_t status = RavBGDecodeBase::Close();
  // A Q0 decoder forgets its names with everything else.
  if (status == 0 && m_format.q0) {
    // A further Open then finds empty names and answers -1.
    m_pixelPath.clear();
    m_headerPath.clear();
  }
  return status;
}

int32_t RavBGDecodeRawPair::GetImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* bits,
                                         int32_t* format, int32_t image, int32_t resolution) {
  if (m_open == 0) return kNotOpen;
  if (!IsFirstImage(image, resolution)) return kBadArgument;
  // The padded row size is reported, but ReadLine fills only 3 * width bytes: 15 of 16 for width
  // 5.
  return RavBGPutImageInfo(width, height, rowBytes, bits, format, m_width, m_height, LineBytes(m_width), 24, 0);
}

int32_t RavBGDecodeRawPair::GetProperty(int32_t property, void* out, int32_t item, int32_t image,
                                        int32_t resolution) {
  if (!IsFirstImage(image, resolution)) return kBadArgument;
  return RavBGAnswerNames(property, out, item, m_format.extension, m_format.decoderFilter);
}

int32_t RavBGDecodeRawPair::BeginLines(int32_t image, int32_t resolution) {
  const int32_t status = CheckBeginLines(image, resolution);
  if (status != 0) return status;
  m_currentLine = 0;
  m_reading = 1;
  // Rewinds to match m_currentLine, since the file may stand at a later row from an earlier pass.
  m_pixelFio->Seek(0, 0);
  return 0;
}

int32_t RavBGDecodeRawPair::ReadLine(void* destination) {
  return RavBGGuard(kException, [&]() -> int32_t {
    const int32_t status = CheckReadLine(destination);
    if (status != 0) return status;
    if (m_currentLine >= m_height) return kPastEnd;
    const uint32_t bytes = 3 * static_cast<uint32_t>(m_width);
    auto* row = static_cast<uint8_t*>(destination);
    uint8_t* target = m_format.q0 ? m_rowBuffer.data() : row;
    // Open checked only that one row fits the pixel file, so a file with too few rows is found
    // here.
    if (m_pixelFio->Read(target, bytes, nullptr) != bytes) return kNoCore;
    for (uint32_t i = 0; i < bytes; i += 3) {
      // For RGB, target and row are the same memory, so the first byte is saved before row[i]
      // overwrites it: 10 20 30 becomes 30 20 10.
      const uint8_t red = target[i];
      row[i + 1] = target[i + 1];
      row[i] = target[i + 2];
      row[i + 2] = red;
    }
    ++m_currentLine;
    return 0;
  });
}

int32_t RavBGDecodeRawPair::SeekLine(int32_t line) {
  if (m_open == 0) return kNotOpen;
  if (m_reading == 0) return kNotReading;
  // The line may equal m_height: the next ReadLine then answers kPastEnd.
  if (line < 0 || line > m_height) return kBadArgument;
  const int64_t offset = int64_t{line} * m_width * 3;
  if (offset > INT32_MAX) return kBadArgument;
  m_currentLine = line;
  m_pixelFio->Seek(static_cast<int32_t>(offset), 0);
  return 0;
}

RavBGDq0::RavBGDq0(const char* path) : RavBGDecodeRawPair(kQ0, path) {}
RavBGDrgb::RavBGDrgb(const char* path) : RavBGDecodeRawPair(kRgb, path) {}
