// One small file of every maker's raw input (and of the DNG and the engine's
// own container), built in code with an orientation where its format keeps
// one: the rows of the orientation tests.  The input tests open them with
// the inputs and ask the peers (raw-identify, dcraw) how they turn them; the
// development tests develop each one upright and turned.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct RavTestTurnedInput {
  const char* name;    // the file's name (its extension is the develop type's)
  int32_t type;        // the develop type
  const char* source;  // where the format keeps the orientation
  // Empty when both peers read the file; else why they do not (the row is
  // still checked against the input's own answer).
  const char* peers;
  // The file turned by an EXIF orientation (1, 6, 3 or 8); null for a
  // format that keeps none (the input always answers 1).
  std::function<std::vector<uint8_t>(uint16_t orientation)> file;
  // A file to put beside it under the same name with this extension (empty:
  // none), holding what turns the picture.
  const char* sideExtension = "";
  std::function<std::vector<uint8_t>(uint16_t orientation)> side;
  // The orientation a file turned by 180 degrees answers: 1 where the
  // format has no code for that turn.
  uint16_t halfTurn = 3;

  // The orientation the input and the peers give the file of a turn.
  uint16_t Expected(uint16_t turn) const { return !file ? 1 : turn == 3 ? halfTurn : turn; }
};

// Every input's row.
std::vector<RavTestTurnedInput> RavTestTurnedInputs();

// The four turns of the tests: upright, 90, 180 and 270 degrees clockwise.
inline constexpr uint16_t kRavTestTurns[4] = {1, 6, 3, 8};

// An RW2 of 16-bit little-endian words (coding 1, the sample in the upper
// 12 bits) with its IFD 0 records (version, sizes, borders, balance, the raw
// data's offset, a distortion record of zeros) and, when not 0, the
// orientation (tag 274).
std::vector<uint8_t> RavTestRw2File(int width, int height, const std::string& model, const std::vector<uint16_t>& image,
                                    uint16_t orientation = 0);

// A KDC of the P850: IFD 0's strip holds the 12-bit rows (most significant
// bits first), and IFD 0's raw record (tag 64772) locates them there; the
// KDC IFD holds other tags.  The orientation (tag 274) when not 0.
std::vector<uint8_t> RavTestKdcFile(const std::vector<uint16_t>& image, int width, int height,
                                    uint16_t orientation = 0);
