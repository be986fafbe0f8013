/*
 * Appends a QuickDraw picture to one byte vector, with words and longs big-endian. The constructor
 * writes the 512-byte file header, a size word left at zero, the frame and the version, which also
 * settles how wide later opcodes are. A caller then sends opcodes, each followed by its data in
 * the order the record needs, and closes with Finish, which returns a copy of the bytes.
 */
#include "support/RavTestPictBuilder.h"

#include <cstddef>

RavTestPictBuilder::RavTestPictBuilder(int16_t bottom, int16_t right, bool version1) : m_version1(version1) {
  m_bytes.assign(512, 0);
  Word(0);
  Rect(0, 0, bottom, right);
  if (version1) {
    Byte(0x00);  // no-op, then the version opcode
    Byte(0x11);
    Byte(0x01);
  } else {
    Word(0x0011);
    Word(0x02FF);
    Word(0x0C00);
    for (int i = 0; i < 24; ++i) Byte(0);
  }
}

void RavTestPictBuilder::Word(uint32_t v) {
  Byte(static_cast<uint8_t>(v >> 8));
  Byte(static_cast<uint8_t>(v));
}

void RavTestPictBuilder::Long(uint32_t v) {
  Word(v >> 16);
  Word(v & 0xFFFF);
}

void RavTestPictBuilder::Rect(int16_t top, int16_t left, int16_t bottom, int16_t right) {
  Word(static_cast<uint16_t>(top));
  Word(static_cast<uint16_t>(left));
  Word(static_cast<uint16_t>(bottom));
  Word(static_cast<uint16_t>(right));
}

void RavTestPictBuilder::Opcode(uint16_t op) {
  if (m_version1) Byte(static_cast<uint8_t>(op));
  else Word(op);
}

void RavTestPictBuilder::PixMap(bool baseAddress, uint16_t rowBytes, int16_t width, int16_t height,
                                uint16_t packType, uint16_t pixelSize, uint16_t cmpCount) {
  if (baseAddress) Long(0xFF);
  // The top bit marks a pixel map rather than a one-bit bitmap, so rowBytes itself must stay below
  // 0x8000.
  Word(0x8000u | rowBytes);
  Rect(0, 0, height, width);
  Word(0);
  Word(packType);
  Long(0);
  Long(72u << 16);
  Long(72u << 16);
  Word(pixelSize >= 16 ? 16 : 0);
  Word(pixelSize);
  Word(cmpCount);
  Word(pixelSize >= 16 ? 8 : pixelSize);
  Long(0);
  Long(0);
  Long(0);
}

void RavTestPictBuilder::ColourTable(const std::vector<uint16_t>& rgb) {
  Long(0);
  Word(0);
  // The table stores its last index, not its count: two colours, six values in rgb, write 1. At
  // least one colour is needed.
  Word(static_cast<uint16_t>(rgb.size() / 3 - 1));
  for (size_t i = 0; i < rgb.size() / 3; ++i) {
    Word(static_cast<uint16_t>(i));
    Word(rgb[3 * i]);
    Word(rgb[3 * i + 1]);
    Word(rgb[3 * i + 2]);
  }
}

void RavTestPictBuilder::SourceDestinationMode(int16_t width, int16_t height) {
  Rect(0, 0, height, width);
  Rect(0, 0, height, width);
  Word(0);
}

void RavTestPictBuilder::Align() {
  // The 512-byte header is even, so file parity is also picture parity.
  if (m_bytes.size() % 2 != 0) Byte(0);
}

std::vector<uint8_t> RavTestPictBuilder::Finish() {
  Opcode(0xFF);
  return m_bytes;
}
