// ImageMagick (Debian's program name convert-im6.q16) as fixture maker and
// reference decoder for the image-format tests.  Tests fail, not skip, when
// the program is missing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The program the tests run.
const char* RavTestImageMagickProgram();

// Runs the program with the arguments (a shell fragment); true on exit 0.
bool RavTestImageMagickRun(const std::string& arguments);

// Decodes a file (or "file[frame]") with extra options (placed after the
// input) to raw samples of the given map ("rgb", "rgba", "cmyk"), 8 bits per
// sample, rows top first; width and height from the program.  False on any
// failure.
bool RavTestImageMagickDecode(const std::string& input, const std::string& options, const std::string& map,
                              int32_t* width, int32_t* height, std::vector<uint8_t>& samples);

// Writes a small test picture (width x height, every pixel different) with
// the program and the given output options and target ("TYPE:path").
bool RavTestImageMagickMake(int32_t width, int32_t height, const std::string& options, const std::string& target,
                            bool alpha = false);

// Reads a whole file; empty on failure.
std::vector<uint8_t> RavTestReadFile(const std::string& path);
bool RavTestWriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
