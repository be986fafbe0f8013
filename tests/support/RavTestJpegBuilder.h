// Builds JPEG marker streams in memory for tests: start and end of image,
// application segments (EXIF, XMP, ICC chunks, Photoshop resources), a
// start-of-frame header, a start of scan, and segments with any length field
// or raw bytes for hostile files.  Also the byte layouts of Photoshop image
// resources and IPTC datasets that such segments carry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class RavTestJpegBuilder {
 public:
  RavTestJpegBuilder& soi();
  RavTestJpegBuilder& eoi();
  // FF marker, the length (payload + 2, high byte first), the payload.
  RavTestJpegBuilder& segment(uint8_t marker, const std::vector<uint8_t>& payload);
  // FF marker and a length field as given, then the bytes (hostile lengths).
  RavTestJpegBuilder& segmentWithLength(uint8_t marker, uint16_t length, const std::vector<uint8_t>& bytes);
  // "Exif\0\0" followed by a TIFF structure.
  RavTestJpegBuilder& app1Exif(const std::vector<uint8_t>& tiff);
  // The XMP namespace signature with its zero byte, then the packet.
  RavTestJpegBuilder& app1Xmp(const std::string& packet);
  // "ICC_PROFILE\0", sequence number, count, profile bytes.
  RavTestJpegBuilder& app2Icc(uint8_t sequence, uint8_t count, const std::vector<uint8_t>& bytes);
  // "Photoshop 3.0\0" followed by a resource section.
  RavTestJpegBuilder& app13Photoshop(const std::vector<uint8_t>& resources);
  // Baseline start of frame: precision 8, height, width, one component.
  RavTestJpegBuilder& sof0(uint16_t width, uint16_t height);
  // Start of scan with one component and a few entropy-coded bytes.
  RavTestJpegBuilder& sos();
  RavTestJpegBuilder& raw(const std::vector<uint8_t>& bytes);

  const std::vector<uint8_t>& bytes() const { return m_bytes; }

  // One "8BIM" resource; without pad the odd data is not padded.
  static std::vector<uint8_t> psResource(uint16_t id, const std::string& name, const std::vector<uint8_t>& data,
                                         bool pad = true);
  // One IPTC dataset (plain length below 32768, else the extended form).
  static std::vector<uint8_t> iptcDataset(uint8_t record, uint8_t dataset, const std::vector<uint8_t>& data);

 private:
  std::vector<uint8_t> m_bytes;
};
