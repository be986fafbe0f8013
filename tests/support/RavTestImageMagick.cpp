/*
 * Drives ImageMagick through shell commands for the image tests, and reads and writes whole files.
 * Decoding takes two runs of the program, one for the size and one for the samples, and the second
 * result is checked against the first. Making a picture goes the other way: computed samples go to
 * a temporary raw file that the program converts to the target.
 */
#include "support/RavTestImageMagick.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/RavTestImageFiles.h"

const char* RavTestImageMagickProgram() { return "convert-im6.q16"; }

bool RavTestImageMagickRun(const std::string& arguments) {
  return RavTestRun(std::string(RavTestImageMagickProgram()) + " " + arguments + " 2>/dev/null") == 0;
}

bool RavTestImageMagickDecode(const std::string& input, const std::string& options, const std::string& map,
                              int32_t* width, int32_t* height, std::vector<uint8_t>& samples) {
  const std::string program = RavTestImageMagickProgram();
  std::string size;
  // The same options go to both runs, so one that changes the size, such as a crop, changes the
  // reported size and the dump alike.
  if (RavTestRun(program + " '" + input + "' " + options + " -format '%w %h\\n' info: 2>/dev/null", &size) != 0) {
    return false;
  }
  std::istringstream words(size);
  int32_t w = 0;
  int32_t h = 0;
  if (!(words >> w >> h) || w < 1 || h < 1) return false;
  std::string bytes;
  if (RavTestRun(program + " '" + input + "' " + options + " -depth 8 " + map + ":- 2>/dev/null", &bytes) != 0) {
    return false;
  }
  // The map has one letter per sample, so its length is the bytes per pixel: 5 x 3 pixels as "rgb"
  // must give 45 bytes. The caller's outputs are set only after this check, so a failed call
  // leaves them as they were.
  const size_t expected = static_cast<size_t>(w) * static_cast<size_t>(h) * map.size();
  if (bytes.size() != expected) return false;
  samples.assign(bytes.begin(), bytes.end());
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  return true;
}

bool RavTestImageMagickMake(int32_t width, int32_t height, const std::string& options, const std::string& target,
                            bool alpha) {
  // Raw RGB(A) made here, so every pixel is known and different.
  const int channels = alpha ? 4 : 3;
  std::vector<uint8_t> raw(static_cast<size_t>(width) * static_cast<size_t>(height) * channels);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>((i * 53 + i / 7 * 11 + 17) & 0xFF);
  if (alpha) {
    // Alpha is opaque at every third pixel and varies between: i = 3 gives 255, 7 gives 203, 11
    // gives 63, 15 gives 255 again.
    for (size_t i = 3; i < raw.size(); i += 4) raw[i] = static_cast<uint8_t>(i % 3 == 0 ? 255 : (i * 29) & 0xFF);
  }
  // "PNG:/tmp/a.png" gives "/tmp/a.png.raw". A target without a colon is used whole, because npos
  // + 1 wraps to 0.
  const std::string rawPath = target.substr(target.find(':') + 1) + ".raw";
  if (!RavTestWriteFile(rawPath, raw)) return false;
  const std::string map = alpha ? "rgba" : "rgb";
  // Raw samples carry no header, so size and depth must stand before the input.
  const bool ok = RavTestImageMagickRun("-size " + std::to_string(width) + "x" + std::to_string(height) +
                                        " -depth 8 " + map + ":'" + rawPath + "' " + options + " '" + target + "'");
  std::remove(rawPath.c_str());
  return ok;
}

std::vector<uint8_t> RavTestReadFile(const std::string& path) {
  // One sized read: the files are whole pictures and libraries, which a
  // byte-at-a-time stream iterator takes seconds to read under the sanitizers.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const std::streamoff size = in.tellg();
  // An empty file gives the same empty result as a failed read.
  if (size <= 0) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return {};
  return bytes;
}

bool RavTestWriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}
