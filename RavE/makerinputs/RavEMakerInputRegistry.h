// The registry of the other camera makers' raw inputs: for every input
// class the develop types the input factory maps to it, its class id, the
// maker-note parser it installs with that parser's class code, and the
// format name and header size of its format-check face.
//
// Every class here is a Bayer raw input (RavEISInputBayerBase) and follows
// one frame: the constructor installs a copy of its maker's parser, the
// opening reads the file through that parser and describes it (image and
// active rectangles, pattern code, levels, the raw description), and rows are
// delivered as stored 16-bit samples (RavE/inputs/RavEMakerRows.h holds the
// shared packings and the in-order skip).  A row whose class is not in the
// engine yet has no creator; the factory then makes nothing for its types.
#pragma once

#include <cstdint>
#include <new>

#include "RavZ/foundation/RavZObjContainer.h"

class RavEISInputBayerBase;
class RavEImageServerInput;

struct RavEMakerInputRow {
  const char* className;
  int32_t classId;
  // The develop types mapped to the class; 0 ends the list.
  int32_t developTypes[3];
  // The parser the constructor installs and the class code it answers (-1:
  // a plain TIFF/EXIF object).
  const char* parserName;
  int32_t parserCode;
  // The format-check face: name and leading bytes the header check needs.
  const char* formatName;
  int32_t headerSize;
  // A new, unopened input of the class; null while the class is not built.
  RavEISInputBayerBase* (*create)();
  // The same made straight into a container (the object counter books the
  // class's own size); false when it cannot be made.
  bool (*hold)(RavZObjContainer<RavEImageServerInput>* out);
};

// The two makers of a built class's row.
template <class T>
RavEISInputBayerBase* RavEMakerInputNew() {
  return new (std::nothrow) T;
}
template <class T>
bool RavEMakerInputHold(RavZObjContainer<RavEImageServerInput>* out) {
  T* object = new (std::nothrow) T;
  if (!object || !out) {
    delete object;
    return false;
  }
  RavZObjContainer<T> typed(object);
  out->Assign(typed);
  return true;
}

// The rows, in registry order; count receives their number.
const RavEMakerInputRow* RavEMakerInputRows(int32_t* count);
// The row of a develop type, or null.
const RavEMakerInputRow* RavEFindMakerInputRow(int32_t developType);
// A new input for a develop type, or null when the type has no row or its
// class is not built (or the allocation failed).
RavEISInputBayerBase* RavECreateMakerInput(int32_t developType);
// The same into a container; false (container unchanged) when no input was
// made.
bool RavEHoldMakerInput(int32_t developType, RavZObjContainer<RavEImageServerInput>* out);
