/*
 * Fills the note lists, finds a mode's parameter sets in them and turns a set's tone index into
 * the camera's curve. The caller puts the model into effectiveModel before the read, because that
 * value decides whether the note's lists are read. The sets found are pointers into the list, so
 * it must stay unchanged while they are in use. For the curve, the first version byte chooses
 * between the tag 0404 records (3 to 7) and the tone blocks.
 */
#include "RavE/inputs/RavEKorvelNoteSteps.h"

#include "RavE/inputs/RavEKorvelMatrixTables.h"
#include "RavE/inputs/RavEKorvelToneCurves.h"

void RavEKvrReadNoteLists(const RavZTiffExifKorvel& note, RavEKvrNoteLists& lists, bool forceModel1) {
  lists.conversion.SetZero();
  if (RavZTiffExifKorvel::IsSupportedModelIndexAbove1(lists.effectiveModel)) {
    int32_t count = 0;
    const bool listRead = note.GetColorMatrixList021B(count, lists.matrices) == 0;
    double c[9];
    const bool conversionRead = note.GetColorMatrix021C(c) == 0;
    if (conversionRead) lists.conversion = RavEKvrMatrixFromValues(c);
    // The result is not checked: missing tone blocks never change the effective model, and the
    // index test in the curve choice copes with an empty list.
    note.GetBlockArray0403(count, lists.toneBlocks);
    const bool setsRead = note.GetModeParamSets021A(lists.sets) == 0;
    if (forceModel1 && !(listRead && conversionRead && setsRead)) lists.effectiveModel = 1;
  }
  // Tested after the reads because they may just have lowered the model to 1. Without forceModel1,
  // an unread matrix leaves the conversion at zero.
  if (lists.effectiveModel == 1) lists.conversion = RavEKvrDefaultConversionMatrix();
}

void RavEKvrFindModeSets(const std::vector<RavEKvrModeSet>& sets, int32_t o, const RavEKvrModeSet*& selected,
                         const RavEKvrModeSet*& defaultSet) {
  selected = nullptr;
  defaultSet = nullptr;
  // No early exit, so later sets replace earlier ones: keys 0, 2, 0, 2 with o = 2 select the
  // fourth and default to the third. With o = 0 the first test takes the zero keys and defaultSet
  // stays null.
  for (const RavEKvrModeSet& s : sets) {
    if (s.modeKey == o)
      selected = &s;
    else if (s.modeKey == 0)
      defaultSet = &s;
  }
}

int32_t RavEKvrModeFromByte(int32_t modeByte) {
  switch (modeByte) {
    case 5: return 2;
    case 6: return 3;
    case 7: return 4;
    case 8: return 5;
    case 9: return 6;
    default: return 1;
  }
}

bool RavEKvrCameraToneCurve(const RavZTiffExifKorvel& note, const RavEKvrNoteLists& lists, int32_t o,
                            const RavEKvrModeSet* selected, const RavEKvrModeSet* defaultSet,
                            const uint8_t* toneTable, RavEKvrToneRules rules, RavZCurve& T, int16_t& status) {
  const bool conversion = rules == RavEKvrToneRules::kConversion;
  // A curve that cannot be made: the conversion reports it, the defaults
  // keep their curve.
  auto made = [&](int16_t result) {
    if (result == 0) return true;
    if (conversion) status = -1;
    return false;
  };
  auto builtin = [&] {
    // Starting at -1 makes a tag that leaves the value unwritten choose table 0.
    int32_t tag105 = -1;
    note.GetTag0069(tag105);
    return made(RavEKvrByteTableCurve(T, RavEKvrBuiltinToneTable(tag105 == 1 ? 1 : 0), kRavEKvrToneTablePoints));
  };
  auto identity = [&] {
    // Status becomes -1 even when the identity curve is made, so a true answer does not imply a
    // clean status.
    if (conversion) status = -1;
    return made(RavEKvrIdentityToneCurve(T));
  };

  uint8_t versionBytes[4] = {};
  const int32_t version = note.GetVersion0000(versionBytes) == 0 ? versionBytes[0] : -1;
  if (version >= 3 && version <= 7) {
    int32_t count = 0;
    std::vector<std::vector<uint8_t>> records;
    if (note.GetTag0404Records(count, records) != 0) return conversion ? identity() : false;
    int32_t i = defaultSet ? defaultSet->toneIndex : 0;
    if (o == 23) i = 1;
    // Record 1 therefore serves mode 23 only for versions 6 and 7 on models other than 13; version
    // 5 takes the built-in table.
    if (o == 23 && (lists.modelIndex == 13 || version < 6)) return builtin();
    // A record shorter than a whole table counts as one outside the records.
    if (i >= 0 && static_cast<size_t>(i) < records.size() &&
        records[static_cast<size_t>(i)].size() >= static_cast<size_t>(kRavEKvrToneTablePoints))
      return made(RavEKvrByteTableCurve(T, records[static_cast<size_t>(i)].data(), kRavEKvrToneTablePoints));
    if (conversion) return identity();
    return made(RavEKvrIdentityToneCurve(T));
  }

  if (o == 23) return builtin();
  // The default set wins here; the selected one only stands in when there is none.
  const RavEKvrModeSet* set = defaultSet ? defaultSet : selected;
  if (set && set->toneIndex >= 0 && static_cast<size_t>(set->toneIndex) < lists.toneBlocks.size()) {
    // A tone block needs two bytes to make a curve.
    const std::vector<uint8_t>& block = lists.toneBlocks[static_cast<size_t>(set->toneIndex)];
    if (block.size() >= 2 && block.size() <= static_cast<size_t>(INT32_MAX))
      return made(RavEKvrByteTableCurve(T, block.data(), static_cast<int32_t>(block.size())));
  }
  if (!conversion) return false;
  if (!toneTable) {
    status = -1;
    return false;
  }
  return made(RavEKvrByteTableCurve(T, toneTable, kRavEKvrToneTablePoints));
}
