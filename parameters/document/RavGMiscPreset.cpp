/*
 * Stores lists of named presets in an INI file and copies such lists. Each concrete list passes a
 * Layout to the shared ReadList and WriteList, which handle the header, title and content
 * sections, while NewPreset supplies the right kind of preset. The preset's own Read and Write
 * deal only with its content section. Status 0 means success, and a sequence of steps stops at its
 * first failure. Sections are numbered from 0 without gaps, since reading ends at the first
 * missing index.
 */
#include "parameters/document/RavGMiscPreset.h"

#include <memory>

#include "RavZ/foundation/RavZStatus.h"

namespace {

// The last index, inclusive, at which WriteList looks for leftover sections.
constexpr int32_t kRavGPresetStaleLimit = 99;

RavZString RavGPresetSectionName(const RavZString& list, const char* suffix) {
  RavZString name;
  name.Format("%s_%s", static_cast<const char*>(list), suffix);
  return name;
}

// For a list named L, index 7 gives "L_Title_0007" with the title middle and "L_0007" with the
// content middle. Reading and writing both build their names here, so a change affects files
// already written.
RavZString RavGPresetIndexedName(const RavZString& list, const char* middle, int32_t index) {
  RavZString name;
  name.Format("%s%s%04d", static_cast<const char*>(list), middle, index);
  return name;
}

RavZString RavGPresetTitleName(const RavZString& list, int32_t index) {
  return RavGPresetIndexedName(list, "_Title_", index);
}
RavZString RavGPresetContentName(const RavZString& list, int32_t index) {
  return RavGPresetIndexedName(list, "_", index);
}

const RavZIniFileIOSection* RavGPresetFind(RavZIniFileIO* ini, const RavZString& name) {
  return ini->FindSection(name, nullptr, false, true);
}

// Removes every section of that name (any case).
void RavGPresetRemove(RavZIniFileIO* ini, const RavZString& name) {
  int32_t index = -1;
  while (const RavZIniFileIOSection* s = ini->FindSection(name, &index, false, true)) {
    // The name is copied first because removing the section ends the life of the object that holds
    // it. If the removal fails the loop must break, or the same section would be found again
    // without end.
    const RavZString exact = s->GetName();
    if (ini->RemoveSection(exact) != 0) break;
  }
}

// Adds the section, replacing one of the same name (any case) in its place.
int16_t RavGPresetPut(RavZIniFileIO* ini, const RavZIniFileIOSection& section) {
  int32_t index = -1;
  const RavZIniFileIOSection* old = ini->FindSection(section.GetName(), &index, false, true);
  // A section whose name differs only in case is removed under its stored spelling and the new one
  // goes in at the index it had. An equal spelling, or no earlier section, is left to AddSection
  // with index -1.
  if (old && old->GetName().Compare(section.GetName()) != 0) {
    const RavZString exact = old->GetName();
    ini->RemoveSection(exact);
    return ini->AddSection(&section, index, true);
  }
  return ini->AddSection(&section, -1, true);
}

// The first failing status of a sequence.
void RavGPresetKeep(int16_t& status, int16_t st) {
  if (status == 0) status = st;
}

}  // namespace

// --- Presets ------------------------------------------------------------------------

int16_t RavGMiscPresetUnSharpMask::Read(const RavZIniFileIOSection* section) {
  // The keys are parsed into a local record, so a failing parse leaves USM as it was. The values
  // go to record 1 and method 1 is selected, whichever method was current when the preset was
  // written.
  RavGDPUSM record;
  const int16_t st = record.ReadIniKeys(section);
  if (st != 0) return st;
  record.bSet = true;
  int16_t status = USM.SetRecord(1, &record, false);
  if (status == 0) status = USM.SetMethod(1);
  return status;
}

int16_t RavGMiscPresetUnSharpMask::Write(RavZIniFileIOSection* section) const {
  const int32_t method = USM.GetMethod();
  // Only methods 0 and 1 can be stored. The method number itself is not written here, just the
  // keys of its record.
  if (method != 0 && method != 1) return -1;
  const RavGDPUSM* record = USM.GetRecord(static_cast<uint32_t>(method));
  if (!record) return -1;
  return record->WriteIniKeys(section);
}

int16_t RavGMiscPresetExifEditInfo::Read(const RavZIniFileIOSection* section) {
  // Old items go even when section is null, so that failure leaves the preset empty.
  RemoveAll();
  if (!section) return -1;
  return CopyItems(section, true);
}

int16_t RavGMiscPresetExifEditInfo::Write(RavZIniFileIOSection* section) const {
  if (!section) return -1;
  return section->CopyItems(this, true);
}

int16_t RavGMiscPresetDevelopSetting::Read(const RavZIniFileIOSection* section) { return ReadSaveOptions(section); }

int16_t RavGMiscPresetDevelopSetting::Write(RavZIniFileIOSection* section) const { return WriteSaveOptions(section); }

namespace {

// The output sharpening of a scene or batch preset: a record read with its
// own rules; its values are taken only when all three lie in their ranges.
int16_t RavGPresetReadOutputUSM(RavGEnvironment* environment, const RavZIniFileIOSection* section) {
  RavGDPUSM record;
  const int16_t st = record.ReadIniKeys(section);
  if (st != 0) return st;
  // The flag and the title are taken from the record whatever Set makes of the three numbers.
  environment->m_USMForBatch.bSet = true;
  environment->m_USMForBatch.Title = record.Title;
  environment->m_USMForBatch.Set(record.FACTOR, record.RADIUS, record.THRESHOLD);
  return 0;
}

}  // namespace

// Each group of settings is read only if the ones before it succeeded. A failure leaves the
// earlier groups filled in, which does no harm in ReadList because it deletes such a preset.
int16_t RavGMiscPresetSceneDevelop::Read(const RavZIniFileIOSection* section) {
  int16_t st = ReadSceneOutput(section);
  if (st == 0) st = ReadSaveOptions(section);
  if (st == 0) st = ReadSaveFileType(section);
  if (st == 0) st = RavGPresetReadOutputUSM(this, section);
  if (st == 0) st = ReadTemplate(false, section);
  return st;
}

int16_t RavGMiscPresetSceneDevelop::Write(RavZIniFileIOSection* section) const {
  int16_t st = WriteSceneOutput(section);
  if (st == 0) st = WriteSaveOptions(section);
  if (st == 0) st = WriteSaveFileType(section);
  if (st == 0) st = m_USMForBatch.WriteIniKeys(section);
  if (st == 0) st = WriteTemplate(false, section);
  return st;
}

// Save options come before the output group here, the reverse of the scene preset; Write below
// goes through the groups in the same order as Read.
int16_t RavGMiscPresetBatchDevelop::Read(const RavZIniFileIOSection* section) {
  int16_t st = ReadSaveOptions(section);
  if (st == 0) st = ReadBatchOutput(section);
  if (st == 0) st = ReadSaveFileType(section);
  if (st == 0) st = RavGPresetReadOutputUSM(this, section);
  if (st == 0) st = ReadTemplate(false, section);
  return st;
}

int16_t RavGMiscPresetBatchDevelop::Write(RavZIniFileIOSection* section) const {
  int16_t st = WriteSaveOptions(section);
  if (st == 0) st = WriteBatchOutput(section);
  if (st == 0) st = WriteSaveFileType(section);
  if (st == 0) st = m_USMForBatch.WriteIniKeys(section);
  if (st == 0) st = WriteTemplate(false, section);
  return st;
}

// --- Lists -----------------------------------------------------------------------------

int16_t RavGMiscPresetListBase::Read(RavZIniFileIO*) { return -1; }
// The base has no layout of its own, so both calls fail unless a derived list overrides them.
int16_t RavGMiscPresetListBase::Write(RavZIniFileIO*) { return -1; }

// Presets are appended to what the list already holds; nothing here empties it first. On a failure
// the presets added before it stay in the list.
int16_t RavGMiscPresetListBase::ReadList(RavZIniFileIO* ini, const Layout& layout) {
  if (!ini) return -1;
  const RavZString name = GetName();
  const RavZIniFileIOSection* header = RavGPresetFind(ini, RavGPresetSectionName(name, "Header"));
  int32_t num = 0;
  // A missing header or Num is an empty list and not an error, which matches WriteList removing
  // the header when the count is 0.
  if (!header || header->GetInt("Num", &num, 1) != 1) return 0;
  // The count allocates nothing: the loop ends at the first index whose
  // sections are missing.
  for (int32_t i = 0; i < num; ++i) {
    const RavZIniFileIOSection* title = RavGPresetFind(ini, RavGPresetTitleName(name, i));
    if (!title) return 0;
    // The preset belongs to this loop until AddTail, so each exit before that has to delete it.
    RavGMiscPresetBase* preset = NewPreset();
    if (!preset) return RAVZ_ST_ALLOC;
    RavZString text;
    // Without a stored title the preset keeps the one it was constructed with.
    if (title->GetString("Title", &text) == 0) preset->m_Title = text;
    title->GetBool("Maker", &preset->m_bMaker, 1);
    if (layout.readsEnable) title->GetBool("Enable", &preset->m_bEnable, 1);
    const RavZIniFileIOSection* content = RavGPresetFind(ini, RavGPresetContentName(name, i));
    // A title without its content ends the list just as a missing title does, with status 0.
    if (!content) {
      delete preset;
      return 0;
    }
    // Done before Read so the name is in place while the preset loads; WriteList does the same
    // before Write.
    if (layout.setsListName) preset->SetListName(name);
    const int16_t st = preset->Read(content);
    if (st != 0) {
      delete preset;
      return st;
    }
    AddTail(preset);
  }
  return 0;
}

// Writes the presets that are not marked as maker presets, then clears higher-numbered leftovers.
// The header goes first or last as the layout says.
int16_t RavGMiscPresetListBase::WriteList(RavZIniFileIO* ini, const Layout& layout) {
  if (!ini) return -1;
  const RavZString name = GetName();
  const RavZString headerName = RavGPresetSectionName(name, "Header");
  int16_t status = 0;

  auto writeHeader = [&](int32_t num) -> int16_t {
    // An empty list is stored as no header at all.
    if (num == 0) {
      RavGPresetRemove(ini, headerName);
      return 0;
    }
    RavZIniFileIOSection header;
    int16_t st = header.SetName(headerName);
    if (st == 0) st = header.SetInt("Num", num);
    if (st == 0) st = RavGPresetPut(ini, header);
    return st;
  };

  if (layout.headerFirst) {
    // This count includes maker presets, which are not written below. With five presets of which
    // two are maker ones, Num is 5 but only indexes 0 to 2 exist; ReadList copes because it stops
    // at the first missing title.
    status = writeHeader(GetCount());
    if (status != 0) return status;
  }

  // i numbers the sections written and k walks the list. For presets A, B and C with B a maker
  // preset, A is stored as 0000 and C as 0001, so no gap cuts the list short on reading.
  int32_t i = 0;
  const int32_t count = GetCount();
  for (int32_t k = 0; k < count && status == 0; ++k) {
    RavGMiscPresetBase* preset = GetPreset(k);
    if (!preset || preset->m_bMaker) continue;
    RavZIniFileIOSection title;
    int16_t st = title.SetName(RavGPresetTitleName(name, i));
    if (st == 0) st = title.SetString("Title", preset->m_Title);
    // The value can be a constant 0 because maker presets were skipped above.
    if (st == 0 && layout.writesMaker) st = title.SetBool("Maker", 0);
    if (st == 0 && layout.readsEnable) st = title.SetBool("Enable", preset->m_bEnable ? 1 : 0);
    if (st == 0) st = RavGPresetPut(ini, title);
    RavZIniFileIOSection content;
    if (st == 0) st = content.SetName(RavGPresetContentName(name, i));
    if (st == 0 && layout.setsListName) preset->SetListName(name);
    if (st == 0) st = preset->Write(&content);
    if (st == 0) st = RavGPresetPut(ini, content);
    // i is not advanced here, so the clean-up below also removes a title already put for the
    // preset that failed.
    if (st != 0) {
      status = st;
      break;
    }
    ++i;
  }

  // Runs after a failure too. If eight presets were stored before and five are written now,
  // indexes 5 to 7 go and the higher ones are simply not found. Without this, old sections could
  // reappear once the count grows again.
  for (int32_t j = i; j <= kRavGPresetStaleLimit; ++j) {
    RavGPresetRemove(ini, RavGPresetTitleName(name, j));
    RavGPresetRemove(ini, RavGPresetContentName(name, j));
  }

  // i is the number of presets really written, so Num fits the sections even when the loop stopped
  // early. The header is written in that case as well, but the earlier failure remains the
  // returned status.
  if (!layout.headerFirst) RavGPresetKeep(status, writeHeader(i));
  return status;
}

namespace {

// A copy of every preset of the other list, made by make(preset).
template <class L, class F>
void RavGPresetAssign(L* target, const L& other, F make) {
  // Without this test RemoveAll would empty the source as well.
  if (&other == target) return;
  target->RemoveAll();
  const int32_t n = other.GetCount();
  for (int32_t i = 0; i < n; ++i) {
    const RavGMiscPresetBase* preset = other.GetPreset(i);
    if (!preset) continue;
    RavGMiscPresetBase* copy = nullptr;
    try {
      // A preset that can't be copied is left out and the copying goes on, so the target can end
      // up shorter than the source with no status to tell.
      copy = make(*preset);
    } catch (...) {
      copy = nullptr;
    }
    if (copy) target->AddTail(copy);
  }
}

// A new empty preset of the kind; null when it cannot be made.
template <class P>
RavGMiscPresetBase* RavGPresetNew() {
  try {
    return new P;
  } catch (...) {
    return nullptr;
  }
}

// The environment kinds are made new and given the header, the list name
// and their settings.
template <class P>
std::unique_ptr<P> RavGPresetCopyEnvironmentKind(const RavGMiscPresetBase& preset) {
  // The cast is unchecked, so P must be the preset's real class. The unique_ptr frees the
  // half-filled copy if a later step throws, and callers release it only when it is complete.
  const P& from = static_cast<const P&>(preset);
  auto copy = std::make_unique<P>();
  copy->CopyHeader(from);
  copy->SetListName(from.GetListName());
  return copy;
}

}  // namespace

// --- Unsharp-mask list -------------------------------------------------------------------

namespace {
// Each list uses one layout for both Read and Write, so the two agree on which keys and sections
// exist. The EXIF-edit, scene and batch lists share the plain one.
constexpr RavGMiscPresetListBase::Layout kRavGPresetLayoutUSM = {true, false, true, true};
constexpr RavGMiscPresetListBase::Layout kRavGPresetLayoutDevelop = {false, true, false, false};
constexpr RavGMiscPresetListBase::Layout kRavGPresetLayoutPlain = {false, false, false, false};
}  // namespace

RavGMiscPresetBase* RavGMiscPresetUnSharpMaskList::NewPreset() const {
  return RavGPresetNew<RavGMiscPresetUnSharpMask>();
}
int16_t RavGMiscPresetUnSharpMaskList::Read(RavZIniFileIO* ini) { return ReadList(ini, kRavGPresetLayoutUSM); }
int16_t RavGMiscPresetUnSharpMaskList::Write(RavZIniFileIO* ini) { return WriteList(ini, kRavGPresetLayoutUSM); }
// This kind is cloned through its copy constructor, as the EXIF-edit presets are, whereas the
// environment kinds further down are built new and filled group by group.
void RavGMiscPresetUnSharpMaskList::Assign(const RavGMiscPresetUnSharpMaskList& other) {
  RavGPresetAssign(this, other, [](const RavGMiscPresetBase& p) -> RavGMiscPresetBase* {
    return new RavGMiscPresetUnSharpMask(static_cast<const RavGMiscPresetUnSharpMask&>(p));
  });
}

// --- EXIF-edit list ------------------------------------------------------------------------

RavGMiscPresetBase* RavGMiscPresetExifEditInfoList::NewPreset() const {
  return RavGPresetNew<RavGMiscPresetExifEditInfo>();
}
int16_t RavGMiscPresetExifEditInfoList::Read(RavZIniFileIO* ini) { return ReadList(ini, kRavGPresetLayoutPlain); }
int16_t RavGMiscPresetExifEditInfoList::Write(RavZIniFileIO* ini) { return WriteList(ini, kRavGPresetLayoutPlain); }
void RavGMiscPresetExifEditInfoList::Assign(const RavGMiscPresetExifEditInfoList& other) {
  RavGPresetAssign(this, other, [](const RavGMiscPresetBase& p) -> RavGMiscPresetBase* {
    return new RavGMiscPresetExifEditInfo(static_cast<const RavGMiscPresetExifEditInfo&>(p));
  });
}

// --- Development-setting list ---------------------------------------------------------------

RavGMiscPresetBase* RavGMiscPresetDevelopSettingList::NewPreset() const {
  return RavGPresetNew<RavGMiscPresetDevelopSetting>();
}
int16_t RavGMiscPresetDevelopSettingList::Read(RavZIniFileIO* ini) { return ReadList(ini, kRavGPresetLayoutDevelop); }
int16_t RavGMiscPresetDevelopSettingList::Write(RavZIniFileIO* ini) { return WriteList(ini, kRavGPresetLayoutDevelop); }
// A copy carries the header, the list name and the save options only. A setting outside these has
// to be added here to survive the copying of a list.
void RavGMiscPresetDevelopSettingList::Assign(const RavGMiscPresetDevelopSettingList& other) {
  RavGPresetAssign(this, other, [](const RavGMiscPresetBase& p) -> RavGMiscPresetBase* {
    auto copy = RavGPresetCopyEnvironmentKind<RavGMiscPresetDevelopSetting>(p);
    copy->CopySaveOptions(static_cast<const RavGMiscPresetDevelopSetting&>(p), true);
    return copy.release();
  });
}

// --- Scene and batch lists ----------------------------------------------------------------------

RavGMiscPresetBase* RavGMiscPresetSceneDevelopList::NewPreset() const {
  return RavGPresetNew<RavGMiscPresetSceneDevelop>();
}
int16_t RavGMiscPresetSceneDevelopList::Read(RavZIniFileIO* ini) { return ReadList(ini, kRavGPresetLayoutPlain); }
int16_t RavGMiscPresetSceneDevelopList::Write(RavZIniFileIO* ini) { return WriteList(ini, kRavGPresetLayoutPlain); }
void RavGMiscPresetSceneDevelopList::Assign(const RavGMiscPresetSceneDevelopList& other) {
  RavGPresetAssign(this, other, [](const RavGMiscPresetBase& p) -> RavGMiscPresetBase* {
    auto copy = RavGPresetCopyEnvironmentKind<RavGMiscPresetSceneDevelop>(p);
    // Scene settings are copied last, onto an object that already has its header and list name. If
    // this throws, the helper's unique_ptr frees the copy and RavGPresetAssign skips the preset.
    copy->CopySceneSettings(static_cast<const RavGMiscPresetSceneDevelop&>(p), false);
    return copy.release();
  });
}

RavGMiscPresetBase* RavGMiscPresetBatchDevelopList::NewPreset() const {
  return RavGPresetNew<RavGMiscPresetBatchDevelop>();
}
int16_t RavGMiscPresetBatchDevelopList::Read(RavZIniFileIO* ini) { return ReadList(ini, kRavGPresetLayoutPlain); }
int16_t RavGMiscPresetBatchDevelopList::Write(RavZIniFileIO* ini) { return WriteList(ini, kRavGPresetLayoutPlain); }
// Works like the scene list, with the batch settings as the group that is carried over.
void RavGMiscPresetBatchDevelopList::Assign(const RavGMiscPresetBatchDevelopList& other) {
  RavGPresetAssign(this, other, [](const RavGMiscPresetBase& p) -> RavGMiscPresetBase* {
    auto copy = RavGPresetCopyEnvironmentKind<RavGMiscPresetBatchDevelop>(p);
    copy->CopyBatchSettings(static_cast<const RavGMiscPresetBatchDevelop&>(p), false);
    return copy.release();
  });
}
