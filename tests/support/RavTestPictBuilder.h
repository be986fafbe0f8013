// Builds small QuickDraw pictures for the PICT reader tests: a version-2
// picture of opcodes (or a version-1 one), with helpers for the pixel map
// records of BitsRect, PackBitsRect and DirectBitsRect.
#pragma once

#include <cstdint>
#include <vector>

class RavTestPictBuilder {
 public:
  // frame: top, left, bottom, right.
  RavTestPictBuilder(int16_t bottom, int16_t right, bool version1 = false);

  void Byte(uint8_t v) { m_bytes.push_back(v); }
  void Word(uint32_t v);
  void Long(uint32_t v);
  void Rect(int16_t top, int16_t left, int16_t bottom, int16_t right);
  void Bytes(const std::vector<uint8_t>& bytes) { m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end()); }
  void Opcode(uint16_t op);
  // Pixel map (rowBytes with the pixel-map flag) and, for indexed maps, a
  // colour table of 16-bit red, green, blue entries; then the 18 bytes of
  // source, destination and mode.
  void PixMap(bool baseAddress, uint16_t rowBytes, int16_t width, int16_t height, uint16_t packType,
              uint16_t pixelSize, uint16_t cmpCount);
  void ColourTable(const std::vector<uint16_t>& rgb);
  void SourceDestinationMode(int16_t width, int16_t height);
  // Pads to an even length (after a pixel opcode's data).
  void Align();
  // Ends the picture and answers the bytes.
  std::vector<uint8_t> Finish();

 private:
  std::vector<uint8_t> m_bytes;
  bool m_version1;
};
