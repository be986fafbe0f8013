// Preset lists read from hostile ini text: the text goes through the ini
// reader, the five preset lists are read into an environment's holders,
// written to a new ini and read from there again.  The header counts
// allocate nothing (a list read ends at the first missing section), and a
// list that writes cleanly reads back exactly its presets that are not
// built in.
#include <cstdint>
#include <cstdlib>

#include "RavZ/foundation/RavZIniFileIO.h"
#include "parameters/document/RavGEnvironment.h"
#include "parameters/document/RavGMiscPreset.h"

namespace {

int32_t PresetListsWritable(const RavGMiscPresetListBase& list) {
  int32_t n = 0;
  for (int32_t i = 0; i < list.GetCount(); ++i)
    if (!list.GetPreset(i)->m_bMaker) ++n;
  return n;
}

template <class L>
void PresetListsRoundTrip(RavZObjContainer<L>& holder, RavZIniFileIO* in) {
  L* list = holder.CreateObject();
  if (!list) return;
  list->Read(in);
  RavZIniFileIO out;
  if (list->Write(&out) != 0) return;
  L back;
  if (back.Read(&out) != 0) std::abort();
  if (back.GetCount() != PresetListsWritable(*list)) std::abort();
  L copy;
  copy.Assign(*list);
  if (copy.GetCount() != list->GetCount()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  RavZStorageMemBrowse view(data, static_cast<LONG>(size));
  RavZIniFileIO ini;
  if (ini.Read(&view) != 0) return 0;
  RavGEnvironment env;
  PresetListsRoundTrip(env.m_PresetUSM, &ini);
  PresetListsRoundTrip(env.m_PresetExifEditInfo, &ini);
  PresetListsRoundTrip(env.m_PresetDevelopSetting, &ini);
  PresetListsRoundTrip(env.m_PresetSceneDevelop, &ini);
  PresetListsRoundTrip(env.m_PresetBatchDevelop, &ini);
  const RavGEnvironment* dup = env.Dup();
  delete dup;
  return 0;
}
