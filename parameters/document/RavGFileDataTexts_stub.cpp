// Stand-ins for the document's file property texts (the storage format
// text and the colour-space query) until they are built: no line, and an
// undecided colour space.
#include "parameters/document/RavGFileData.h"

namespace {

int16_t RavGFileDataFormatText_stub() { return -1; }
int32_t RavGFileDataColorSpace_stub() { return -1; }

}  // namespace

int16_t RavGFileData::GetFormatText(RavZString* /*out*/, int32_t* /*lineCount*/) {
  return RavGFileDataFormatText_stub();
}

int32_t RavGFileData::GetColorSpace(RavYPathSpecA* path, RavZcmsProfile* /*profile*/) {
  if (path) path->Clear();
  return RavGFileDataColorSpace_stub();
}
