// The table model of an information view of one image file: a grid whose
// rows are the file's properties and its TIFF and EXIF tags, grouped under
// headings, and whose columns show a localised label, the tag name, number,
// TIFF type, value count and the formatted value.  The rows come from one
// member table of 105 rows; three row sets select and order them; a filter
// drops rows without a value and headings left without items; three user
// lists rename cell texts, give an item a fallback item and replace an
// empty row by another.  It reads the document and edits nothing.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZString.h"
#include "parameters/document/RavGStringTable.h"
#include "parameters/document/RavGTiffExifMembers.h"

class RavGFileData;

class RavGTiffExifData : public RavGStringTable, public RavZObjContents {
 public:
  // Column kinds of the grid.
  enum _MENBER_COLUMN : int32_t {
    COLUMN_LABEL = 0,
    COLUMN_NAME = 1,
    COLUMN_TAG = 2,
    COLUMN_TYPE = 3,
    COLUMN_COUNT = 4,
    COLUMN_VALUE = 5,
  };

  // One user item: a kind (a column kind for the display substitutions,
  // else unused), a name and a value.
  class RavGTiffExifDataCustomData {
   public:
    RavGTiffExifDataCustomData() = default;
    RavGTiffExifDataCustomData(const RavGTiffExifDataCustomData&) = default;
    RavGTiffExifDataCustomData& operator=(const RavGTiffExifDataCustomData&) = default;
    virtual ~RavGTiffExifDataCustomData() = default;

    virtual void Set(int32_t kind, const RavZString& name, const RavZString& value) {
      m_kind = kind;
      m_name = name;
      m_value = value;
    }
    virtual int32_t GetKind() const { return m_kind; }
    virtual RavZString GetName() const { return m_name; }
    virtual RavZString GetValue() const { return m_value; }

   private:
    int32_t m_kind = -1;
    RavZString m_name;
    RavZString m_value;
  };
  using CustomList = RavZBuffer<RavGTiffExifDataCustomData>;
  using ColumnList = RavZBuffer<_MENBER_COLUMN>;

  static constexpr int32_t kRowSetCount = 3;
  // The text of a value cell whose item has no value.
  static constexpr const char* kNoValueText = "----------";

  // Row set 0 holds the file, size and main shooting rows; sets 1 and 2 all
  // rows in order; columns label and value; both flags set.
  RavGTiffExifData();
  RavGTiffExifData(const RavGTiffExifData&) = delete;
  RavGTiffExifData& operator=(const RavGTiffExifData&) = delete;
  ~RavGTiffExifData() override;

  // The attached document, else the owned copy, else null.
  virtual RavGFileData* GetFileData() const;
  // The master set in use while both flags are set, else the filtered one.
  virtual const RavZBufferINT8U* GetViewRows() const;
  // Rebuilds the three filtered sets from the document; 0.
  virtual int16_t UpdateViewRows();
  // "SHORT" or "LONG" (or another type name) of one of the tags whose type
  // may be either; -1 otherwise.
  virtual int16_t GetTagTypeText(RavZString name, RavZString* out);
  // The item's text, else (when no row of rowSet shows it) its alias's.
  virtual int16_t GetItemValueText(RavZString name, RavZString* out, const RavZBufferINT8U* rowSet);
  // One cell's text and its row's kind; -1 outside the grid.
  virtual int16_t GetCellText(int32_t column, int32_t row, RavZString* out, int32_t* rowKind);
  virtual int16_t GetItemText(RavZString name, RavZString* out);
  virtual int32_t GetColumnCount() const;
  virtual int32_t GetRowCount() const;
  virtual int16_t GetColumnTitle(int32_t column, RavZString* out) const;
  // -1 (index unchanged) outside 0 to 2.
  virtual int16_t SetRowSetIndex(int32_t index);
  virtual int32_t GetRowSetIndex() const { return m_rowSetIndex; }
  // Holds a copy of the source (its managers released, its parameter
  // settled); null drops the copy.  0.
  virtual int16_t CreateFileData(const RavGFileData* source);
  // Attaches a document (not owned; null detaches) and rebuilds.  0.
  virtual int16_t SetFileData(RavGFileData* document);
  virtual int16_t SetColumns(const ColumnList* columns);
  virtual bool HasFileData() const { return GetFileData() != nullptr; }
  virtual int16_t SetShowAllRows(bool show);
  virtual bool GetShowAllRows() const { return m_showAllRows; }
  virtual int16_t SetShowSubHeadings(bool show);
  virtual bool GetShowSubHeadings() const { return m_showSubHeadings; }
  // The list setters copy the source's elements (-1 for a null source, the
  // list then empty) and rebuild nothing; the getters copy the list out
  // (-1 for a null target).
  virtual int16_t SetDisplaySubstitutions(const CustomList* list) { return SetList(m_substitutions, list); }
  virtual int16_t GetDisplaySubstitutions(CustomList* out) const { return GetList(m_substitutions, out); }
  virtual int16_t SetItemAliases(const CustomList* list) { return SetList(m_aliases, list); }
  virtual int16_t GetItemAliases(CustomList* out) const { return GetList(m_aliases, out); }
  virtual int16_t SetRowReplacements(const CustomList* list) { return SetList(m_replacements, list); }
  virtual int16_t GetRowReplacements(CustomList* out) const { return GetList(m_replacements, out); }
  virtual int16_t GetImageSize(int32_t* width, int32_t* height);

 private:
  static int16_t SetList(CustomList& target, const CustomList* source);
  static int16_t GetList(const CustomList& source, CustomList* target);
  void ReleaseOwnedFileData();

  int32_t m_rowSetIndex = 0;
  RavZBuffer<RavZBufferINT8U> m_masterRows;
  RavZBuffer<RavZBufferINT8U> m_viewRows;
  RavGFileData* m_ownedFileData = nullptr;
  uint8_t m_bOwnedFileData = 0;
  RavGFileData* m_fileData = nullptr;
  ColumnList m_columns;
  bool m_showAllRows = true;
  bool m_showSubHeadings = true;
  CustomList m_substitutions;
  CustomList m_aliases;
  CustomList m_replacements;
};
