// The registry table of the other makers' raw inputs.
#include "RavE/makerinputs/RavEMakerInputRegistry.h"

#include <iterator>
#include <new>

#include "RavE/inputs/RavEISInputBayerBase.h"
#include "RavE/makerinputs/RavEISInputBayerARW.h"
#include "RavE/makerinputs/RavEISInputBayerCRW.h"
#include "RavE/makerinputs/RavEISInputBayerNEF.h"
#include "RavE/makerinputs/RavEISInputBayerDCR.h"
#include "RavE/makerinputs/RavEISInputBayerERF.h"
#include "RavE/makerinputs/RavEISInputBayerGP.h"
#include "RavE/makerinputs/RavEISInputBayerMEF.h"
#include "RavE/makerinputs/RavEISInputBayerMOS.h"
#include "RavE/makerinputs/RavEISInputBayerMRW.h"
#include "RavE/makerinputs/RavEISInputBayerORF.h"
#include "RavE/makerinputs/RavEISInputBayerPanaRAW.h"
#include "RavE/makerinputs/RavEISInputBayerPhaseOne.h"
#include "RavE/makerinputs/RavEISInputBayerRAF.h"
#include "RavE/makerinputs/RavEISInputBayerSR2.h"
#include "RavE/makerinputs/RavEISInputBayerSRW.h"
#include "RavE/makerinputs/RavEISInputBayerTELMORANRAW.h"
#include "RavE/makerinputs/RavEISInputBayerX3F.h"

namespace {

// The class ids of the registry (the pipeline's class-id names agree).
constexpr RavEMakerInputRow kRavEMakerInputRows[] = {
    {"RavEISInputBayerGP", 2400, {110}, "RavZTiffExif", -1, "", 0, &RavEMakerInputNew<RavEISInputBayerGP>, &RavEMakerInputHold<RavEISInputBayerGP>},
    {"RavEISInputBayerTELMORANRAW", 2401, {111}, "RavZTiffExifTELMORANRAW", 140, "", 0, &RavEMakerInputNew<RavEISInputBayerTELMORANRAW>, &RavEMakerInputHold<RavEISInputBayerTELMORANRAW>},
    {"RavEISInputBayerCRW", 2030, {202}, "RavZTiffExifCanon", 80, "CRW", 16, &RavEMakerInputNew<RavEISInputBayerCRW>, &RavEMakerInputHold<RavEISInputBayerCRW>},
    {"RavEISInputBayerCanonRawTiff", 2050, {203}, "RavZTiffExifCanon", 80, "TIF", 512, &RavEMakerInputNew<RavEISInputBayerCanonRawTiff>, &RavEMakerInputHold<RavEISInputBayerCanonRawTiff>},
    {"RavEISInputBayerCR2", 2120, {204}, "RavZTiffExifCanon", 80, "CR2", 10, &RavEMakerInputNew<RavEISInputBayerCR2>, &RavEMakerInputHold<RavEISInputBayerCR2>},
    {"RavEISInputBayerNEF", 2060, {212, 213}, "RavZTiffExifNikon", 50, "NEF", 512, &RavEMakerInputNew<RavEISInputBayerNEF>, &RavEMakerInputHold<RavEISInputBayerNEF>},
    {"RavEISInputBayerORF", 2020, {222}, "RavZTiffExifOlympus", 20, "ORF", 512, &RavEMakerInputNew<RavEISInputBayerORF>, &RavEMakerInputHold<RavEISInputBayerORF>},
    {"RavEISInputBayerMRW", 2040, {232}, "RavZTiffExifMinolta", 60, "MRW", 256, &RavEMakerInputNew<RavEISInputBayerMRW>, &RavEMakerInputHold<RavEISInputBayerMRW>},
    {"RavEISInputBayerRAF", 2070, {252}, "RavZTiffExifFuji", 70, "RAF", 16, &RavEMakerInputNew<RavEISInputBayerRAF>, &RavEMakerInputHold<RavEISInputBayerRAF>},
    {"RavEISInputBayerDCR", 2090, {272}, "RavZTiffExifKodak", 100, "DCR", 512, &RavEMakerInputNew<RavEISInputBayerDCR>, &RavEMakerInputHold<RavEISInputBayerDCR>},
    {"RavEISInputBayerKDC", 2090, {273}, "RavZTiffExifKodakKDC", 101, "KDC", 512, &RavEMakerInputNew<RavEISInputBayerKDC>, &RavEMakerInputHold<RavEISInputBayerKDC>},
    {"RavEISInputBayerMEF", 2100, {282, 283}, "RavZTiffExifMamiya", 40, "", 0, &RavEMakerInputNew<RavEISInputBayerMEF>, &RavEMakerInputHold<RavEISInputBayerMEF>},
    {"RavEISInputBayerERF", 2080, {302}, "RavZTiffExifEpson", 90, "ERF", 512, &RavEMakerInputNew<RavEISInputBayerERF>, &RavEMakerInputHold<RavEISInputBayerERF>},
    {"RavEISInputBayerPanaRAW", 2110, {312, 313, 314}, "RavZTiffExifPanasonic", 110, "RAW", 8, &RavEMakerInputNew<RavEISInputBayerPanaRAW>, &RavEMakerInputHold<RavEISInputBayerPanaRAW>},
    {"RavEISInputBayerSR2", 2130, {322}, "RavZTiffExifSony", 120, "SR2", 512, &RavEMakerInputNew<RavEISInputBayerSR2>, &RavEMakerInputHold<RavEISInputBayerSR2>},
    {"RavEISInputBayerARW", 2140, {332}, "RavZTiffExifSonyARW", 121, "ARW", 512, &RavEMakerInputNew<RavEISInputBayerARW>, &RavEMakerInputHold<RavEISInputBayerARW>},
    {"RavEISInputBayerPhaseOne", 2150, {352}, "RavZTiffExifPhaseOne", 122, "", 0, &RavEMakerInputNew<RavEISInputBayerPhaseOne>, &RavEMakerInputHold<RavEISInputBayerPhaseOne>},
    {"RavEISInputBayerX3F", 2160, {360}, "RavZTiffExifSigma", 150, "X3F", 232, &RavEMakerInputNew<RavEISInputBayerX3F>, &RavEMakerInputHold<RavEISInputBayerX3F>},
    {"RavEISInputBayerMOS", 2170, {370}, "RavZTiffExifLeaf", 160, "", 0, &RavEMakerInputNew<RavEISInputBayerMOS>, &RavEMakerInputHold<RavEISInputBayerMOS>},
    {"RavEISInputBayerSRW", 2180, {384}, "RavZTiffExifVerivaz", 170, "", 0, &RavEMakerInputNew<RavEISInputBayerSRW>, &RavEMakerInputHold<RavEISInputBayerSRW>},
};

}  // namespace

// Hands out the static table itself, not a copy: the rows live as long as the program, are
// read-only and must not be freed. A caller that does not need the number may pass a null count.
const RavEMakerInputRow* RavEMakerInputRows(int32_t* count) {
  // The number is taken from the array, so a new row is counted without a change here. Callers
  // need it to stop, since no closing row marks the end.
  if (count) *count = static_cast<int32_t>(std::size(kRavEMakerInputRows));
  return kRavEMakerInputRows;
}

// Searches the rows in order and returns the first match. The key is the develop type and not the
// class id, because rows can share an id: 272 and 273 lead to different classes that both carry
// 2090. Keep a type in one row only, as a second entry would never be reached. Type 313, for
// example, matches the second of the three types of RavEISInputBayerPanaRAW.
const RavEMakerInputRow* RavEFindMakerInputRow(int32_t developType) {
  // Zero also fills the unused places of a row's type list: {110} is stored as 110, 0, 0. Without
  // this test a type of 0 would match the first row and yield a RavEISInputBayerGP.
  if (developType == 0) return nullptr;
  // The row is taken by reference because its address is returned; a copy would be gone once the
  // loop ends.
  for (const RavEMakerInputRow& row : kRavEMakerInputRows)
    for (int32_t type : row.developTypes)
      if (type == developType) return &row;
  return nullptr;
}

// Goes through the row's function pointer, so the concrete class is known only to the table. The
// caller owns the returned object.
RavEISInputBayerBase* RavECreateMakerInput(int32_t developType) {
  const RavEMakerInputRow* row = RavEFindMakerInputRow(developType);
  if (!row || !row->create) return nullptr;
  return row->create();
}

// Uses the row's hold and not RavECreateMakerInput, because the typed container has to be made
// while the concrete class is still known.
bool RavEHoldMakerInput(int32_t developType, RavZObjContainer<RavEImageServerInput>* out) {
  const RavEMakerInputRow* row = RavEFindMakerInputRow(developType);
  // A null container is refused before hold runs, so no input is constructed just to be deleted
  // again.
  if (!row || !row->hold || !out) return false;
  return row->hold(out);
}
