// Fixtures of the second group of makers' input tests.
#include "RavE/makerinputs/x02_fixtures.h"

#include <algorithm>
#include <string>

#include "RavZ/makernote/RavZTiffExifPanasonic.h"

namespace x02 {

std::vector<uint8_t> BuildTiff(const TiffSpec& s, uint64_t* dataOffset) {
  RavTestTiffBuilder b(s.order);
  const auto ifd0 = b.addIfd();
  if (!s.make.empty()) b.setAscii(ifd0, 271, s.make);
  if (!s.model.empty()) b.setAscii(ifd0, 272, s.model);
  auto target = ifd0;
  for (int k = 0; k < s.subIfds; ++k) {
    const auto sub = b.addSubIfd(ifd0, 330);
    b.setLongs(sub, 256, {static_cast<uint32_t>(s.width)});
    b.setLongs(sub, 257, {static_cast<uint32_t>(s.height)});
    if (k == s.dataIfd) target = sub;
  }
  b.setLongs(target, 256, {static_cast<uint32_t>(s.width)});
  b.setLongs(target, 257, {static_cast<uint32_t>(s.height)});
  b.setShorts(target, 258, std::vector<uint16_t>(static_cast<size_t>(s.samples), static_cast<uint16_t>(s.bits)));
  if (s.compression >= 0) b.setShorts(target, 259, {static_cast<uint16_t>(s.compression)});
  b.setShorts(target, 262, {static_cast<uint16_t>(s.photometric)});
  b.setShorts(target, 277, {static_cast<uint16_t>(s.samples)});
  b.setLongs(target, 278, {static_cast<uint32_t>(s.rowsPerStrip > 0 ? s.rowsPerStrip : s.height)});
  b.setShorts(target, 33421, {2, 2});
  b.setBytes(target, 33422, s.cfa);
  if (s.colorSpace != 0) {
    const auto exif = b.addSubIfd(ifd0, 34665);
    b.setShorts(exif, 0xA001, {s.colorSpace});
  }
  if (s.ifd0Tags) s.ifd0Tags(b, ifd0);
  b.setStrips(target, {s.data});
  std::vector<uint8_t> out = b.build();
  if (dataOffset) *dataOffset = b.stripOffset(target, 0);
  return out;
}

PanaModels::PanaModels() {
  const std::vector<std::pair<std::string, int32_t>> table = {
      {"PANA MODEL 5", 5}, {"PANA MODEL 12", 12}, {"PANA MODEL 30", 30}};
  SetPanasonicModelTable_stub(&table);
}
PanaModels::~PanaModels() { SetPanasonicModelTable_stub(nullptr); }

std::vector<uint8_t> PanaFile(int w, int h, const std::vector<uint8_t>& data, uint64_t* offset, const PanaTags& t) {
  TiffSpec s;
  s.width = w;
  s.height = h;
  s.data = data;
  s.model = "PANA MODEL " + std::to_string(t.model);
  uint32_t rawOffset = 0;
  s.ifd0Tags = [&](RavTestTiffBuilder& b, RavTestTiffBuilder::IfdId ifd0) {
    if (!t.make.empty()) b.setAscii(ifd0, 271, t.make);
    b.setBytes(ifd0, 1, std::vector<uint8_t>(t.version.begin(), t.version.end()));
    b.setShorts(ifd0, 2, {static_cast<uint16_t>(w)});
    b.setShorts(ifd0, 3, {static_cast<uint16_t>(h)});
    b.setShorts(ifd0, 4, {0});
    b.setShorts(ifd0, 5, {0});
    b.setShorts(ifd0, 6, {static_cast<uint16_t>(h)});
    b.setShorts(ifd0, 7, {static_cast<uint16_t>(w)});
    b.setShorts(ifd0, 9, {2});
    if (t.red) b.setShorts(ifd0, 17, {*t.red});
    if (t.blue) b.setShorts(ifd0, 18, {*t.blue});
    b.setShorts(ifd0, 45, {static_cast<uint16_t>(t.coding)});
    for (const auto& [tag, values] : t.shorts) b.setShorts(ifd0, tag, values);
    b.setLongs(ifd0, 280, {rawOffset});
    b.setBytes(ifd0, 281, t.distortion.empty() ? std::vector<uint8_t>(32, 0) : t.distortion);
  };
  uint64_t at = 0;
  BuildTiff(s, &at);  // where the data lands, for tag 280
  rawOffset = static_cast<uint32_t>(at);
  std::vector<uint8_t> file = BuildTiff(s, offset);
  file[2] = 0x55;  // "IIU"
  return file;
}

namespace {
struct BitWriter {
  uint8_t* out;
  int pos = 0;
  void Put(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i, ++pos) {
      const int bit = 127 - pos;
      if ((v >> i) & 1) out[bit / 8] |= static_cast<uint8_t>(1 << (bit % 8));
    }
  }
};
}  // namespace

void EncodePanaBlock(const uint16_t v[14], uint8_t out[16]) {
  std::fill(out, out + 16, 0);
  BitWriter w{out};
  w.Put(v[0], 12);
  w.Put(v[1], 12);
  for (int g = 0; g < 4; ++g) {
    w.Put(0, 2);
    for (int j = 0; j < 3; ++j) {
      const int k = 2 + 3 * g + j;
      // base = p - 128, value = base + d.
      w.Put(static_cast<uint32_t>(v[k] - (v[k - 2] - 128)), 8);
    }
  }
}

std::vector<uint8_t> EncodePanaRows(const std::vector<uint16_t>& image, int width, int height) {
  const int k = (width + 13) / 14;
  std::vector<uint8_t> out;
  for (int y = 0; y < height; ++y) {
    std::vector<uint16_t> row(image.begin() + y * width, image.begin() + (y + 1) * width);
    while (static_cast<int>(row.size()) < k * 14) row.push_back(row[row.size() - 2]);
    for (int i = 0; i < k; ++i) {
      uint8_t block[16];
      EncodePanaBlock(row.data() + 14 * i, block);
      out.insert(out.end(), block, block + 16);
    }
  }
  return out;
}

std::vector<uint8_t> RotateChunks(const std::vector<uint8_t>& logical) {
  const size_t chunks = (logical.size() + 16383) / 16384;
  std::vector<uint8_t> out(chunks * 16384, 0);
  for (size_t p = 0; p < logical.size(); ++p) {
    const size_t at = p % 16384 < 8200 ? p + 8184 : p - 8200;
    out[at] = logical[p];
  }
  return out;
}

std::vector<uint8_t> EncodePanaTwelve(const std::vector<uint16_t>& s, bool bigEndian) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < s.size(); i += 10) {
    uint64_t lo = 0, hi = 0;
    for (int j = 0; j < 10; ++j) {
      const uint64_t v = i + j < s.size() ? s[i + j] & 0xFFF : 0;
      const int bit = 12 * j;
      if (bit + 12 <= 64) {
        lo |= v << bit;
      } else if (bit >= 64) {
        hi |= v << (bit - 64);
      } else {
        lo |= v << bit;
        hi |= v >> (64 - bit);
      }
    }
    for (int word = 0; word < 8; ++word) {
      const uint16_t wv = static_cast<uint16_t>(word < 4 ? lo >> (16 * word) : hi >> (16 * (word - 4)));
      if (bigEndian) {
        out.push_back(static_cast<uint8_t>(wv >> 8));
        out.push_back(static_cast<uint8_t>(wv));
      } else {
        out.push_back(static_cast<uint8_t>(wv));
        out.push_back(static_cast<uint8_t>(wv >> 8));
      }
    }
  }
  return out;
}

std::vector<uint16_t> SmoothImage(int width, int height, uint32_t seed) {
  std::vector<uint16_t> out(static_cast<size_t>(width) * height);
  uint32_t r = seed * 2654435761u + 1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      r = r * 1103515245u + 12345u;
      const int base = 600 + 400 * (x % 2) + 7 * x + 11 * y;
      out[static_cast<size_t>(y) * width + x] = static_cast<uint16_t>(std::min(4000, base + static_cast<int>((r >> 16) % 50)));
    }
  return out;
}

}  // namespace x02
