// The document's texts: file items, the tag items of a raw file, the
// format text and colour space through the document, and the EXIF
// information table over documents.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "parameters/document/RavGFileItemText.h"
#include "parameters/document/RavGTiffExifData.h"
#include "support/RavTestTiffBuilder.h"
#include "tests/parameters/document/RavGDocumentTextFixtures.h"
#include "tests/parameters/document/document_test_support.h"

namespace {

// Checks the texts a document gives out, against small TIFF and raw files written into the test's
// folder. Item texts are asked by name, the format text and colour space through the document, and
// the EXIF table is read by cell and by row list. The string table is filled after the base
// fixture is set up and cleared before that is torn down, so it is there for the whole of each
// test. The helpers turn a failed call into "<fail>", which keeps a failure apart from an empty
// text.
class RavGDocumentTextsTest : public DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    RavGTestFillStringTable();
  }
  void TearDown() override {
    RavGClearStringTable();
    DocumentTest::TearDown();
  }

  // A TIFF of IFD 0's Make, Software and an Exif IFD, padded to size bytes
  // (0: as built).
  std::string Tiff(const std::string& name, size_t size = 0, const char* make = "Korvel") {
    // Model and DateTimeOriginal are left out on purpose of the tags below: the table tests need
    // them missing, while Software's "Builder 1.0" is the text they expect to see in their place.
    RavTestTiffBuilder tiff;
    const auto ifd0 = tiff.addIfd();
    tiff.setShorts(ifd0, 256, {40});
    tiff.setShorts(ifd0, 257, {30});
    tiff.setShorts(ifd0, 259, {1});
    tiff.setAscii(ifd0, 271, make);
    tiff.setAscii(ifd0, 305, "Builder 1.0");
    const auto exif = tiff.addSubIfd(ifd0, 34665);
    tiff.setShorts(exif, 37385, {16});
    std::vector<uint8_t> bytes = tiff.build();
    // Zeros go on at the end, so the offsets inside the TIFF stay right. A size below the built
    // length is ignored and never cuts the file.
    if (size > bytes.size()) bytes.resize(size, 0);
    return m_dir.writeFile(name, bytes.data(), bytes.size());
  }
  static std::string ItemOf(RavGFileData* document, const char* name) {
    RavZString out;
    if (GetFileInfoItemText(RavZString(name), &out, document, nullptr) != 0) return "<fail>";
    return static_cast<const char*>(out);
  }
};

TEST_F(RavGDocumentTextsTest, FileItems) {
  struct Case {
    size_t size;
    const char* text;
  };
  // 1536 / 1024 gives 1.50KB, while exactly 1024 still counts as plain bytes, so the KB form
  // starts above 1024. 1048577 is one byte over 1 MB and rounds to 1.00MB. The byte count in
  // brackets stays exact.
  for (const Case& c :
       {Case{1536, "1.50KB (1536Byte)"}, Case{1024, "1024Byte"}, Case{(1u << 20) + 1, "1.00MB (1048577Byte)"}}) {
    auto document = Document({Tiff("size.tif", c.size)});
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(ItemOf(document.get(), "FileSize"), c.text);
  }
  auto document = Document({Tiff("items.tif")});
  EXPECT_EQ(ItemOf(document.get(), "FileName"), "items.tif");
  // Looks only for the folder's last name, so the result does not hang on how the rest of the path
  // is written.
  EXPECT_NE(ItemOf(document.get(), "FilePath").find(std::filesystem::path(m_dir.path()).filename().string()),
            std::string::npos);
  // The time differs from run to run, so only its form can be checked.
  EXPECT_TRUE(
      std::regex_match(ItemOf(document.get(), "FileUpdateTime"), std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})")));
  // Tag items of a TIFF that is no raw file.
  EXPECT_EQ(ItemOf(document.get(), "Compression"), "<127>");
  EXPECT_EQ(ItemOf(document.get(), "ImageWidth"), "40");
  EXPECT_EQ(ItemOf(document.get(), "Flash"), "<187>");
  int32_t w = 0, h = 0;
  ASSERT_EQ(GetFileImageSize(&w, &h, document.get(), nullptr), 0);
  // Folds both sizes into one number: 40 * 1000 + 30. Swapped values would give 30040.
  EXPECT_EQ(w * 1000 + h, 40030);
  // A null document is answered with a failure status.
  EXPECT_EQ(ItemOf(nullptr, "FileName"), "<fail>");
}

TEST_F(RavGDocumentTextsTest, RawFileUsesItsDevelopedGeometry) {
  auto document = Document({Kvr("raw.kvr")});
  ASSERT_TRUE(document->IsMainDevelopable());
  const RavZRect developed = document->GetDefaultDevelopedImageRect(false);
  // An empty rectangle would turn the size checks below into comparisons with zero.
  ASSERT_FALSE(developed.IsEmpty());
  EXPECT_EQ(ItemOf(document.get(), "Compression"), "<fail>");
  EXPECT_EQ(ItemOf(document.get(), "StripOffsets"), "<fail>");
  // The expected width comes from the document's developed rectangle, not from a number fixed
  // here, so it follows the raw fixture if that changes.
  EXPECT_EQ(ItemOf(document.get(), "ImageWidth"), std::to_string(developed.right - developed.left));
  EXPECT_EQ(ItemOf(document.get(), "PixelSize"), std::to_string(developed.right - developed.left) + " x " +
                                                     std::to_string(developed.bottom - developed.top));
  EXPECT_EQ(ItemOf(document.get(), "Orientation"), "<131>");
}

TEST_F(RavGDocumentTextsTest, FormatTextAndColorSpaceThroughTheDocument) {
  const std::string file = Path("rgb16.tif");
  // One entry is expected for each of the 3 rows. Checking this first stops the test at a failed
  // write instead of at a puzzling text later.
  ASSERT_EQ(RavGTestWriteLibtiffRgb16(file, 4, 3).size(), 3u);
  auto tiff = Document({file});
  RavZString text;
  int32_t lines = 0;
  ASSERT_EQ(tiff->GetFormatText(&text, &lines), 0);
  EXPECT_STREQ(text, "TIFF 16bit RGB <347>");
  EXPECT_EQ(lines, 1);

  // Undecided files by Make; the answer's profile path comes from the
  // application object.
  ASSERT_EQ(m_app->m_Folders[1].SetFileName(Path("AdobeRGB.icc").c_str()), 0);
  auto nikon = Document({Tiff("nikon.tif", 0, "NIKON D3X")});
  RavYPathSpecA profilePath;
  EXPECT_EQ(nikon->GetColorSpace(&profilePath, nullptr), 1);
  EXPECT_STREQ(profilePath.GetPathA(), m_app->m_Folders[1].GetPathA());
  auto sony = Document({Tiff("sony.tif", 0, "SONY")});
  // profilePath still holds the path from the Nikon answer, so finding it invalid afterwards shows
  // that a failed call clears the output.
  EXPECT_EQ(sony->GetColorSpace(&profilePath, nullptr), -1);
  EXPECT_FALSE(profilePath.IsValid());

  // A developable file answers its colour mode's value.
  auto raw = Document({Kvr("raw.kvr")});
  ASSERT_TRUE(raw->IsMainDevelopable());
  // Both outputs may be null here; the colour mode value is the return value itself.
  EXPECT_EQ(raw->GetColorSpace(nullptr, nullptr), raw->GetColorModeValue());
}

// --- The EXIF information table --------------------------------------------------------------

std::vector<int> ExifTableRows(RavGTiffExifData& table) {
  std::vector<int> rows;
  // The set may be null, which the loop condition turns into an empty list. Row numbers are stored
  // as bytes and widened to int so that lists compare and print as numbers.
  const RavZBufferINT8U* set = table.GetViewRows();
  for (int32_t i = 0; set && i < set->GetValidCount(); ++i) rows.push_back(*set->GetAt(i));
  return rows;
}

std::string ExifCell(RavGTiffExifData& table, int32_t column, int32_t row) {
  RavZString out;
  int32_t kind = -1;
  if (table.GetCellText(column, row, &out, &kind) != 0) return "<fail>";
  return static_cast<const char*>(out);
}

// ASSERT leaves only this helper when it fails; the calling test goes on.
void ExifSetColumns(RavGTiffExifData& table, const std::vector<RavGTiffExifData::_MENBER_COLUMN>& kinds) {
  RavGTiffExifData::ColumnList columns;
  ASSERT_NE(columns.Alloc(static_cast<int32_t>(kinds.size()), true), nullptr);
  for (size_t i = 0; i < kinds.size(); ++i) columns[static_cast<int32_t>(i)] = kinds[i];
  ASSERT_EQ(table.SetColumns(&columns), 0);
}

// Builds the list shared by replacements, aliases and substitutions. The number is a column kind
// for substitutions and -1 for the other two, where no column applies. EXPECT is used because
// ASSERT cannot stand in a function that returns a value.
RavGTiffExifData::CustomList ExifCustom(const std::vector<std::tuple<int32_t, const char*, const char*>>& items) {
  RavGTiffExifData::CustomList list;
  EXPECT_NE(list.Alloc(static_cast<int32_t>(items.size()), true), nullptr);
  for (size_t i = 0; i < items.size(); ++i)
    list[static_cast<int32_t>(i)].Set(std::get<0>(items[i]), std::get<1>(items[i]), std::get<2>(items[i]));
  return list;
}

TEST_F(RavGDocumentTextsTest, ExifTableShowsTheWholeSetOrFiltersIt) {
  const std::string file = Path("rgb16.tif");
  ASSERT_EQ(RavGTestWriteLibtiffRgb16(file, 4, 12).size(), 12u);
  auto document = Document({file});
  RavGTiffExifData table;
  ASSERT_EQ(table.SetFileData(document.get()), 0);
  ASSERT_EQ(table.GetRowCount(), 23);
  EXPECT_EQ(ExifCell(table, 1, 5), "4");           // ImageWidth
  EXPECT_EQ(ExifCell(table, 1, 8), "----------");  // Model
  EXPECT_EQ(ExifCell(table, 0, 8), "<52>");
  EXPECT_EQ(ExifCell(table, 1, 0), "");  // a heading's value

  ASSERT_EQ(table.SetShowAllRows(false), 0);
  // Row 8 stays although the file has no Model: the filter does not simply drop rows without a
  // value.
  EXPECT_EQ(ExifTableRows(table), (std::vector<int>{0, 1, 3, 4, 5, 7, 8, 35}));
  ASSERT_EQ(table.SetRowSetIndex(1), 0);
  EXPECT_EQ(ExifTableRows(table),
            (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 17, 18, 19, 20, 21, 22, 23, 32, 35}));
  // Compared with the list above, rows 6, 20 and 32 go and the others keep their numbers.
  ASSERT_EQ(table.SetShowSubHeadings(false), 0);
  EXPECT_EQ(ExifTableRows(table),
            (std::vector<int>{0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 13, 14, 17, 18, 19, 21, 22, 23, 35}));
  // Sub-headings off with every row shown: only the sub-headings go.
  ASSERT_EQ(table.SetShowAllRows(true), 0);
  // Of the 105 rows of this set 12 are sub-headings, which leaves 93.
  EXPECT_EQ(table.GetRowCount(), 105 - 12);

  EXPECT_EQ(table.SetRowSetIndex(3), -1);
  EXPECT_EQ(table.SetRowSetIndex(-1), -1);
  // The refused indexes 3 and -1 have left the earlier choice in force.
  EXPECT_EQ(table.GetRowSetIndex(), 1);
  EXPECT_EQ(ExifCell(table, 2, 0), "<fail>");  // only two columns
  EXPECT_EQ(ExifCell(table, 0, 200), "<fail>");
}

TEST_F(RavGDocumentTextsTest, ExifTableReplacementsAliasesAndSubstitutions) {
  auto document = Document({Tiff("plain.tif")});
  RavGTiffExifData table;
  ASSERT_EQ(table.SetFileData(document.get()), 0);
  // Model (missing) is replaced by SoftWare; a replacement by Make, which the
  // set shows already, is not taken.
  auto replacements = ExifCustom({{-1, "Model", "SoftWare"}});
  ASSERT_EQ(table.SetRowReplacements(&replacements), 0);
  ASSERT_EQ(table.SetShowAllRows(false), 0);
  EXPECT_EQ(ExifTableRows(table), (std::vector<int>{0, 1, 3, 4, 5, 7, 8, 35, 37, 40, 77}));
  auto toMake = ExifCustom({{-1, "Model", "Make"}});
  ASSERT_EQ(table.SetRowReplacements(&toMake), 0);
  ASSERT_EQ(table.UpdateViewRows(), 0);
  // Row 37 was there only through the SoftWare replacement; apart from it, the two lists are the
  // same.
  EXPECT_EQ(ExifTableRows(table), (std::vector<int>{0, 1, 3, 4, 5, 7, 8, 35, 40, 77}));

  // Aliases: followed to a row the set does not show, not to one it shows.
  ASSERT_EQ(table.SetShowAllRows(true), 0);
  auto aliases = ExifCustom({{-1, "Model", "Make"}, {-1, "DateTimeOriginal", "SoftWare"}});
  ASSERT_EQ(table.SetItemAliases(&aliases), 0);
  EXPECT_EQ(ExifCell(table, 1, 8), "----------");    // Model -> Make, shown in row 7
  EXPECT_EQ(ExifCell(table, 1, 10), "Builder 1.0");  // DateTimeOriginal -> SoftWare
  RavGTiffExifData::CustomList copy;
  ASSERT_EQ(table.GetItemAliases(&copy), 0);
  ASSERT_EQ(copy.GetValidCount(), 2);
  EXPECT_STREQ(copy[1].GetValue(), "SoftWare");
  // A null list returns -1 and yet drops the aliases: row 10 falls back to dashes.
  EXPECT_EQ(table.SetItemAliases(nullptr), -1);
  EXPECT_EQ(ExifCell(table, 1, 10), "----------");

  // Substitutions chain in list order.
  ExifSetColumns(table, {RavGTiffExifData::COLUMN_LABEL, RavGTiffExifData::COLUMN_NAME});
  auto chain = ExifCustom({{RavGTiffExifData::COLUMN_NAME, "Make", "Y"}, {RavGTiffExifData::COLUMN_NAME, "Y", "Z"}});
  ASSERT_EQ(table.SetDisplaySubstitutions(&chain), 0);
  EXPECT_EQ(ExifCell(table, 1, 7), "Z");
  // The list is walked once. "Make" does not match the first entry, the second turns it into "Y",
  // and nothing comes back to turn that into "Z".
  auto reversed = ExifCustom({{RavGTiffExifData::COLUMN_NAME, "Y", "Z"}, {RavGTiffExifData::COLUMN_NAME, "Make", "Y"}});
  ASSERT_EQ(table.SetDisplaySubstitutions(&reversed), 0);
  EXPECT_EQ(ExifCell(table, 1, 7), "Y");
  // An entry for the tag column leaves the name column alone. That "Make" shows again also proves
  // that a new list replaces the old one instead of adding to it.
  auto otherColumn = ExifCustom({{RavGTiffExifData::COLUMN_TAG, "Make", "T"}});
  ASSERT_EQ(table.SetDisplaySubstitutions(&otherColumn), 0);
  EXPECT_EQ(ExifCell(table, 1, 7), "Make");
}

TEST_F(RavGDocumentTextsTest, ExifTableTypeCellsAndTheFirstColumn) {
  const std::string file = Path("rgb16.tif");
  ASSERT_EQ(RavGTestWriteLibtiffRgb16(file, 4, 12).size(), 12u);
  auto document = Document({file});
  RavGTiffExifData table;
  // The columns are set before there is a document, since the first half reads what the table can
  // tell without a file: the types a tag may have, tag numbers and count formulas.
  ExifSetColumns(table, {RavGTiffExifData::COLUMN_TYPE, RavGTiffExifData::COLUMN_TAG, RavGTiffExifData::COLUMN_COUNT});
  ASSERT_EQ(table.SetRowSetIndex(1), 0);
  EXPECT_EQ(ExifCell(table, 0, 7), "SHORT or LONG");  // no document
  EXPECT_EQ(ExifCell(table, 0, 0), "<16>");           // a heading shows its label in column 0
  EXPECT_EQ(ExifCell(table, 1, 0), "");
  EXPECT_EQ(ExifCell(table, 1, 54), "40964");
  EXPECT_EQ(ExifCell(table, 2, 21), "StripsPerImage(xSamplePerPixel)");
  RavZString out;
  EXPECT_EQ(table.GetItemText(RavZString("Make"), &out), -1);
  EXPECT_EQ(table.GetTagTypeText(RavZString("ImageWidth"), &out), -1);
  int32_t w = 0, h = 0;
  EXPECT_EQ(table.GetImageSize(&w, &h), -1);
  // Unlike the queries above, updating the rows succeeds without a document.
  EXPECT_EQ(table.UpdateViewRows(), 0);

  // The table now holds a document object of its own, not the one passed in. Type cells change
  // from the allowed types to the type found in the file.
  ASSERT_EQ(table.CreateFileData(document.get()), 0);
  ASSERT_TRUE(table.HasFileData());
  EXPECT_NE(table.GetFileData(), document.get());
  EXPECT_EQ(ExifCell(table, 0, 7), "SHORT");           // ImageWidth as libtiff wrote it
  EXPECT_EQ(ExifCell(table, 0, 21), "LONG");           // StripOffsets
  // A tag missing from the file still shows its allowed types.
  EXPECT_EQ(ExifCell(table, 0, 49), "SHORT or LONG");  // no PixelXDimension
  EXPECT_EQ(ExifCell(table, 0, 9), "SHORT");
  EXPECT_EQ(table.GetTagTypeText(RavZString("Make"), &out), -1);
  ASSERT_EQ(table.GetImageSize(&w, &h), 0);
  EXPECT_EQ(w * 100 + h, 412);
  RavZString title;
  ASSERT_EQ(table.GetColumnTitle(1, &title), 0);
  EXPECT_STREQ(title, "<122>");
  // Three columns are set, so index 3 is one past the last.
  EXPECT_EQ(table.GetColumnTitle(3, &title), -1);
  // Passing null is a success and takes the table's document away.
  ASSERT_EQ(table.CreateFileData(nullptr), 0);
  EXPECT_FALSE(table.HasFileData());
}

}  // namespace
