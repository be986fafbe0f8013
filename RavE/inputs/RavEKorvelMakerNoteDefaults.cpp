// What the camera itself would use for a file, from its maker note alone:
// the colour matrix for each of the two colour spaces, with the built-in
// matrices of some picture modes, and the camera's tone curve.
#include "RavE/inputs/RavEKorvelMakerNote.h"
#include "RavE/inputs/RavEKorvelMatrixTables.h"
#include "RavE/inputs/RavEKorvelNoteSteps.h"

namespace {

// The picture mode of a tag-79 value (the mode byte decides the rest).
int32_t ModeFromTag79(int32_t tag79, int32_t modeByte) {
  switch (tag79) {
    case 0: return 0;
    case 2: return 2;
    case 3: return 17;
    case 4: return 18;
    case 5: return 1;
    case 6: return 20;
    case 7: return 23;
    case 8: return 24;
    default: return RavEKvrModeFromByte(modeByte);
  }
}

}  // namespace

int16_t RavEKorvelMakerNoteDefaults(RavZTiffExifKorvel* note, RavZMatrix3* first, RavZMatrix3* second,
                                    RavZCurve* curve) {
  if (!note || !first || !second || !curve) return -1;
  RavEKvrNoteLists lists;
  if (note->GetCameraModelIndex(lists.modelIndex) != 0) lists.modelIndex = 0;
  const int32_t u = lists.modelIndex;
  lists.effectiveModel = u;
  if (!RavZTiffExifKorvel::IsSupportedModelIndex(u)) return -1;
  const int32_t s = note->GetColorSpaceKind() == 2 ? 1 : 0;

  RavZMatrix3 M0, M1;
  M0.SetIdentity();
  M1.SetIdentity();
  {
    double a[9], b[9];
    if (note->GetMatrices0203(a, b) == 0) {
      M0 = RavEKvrMatrixFromValues(a);
      M1 = RavEKvrMatrixFromValues(b);
    }
  }
  RavEKvrReadNoteLists(*note, lists, true);
  const int32_t M = lists.effectiveModel;
  const RavZMatrix3& C = lists.conversion;

  int32_t tag79 = 0;
  if (note->GetTag004F(tag79, 0) != 0) return -1;
  int32_t modeByte0 = -1, modeByte = -1, modeByte2 = -1;
  note->GetModeBytes0033(modeByte0, modeByte, modeByte2);
  const int32_t P = ModeFromTag79(tag79, modeByte);

  const RavEKvrModeSet* selected = nullptr;
  const RavEKvrModeSet* defaultSet = nullptr;
  RavEKvrFindModeSets(lists.sets, P, selected, defaultSet);

  // Matrices: the selected set's list entry, else the built-in matrix of
  // the mode.
  if (selected) {
    const int32_t i = selected->matrixIndex;
    if (i >= 0 && static_cast<size_t>(i) < lists.matrices.size()) {
      double v[9] = {};
      const std::vector<double>& entry = lists.matrices[static_cast<size_t>(i)];
      for (size_t k = 0; k < 9 && k < entry.size(); ++k) v[k] = entry[k];
      M0 = RavEKvrMatrixFromValues(v);
      M1 = C.Multiply(M0);
    }
  } else {
    switch (P) {
      case 17:
      case 18:
        if (u >= 1 && u <= 7) RavEKvrTableMatrixForModel(P, u, M0);
        if (P == 18 || (u >= 1 && u <= 7)) M1 = C.Multiply(M0);
        if (u == 7 || (u >= 1 && u <= 6 && M != 1)) selected = RavEKvrFirstSet(lists.sets, selected);
        break;
      case 20:
      case 23:
      case 24: {
        const int32_t last = P == 20 ? 10 : (P == 23 ? 12 : 13);
        if (u >= 1 && u <= last) RavEKvrTableMatrixForModel(P, u, M0);
        M1 = C.Multiply(M0);
        if (M != 1) selected = RavEKvrFirstSet(lists.sets, selected);
        break;
      }
      default:
        break;
    }
  }

  // The default tone curve for the colour space, then the camera's own
  // where the note has one.
  RavZCurve T;
  if (s == 1)
    T.MakeGammaToneCurve(1.15, 1.5, 0.461);
  else
    T.MakeSRGBGammaToneCurve(1.15, 1.5, 0.461);
  // (The defaults never use the note's tone byte table.)
  int16_t unused = 0;
  RavEKvrCameraToneCurve(*note, lists, P, selected, defaultSet, nullptr, RavEKvrToneRules::kDefaults, T, unused);

  *first = M0;
  *second = M1;
  *curve = T;
  return 0;
}
