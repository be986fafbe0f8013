// The parameter text of a development parameter: the sections the parameter
// owns ("COMMON", "INCIDENTAL", "PATHSPEC", "OUTPUTRECT", "SOFTWARE",
// "ExifEditInfo"), the order in which the sets write theirs, and the three
// file forms: text, text followed by the pixel-copy data, and the chunk-file
// block (Huffman-coded text, then the pixel-copy image as chunk 310).
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <strings.h>
#include <unistd.h>

#include "RavZ/foundation/RavZDebugAssert.h"
#include "RavZ/foundation/RavZHuffmanChunkFile.h"
#include "RavZ/foundation/RavZStatus.h"
#include "RavZ/foundation/RavZStorageFile.h"
#include "RavZ/foundation/RavZStorageReadBuffer.h"
#include "RavZ/foundation/RavZStringReplace.h"
#include "RavZ/tccb/RavZPixelCopyParam.h"
#include "RavZ/tiffexif/RavZTiffExifBasicFunctions.h"
#include "parameters/devparam/RavG.h"
#include "parameters/devparam/RavGDPKeywordTables.h"
#include "parameters/devparam/RavGDevelopParam.h"
#include "parameters/devparam/RavGPixelCopyChunk.h"
#include "parameters/devparam/RavGSettings.h"
#include "platform/rav_codepage.h"

namespace {

constexpr const char* kRavGTextCommon = "COMMON";
constexpr const char* kRavGTextIncidental = "INCIDENTAL";
constexpr const char* kRavGTextPathSpec = "PATHSPEC";
constexpr const char* kRavGTextOutputRect = "OUTPUTRECT";
constexpr const char* kRavGTextSoftware = "SOFTWARE";
constexpr int32_t kRavGParamBlockType = 300;
constexpr int32_t kRavGPixelCopyType = 310;
constexpr LONG kRavGTextMemoryStart = 16 * 1024;
// Most names a "PresetCategoryMask" list may hold.
constexpr int32_t kRavGMaxCategoryNames = 35;

// Process-wide texts for the "SOFTWARE" section. RavGSetProductTexts writes them and ExportText
// reads them, both holding the lock. An empty text means that its key is left out.
struct RavGProductTexts {
  std::mutex lock;
  std::string version;
  std::string product;
  std::string comment;
};

RavGProductTexts& RavGTextProducts() {
  static RavGProductTexts texts;
  return texts;
}

// Lets the escaping loops step over a double-byte character as a whole. In Shift_JIS the second
// byte can be 0x5C, the code of the backslash, and must not be taken for one.
bool RavGTextIsLeadByte(char c) { return IsDBCSLeadByte(static_cast<BYTE>(c)) != 0; }

// The application object's version, -1 without one.
int32_t RavGTextVersion() {
  const RavG* app = RavGGetApplication();
  return app ? app->GetVersion() : -1;
}

// Wants exactly four values, in the order RavGTextSetRect writes them. On failure the output is
// untouched, so whatever the caller put there beforehand stands.
bool RavGTextGetRect(const RavZIniFileIOSection* s, const char* key, RavZRect* out) {
  int32_t v[4] = {0, 0, 0, 0};
  if (s->GetValueCount(key) != 4 || s->GetInt(key, v, 4) != 4) return false;
  out->Set(v[0], v[1], v[2], v[3]);
  return true;
}

// Wants exactly two values and, like the rectangle reader, leaves the output alone otherwise.
bool RavGTextGetPair(const RavZIniFileIOSection* s, const char* key, int32_t* out) {
  int32_t v[2] = {0, 0};
  if (s->GetValueCount(key) != 2 || s->GetInt(key, v, 2) != 2) return false;
  out[0] = v[0];
  out[1] = v[1];
  return true;
}

int16_t RavGTextSetRect(RavZIniFileIOSection* s, const char* key, const RavZRect& r) {
  const int32_t v[4] = {r.left, r.top, r.right, r.bottom};
  return s->SetInt(key, v, 4);
}

// Reads four decimal integers separated by runs of dots, blanks and tabs.
bool RavGTextParseVersion(const char* text, int32_t* out) {
  const char* p = text;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      const char* start = p;
      while (*p == '.' || *p == ' ' || *p == '\t') ++p;
      if (p == start) return false;
    } else {
      while (*p == ' ' || *p == '\t') ++p;
    }
    char* end = nullptr;
    const long v = std::strtol(p, &end, 10);
    // The range test matters where long is wider than 32 bits. On failure the earlier numbers are
    // already in the output, so it is usable only after a true result.
    if (end == p || v < INT32_MIN || v > INT32_MAX) return false;
    out[i] = static_cast<int32_t>(v);
    p = end;
  }
  return true;
}

// Reads one set's sections; the status is not looked at by the reader.
template <class Set>
void RavGTextImportSet(Set& set, RavZIniFileIO* ini) {
  set.ReadIni(ini);
}

}  // namespace

// Replaces all three texts in one step under the lock, so an export never mixes old and new ones.
// Null is stored as an empty text.
void RavGSetProductTexts(const char* version, const char* product, const char* comment) {
  RavGProductTexts& t = RavGTextProducts();
  std::lock_guard<std::mutex> hold(t.lock);
  t.version = version ? version : "";
  t.product = product ? product : "";
  t.comment = comment ? comment : "";
}

// --- Escaping -----------------------------------------------------------------------

RavZString RavGDevelopParam::EscapeText(const char* text) {
  // Puts a text on a single line so that it can be an ini value: breaks become two-character
  // escapes and a backslash is doubled, so C:\t is written as C:\\t. Null gives an empty text.
  std::string out;
  if (text) {
    const size_t n = std::strlen(text);
    for (size_t i = 0; i < n; ++i) {
      const char c = text[i];
      if (RavGTextIsLeadByte(c)) {
        // A lead byte keeps its successor; at the end it stands alone.
        out += c;
        if (i + 1 >= n) break;
        out += text[++i];
      } else if (c == '\n') {
        out += "\\n";
      } else if (c == '\r') {
        out += "\\r";
      } else if (c == '\\') {
        out += "\\\\";
      } else {
        out += c;
      }
    }
  }
  return RavZString(out.c_str());
}

// Reverses EscapeText, except that line breaks are unified: an escaped return, an escaped line
// feed or the two in that order each give one CR LF.
RavZString RavGDevelopParam::UnescapeText(const char* text) {
  std::string out;
  if (text) {
    const size_t n = std::strlen(text);
    // True only directly after an escaped return. In "a\r\nb" the return already wrote CR LF, so
    // the line feed adds nothing; in "a\rx\nb" the x clears the flag and there are two breaks.
    bool afterR = false;
    for (size_t i = 0; i < n;) {
      const char c = text[i];
      if (RavGTextIsLeadByte(c)) {
        out += c;
        if (i + 1 >= n) break;
        out += text[i + 1];
        i += 2;
        afterR = false;
        continue;
      }
      if (c != '\\') {
        out += c;
        ++i;
        afterR = false;
        continue;
      }
      if (i + 1 >= n) {
        // A backslash at the end has nothing to take.
        out += c;
        break;
      }
      const char d = text[i + 1];
      if (d == '\\') {
        out += '\\';
        i += 2;
        afterR = false;
      } else if (d == 'r') {
        out += "\r\n";
        i += 2;
        afterR = true;
      } else if (d == 'n') {
        if (!afterR) out += "\r\n";
        i += 2;
        afterR = false;
      } else {
        // Any other escaped character is taken as it is.
        ++i;
        // Only the backslash has been stepped over. The next pass handles the character itself, so
        // a lead byte there still keeps its successor.
        afterR = false;
      }
    }
  }
  return RavZString(out.c_str());
}

// --- Export -------------------------------------------------------------------------

int16_t RavGDevelopParam::ExportText(RavZIniFileIO* ini) const {
  // The statuses are chained: the first failure skips the remaining steps and is returned.
  // Sections added before it stay in the ini object, so a caller should not write that object out
  // after a failure.
  if (!ini) return -1;
  RavZIniFileIOSection c;
  int16_t st = c.SetName(kRavGTextCommon);
  // RAW, USER_ORIENTATION and USER_MARK are written without a condition, because ImportText
  // refuses a text that lacks any of them.
  if (st == 0) st = c.SetBool("RAW", RAW ? 1 : 0);
  if (st == 0) st = c.SetBool("REPLACEDEFAULT", REPLACEDEFAULT ? 1 : 0);
  if (st == 0 && LOCK) st = c.SetBool("LOCK", 1);
  if (st == 0) st = RavZTiffExifBasicFunctions::WriteOrientationKeyword(&c, "USER_ORIENTATION", USER_ORIENTATION);
  if (st == 0 && UPDATETIME.IsValid()) {
    RavZString time;
    st = UPDATETIME.Format(&time);
    if (st == 0) st = c.SetString("UPDATETIME", time);
  }
  if (st == 0) st = c.SetHex("USER_MARK", static_cast<uint32_t>(USER_MARK));
  // -1 stands for "not set" and is left out. ImportText restores it as -1, and ReadText then
  // derives a number from the block form.
  if (st == 0 && PARAM_ID != -1) st = c.SetKeyword("PARAM_ID", &PARAM_ID, 1, RavGKeywordParamID);
  // The two sizes go out together or not at all, since ImportText accepts them only as a pair.
  if (st == 0 && SensorWidth > 0 && SensorHeight > 0) {
    st = c.SetDouble("SensorWidth", SensorWidth);
    if (st == 0) st = c.SetDouble("SensorHeight", SensorHeight);
  }
  // Here zero is a valid value and only a negative one means "not set", unlike the sensor size
  // above, which must be positive.
  if (st == 0 && AnalogR >= 0 && AnalogG >= 0 && AnalogB >= 0) {
    st = c.SetDouble("AnalogR", AnalogR);
    if (st == 0) st = c.SetDouble("AnalogG", AnalogG);
    if (st == 0) st = c.SetDouble("AnalogB", AnalogB);
  }
  if (st == 0 && !Title.IsEmpty()) st = c.SetString("Title", Title);
  // Mode 1 is what ImportText assumes when the keyword is missing, so it need not be written.
  if (st == 0 && (UserCommentMode == 0 || UserCommentMode == 2))
    st = c.SetKeyword("UserCommentMode", &UserCommentMode, 1, RavGKeywordUserCommentMode);
  if (st == 0 && !UserComment.IsEmpty()) st = c.SetString("UserComment", EscapeText(UserComment));
  if (st == 0 && PresetCategory != -1)
    st = c.SetKeyword("PresetCategory", &PresetCategory, 1, RavGKeywordPresetCategory);
  if (st == 0 && PresetCategoryMask != -1) {
    // Every category value whose bits all lie in the mask.
    int32_t values[kRavGMaxCategoryNames];
    int32_t n = 0;
    for (int32_t v = 0; v < kRavGMaxCategoryNames; ++v) {
      int32_t bits = 0;
      // Numbers that stand for no category are passed over.
      if (RavGPresetCategoryBits(v, &bits) != 0) continue;
      // With a mask of 0x6, a category with bits 0x2 is listed, since 0x2 & ~0x6 is 0; one with
      // bits 0x8 leaves 0x8 and is not. ImportText ORs the bits of the listed names to get the
      // mask back.
      if ((static_cast<uint32_t>(bits) & ~static_cast<uint32_t>(PresetCategoryMask)) == 0) values[n++] = v;
    }
    // A mask that covers no category cannot be expressed in names, so the export fails rather than
    // drop it silently.
    st = n == 0 ? int16_t{-1} : c.SetKeyword("PresetCategoryMask", values, n, RavGKeywordPresetCategory);
  }
  if (st == 0) st = c.SetHex("MARINETASTEFLAG", MARINETASTEFLAG ? 1u : 0u);
  if (st == 0) st = ini->AddSection(&c, -1, true);
  if (st != 0) return st;

  // A parameter without RAW consists of "COMMON", the product texts and the Exif edits. ImportText
  // skips the same part for it.
  if (RAW) {
    st = Appendix.ExportText(ini);
    if (st == 0) st = Tmc.WriteIni(ini);
    if (st == 0) st = DA.WriteIni(ini);
    if (st == 0) st = DC.WriteIni(ini);
    if (st == 0) st = NL.WriteIni(ini);
    if (st == 0) st = Brightness.WriteIni(ini);
    if (st == 0) st = WB.WriteIni(ini);
    if (st == 0) st = Sharp.WriteIni(ini);
    if (st == 0) st = Tone.WriteIni(ini);
    if (st == 0) st = CM.WriteIni(ini);
    if (st == 0) st = Sat.WriteIni(ini);
    if (st == 0) st = Shad.WriteIni(ini);
    if (st == 0) st = Dist.WriteIni(ini);
    if (st == 0) st = UserTone.WriteIni(ini);
    if (st == 0) st = CL.WriteIni(ini);
    if (st == 0) st = RB.WriteIni(ini);
    if (st == 0) st = HotPixel.WriteIni(ini);
    if (st == 0) st = RotAffine.WriteIni(ini);
    if (st == 0) st = FCC.WriteIni(ini);
    if (st == 0) st = USM.WriteIni(ini);
    if (st == 0) st = Marine.WriteIni(ini);
    if (st == 0) st = OF.WriteIni(ini);
    if (st != 0) return st;
    RavZIniFileIOSection inc;
    st = inc.SetName(kRavGTextIncidental);
    if (st == 0 && (IncidentalOutputSize[0] > 0 || IncidentalOutputSize[1] > 0))
      st = inc.SetInt("OUTPUTSIZE", IncidentalOutputSize, 2);
    if (st == 0) st = ini->AddSection(&inc, -1, true);
    if (st != 0) return st;
    if (SrcPathSpecA.IsValid() || DstPathSpecA.IsValid()) {
      RavZIniFileIOSection p;
      st = p.SetName(kRavGTextPathSpec);
      if (st == 0 && SrcPathSpecA.IsValid()) st = p.SetString("SrcPathSpecA", SrcPathSpecA.GetPathA());
      if (st == 0 && DstPathSpecA.IsValid()) st = p.SetString("DstPathSpecA", DstPathSpecA.GetPathA());
      if (st == 0) st = ini->AddSection(&p, -1, true);
      if (st != 0) return st;
    }
    const bool sizeSet = OUTPUTSIZE[0] != 0 || OUTPUTSIZE[1] != 0;
    // The section is left out when it would be empty. ImportText clears both rectangles and the
    // full-size flag before looking for it, so its absence reads back as "not set".
    if (!OUTPUTRECT.IsEmpty() || sizeSet || FULLSIZEMODE || !IMAGERECT.IsEmpty()) {
      RavZIniFileIOSection r;
      st = r.SetName(kRavGTextOutputRect);
      if (st == 0 && !OUTPUTRECT.IsEmpty()) st = RavGTextSetRect(&r, "OUTPUTRECT", OUTPUTRECT);
      if (st == 0 && sizeSet) st = r.SetInt("OUTPUTSIZE", OUTPUTSIZE, 2);
      if (st == 0 && FULLSIZEMODE) st = r.SetBool("FULLSIZEMODE", 1);
      if (st == 0 && !IMAGERECT.IsEmpty()) st = RavGTextSetRect(&r, "IMAGERECT", IMAGERECT);
      if (st == 0) st = ini->AddSection(&r, -1, true);
      if (st != 0) return st;
    }
  }

  {
    RavGProductTexts& t = RavGTextProducts();
    // Held until the section is added, so that the three texts come from the same
    // RavGSetProductTexts call.
    std::lock_guard<std::mutex> hold(t.lock);
    if (!t.version.empty() || !t.product.empty() || !t.comment.empty()) {
      RavZIniFileIOSection s;
      st = s.SetName(kRavGTextSoftware);
      if (st == 0 && !t.version.empty()) st = s.SetString("Ver", t.version.c_str());
      if (st == 0 && !t.product.empty()) st = s.SetString("ProductName", t.product.c_str());
      if (st == 0 && !t.comment.empty()) st = s.SetString("Comment", t.comment.c_str());
      if (st == 0) st = ini->AddSection(&s, -1, true);
      if (st != 0) return st;
    }
  }

  RavZIniFileIOSection e;
  st = e.SetName(RavGTiffExifEditInfo::kSectionName);
  RavZString key, value;
  for (int32_t i = 0; st == 0 && i < ExifEditInfo.GetItemCount(); ++i) {
    // An item that cannot be fetched is skipped, while a failure to store one ends the loop
    // through its condition. Only values are escaped, not keys.
    if (ExifEditInfo.GetItem(&key, &value, i) != 0) continue;
    st = e.SetString(key, EscapeText(value));
  }
  if (st == 0) st = ini->AddSection(&e, -1, true);
  return st;
}

// --- Writing ------------------------------------------------------------------------

int32_t RavGDevelopParam::GetWriteFormNumber() {
  // Gives the form for the block header: 1 for version 15, 2 for 30, 3 for 40 to 49, and 0 for the
  // rest or without an application. ReadText chooses its first form from the version too, so the
  // two have to be changed together.
  const RavG* app = RavGGetApplication();
  if (!app) return 0;
  const int32_t v = app->GetVersion();
  if (v == 15) return 1;
  if (v == 30) return 2;
  if (v / 10 == 4) return 3;
  return 0;
}

// The whole text is built in memory before anything reaches the storage, so a failing export
// leaves the storage untouched. The pixel-copy data then follows as a chunk in the block form, or
// behind a marker line in the text form.
int16_t RavGDevelopParam::Write(RavZStorage* storage, bool blockForm, bool withHeader) const {
  if (!storage) return -1;
  RavZIniFileIO ini;
  int16_t st = ExportText(&ini);
  if (st != 0) return st;
  const bool pixelCopy = HasValidPixelCopy();
  if (blockForm) {
    RavZStorageMemoryWrite text;
    text.SetInitialCapacity(kRavGTextMemoryStart);
    st = ini.Write(&text, false);
    // Writing left the position at the end, and the encoder has to read the text from its start.
    if (st == 0) st = text.Seek(0, RAVZ_SEEK_SET);
    if (st == 0)
      st = RavZHuffmanWriteChunkFile(&text, storage, true, RAVZ_HUFFMAN_CHUNK_BLOCK, kRavGParamBlockType,
                                     GetWriteFormNumber(), withHeader);
    if (st == 0 && pixelCopy) st = RavGWritePixelCopyChunk(*PixelCopy.GetObject(), storage);
    return st;
  }
  st = ini.Write(storage, pixelCopy);
  if (st != 0 || !pixelCopy) return st;
  // ReadText searches for this line to find where the image data begins, so the wording must match
  // there.
  st = RavZStorage::WriteLine(storage, "[PIXELCOPYDATA]");
  if (st != 0) return st;
  st = PixelCopy.Write(storage);
  if (st != 0) RavZDebugAssert(0, __FILE__, __LINE__, "RavZPixelCopyParam::Write() Error !!!", 1);
  return st;
}

int16_t RavGDevelopParam::WriteFile(const RavYPathSpecA& path, bool blockForm) const {
  // The parameter goes into a file of its own beside the target and replaces
  // the target only once it is whole: a failed write (a full disk, a value
  // that cannot be written) leaves the earlier parameter file as it was.
  RavYPathSpecA temp(path);
  // The process number keeps two processes that write the same target apart: "a.prm" in process 42
  // goes through "a.prm.~42". Within one process the name is the same each time, so writes to one
  // target must not overlap.
  const std::string tempName =
      std::string(static_cast<const char*>(path.GetFileName())) + ".~" + std::to_string(::getpid());
  if (temp.SetName(tempName.c_str()) != 0) return -1;
  RavZStorageFile* file = temp.CreateStorageFile();
  RavZStorageFile* target = path.CreateStorageFile();
  // Both objects are put into holders before the null test, so that the early return does not lose
  // the one that was created.
  RavZObjContainer<RavZStorage> holder(file);
  RavZObjContainer<RavZStorage> targetHolder(target);
  if (!file || !target) return -1;
  int16_t st = file->OpenAlways(3);
  if (st != 0) return st;
  st = Write(file, blockForm, true);
  const int16_t closed = file->Close();
  // Closing can fail after the writes have succeeded, and that must also keep the target from
  // being replaced. An earlier error takes precedence.
  if (st == 0) st = closed;
  if (st == 0) st = file->Rename(target);
  // This also covers a failed rename, so the temporary file does not stay behind.
  if (st != 0) file->Remove();
  return st;
}

// --- Reading ------------------------------------------------------------------------

int16_t RavGDevelopParam::ReadFile(const RavYPathSpecA& path, bool withPixelCopy) {
  RavZStorageMemoryWrite output;
  RavZStringReplace defines;
  // The names must exist before preprocessing starts, because the "#ifdef=" lines of the file are
  // decided while it is read.
  BuildParamFileDefines(&defines);
  // The pixel-copy chunk has to be taken during this step, since the output holds only the
  // unpacked text and no chunks.
  int16_t st = Preprocess(path, &output, &defines, withPixelCopy ? &PixelCopy : nullptr);
  if (st != 0) return st;
  st = output.Seek(0, RAVZ_SEEK_SET);
  if (st != 0) return st;
  return ReadText(&output, nullptr, true, withPixelCopy);
}

// Tries the block forms from the newest the version allows, falls back to plain text, imports the
// sections and then looks for image data behind the text. The storage must be given at the start
// of the parameter.
int16_t RavGDevelopParam::ReadText(RavZStorage* storage, uint8_t* formOut, bool chunkHeader, bool withPixelCopy) {
  if (!storage) return -1;
  RavZIniFileIO ini;
  RavZStorageMemoryWrite text;
  text.SetInitialCapacity(kRavGTextMemoryStart);
  int32_t form = 0;
  bool decoded = false;
  const int32_t version = RavGTextVersion();
  // Tries one block form; on success reads the chunk after it (forms 2
  // and 3) and rewinds the decoded text.
  auto tryForm = [&](int32_t f, bool pixelChunk, int16_t* failure) {
    // A failed try may have left part of its output, so the buffer is emptied for each one.
    text.SetSize(0);
    text.Seek(0, RAVZ_SEEK_SET);
    bool bigEndian = false;
    int32_t found = 0;
    if (RavZHuffmanReadChunkFile(storage, &text, kRavGParamBlockType, f, &bigEndian, &found, chunkHeader) != 0)
      return false;
    if (pixelChunk && withPixelCopy) {
      int32_t order = bigEndian ? 1 : 0;
      const int16_t st = RavGReadPixelCopyChunk(&PixelCopy, storage, kRavGPixelCopyType, 0, &order, nullptr, false);
      // 1 (no image chunk) is the usual case.
      if (st < 0) {
        *failure = st;
        // The form itself was recognised, so true keeps older forms from being tried; the caller
        // sees the error in failure.
        return true;
      }
    }
    text.Seek(0, RAVZ_SEEK_SET);
    return true;
  };
  int16_t failure = 0;
  // Version 40 tries forms 3, 2, 1 and 0, version 30 begins at 2, version 15 at 1, and the others,
  // or no application, try 0 alone.
  if (version >= 0 && version / 10 > 3 && tryForm(3, true, &failure)) {
    form = 3;
    decoded = true;
  } else if (version >= 0 && version / 10 > 2 && tryForm(2, true, &failure)) {
    form = 2;
    decoded = true;
  }
  if (failure != 0) return failure;
  if (!decoded) {
    const int32_t first = (version == 15 || version / 10 >= 3) ? 1 : 0;
    if (tryForm(first, false, &failure)) {
      form = first;
      decoded = true;
    } else if (first == 1 && tryForm(0, false, &failure)) {
      form = 0;
      decoded = true;
    } else {
      // -1 marks plain text, in which case the storage itself is the source.
      form = -1;
    }
  }
  RavZStorage* source = decoded ? static_cast<RavZStorage*>(&text) : storage;
  int16_t st = ini.Read(source);
  if (st != 0) return st;
  st = ImportText(&ini);
  if (st != 0) return st;
  if (withPixelCopy) {
    bool found = false;
    {
      // The braces end the reader's life before the image is read from the same source.
      RavZStorageReadBuffer reader(source);
      std::string line;
      while (reader.ReadLine(line) == 0) {
        size_t b = 0;
        while (b < line.size() && (line[b] == ' ' || line[b] == '\t')) ++b;
        // 14 is the bracket plus the 13 letters of the name. "  [PixelCopyData]" has b = 2 and 15
        // characters left, so it matches; case is ignored and the closing bracket is not tested.
        if (line.compare(b, 1, "[") == 0 && line.size() - b >= 14 &&
            strncasecmp(line.c_str() + b + 1, "PIXELCOPYDATA", 13) == 0) {
          found = true;
          break;
        }
      }
    }
    if (found) {
      // Read into a new object: the one held may be shared with copies.
      auto* image = new (std::nothrow) RavZPixelCopyParam();
      if (!image) return -1;
      RavZObjContainer<RavZPixelCopyParam> holder(image);
      st = image->Read(source, 1, nullptr);
      if (st != 0) return st;
      // Put in place only after a complete read, so a damaged image leaves the earlier one held.
      // The imported text has already been taken over by then.
      PixelCopy = holder;
    }
  }
  // ImportText leaves -1 when the text names no PARAM_ID. The block form then supplies it: form 2
  // gives 2, while form 0 and plain text give 0.
  if (PARAM_ID == -1) PARAM_ID = form > 0 ? form : 0;
  // Written only on success. Plain text arrives as 255, since -1 is narrowed to eight bits.
  if (formOut) *formOut = static_cast<uint8_t>(form);
  return 0;
}

// Takes the parameter from its sections. This is not all or nothing: some fields change before the
// last check, so after a failure the object may hold a mixture and should not be used further.
int16_t RavGDevelopParam::ImportText(RavZIniFileIO* ini) {
  if (!ini) return -1;
  {
    RavZObjContainer<RavGAWBEstimate> estimate;
    RavGAWBEstimate* e = estimate.CreateObject();
    // The estimate is optional: if it cannot be read, the one held is emptied and the import goes
    // on.
    if (e && e->ReadIni(ini) == 0) {
      AWBEstimate = estimate;
    } else {
      AWBEstimate.SetObject(nullptr);
    }
  }
  const RavZIniFileIOSection* c = ini->FindSection(kRavGTextCommon, nullptr, false, true);
  // "COMMON" with RAW, a valid orientation and USER_MARK is the minimum; without any of them the
  // text is refused.
  if (!c) return RAVZ_ST_DP_METHOD_MISSING;
  uint8_t raw = 0;
  if (c->GetBool("RAW", &raw, 1) != 1) return RAVZ_ST_DP_METHOD_MISSING;
  const int32_t orientation = RavZTiffExifBasicFunctions::ReadOrientationKeyword(c, "USER_ORIENTATION", -1);
  if (!RavZTiffExifBasicFunctions::IsValidOrientation(orientation)) return RAVZ_ST_DP_METHOD_MISSING;
  uint8_t replace = 0, lock = 0;
  if (c->GetBool("REPLACEDEFAULT", &replace, 1) != 1) replace = 0;
  if (c->GetBool("LOCK", &lock, 1) != 1) lock = 0;
  RavZString time;
  if (c->GetString("UPDATETIME", &time) == 0) {
    RavYDateTime parsed;
    parsed.Parse(time);
    UPDATETIME = parsed;
  }
  uint32_t mark = 0;
  if (c->GetHex("USER_MARK", &mark, 1) != 1) return RAVZ_ST_DP_METHOD_MISSING;

  int32_t id = -1;
  if (c->GetKeyword("PARAM_ID", &id, RavGKeywordParamID, 1) != 1) id = -1;
  PARAM_ID = id;
  double sw = 0, sh = 0;
  // Both sizes or neither are taken. The -1.0 for "not set" fails ExportText's test, so it is not
  // written back. The three analog values below follow the same rule.
  if (c->GetDouble("SensorWidth", &sw, 1) == 1 && c->GetDouble("SensorHeight", &sh, 1) == 1) {
    SensorWidth = sw;
    SensorHeight = sh;
  } else {
    SensorWidth = SensorHeight = -1.0;
  }
  double ar = 0, ag = 0, ab = 0;
  if (c->GetDouble("AnalogR", &ar, 1) == 1 && c->GetDouble("AnalogG", &ag, 1) == 1 &&
      c->GetDouble("AnalogB", &ab, 1) == 1) {
    AnalogR = ar;
    AnalogG = ag;
    AnalogB = ab;
  } else {
    AnalogR = AnalogG = AnalogB = -1.0;
  }
  RavZString title;
  if (c->GetString("Title", &title) == 0) {
    Title = RavGGetSwitch(RavGSwitch::TitleTranslation) ? RavGTranslateText(title) : title;
  }
  int32_t commentMode = 1;
  if (c->GetKeyword("UserCommentMode", &commentMode, RavGKeywordUserCommentMode, 1) != 1) commentMode = 1;
  RavZString comment;
  c->GetString("UserComment", &comment);
  SetUserComment(commentMode, UnescapeText(comment));
  int32_t category = -1;
  if (c->GetKeyword("PresetCategory", &category, RavGKeywordPresetCategory, 1) != 1) category = -1;
  PresetCategory = category;

  int32_t values[kRavGMaxCategoryNames];
  // The array and the limit passed share one constant, so a longer list cannot run past the end.
  const int32_t n = c->GetKeyword("PresetCategoryMask", values, RavGKeywordPresetCategory, kRavGMaxCategoryNames);
  // No list at all gives -1, which ExportText treats as "no mask".
  int32_t mask = -1;
  if (n > 0) {
    uint32_t bits = 0;
    for (int32_t i = 0; i < n; ++i) {
      int32_t b = 0;
      if (RavGPresetCategoryBits(values[i], &b) != 0) return -1;
      // Names with bits 0x2 and 0x4 give 0x6. The sum is kept unsigned and converted back once at
      // the end.
      bits |= static_cast<uint32_t>(b);
    }
    mask = static_cast<int32_t>(bits);
  }
  uint32_t marine = 0;
  if (c->GetHex("MARINETASTEFLAG", &marine, 1) != 1) marine = 0;

  // These fields change only after the last check of "COMMON" has passed, so an unknown category
  // above leaves them as they were.
  PresetCategoryMask = mask;
  RAW = raw != 0;
  REPLACEDEFAULT = replace != 0;
  USER_ORIENTATION = orientation;
  MARINETASTEFLAG = marine != 0;
  USER_MARK = static_cast<int32_t>(mark);
  LOCK = lock != 0;

  // Without RAW the sets keep what they held. The order is that of ExportText, so a new set should
  // be added in both places.
  if (RAW) {
    Appendix.ImportText(ini);
    RavGTextImportSet(Tmc, ini);
    RavGTextImportSet(DA, ini);
    RavGTextImportSet(DC, ini);
    RavGTextImportSet(NL, ini);
    RavGTextImportSet(Brightness, ini);
    RavGTextImportSet(WB, ini);
    RavGTextImportSet(Sharp, ini);
    RavGTextImportSet(Tone, ini);
    RavGTextImportSet(CM, ini);
    RavGTextImportSet(Sat, ini);
    RavGTextImportSet(Shad, ini);
    RavGTextImportSet(Dist, ini);
    RavGTextImportSet(UserTone, ini);
    RavGTextImportSet(CL, ini);
    RavGTextImportSet(RB, ini);
    RavGTextImportSet(HotPixel, ini);
    RavGTextImportSet(RotAffine, ini);
    RavGTextImportSet(FCC, ini);
    RavGTextImportSet(USM, ini);
    RavGTextImportSet(Marine, ini);
    RavGTextImportSet(OF, ini);
    const RavZIniFileIOSection* inc = ini->FindSection(kRavGTextIncidental, nullptr, false, true);
    if (!inc) {
      IncidentalOutputSize[0] = IncidentalOutputSize[1] = 0;
    } else {
      RavGTextGetPair(inc, "OUTPUTSIZE", IncidentalOutputSize);
    }
    if (const RavZIniFileIOSection* p = ini->FindSection(kRavGTextPathSpec, nullptr, false, true)) {
      const char* keys[2] = {"SrcPathSpecA", "DstPathSpecA"};
      for (int i = 0; i < 2; ++i) {
        RavZString text;
        if (p->GetString(keys[i], &text) != 0) continue;
        // The text is only parsed here; nothing is opened.
        RavYPathSpecA path;
        // An unusable path fails the import, although the sets above have already been read. A
        // missing key is merely skipped.
        if (path.SetFileName(text) != 0 || !path.IsValid()) return RAVZ_ST_DP_METHOD_MISSING;
        if (i == 0) {
          SetSrcPathSpec(&path);
        } else {
          SetDstPathSpec(&path);
        }
      }
    }
    // Cleared first, because the readers below leave their output alone when the section or a key
    // is missing.
    OUTPUTRECT.SetEmpty();
    FULLSIZEMODE = false;
    IMAGERECT.SetEmpty();
    if (const RavZIniFileIOSection* r = ini->FindSection(kRavGTextOutputRect, nullptr, false, true)) {
      RavGTextGetRect(r, "OUTPUTRECT", &OUTPUTRECT);
      RavGTextGetPair(r, "OUTPUTSIZE", OUTPUTSIZE);
      uint8_t full = 0;
      if (r->GetBool("FULLSIZEMODE", &full, 1) == 1) FULLSIZEMODE = full != 0;
      RavGTextGetRect(r, "IMAGERECT", &IMAGERECT);
    }
    // Must follow the assignment of the mask above. The status is ignored, since a text without a
    // usable "Ver" simply keeps its mask.
    UpgradePresetCategoryMask(ini);
  }

  // The list is replaced, not merged, and this also happens for a parameter without RAW.
  ExifEditInfo.RemoveAll();
  if (const RavZIniFileIOSection* e = ini->FindSection(RavGTiffExifEditInfo::kSectionName, nullptr, false, true)) {
    RavZString key, value;
    for (int32_t i = 0; i < e->GetItemCount(); ++i) {
      if (e->GetItem(&key, &value, i) != 0) continue;
      ExifEditInfo.SetString(key, UnescapeText(value));
    }
  }
  return 0;
}

// Widens the category mask of texts written by older software. It returns 0 when there is nothing
// to do and -1 when the version cannot be found or read; the mask is unchanged in both cases.
int16_t RavGDevelopParam::UpgradePresetCategoryMask(RavZIniFileIO* ini) {
  if (!ini) return -1;
  // The test wants bits 1 to 12 and 24 set and bits 13 to 18 clear; other bits are not looked at.
  // An unset mask of -1 has bits 13 to 18 set and so returns here.
  if ((static_cast<uint32_t>(PresetCategoryMask) & 0x107fffeu) != 0x1001ffeu) return 0;
  const RavZIniFileIOSection* s = ini->FindSection(kRavGTextSoftware, nullptr, false, true);
  if (!s) return -1;
  RavZString text;
  if (s->GetString("Ver", &text) != 0) return -1;
  int32_t v[4] = {0, 0, 0, 0};
  if (!RavGTextParseVersion(text, v)) return -1;
  if ((v[0] < 3 && !(v[0] == 0 && v[1] == 4)) || (v[0] == 3 && v[1] == 0 && v[2] < 7))
    PresetCategoryMask = 0x1881ffe;
  return 0;
}
