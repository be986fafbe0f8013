// A PhotoCD library for tests: the bindings load fake entry points whose
// answers (mask, count, rotation, row length, failures, aborts) the test
// sets, and which record the calls.  Block rows are filled with their
// rectangle row number.  Installed for the life of the object; afterwards
// the bindings load the stub again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RavBG3/RavBPcdLibrary.h"

// Keeps both what the test sets and what the entry points record. The entry points are static
// functions that get no pointer to the fixture, so they reach this struct through
// RavTestFakePcd(). Zero in a fail field or in blockAnswer lets that call go its normal way; any
// other value is answered as it stands.
struct RavTestFakePcdState {
  uint32_t mask = 0x3E;
  int16_t count = 7;
  int32_t rotation = 0;
  int32_t failOpen = 0;
  int32_t failCount = 0;
  int32_t failResolution = 0;
  int32_t failTransform = 0;
  // With right = 10 and an extra of 2, BytesPerRow answers 32, a row with two bytes of padding.
  int32_t bytesPerRowExtra = 0;  // added to 3 × right
  int16_t blockAnswer = 0;
  bool abortAsks = false;  // the library asks the abort procedure per block
  int32_t closes = 0;
  int32_t lastResolution = -1;
  int32_t lastTransform = -1;
  std::vector<std::vector<int16_t>> rectangles;
  RavBPcdLibrary::ProgressProc progress = nullptr;
  void* progressUser = nullptr;
  RavBPcdLibrary::AbortProc abort = nullptr;
  void* abortUser = nullptr;
  // Read while Load runs, so it has to be set after the fixture is constructed and before the
  // bindings load; PCDgetCount is then left null.
  bool missingName = false;
};

// A local static of an inline function is one object for the whole program, so a test and the
// bindings see the same state from different translation units.
inline RavTestFakePcdState& RavTestFakePcd() {
  static RavTestFakePcdState state;
  return state;
}

class RavTestFakePcdLibrary {
 public:
  RavTestFakePcdLibrary() {
    // Clears what an earlier fixture left behind, so a test must set its answers after
    // construction.
    RavTestFakePcd() = RavTestFakePcdState{};
    RavBPcdSetLoaderForTest(Load);
  }
  ~RavTestFakePcdLibrary() { RavBPcdSetLoaderForTest(nullptr); }
  RavTestFakePcdState& state() { return RavTestFakePcd(); }

 private:
  static int32_t Open(const char*, int32_t* image) {
    if (RavTestFakePcd().failOpen != 0) return RavTestFakePcd().failOpen;
    *image = 7;
    return 0;
  }
  static int32_t Close(int32_t) {
    ++RavTestFakePcd().closes;
    return 0;
  }
  static int32_t Rotation(int32_t, int32_t* rotation) {
    *rotation = RavTestFakePcd().rotation;
    return 0;
  }
  static int32_t Resolution(int32_t, int32_t position) {
    RavTestFakePcd().lastResolution = position;
    return RavTestFakePcd().failResolution;
  }
  static int32_t Transform(int32_t, int32_t value) {
    RavTestFakePcd().lastTransform = value;
    return RavTestFakePcd().failTransform;
  }
  static int32_t BytesPerRow(int32_t, int32_t right, int32_t* bytes) {
    *bytes = 3 * right + RavTestFakePcd().bytesPerRowExtra;
    return 0;
  }
  // The rectangle is top, left, bottom, right with the last two exclusive: {4, 0, 6, 2} fills two
  // rows of 6 bytes, the first with 4 and the second with 5. It is recorded before anything can
  // end the call, so aborted and failed blocks are in the list too.
  static int16_t Block(int32_t, const int16_t r[4], uint8_t* buffer, int32_t bytesPerRow) {
    RavTestFakePcdState& s = RavTestFakePcd();
    s.rectangles.push_back({r[0], r[1], r[2], r[3]});
    if (s.progress != nullptr) s.progress(1, 2, s.progressUser);
    // The abort question comes before blockAnswer, so an abort wins when both are set.
    if (s.abortAsks && s.abort != nullptr && s.abort(s.abortUser) != 0) return kRavBPcdAborted;
    if (s.blockAnswer != 0) return s.blockAnswer;
    for (int32_t y = 0; y < r[2] - r[0]; ++y) {
      for (int32_t x = 0; x < 3 * (r[3] - r[1]); ++x) {
        // The row number is cut to a byte, so row 300 is stored as 44. Padding past the pixels is
        // not written.
        buffer[static_cast<size_t>(y) * bytesPerRow + x] = static_cast<uint8_t>(r[0] + y);
      }
    }
    return 0;
  }
  static int32_t SetProgress(int32_t, RavBPcdLibrary::ProgressProc procedure, void* user) {
    RavTestFakePcd().progress = procedure;
    RavTestFakePcd().progressUser = user;
    return 0;
  }
  static int32_t SetAbort(int32_t, RavBPcdLibrary::AbortProc procedure, void* user) {
    RavTestFakePcd().abort = procedure;
    RavTestFakePcd().abortUser = user;
    return 0;
  }
  static int32_t Info(int32_t, uint8_t* info) {
    info[0] = 42;
    return 0;
  }
  static int32_t Count(int32_t, uint32_t* mask, int16_t* count) {
    *mask = RavTestFakePcd().mask;
    *count = RavTestFakePcd().count;
    return RavTestFakePcd().failCount;
  }
  static bool Load(RavBPcdLibrary& t, bool readerNames) {
    // Gives table entries a non-null address without a function behind it. Those entries can be
    // tested for presence but must not be called.
    static int unused = 0;
    t.PCDopen = Open;
    t.PCDclose = Close;
    t.PCDgetRotation = Rotation;
    t.PCDsetResolution = Resolution;
    t.PCDsetTransform = Transform;
    t.PCDgetBytesPerRow = BytesPerRow;
    t.PCDgetBlock = Block;
    t.PCDloadImage = &unused;
    t.PCDsetProgress = SetProgress;
    t.PCDsetAbort = SetAbort;
    t.PCDreadImageInfo = Info;
    t.PCDgetSize = &unused;
    t.PCDsetFormat = &unused;
    t.PCDgetCount = RavTestFakePcd().missingName ? nullptr : Count;
    t.PCDreadInfoFile = readerNames ? &unused : nullptr;
    return true;
  }
};
