/*
 * Presents a document's EXIF information as a table of rows and columns. Master row sets list the
 * member numbers that may appear, and UpdateViewRows derives the view sets from them according to
 * the two display flags and what the document holds. Cell lookups go through the current view set
 * to the member table, then to the document for values. Aliases and replacements find a value
 * under another name, while substitutions reword finished label texts. The view sets are a cache,
 * so a change to the document or the flags has to be followed by a rebuild.
 */
#include "parameters/document/RavGTiffExifData.h"

#include <cstring>
#include <vector>

#include "parameters/document/RavGFileData.h"
#include "parameters/document/RavGFileItemText.h"

namespace {

// Row set 0: file name, path and time; width and length; make and model;
// the main shooting values.
constexpr uint8_t kRavGExifShortSet[] = {0,  1,  3,  4,  5,  7,  8,  35, 36, 40, 57, 67,
                                         69, 70, 72, 75, 77, 78, 93, 95, 98, 99, 100};

// The title texts of the column kinds.
constexpr int32_t kRavGExifColumnTitles[6] = {121, 121, 122, 123, 124, 125};

// Ordered by the TIFF type number less one: type 3 is at index 2, "SHORT", and type 12 at index
// 11, "DOUBLE".
const char* const kRavGExifTypeNames[12] = {"BYTE",      "ASCII",  "SHORT", "LONG",      "RATIONAL", "SBYTE",
                                            "UNDEFINED", "SSHORT", "SLONG", "SRATIONAL", "FLOAT",    "DOUBLE"};

// An empty list frees the set instead of allocating zero elements.
bool RavGExifFill(RavZBufferINT8U& set, const uint8_t* rows, int32_t n) {
  if (n <= 0) {
    set.Free();
    return true;
  }
  if (!set.Alloc(n, true)) return false;
  std::memcpy(set.GetData(), rows, static_cast<size_t>(n));
  return true;
}

// Compares by member name and not by row number, so two rows that share a name count as the same.
// A null set contains nothing.
bool RavGExifSetHasName(const RavZBufferINT8U* set, const RavZString& name) {
  if (!set) return false;
  for (int32_t i = 0; i < set->GetValidCount(); ++i) {
    const uint8_t row = *set->GetAt(i);
    if (row < RAVG_EXIF_MEMBER_COUNT && name.Compare(RavGTiffExifMembers[row].name) == 0) return true;
  }
  return false;
}

}  // namespace

RavGTiffExifData::RavGTiffExifData() {
  if (m_masterRows.Alloc(kRowSetCount, true) && m_viewRows.Alloc(kRowSetCount, true)) {
    uint8_t all[RAVG_EXIF_MEMBER_COUNT];
    // Rows are stored as single bytes, so the member table must not grow beyond 256 entries.
    for (int32_t i = 0; i < RAVG_EXIF_MEMBER_COUNT; ++i) all[i] = static_cast<uint8_t>(i);
    RavGExifFill(m_masterRows[0], kRavGExifShortSet, static_cast<int32_t>(sizeof kRavGExifShortSet));
    RavGExifFill(m_masterRows[1], all, RAVG_EXIF_MEMBER_COUNT);
    RavGExifFill(m_masterRows[2], all, RAVG_EXIF_MEMBER_COUNT);
    // The view sets start as copies of the masters because UpdateViewRows leaves them alone until
    // there is a document.
    for (int32_t s = 0; s < kRowSetCount; ++s) m_viewRows[s].Assign(m_masterRows[s]);
  }
  if (m_columns.Alloc(2, true)) {
    m_columns[0] = COLUMN_LABEL;
    m_columns[1] = COLUMN_VALUE;
  }
  SetShowAllRows(true);
  SetShowSubHeadings(true);
}

RavGTiffExifData::~RavGTiffExifData() {
  m_replacements.Free();
  m_aliases.Free();
  m_substitutions.Free();
  m_columns.Free();
  ReleaseOwnedFileData();
  m_viewRows.Free();
  m_masterRows.Free();
}

void RavGTiffExifData::ReleaseOwnedFileData() {
  // Only a copy flagged as owned is deleted; the document given to SetFileData stays the caller's.
  if (m_ownedFileData && m_bOwnedFileData) delete m_ownedFileData;
  m_ownedFileData = nullptr;
  m_bOwnedFileData = 0;
}

// The caller's document takes precedence; the owned copy serves only while none is set.
RavGFileData* RavGTiffExifData::GetFileData() const { return m_fileData ? m_fileData : m_ownedFileData; }

const RavZBufferINT8U* RavGTiffExifData::GetViewRows() const {
  // With both flags on nothing is filtered, so the masters are used directly. If either is off,
  // the view sets apply and must be up to date.
  const RavZBuffer<RavZBufferINT8U>& sets = m_showAllRows && m_showSubHeadings ? m_masterRows : m_viewRows;
  return sets.GetAtChecked(m_rowSetIndex);
}

int16_t RavGTiffExifData::SetRowSetIndex(int32_t index) {
  if (index < 0 || index >= kRowSetCount) return -1;
  m_rowSetIndex = index;
  return 0;
}

int32_t RavGTiffExifData::GetColumnCount() const { return m_columns.GetValidCount(); }

int32_t RavGTiffExifData::GetRowCount() const {
  const RavZBufferINT8U* rows = GetViewRows();
  return rows ? rows->GetValidCount() : 0;
}

// A null out makes this a plain range check. Kinds 0 and 1 share one title, and an unknown kind
// yields an empty title with status 0.
int16_t RavGTiffExifData::GetColumnTitle(int32_t column, RavZString* out) const {
  if (column < 0 || column >= GetColumnCount()) return -1;
  if (!out) return 0;
  const int32_t kind = m_columns[column];
  *out = kind >= 0 && kind < 6 ? GetLocalText(kRavGExifColumnTitles[kind]) : RavZString();
  return 0;
}

// The previous copy goes first, so a null source simply drops it. The copy is detached from its
// managers and marked settled before the rows are rebuilt from it.
int16_t RavGTiffExifData::CreateFileData(const RavGFileData* source) {
  ReleaseOwnedFileData();
  if (!source) return 0;
  RavGFileData* copy = nullptr;
  try {
    copy = new RavGFileData(*source);
  } catch (...) {
    copy = nullptr;
  }
  if (copy) {
    m_ownedFileData = copy;
    m_bOwnedFileData = 1;
    copy->ReleaseManagers();
    copy->m_bParamSettled = true;
  }
  UpdateViewRows();
  return 0;
}

// The pointer is kept, not copied, so the document must outlive its use here or be replaced first.
// Null makes GetFileData fall back to the owned copy.
int16_t RavGTiffExifData::SetFileData(RavGFileData* document) {
  m_fileData = document;
  if (document) UpdateViewRows();
  return 0;
}

// Null leaves no columns, after which GetCellText and GetColumnTitle refuse every column with -1.
int16_t RavGTiffExifData::SetColumns(const ColumnList* columns) {
  if (columns)
    m_columns = *columns;
  else
    m_columns.Free();
  return 0;
}

int16_t RavGTiffExifData::SetShowAllRows(bool show) {
  m_showAllRows = show;
  return UpdateViewRows();
}

int16_t RavGTiffExifData::SetShowSubHeadings(bool show) {
  m_showSubHeadings = show;
  return UpdateViewRows();
}

// Null empties the target and still answers -1, so that status does not mean the list was left
// unchanged.
int16_t RavGTiffExifData::SetList(CustomList& target, const CustomList* source) {
  if (!source) {
    target.Free();
    return -1;
  }
  target = *source;
  return 0;
}

int16_t RavGTiffExifData::GetList(const CustomList& source, CustomList* target) {
  if (!target) return -1;
  target->Free();
  const int32_t n = source.GetValidCount();
  if (n > 0 && target->Alloc(n, true))
    for (int32_t i = 0; i < n; ++i) (*target)[i] = source[i];
  return 0;
}

int16_t RavGTiffExifData::GetItemText(RavZString name, RavZString* out) {
  return GetFileInfoItemText(name, out, GetFileData(), nullptr);
}

int16_t RavGTiffExifData::GetImageSize(int32_t* width, int32_t* height) {
  return GetFileImageSize(width, height, GetFileData(), nullptr);
}

// The item's own value wins, and an alias is tried only when that lookup fails. With an alias from
// A to B, a row A without a value shows B's value, unless B is itself a row of rowSet, where it
// would appear twice. The target is looked up directly, so an alias of an alias is not followed
// and a cycle cannot loop.
int16_t RavGTiffExifData::GetItemValueText(RavZString name, RavZString* out, const RavZBufferINT8U* rowSet) {
  const int16_t result = GetItemText(name, out);
  if (result == 0) return result;
  const RavGTiffExifDataCustomData* alias = nullptr;
  for (int32_t i = 0; i < m_aliases.GetValidCount() && !alias; ++i)
    if (name.Compare(m_aliases[i].GetName()) == 0) alias = &m_aliases[i];
  if (!alias) return result;
  const RavZString target = alias->GetValue();
  // A target that is shown as a row of its own is not followed.
  if (RavGExifSetHasName(rowSet, target)) return result;
  RavZString scratch;
  const int16_t st = GetItemText(target, &scratch);
  if (st == 0 && out) *out = scratch;
  return st;
}

// Rebuilds each view set in one pass over its master. Headings are added as they come and taken
// off again once it is clear that no item follows them. Without a document the existing rows stay.
int16_t RavGTiffExifData::UpdateViewRows() {
  if (!GetFileData()) return 0;
  if (m_masterRows.GetValidCount() < kRowSetCount || m_viewRows.GetValidCount() < kRowSetCount) return 0;
  for (int32_t s = 0; s < kRowSetCount; ++s) {
    const RavZBufferINT8U& master = m_masterRows[s];
    std::vector<uint8_t> working;
    for (int32_t i = 0; i < master.GetValidCount(); ++i) {
      const uint8_t r = *master.GetAt(i);
      if (r >= RAVG_EXIF_MEMBER_COUNT) continue;
      const RavGTiffExifMember& m = RavGTiffExifMembers[r];
      bool stays = true;
      int32_t substitute = -1;
      if (!m_showAllRows) {
        if (m.kind != RAVG_EXIF_ITEM) {
          // A heading directly after one of its own kind shows that the earlier one had no items.
          // A main heading also clears the subheadings and headings left open before it: heading
          // A, subheading a, heading B, item x ends as B, x.
          if (!working.empty() && RavGTiffExifMembers[working.back()].kind == m.kind) working.pop_back();
          if (m.kind == RAVG_EXIF_HEADING)
            while (!working.empty() && RavGTiffExifMembers[working.back()].kind != RAVG_EXIF_ITEM) working.pop_back();
        } else {
          RavZString scratch;
          // The test uses the master set, so an alias whose target has its own master row does not
          // keep this row alive.
          if (GetItemValueText(RavZString(m.name), &scratch, &master) != 0) {
            stays = false;
            // Only the first replacement with this name is considered. It is used if its target is
            // not already in the master set and has a value; the target's row then takes this
            // row's place. Otherwise the row is dropped.
            for (int32_t k = 0; k < m_replacements.GetValidCount(); ++k) {
              const RavGTiffExifDataCustomData& replacement = m_replacements[k];
              if (replacement.GetName().Compare(m.name) != 0) continue;
              const RavZString value = replacement.GetValue();
              if (!RavGExifSetHasName(&master, value) && GetItemValueText(value, &scratch, &master) == 0) {
                stays = true;
                substitute = RavGTiffExifItemIndex(value);
              }
              break;
            }
          }
        }
      }
      // Subheadings obey their own flag even when all rows are shown, so with only that flag off
      // this test is the sole filter.
      if (stays && (m_showSubHeadings || m.kind != RAVG_EXIF_SUBHEADING))
        working.push_back(substitute >= 0 ? static_cast<uint8_t>(substitute) : r);
    }
    // Headings at the end have no later row to trigger their removal, so they are taken off here.
    if (!m_showAllRows)
      while (!working.empty() && RavGTiffExifMembers[working.back()].kind != RAVG_EXIF_ITEM) working.pop_back();
    RavGExifFill(m_viewRows[s], working.data(), static_cast<int32_t>(working.size()));
  }
  return 0;
}

int16_t RavGTiffExifData::GetCellText(int32_t column, int32_t row, RavZString* out, int32_t* rowKind) {
  const RavZBufferINT8U* rows = GetViewRows();
  if (!rows || row < 0 || row >= GetRowCount() || column < 0 || column >= GetColumnCount()) return -1;
  const uint8_t index = *rows->GetAt(row);
  if (index >= RAVG_EXIF_MEMBER_COUNT) return -1;
  const RavGTiffExifMember& m = RavGTiffExifMembers[index];
  const int32_t kind = m_columns[column];
  // Set before any text is built, so a caller can pass a null out and ask only for the row's kind.
  if (rowKind) *rowKind = m.kind;
  // Value cells return from this branch, so the substitutions below never touch them. Heading rows
  // get an empty value, and items without one get the no-value text.
  if (kind == COLUMN_VALUE) {
    if (out) {
      if (m.kind != RAVG_EXIF_ITEM) {
        out->Empty();
      } else {
        RavZString scratch;
        *out = GetItemValueText(RavZString(m.name), &scratch, rows) == 0 ? scratch : RavZString(kNoValueText);
      }
    }
    return 0;
  }
  if (!out) return 0;
  RavZString text;
  // The first column names a heading row whatever its kind, unless it is the value column, which
  // has already returned.
  if (column == 0 && m.kind != RAVG_EXIF_ITEM) {
    text = GetLocalText(RAVG_EXIF_LABEL_TEXT_BASE + index);
  } else {
    switch (kind) {
      case COLUMN_LABEL: text = GetLocalText(RAVG_EXIF_LABEL_TEXT_BASE + index); break;
      case COLUMN_NAME: text = m.name; break;
      case COLUMN_TAG: text = m.tag; break;
      case COLUMN_TYPE:
        text = m.type;
        // The table leaves the type open here, so the type actually stored in the file is shown;
        // if it cannot be found, the table's wording stays.
        if (text.Compare("SHORT or LONG") == 0) {
          RavZString scratch;
          if (GetTagTypeText(RavZString(m.name), &scratch) == 0) text = scratch;
        }
        break;
      case COLUMN_COUNT: text = m.count; break;
      default: break;
    }
  }
  // Entries match on column kind, not position, and each works on the result of those before it: A
  // to B followed by B to C turns A into C, while the opposite order stops at B.
  for (int32_t i = 0; i < m_substitutions.GetValidCount(); ++i) {
    const RavGTiffExifDataCustomData& s = m_substitutions[i];
    if (s.GetKind() == kind && text.Compare(s.GetName()) == 0) text = s.GetValue();
  }
  *out = text;
  return 0;
}

int16_t RavGTiffExifData::GetTagTypeText(RavZString name, RavZString* out) {
  RavGFileData* document = GetFileData();
  if (!document || !out) return -1;
  RavZTiffExif* exif = document->GetTiffExif(false, false);
  if (!exif || exif->GetIFDCount() <= 0) return -1;
  // The flag tells whether the tag is looked up through the Exif directory or the image directory,
  // with index 0 in either case. Names not listed answer -1.
  static const struct {
    const char* name;
    uint16_t tag;
    bool exifIFD;
  } kTypedTags[] = {{"ImageWidth", 256, false},      {"ImageLength", 257, false},     {"StripOffsets", 273, false},
                    {"RowsPerStrip", 278, false},    {"StripByteCounts", 279, false}, {"PixelXDimension", 40962, true},
                    {"PixelYDimension", 40963, true}};
  for (const auto& t : kTypedTags) {
    if (name.Compare(t.name) != 0) continue;
    RavZTiffExifTag tag;
    const int16_t st = t.exifIFD ? exif->GetExifTag(&tag, 0, t.tag, nullptr) : exif->GetTag(&tag, 0, t.tag, nullptr);
    // The range test also guards the array access that follows, which holds names for types 1 to
    // 12 only.
    if (st != 0 || !tag.HasValueBytes() || tag.GetType() < 1 || tag.GetType() > 12) return -1;
    *out = kRavGExifTypeNames[tag.GetType() - 1];
    return 0;
  }
  return -1;
}
