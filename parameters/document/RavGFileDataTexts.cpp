// The document's file property texts: the storage format text and the
// colour-space query.
#include "RavZ/color/RavZcmsProfile.h"
#include "parameters/devparam/RavG.h"
#include "parameters/document/RavGEnvironment.h"
#include "parameters/document/RavGFileData.h"
#include "parameters/document/RavGFormatText.h"

int16_t RavGFileData::GetFormatText(RavZString* out, int32_t* lineCount) {
  RavYPathSpecA path;
  GetMainPathA(path);
  return RavGMakeFormatText(GetMainDevelopType(), GetTiffExif(false, false), path, RavGGetParamWriteOption(), out,
                            lineCount);
}

// Both results are optional and are reset first, so the caller keeps no folder or profile of an
// earlier query.
int32_t RavGFileData::GetColorSpace(RavYPathSpecA* path, RavZcmsProfile* profile) {
  if (path) path->Clear();
  if (profile) profile->SetStorage(nullptr);
  const int32_t space =
      IsMainDevelopable() ? GetColorModeValue() : RavGColorSpaceOfExif(GetTiffExif(false, false), profile);
  // Just the answers 0 and 1 have a folder to look up; for another answer, or when RavGGetFolder
  // gives null, path keeps its cleared state.
  if (path && (space == 0 || space == 1)) {
    if (const RavYPathSpecA* folder = RavGGetFolder(space)) path->Assign(*folder);
  }
  return space;
}
