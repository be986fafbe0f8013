// Shared fixture of the layered-bitmap tests: a tiled-buffer section (from
// the tiled-buffer tests), 4-byte images painted with one colour, and chunk
// files written and read through callbacks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "RavBasicLibs/RavZ/tccb/TccbTestFixture.h"
#include "RavZ/foundation/RavZFileFormat.h"
#include "RavZ/tccb/RavZTccbSequential.h"

class LayerFixture : public TccbFixture {
 public:
  using Bytes = std::vector<uint8_t>;

  // A 4-byte image whose rectangle r holds the pixel px.
  RavZTccb* Image(const RavZRect& r, std::vector<uint8_t> px = {10, 20, 30, 255}) {
    RavZTccb* t = New(4);
    Fill(t, r, px);
    return t;
  }

  void Fill(RavZTccb* t, const RavZRect& r, const std::vector<uint8_t>& px) {
    const int32_t bpp = t->GetBytesPerPixel();
    RavZTccbSequential* s = t->OpenSequential(r, true, 0, false, 17, nullptr, nullptr);
    ASSERT_NE(s, nullptr);
    Bytes line(size_t(r.Width()) * bpp);
    for (size_t i = 0; i < line.size(); ++i) line[i] = px[i % px.size()];
    for (int32_t y = r.top; y < r.bottom; ++y) ASSERT_EQ(s->PutLine(line.data()), 0);
    ASSERT_EQ(t->CloseSequential(s), 0);
  }

  std::string Path(const char* name) const { return dir.path() + "/" + name; }

  // One chunk (type 7) written by w.
  void WriteDoc(const std::string& path, const std::function<void(RavZFileFormat&)>& w) {
    RavZFileFormat f;
    std::remove(path.c_str());
    ASSERT_EQ(f.CreateChunkFile(path.c_str()), 0);
    ASSERT_EQ(f.BeginChunk(7, 1), 0);
    w(f);
    ASSERT_EQ(f.EndChunk(), 0);
    ASSERT_EQ(f.CloseChunkFile(), 0);
  }

  // Opens the document at its first chunk's payload.
  void OpenDoc(RavZFileFormat& f, const std::string& path) {
    ASSERT_EQ(f.OpenChunkRead(path.c_str()), 0);
    ASSERT_EQ(f.NextChunk(nullptr, nullptr, nullptr), 0);
  }

  static Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static void SaveFile(const std::string& path, const Bytes& b) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }

  // Payload offset of the first chunk: file header and chunk header.
  static constexpr size_t kPayload = 76 + 20;
};
