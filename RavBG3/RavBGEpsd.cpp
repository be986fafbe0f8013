/*
 * Splits incoming rows into colour planes and writes the whole document from them. Open creates
 * the file, SetImage allocates the planes, WriteHeader merely starts the row count, WriteLine
 * fills the planes and Finish calls WriteFile. SetImage has to follow Open, which releases the
 * planes. The file stays open after Finish until Close or the destructor.
 */
#include "RavBG3/RavBGEpsd.h"

#include <algorithm>
#include <cstring>

using namespace RavBGStatus;

namespace {

// Appends the low 16 bits of v, high byte first, as the format wants: 800 (0x0320) becomes 03 20.
void Be16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}

void Be32(std::vector<uint8_t>& b, uint32_t v) {
  Be16(b, v >> 16);
  Be16(b, v & 0xFFFF);
}

void Append(std::vector<uint8_t>& b, const char* text, size_t n) { b.insert(b.end(), text, text + n); }

}  // namespace

RavBGEpsd::~RavBGEpsd() {
  // A pending image is finished and the file closed, as Close does.
  RavBGGuard(kException, [&]() -> int32_t {
    if (m_open != 0) Close();
    return 0;
  });
}

void RavBGEpsd::Reset() {
  m_open = 0;
  m_width = m_height = m_lineBytes = 0;
  for (std::vector<uint8_t>& plane : m_planes) {
    plane.clear();
    plane.shrink_to_fit();
  }
}

void RavBGEpsd::ReleaseBuffers() {
  m_linesWritten = 0;
  m_writing = 0;
}

int32_t RavBGEpsd::Open(int32_t mode) {
  return RavBGGuard(kException, [&]() -> int32_t {
    if (m_open != 0) return kAlreadyOpen;
    // The file is created here, so an unusable path fails at once, and m_open is set after the
    // file has opened.
    if (mode != 1) return kBadArgument;
    Reset();
    auto fio = std::make_unique<RavZBGFio>();
    const int32_t status = fio->OpenWrite(m_path.c_str());
    if (status != 0) return status;
    m_fio = std::move(fio);
    m_open = 1;
    return 0;
  });
}

int32_t RavBGEpsd::Close() {
  return RavBGGuard(kException, [&]() -> int32_t {
    if (m_open == 0) return kNotOpen;
    // A close while writing writes the file (Finish) and answers its status.
    const int32_t finished = m_writing != 0 ? Finish() : 0;
    if (m_fio != nullptr) m_fio->Close();
    m_fio.reset();
    Reset();
    return finished;
  });
}

int32_t RavBGEpsd::SetImage(int32_t width, int32_t height, int32_t bits, int32_t image) {
  return RavBGGuard(kException, [&]() -> int32_t {
    if (image != 0) return kBadArgument;
    if (bits != 24 && bits != 32) return kBadArgument;
    // The side limit also keeps the 32-bit sums in WriteFile from wrapping: 30000 by 30000 gives n
    // = 900000000, and 124 + 4 * (n + 2) = 3600000132 still fits in an unsigned 32-bit length.
    if (width < 1 || width > kMaxSide || height < 1 || height > kMaxSide) return kBadArgument;
    m_width = width;
    m_height = height;
    m_bits = bits;
    // Rounds the caller's rows up to whole 4-byte units: 5 pixels of 24 bits are 120 bits, (120 +
    // 31) / 32 = 4, so 16 bytes for 15 used.
    m_lineBytes = (width * bits + 31) / 32 * 4;
    // Rows never written are written as zeros.
    const size_t plane = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (int i = 0; i < 4; ++i) m_planes[i].assign(i < 3 || bits == 32 ? plane : 0, 0);
    return 0;
  });
}

int32_t RavBGEpsd::GetImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* bits,
                                int32_t* format, int32_t image, int32_t selector) {
  if (image != 0 || !IsSelector(selector)) return kBadArgument;
  return RavBGPutImageInfo(width, height, rowBytes, bits, format, m_width, m_height, m_lineBytes, m_bits, 0);
}

int32_t RavBGEpsd::SetProperty(int32_t, const void*, int32_t, int32_t image, int32_t selector) {
  if (image != 0 || !IsSelector(selector)) return kBadArgument;
  return 0;
}

int32_t RavBGEpsd::GetProperty(int32_t type, void* out, int32_t which, int32_t image, int32_t selector) {
  if (image != 0 || !IsSelector(selector)) return kBadArgument;
  return RavBGAnswerNames(type, out, which, "psd", "PSD [*.psd]");
}

int32_t RavBGEpsd::WriteHeader(int32_t image) {
  if (m_open == 0) return kNotOpen;
  if (m_writing != 0) return kAlreadyWriting;
  // An empty red plane means that no SetImage has succeeded since the last Reset.
  if (image != 0 || m_planes[0].empty()) return kBadArgument;
  m_linesWritten = 0;
  m_writing = 1;
  return 0;
}

int32_t RavBGEpsd::WriteLine(const void* row) {
  if (m_open == 0) return kNotOpen;
  if (m_writing == 0) return kNotWriting;
  if (m_linesWritten >= m_height) return kPastEnd;
  if (row == nullptr) return kBadArgument;
  const auto* p = static_cast<const uint8_t*>(row);
  const int32_t step = m_bits / 8;
  const size_t at = static_cast<size_t>(m_linesWritten) * static_cast<size_t>(m_width);
  // Input pixels are blue, green, red and, in 32 bits, alpha; plane 0 is red. The planes are
  // packed by width, so the row's padding is left behind.
  for (int32_t x = 0; x < m_width; ++x, p += step) {
    m_planes[2][at + x] = p[0];
    m_planes[1][at + x] = p[1];
    m_planes[0][at + x] = p[2];
    if (step == 4) m_planes[3][at + x] = p[3];
  }
  ++m_linesWritten;
  return 0;
}

int32_t RavBGEpsd::Finish() {
  return RavBGGuard(kException, [&]() -> int32_t {
    if (m_open == 0) return kNotOpen;
    if (m_writing == 0) return kNotWriting;
    m_writing = 0;
    m_linesWritten = 0;
    return WriteFile() ? 0 : kIoFailed;
  });
}

bool RavBGEpsd::WriteFile() {
  if (m_fio == nullptr) return false;
  const bool layered = m_bits == 32;
  const uint32_t n = static_cast<uint32_t>(m_width) * static_cast<uint32_t>(m_height);
  bool ok = true;
  // After a failed write ok stays false and the remaining calls do nothing, so the result needs
  // testing just once, at the end. Pieces are capped at 2^30 bytes because Write is given a 32-bit
  // count.
  auto put = [&](const void* data, size_t bytes) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (ok && bytes > 0) {
      const uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(bytes, 1u << 30));
      if (m_fio->Write(p, chunk) != chunk) ok = false;
      p += chunk;
      bytes -= chunk;
    }
  };
  std::vector<uint8_t> b;
  Append(b, "8BPS", 4);
  Be16(b, 1);
  b.insert(b.end(), 6, 0);
  Be16(b, layered ? 4 : 3);
  // Height comes before width here, and the layer rectangle likewise ends with bottom, then right.
  Be32(b, static_cast<uint32_t>(m_height));
  Be32(b, static_cast<uint32_t>(m_width));
  Be16(b, 8);
  Be16(b, 3);
  Be32(b, 0);  // colour mode data
  Be32(b, 0);  // image resources
  if (!layered) {
    Be32(b, 0);  // layer and mask information
    Be16(b, 0);  // raw
    put(b.data(), b.size());
    for (int i = 0; i < 3; ++i) put(m_planes[i].data(), n);
    return ok;
  }
  // Both lengths must match the bytes written below. The inner one counts 2 for the layer count,
  // 16 for the rectangle, 2 + 24 for the channel list, 8 + 4 for the blend fields, 4 + 56 for the
  // extra data, then four channels of n + 2. The outer one adds 8: the inner length field and the
  // global mask length. For n = 100 they are 532 and 524.
  Be32(b, 124 + 4 * (n + 2));
  Be32(b, 116 + 4 * (n + 2));
  Be16(b, 0xFFFF);  // -1: the merged image's first extra channel is its transparency
  Be32(b, 0);
  Be32(b, 0);
  Be32(b, static_cast<uint32_t>(m_height));
  Be32(b, static_cast<uint32_t>(m_width));
  Be16(b, 4);
  for (const int16_t id : {-1, 0, 1, 2}) {
    Be16(b, static_cast<uint16_t>(id));
    // The 2 extra bytes are the compression code ahead of each channel's data.
    Be32(b, n + 2);
  }
  Append(b, "8BIMnorm", 8);
  b.insert(b.end(), {255, 0, 0, 0});
  // 4 for the mask length, 4 + 40 for the blending ranges, 8 for the name with its length byte. A
  // longer name changes this and both section lengths.
  Be32(b, 56);
  Be32(b, 0);   // layer mask data
  Be32(b, 40);  // blending ranges
  for (int i = 0; i < 10; ++i) b.insert(b.end(), {0, 0, 255, 255});
  b.push_back(7);
  Append(b, "LAYER-1", 7);
  put(b.data(), b.size());
  // Layer channels: alpha, red, green, blue, each raw.
  const uint8_t raw[2] = {0, 0};
  // Same order as the channel ids above: -1 is plane 3, then 0, 1, 2.
  for (const int plane : {3, 0, 1, 2}) {
    put(raw, 2);
    put(m_planes[plane].data(), n);
  }
  b.clear();
  Be32(b, 0);  // global layer mask
  Be16(b, 0);  // merged image raw
  put(b.data(), b.size());
  // Merged image: the colours over white, opaque.
  for (int plane = 0; plane < 3; ++plane) {
    std::vector<uint8_t>& c = m_planes[plane];
    const std::vector<uint8_t>& a = m_planes[3];
    for (uint32_t i = 0; i < n; ++i) {
      // Equals c * a / 255 + 255 - a with a single rounding. For c = 100, a = 128: (65025 - 155 *
      // 128) / 255 = 177. The product is at most 65025, so the subtraction cannot wrap. With a = 0
      // the result is white.
      const uint32_t v = (65025u - (255u - c[i]) * a[i]) / 255u;
      // Overwrites the plane in place, so the layer channels must be written before this loop.
      c[i] = static_cast<uint8_t>(std::min<uint32_t>(v, 255));
    }
    put(c.data(), n);
  }
  // Alpha can be overwritten now that all three colours have been blended with it.
  std::fill(m_planes[3].begin(), m_planes[3].end(), 255);
  put(m_planes[3].data(), n);
  return ok;
}
