/*
 * Collects the bytes of a JPEG stream in call order, each call returning the builder so that calls
 * chain. The application segments put their signature and data into a payload and hand it to
 * segment, which derives the length field and passes on to segmentWithLength. Order and
 * completeness are not checked, so a test can build broken streams as easily as whole ones. The
 * static functions touch no builder: they return bytes that a caller nests, such as a resource
 * inside the Photoshop segment.
 */
#include "support/RavTestJpegBuilder.h"

namespace {

void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void AppendText(std::vector<uint8_t>& out, const char* text, size_t size) {
  out.insert(out.end(), reinterpret_cast<const uint8_t*>(text), reinterpret_cast<const uint8_t*>(text) + size);
}

}  // namespace

RavTestJpegBuilder& RavTestJpegBuilder::soi() { return raw({0xFF, 0xD8}); }
RavTestJpegBuilder& RavTestJpegBuilder::eoi() { return raw({0xFF, 0xD9}); }

RavTestJpegBuilder& RavTestJpegBuilder::segment(uint8_t marker, const std::vector<uint8_t>& payload) {
  // The length field counts its own two bytes but not the marker, so a payload of 9 bytes gives
  // 11. The field has 16 bits, which limits the payload to 65533 bytes.
  return segmentWithLength(marker, static_cast<uint16_t>(payload.size() + 2), payload);
}

RavTestJpegBuilder& RavTestJpegBuilder::segmentWithLength(uint8_t marker, uint16_t length,
                                                          const std::vector<uint8_t>& bytes) {
  m_bytes.push_back(0xFF);
  m_bytes.push_back(marker);
  m_bytes.push_back(static_cast<uint8_t>(length >> 8));
  m_bytes.push_back(static_cast<uint8_t>(length));
  Append(m_bytes, bytes);
  return *this;
}

RavTestJpegBuilder& RavTestJpegBuilder::app1Exif(const std::vector<uint8_t>& tiff) {
  std::vector<uint8_t> payload = {'E', 'x', 'i', 'f', 0, 0};
  Append(payload, tiff);
  return segment(0xE1, payload);
}

RavTestJpegBuilder& RavTestJpegBuilder::app1Xmp(const std::string& packet) {
  static const char kSignature[] = "http://ns.adobe.com/xap/1.0/";
  std::vector<uint8_t> payload;
  // sizeof on the array takes in the terminating zero that the signature needs; a pointer or
  // strlen would lose it.
  AppendText(payload, kSignature, sizeof(kSignature));
  AppendText(payload, packet.data(), packet.size());
  return segment(0xE1, payload);
}

RavTestJpegBuilder& RavTestJpegBuilder::app2Icc(uint8_t sequence, uint8_t count, const std::vector<uint8_t>& bytes) {
  static const char kSignature[] = "ICC_PROFILE";
  std::vector<uint8_t> payload;
  AppendText(payload, kSignature, sizeof(kSignature));
  payload.push_back(sequence);
  payload.push_back(count);
  Append(payload, bytes);
  return segment(0xE2, payload);
}

RavTestJpegBuilder& RavTestJpegBuilder::app13Photoshop(const std::vector<uint8_t>& resources) {
  static const char kSignature[] = "Photoshop 3.0";
  std::vector<uint8_t> payload;
  AppendText(payload, kSignature, sizeof(kSignature));
  Append(payload, resources);
  return segment(0xED, payload);
}

RavTestJpegBuilder& RavTestJpegBuilder::sof0(uint16_t width, uint16_t height) {
  // Height comes before width in the frame header, the reverse of the parameters. The last three
  // bytes are component id 1, sampling 1x1 and quantization table 0.
  return segment(0xC0, {8, static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
                        static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width), 1, 1, 0x11, 0});
}

RavTestJpegBuilder& RavTestJpegBuilder::sos() {
  // The scan names component 1, the id that sof0 declares, and covers coefficients 0 to 63. The
  // bytes after it lie outside the segment's length, and none is FF, so they cannot be taken for a
  // marker.
  segment(0xDA, {1, 1, 0, 0, 63, 0});
  return raw({0x12, 0x34, 0x56});
}

RavTestJpegBuilder& RavTestJpegBuilder::raw(const std::vector<uint8_t>& bytes) {
  Append(m_bytes, bytes);
  return *this;
}

std::vector<uint8_t> RavTestJpegBuilder::psResource(uint16_t id, const std::string& name,
                                                    const std::vector<uint8_t>& data, bool pad) {
  std::vector<uint8_t> out = {'8', 'B', 'I', 'M', static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)};
  // The name's length is a single byte, so a name can have at most 255 characters.
  out.push_back(static_cast<uint8_t>(name.size()));
  AppendText(out, name.data(), name.size());
  // Length byte and name together fill an even number of bytes: an empty name takes two zeros,
  // while "abc" fills four bytes and needs no padding.
  if ((name.size() + 1) % 2) out.push_back(0);
  // The size field holds the unpadded length: three data bytes are recorded as 3 even when a
  // fourth is added as padding.
  const uint32_t d = static_cast<uint32_t>(data.size());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(d >> shift));
  Append(out, data);
  if (pad && (d % 2)) out.push_back(0);
  return out;
}

std::vector<uint8_t> RavTestJpegBuilder::iptcDataset(uint8_t record, uint8_t dataset,
                                                     const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out = {0x1C, record, dataset};
  const uint32_t n = static_cast<uint32_t>(data.size());
  // The top bit of the first length byte marks the extended form, so a plain length must stay
  // below 0x8000. There the low bits tell how many length bytes follow: 32768 is written as 80 04
  // 00 00 80 00.
  if (n < 32768) {
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.push_back(static_cast<uint8_t>(n));
  } else {
    out.push_back(0x80);
    out.push_back(4);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(n >> shift));
  }
  Append(out, data);
  return out;
}
