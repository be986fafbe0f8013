/*
 * Turns a set of options into the bytes of a DNG. The constructor makes the samples once; after
 * that they don't change, so a test can compare what a reader decodes with Sample(). Build()
 * starts a new TIFF builder on each call, sets the tags, codes the samples into strips or tiles
 * and hands these to the builder for the layout. StoredRows() and LosslessBlock() are the two ways
 * a block gets its bytes.
 */
#include "support/dng_builder.h"

#include <algorithm>
#include <cassert>
#include <fstream>
#include <utility>

#include "support/lossless_jpeg_encoder.h"

namespace {

constexpr uint16_t kNewSubfileType = 254;
constexpr uint16_t kSubIfds = 330;

// A small reduced-resolution RGB preview (8-bit, uncompressed).
void AddPreview(RavTestTiffBuilder& t, RavTestTiffBuilder::IfdId ifd) {
  // 4 x 3 pixels of 3 bytes make 36 values, which wrap at 256: byte 13 is 252, byte 14 is 15.
  constexpr uint16_t w = 4, h = 3;
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 19 + 5);
  t.setLongs(ifd, kNewSubfileType, {1});
  t.setLongs(ifd, 256, {w});
  t.setLongs(ifd, 257, {h});
  t.setShorts(ifd, 258, {8, 8, 8});
  t.setShorts(ifd, 259, {1});
  t.setShorts(ifd, 262, {2});
  t.setShorts(ifd, 277, {3});
  t.setLongs(ifd, 278, {h});
  t.setStrips(ifd, {rgb});
}

}  // namespace

std::function<void(std::vector<uint16_t>&)> DngSceneSamples(
    int32_t width, int32_t samplesPerPixel, std::function<uint16_t(int32_t x, int32_t y, int32_t c)> scene) {
  return [width, samplesPerPixel, scene](std::vector<uint16_t>& samples) {
    // The width and the samples per pixel must be the image's own and not 0, or the positions come
    // out wrong. With 40 pixels of 3 samples a row has 120, so index 125 is row 1, column 1,
    // sample 2.
    const size_t row = static_cast<size_t>(width) * samplesPerPixel;
    for (size_t i = 0; i < samples.size(); ++i)
      samples[i] = scene(static_cast<int32_t>(i % row / samplesPerPixel), static_cast<int32_t>(i / row),
                         static_cast<int32_t>(i % samplesPerPixel));
  };
}

DngBuilder::DngBuilder(DngBuilderOptions options) : m_o(std::move(options)) {
  m_spp = m_o.samplesPerPixel > 0 ? m_o.samplesPerPixel : (m_o.photometric == 34892 ? 3 : 1);
  m_samples = rav_test::MakeTestSamples(m_o.width, m_o.height, m_spp, m_o.bits, m_o.seed);
  // The hook must keep the vector's size, as Sample() and StoredRows() index it unchecked, and
  // keep each value within the depth: the packing below doesn't mask, so a higher bit would spill
  // into the sample before.
  if (m_o.samples) m_o.samples(m_samples);
}

// Rows as an uncompressed strip stores them: 8-bit bytes, 16-bit words in
// the file's byte order, every other depth packed most significant bits
// first with each row padded to a byte.
std::vector<uint8_t> DngBuilder::StoredRows(int32_t firstRow, int32_t rows) const {
  const int64_t rowSamples = static_cast<int64_t>(m_o.width) * m_spp;
  std::vector<uint8_t> out;
  const bool big = m_o.order == RavZByteOrder::Big;
  for (int32_t y = firstRow; y < firstRow + rows; ++y) {
    const uint16_t* s = m_samples.data() + y * rowSamples;
    if (m_o.bits == 8) {
      for (int64_t i = 0; i < rowSamples; ++i) out.push_back(static_cast<uint8_t>(s[i]));
    } else if (m_o.bits == 16) {
      for (int64_t i = 0; i < rowSamples; ++i) {
        const uint8_t hi = static_cast<uint8_t>(s[i] >> 8), lo = static_cast<uint8_t>(s[i]);
        out.push_back(big ? hi : lo);
        out.push_back(big ? lo : hi);
      }
    } else {
      uint32_t pending = 0;
      int held = 0;
      for (int64_t i = 0; i < rowSamples; ++i) {
        // At 12 bits, 0xABC then 0xDEF: the first gives the byte 0xAB and keeps 0xC; the second
        // makes 0xCDEF and gives 0xCD and 0xEF. At most 7 bits are kept, so 32 bits are enough.
        pending = pending << m_o.bits | s[i];
        held += m_o.bits;
        while (held >= 8) {
          held -= 8;
          out.push_back(static_cast<uint8_t>(pending >> held));
        }
        pending &= (1u << held) - 1;
      }
      // A row that ends with 0xC held gets the byte 0xC0; the next row starts with nothing held.
      if (held > 0) out.push_back(static_cast<uint8_t>(pending << (8 - held)));
    }
  }
  return out;
}

// One lossless-JPEG block of width x rows pixels from (x0, y0); columns and
// rows past the image repeat its last ones.
std::vector<uint8_t> DngBuilder::LosslessBlock(int32_t x0, int32_t y0, int32_t width, int32_t rows) const {
  std::vector<uint16_t> block(static_cast<size_t>(width) * rows * m_spp);
  // In an image 40 wide, a 16-wide tile from column 32 reads column 39 for its last eight columns.
  // Unclamped, they would come from the next row, or from past the end of the samples in the last
  // one.
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t x = 0; x < width; ++x)
      for (int32_t c = 0; c < m_spp; ++c)
        block[(static_cast<size_t>(y) * width + x) * m_spp + c] =
            Sample(std::min(x0 + x, m_o.width - 1), std::min(y0 + y, m_o.height - 1), c);
  rav_test::LosslessJpegOptions jo;
  jo.precision = m_o.bits;
  jo.components = m_spp;
  jo.predictor = m_o.predictor;
  return rav_test::EncodeLosslessJpeg(block.data(), width, rows, jo);
}

std::vector<uint8_t> DngBuilder::Build() const {
  RavTestTiffBuilder t(m_o.order);
  const auto ifd0 = t.addIfd();
  RavTestTiffBuilder::IfdId raw = ifd0;
  if (m_o.rawSubIfd >= 0) {
    AddPreview(t, ifd0);
    // Added before the raw IFD, so that the raw image becomes the second sub-IFD.
    if (m_o.rawSubIfd == 1) AddPreview(t, t.addSubIfd(ifd0, kSubIfds));
    raw = t.addSubIfd(ifd0, kSubIfds);
  }
  t.setBytes(ifd0, 50706, m_o.version);
  t.setAscii(ifd0, 50708, m_o.uniqueModel);
  t.setAscii(ifd0, 271, "Test Maker");
  t.setAscii(ifd0, 272, m_o.model);
  t.setShorts(ifd0, 274, {1});

  t.setLongs(raw, kNewSubfileType, {0});
  t.setLongs(raw, 256, {static_cast<uint32_t>(m_o.width)});
  t.setLongs(raw, 257, {static_cast<uint32_t>(m_o.height)});
  t.setShorts(raw, 258, std::vector<uint16_t>(static_cast<size_t>(m_spp), static_cast<uint16_t>(m_o.bits)));
  t.setShorts(raw, 259, {static_cast<uint16_t>(m_o.compression)});
  t.setShorts(raw, 262, {static_cast<uint16_t>(m_o.photometric)});
  t.setShorts(raw, 277, {static_cast<uint16_t>(m_spp)});
  if (m_o.photometric == 32803) {
    t.setShorts(raw, 33421, {2, 2});
    t.setBytes(raw, 33422, m_o.cfaPattern);
  }

  const bool tiled = m_o.compression == 7 && m_o.tileWidth > 0 && m_o.tileLength > 0;
  std::vector<std::vector<uint8_t>> blocks;
  if (tiled) {
    // Rounded up, so that a partial tile at the edge counts: 40 x 24 in tiles of 16 x 16 gives 3
    // across and 2 down, stored row by row.
    const int32_t across = (m_o.width + m_o.tileWidth - 1) / m_o.tileWidth;
    const int32_t down = (m_o.height + m_o.tileLength - 1) / m_o.tileLength;
    for (int32_t ty = 0; ty < down; ++ty)
      for (int32_t tx = 0; tx < across; ++tx)
        blocks.push_back(LosslessBlock(tx * m_o.tileWidth, ty * m_o.tileLength, m_o.tileWidth, m_o.tileLength));
    t.setLongs(raw, 322, {static_cast<uint32_t>(m_o.tileWidth)});
    t.setLongs(raw, 323, {static_cast<uint32_t>(m_o.tileLength)});
    std::vector<uint32_t> counts;
    for (const auto& b : blocks) counts.push_back(static_cast<uint32_t>(b.size()));
    t.setLongs(raw, 325, counts);
  } else {
    const int32_t rps = m_o.rowsPerStrip > 0 ? m_o.rowsPerStrip : m_o.height;
    for (int32_t y = 0; y < m_o.height; y += rps) {
      // The last strip is cut short, not padded as a tile is: 24 rows in strips of 10 give 10, 10
      // and 4.
      const int32_t rows = std::min(rps, m_o.height - y);
      blocks.push_back(m_o.compression == 7 ? LosslessBlock(0, y, m_o.width, rows) : StoredRows(y, rows));
    }
    t.setLongs(raw, 278, {static_cast<uint32_t>(rps)});
  }
  // Called before the first build, so that whatever it adds is already in the layout the tile
  // offsets are taken from.
  if (m_o.edit) m_o.edit(t, ifd0, raw);

  if (!tiled) {
    t.setStrips(raw, blocks);
    return t.build();
  }
  // Tiles go in blobs; their offsets are known once the layout is (it does
  // not depend on the values).
  std::vector<RavTestTiffBuilder::BlobId> ids;
  for (const auto& b : blocks) ids.push_back(t.addBlob(b));
  // Zeros hold the place of the offsets: the same count now and later keeps the IFD's size, and so
  // each blob's position, equal in both builds. Nothing may be added between them.
  t.setLongs(raw, 324, std::vector<uint32_t>(blocks.size(), 0));
  t.build();
  std::vector<uint32_t> offsets;
  for (auto id : ids) offsets.push_back(static_cast<uint32_t>(t.blobOffset(id)));
  t.setLongs(raw, 324, offsets);
  return t.build();
}

bool DngBuilder::WriteFile(const std::string& path) const {
  const std::vector<uint8_t> bytes = Build();
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}
