/*
 * Packs 16-bit sample lists into the byte layouts of stored raw rows, so that tests can feed a
 * decoder bytes whose samples they know. The functions share no state and return a new vector;
 * PackTwelveSwappedWords alone builds on another, reordering PackTwelve's output. Sample indexes
 * are not checked, so where a width and height are given the list must hold that many samples.
 */
#include "support/raw_packings.h"

#include <algorithm>
#include <cstddef>

namespace rav_test {

// With even sample 0xABC and odd 0x123 the three bytes are AB C1 23 most significant first and BC
// 3A 12 least significant first. An odd width pairs its last sample with 0.
std::vector<uint8_t> PackTwelve(const std::vector<uint16_t>& samples, int width, int height, bool msbFirst) {
  const size_t rowBytes = (12 * static_cast<size_t>(width) + 7) / 8;
  std::vector<uint8_t> out(rowBytes * height, 0);
  for (int y = 0; y < height; ++y) {
    uint8_t* b = out.data() + rowBytes * y;
    for (int x = 0; x < width; x += 2) {
      const uint32_t e = samples[static_cast<size_t>(y) * width + x] & 0xFFF;
      const uint32_t o = x + 1 < width ? samples[static_cast<size_t>(y) * width + x + 1] & 0xFFF : 0;
      uint8_t t[3];
      if (msbFirst) {
        t[0] = static_cast<uint8_t>(e >> 4);
        t[1] = static_cast<uint8_t>((e & 15) << 4 | o >> 8);
        t[2] = static_cast<uint8_t>(o);
      } else {
        t[0] = static_cast<uint8_t>(e);
        t[1] = static_cast<uint8_t>(e >> 8 | (o & 15) << 4);
        t[2] = static_cast<uint8_t>(o >> 4);
      }
      const size_t at = static_cast<size_t>(x / 2) * 3;
      // A row of odd width ends inside a triple: 3 samples need 5 bytes, so the second triple, at
      // byte 3, stores just two. Without the bound it would spill into the next row or past the
      // buffer.
      for (size_t i = 0; i < 3 && at + i < rowBytes; ++i) b[at + i] = t[i];
    }
  }
  return out;
}

std::vector<uint8_t> PackTenIn16(const std::vector<uint16_t>& samples, int width, int height, uint8_t pad) {
  const int groups = (width + 9) / 10;
  std::vector<uint8_t> out(static_cast<size_t>(groups) * 16 * height, pad);
  for (int y = 0; y < height; ++y)
    for (int g = 0; g < groups; ++g) {
      uint8_t* b = out.data() + (static_cast<size_t>(y) * groups + g) * 16;
      // Five triples cover bytes 0 to 14, so pad survives in byte 15 alone; columns past the row
      // are written as the fixed 0x5A5.
      for (int j = 0; j < 5; ++j) {
        const int x = 10 * g + 2 * j;
        const uint32_t e = x < width ? samples[static_cast<size_t>(y) * width + x] & 0xFFF : 0x5A5;
        const uint32_t o = x + 1 < width ? samples[static_cast<size_t>(y) * width + x + 1] & 0xFFF : 0x5A5;
        b[3 * j] = static_cast<uint8_t>(e >> 4);
        b[3 * j + 1] = static_cast<uint8_t>((e & 15) << 4 | o >> 8);
        b[3 * j + 2] = static_cast<uint8_t>(o);
      }
    }
  return out;
}

std::vector<uint8_t> PackTwelveSwappedWords(const std::vector<uint16_t>& samples, int width, int height) {
  const size_t rowBytes = (12 * static_cast<size_t>(width) + 7) / 8;
  const size_t groupBytes = (static_cast<size_t>(width) + 7) / 8 * 12;
  std::vector<uint8_t> out;
  for (int y = 0; y < height; ++y) {
    std::vector<uint16_t> row(samples.begin() + static_cast<ptrdiff_t>(y) * width,
                              samples.begin() + static_cast<ptrdiff_t>(y + 1) * width);
    std::vector<uint8_t> stream = PackTwelve(row, width, 1, true);
    // The swap works on whole words, so the row is extended with zeros to its 12-byte groups; the
    // loop below would otherwise read past the stream.
    stream.resize(groupBytes, 0);
    std::vector<uint8_t> groups(groupBytes);
    for (size_t i = 0; i < groupBytes; ++i) groups[i / 4 * 4 + (3 - i % 4)] = stream[i];
    out.insert(out.end(), groups.begin(), groups.begin() + static_cast<ptrdiff_t>(rowBytes));
  }
  return out;
}

std::vector<uint8_t> PackWords(const std::vector<uint16_t>& samples, bool bigEndian) {
  std::vector<uint8_t> out;
  out.reserve(samples.size() * 2);
  for (uint16_t s : samples) {
    if (bigEndian) {
      out.push_back(static_cast<uint8_t>(s >> 8));
      out.push_back(static_cast<uint8_t>(s));
    } else {
      out.push_back(static_cast<uint8_t>(s));
      out.push_back(static_cast<uint8_t>(s >> 8));
    }
  }
  return out;
}

std::vector<uint8_t> PackTwelveMinolta(const std::vector<uint16_t>& samples) {
  std::vector<uint8_t> out;
  out.reserve(samples.size() / 2 * 3);
  // Samples must stay below 4096, as the high bits of a are not masked and would run into b's
  // nibble. A leftover odd sample is dropped.
  for (size_t i = 0; i + 1 < samples.size(); i += 2) {
    const uint16_t a = samples[i], b = samples[i + 1];
    out.push_back(static_cast<uint8_t>((b & 15) << 4 | a >> 8));
    out.push_back(static_cast<uint8_t>(a & 255));
    out.push_back(static_cast<uint8_t>(b >> 4));
  }
  return out;
}

std::vector<uint8_t> EncodeSonyBlocks(const std::vector<uint16_t>& codes, int width, int height,
                                      std::vector<uint16_t>* recon) {
  const int blocks = (width + 31) / 32;
  std::vector<uint8_t> out(static_cast<size_t>(blocks) * 32 * height, 0);
  if (recon) recon->assign(codes.size(), 0);
  for (int y = 0; y < height; ++y)
    for (int b = 0; b < blocks; ++b)
      for (int g = 0; g < 2; ++g) {
        // Pixels 2 i + g of the block; columns past the row repeat its last.
        int32_t v[16];
        for (int i = 0; i < 16; ++i) {
          const int x = std::min(width - 1, 32 * b + 2 * i + g);
          v[i] = codes[static_cast<size_t>(y) * width + x] & 0x7FF;
        }
        int imax = 0, imin = 0;
        for (int i = 1; i < 16; ++i) {
          if (v[i] > v[imax]) imax = i;
          if (v[i] < v[imin]) imin = i;
        }
        // In a flat group both searches stay at 0, so another position is named as the minimum.
        // Two pixels must be left out of the 7-bit list: 30 header bits + 14 x 7 fill the group's
        // 128 bits, and a fifteenth difference would overrun it.
        if (imax == imin) imin = (imax + 1) % 16;
        const int32_t max = v[imax], min = v[imin];
        int shift = 4;
        // Takes the smallest shift that brings the range under 128 steps: a range of 300 fails 128
        // and 256, passes 512 and gives 2. From 1024 on the shift stays 4, where 2047 >> 4 = 127
        // still fits.
        for (int s = 0; s < 4; ++s)
          if (max - min < (128 << s)) {
            shift = s;
            break;
          }
        uint8_t* group = out.data() + (static_cast<size_t>(y) * blocks + b) * 32 + 16 * g;
        // Writes the least significant bit first and can set bits but not clear them, so it relies
        // on the zero-filled buffer.
        auto put = [&](int bit, uint32_t value, int count) {
          for (int i = 0; i < count; ++i)
            if ((value >> i) & 1) group[(bit + i) >> 3] |= static_cast<uint8_t>(1 << ((bit + i) & 7));
        };
        put(0, static_cast<uint32_t>(max), 11);
        put(11, static_cast<uint32_t>(min), 11);
        put(22, static_cast<uint32_t>(imax), 4);
        put(26, static_cast<uint32_t>(imin), 4);
        int bit = 30;
        for (int i = 0; i < 16; ++i) {
          int32_t r;
          if (i == imax) {
            r = max;
          } else if (i == imin) {
            r = min;
          } else {
            const uint32_t q = std::min<uint32_t>(127, static_cast<uint32_t>(v[i] - min) >> shift);
            put(bit, q, 7);
            bit += 7;
            // A difference of 103 at shift 2 is stored as 25 and comes back as 100.
            r = std::min(2047, static_cast<int32_t>(q << shift) + min);
          }
          const int x = 32 * b + 2 * i + g;
          if (recon && x < width) (*recon)[static_cast<size_t>(y) * width + x] = static_cast<uint16_t>(r);
        }
      }
  return out;
}

std::vector<uint16_t> SliceFrameOrder(const std::vector<uint16_t>& image, int width, int height, int count,
                                      int sliceWidth, int unit) {
  std::vector<uint16_t> out;
  out.reserve(image.size());
  for (int k = 0; k < count; ++k) {
    const int left = k * sliceWidth;
    // The last slice takes what is left: width 10 in 3 slices of 4 gives 4, 4 and 2. A single
    // slice ignores sliceWidth.
    const int w = count == 1 ? width : (k + 1 < count ? sliceWidth : width - (count - 1) * sliceWidth);
    for (int y = 0; y < height; ++y)
      for (int x = left; x < left + w; ++x)
        for (int c = 0; c < unit; ++c) out.push_back(image[(static_cast<size_t>(y) * width + x) * unit + c]);
  }
  return out;
}

}  // namespace rav_test
