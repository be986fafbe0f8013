// What a development can use of an opened raw input: one rule for every
// raw input (the Bayer input base applies it to each of them after its
// opening, RavEISInputBayerBase::OpenInternalProfiled).  An input reads its
// file's values into its geometry, its channel maxima and its raw
// description; values that are whole but ones no camera writes would
// develop silently into an empty, black, flat or one-coloured picture, so
// the opening refuses them with the input's damage status (-1), naming the
// value.  The bounds are the ones the maker's note rule uses
// (RavZRawValueBounds.h):
// - the image, the valid rectangle (the sensor's active area) and the crop
//   each hold at least one pixel of the image;
// - each colour's white (channel maximum, the level every development
//   divides by) is at least 1, and each of the four black levels lies at
//   least a quarter of its white's range below it;
// - the red and blue gains of each white balance as shot lie within a
//   factor of 16 of green's.  A balance given by colour temperature (gains
//   0 and 0 with a temperature) carries no gains to judge.
#pragma once

#include <string>

#include "RavZ/foundation/RavZChannelInfo.h"
#include "RavZ/foundation/RavZRect.h"

class RavERawInfo;

// The opened input's values the rule judges.
struct RavERawValues {
  RavZRect image;
  RavZRect valid;
  RavZRect crop;
  // Channel maxima: blue, green, red, fourth (the fourth is not judged).
  RavZChannelInfo maxima{};
  // The raw description (null: nothing of it judged).
  const RavERawInfo* raw = nullptr;
};

// The first value the development cannot use, as a sentence; empty when
// all are usable.
std::string RavERawValueFault(const RavERawValues& values);
