/*
 * Describes how an image file is stored as display text and decides between sRGB and Adobe RGB for
 * it. RavGMakeFormatText picks one line builder by the develop type, or failing that by the file
 * type code, and hands it an empty vector. A builder that finds the wrong class or can't read what
 * it needs just adds nothing, and an empty vector is what becomes the -1 answer.
 * RavGColorSpaceOfExif works on its own from the TIFF/EXIF object and shares no state with the
 * text side.
 */
#include "parameters/document/RavGFormatText.h"

#include <vector>

#include "RavBH/RavBHJpegReadStorage.h"
#include "RavE/inputs/RavEISInputBayerDNG.h"
#include "RavZ/color/RavZcmsProfile.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZStorageFile.h"
#include "RavZ/makernote/RavZTiffExifCanon.h"
#include "RavZ/makernote/RavZTiffExifNikon.h"
#include "RavZ/makernote/RavZTiffExifSony.h"
#include "RavZ/tiffexif/RavZTiffExifIFD.h"
#include "RavZ/tiffexif/RavZTiffExifRAV.h"
#include "parameters/document/RavGStringTable.h"

namespace {

RavZString RavGFormatLabel(int32_t id) { return RavGStringTable::GetLocalText(id); }

// The shift count of a NEF's raw data when its raw kind is asked in detail:
// the Nikon parser reports none yet, so the "(ShiftCompressMethod)" line is
// never made.
int32_t RavGFormatNefShiftCount_stub(const RavZTiffExifNikon*) { return 0; }

// Without the DNG class or its raw IFD no line is added. Once that IFD is found exactly one line
// results: the detailed one for compression 1 or 7 with photometric value 32803 or 34892, text 336
// for everything else.
void RavGFormatDngLine(RavZTiffExif* exif, std::vector<RavZString>& lines) {
  if (exif->GetClassType() != 130) return;
  RavZTiffExifIFD ifd;
  if (RavEGetDngRawIFD(exif, &ifd) != 0) return;
  const int32_t c = ifd.GetCompression();
  const int32_t p = ifd.GetPhotometricInterpretation();
  const int32_t b = ifd.GetBitsPerSample();
  if ((c == 1 || c == 7) && (p == 32803 || p == 34892)) {
    const RavZString word = RavGFormatLabel(c == 1 ? 332 : 333);
    RavZString line;
    // Only photometric 34892 shows its depth. With b = 16 and compression 7 the line is "16 bit "
    // followed by texts 333 and 335; with 32803 it is text 333 followed by 334.
    if (p == 34892) line.Format("%d bit ", b);
    line += word;
    line += RavGFormatLabel(p == 32803 ? 334 : 335);
    lines.push_back(line);
    return;
  }
  lines.push_back(RavGFormatLabel(336));
}

// The two lines are independent, so a file can give none, one or both, the sRaw line first. The
// class type is checked before the static_cast, which checks nothing itself.
void RavGFormatCanonLines(RavZTiffExif* exif, std::vector<RavZString>& lines) {
  if (exif->GetClassType() != RavZTiffExifCanon::kClassType) return;
  const auto* canon = static_cast<const RavZTiffExifCanon*>(exif);
  if (canon->IsSRawType4()) {
    RavZString line;
    line.Format("%s: %s", static_cast<const char*>(RavGFormatLabel(278)),
                static_cast<const char*>(canon->GetSRawKindText()));
    lines.push_back(line);
  }
  uint32_t modelId = 0, second = 0;
  // Status 0 means modelId was filled, so the group check must stay on the right of the &&. The
  // second value is fetched only because the call returns both.
  if (canon->GetModelIdRecord(modelId, second) == 0 && canon->CheckModelIdGroup(modelId)) {
    RavZString line;
    line.Format("%s: ON", static_cast<const char*>(RavGFormatLabel(277)));
    lines.push_back(line);
  }
}

// Kind -2 gives its own line and ends there. Kinds 0 to 6 give a depth and a word, and other
// values add no kind line.
void RavGFormatNikonLines(RavZTiffExif* exif, int32_t paramWriteOption, std::vector<RavZString>& lines) {
  const RavZTiffExifNikon* nikon = RavZTiffExifNikon::Cast(exif);
  if (!nikon) return;
  const int32_t k = nikon->GetRawDataKind();
  if (k == -2) {
    RavZString line;
    line.Format("%s: %s", static_cast<const char*>(RavGFormatLabel(278)),
                static_cast<const char*>(RavGFormatLabel(319)));
    lines.push_back(line);
    return;
  }
  if (k >= 0 && k <= 6) {
    // Kind 3 gives 12 bits with text 281 and kind 5 gives 14 bits with text 280; kinds 0, 1 and 4
    // share text 279.
    const int32_t bits = k <= 3 ? 12 : 14;
    const int32_t word = (k == 2 || k == 5) ? 280 : (k == 3 || k == 6) ? 281 : 279;
    RavZString line;
    line.Format("%s: %dbit %s", static_cast<const char*>(RavGFormatLabel(278)), bits,
                static_cast<const char*>(RavGFormatLabel(word)));
    lines.push_back(line);
  }
  if (paramWriteOption != 0 && RavGFormatNefShiftCount_stub(nikon) > 0) lines.push_back("(ShiftCompressMethod)");
}

void RavGFormatSonyLine(RavZTiffExif* exif, std::vector<RavZString>& lines) {
  if (exif->GetClassType() != RavZTiffExifSonyARW::kClassType) return;
  if (static_cast<const RavZTiffExifSonyARW*>(exif)->GetRawFileKind() != 2) return;
  RavZString line;
  line.Format("%s: cRAW", static_cast<const char*>(RavGFormatLabel(278)));
  lines.push_back(line);
}

// Adds exactly one line, whatever tags are missing. The fixed pieces carry their own trailing
// space, so an absent one leaves no gap. ExifVersion "0221", 8 bits, photometric 2 and compression
// 5 with predictor 2 give "Exif2.21 8bit RGB " followed by text 347.
void RavGFormatTiffLine(RavZTiffExif* exif, std::vector<RavZString>& lines) {
  const RavZString version = exif->GetExifVersion();
  RavZString line;
  if (version.GetLength() == 4) {
    line = "Exif";
    line += RavGExifVersionDigits(version);
    line += " ";
  } else {
    line = "TIFF ";
  }
  const int32_t bits = exif->GetBitsPerSample(0);
  // The missing marker has to be ruled out as well as zero and negative depths, or it could be
  // printed as a number.
  if (bits != RAVZ_EXIF_MISSING && bits > 0) {
    RavZString depth;
    depth.Format("%dbit ", bits);
    line += depth;
  }
  switch (exif->GetPhotometricInterpretation(0)) {
    case 0:
    case 1:
      line += RavGFormatLabel(339);
      line += " ";
      break;
    case 2: line += "RGB "; break;
    case 3: line += RavGFormatLabel(345); break;
    case 4: line += RavGFormatLabel(346); break;
    case 5: line += "CMYK "; break;
    case 6: line += "YCbCr "; break;
    case 8:
    case 9:
    case 10: line += "L*a*b* "; break;
    default: break;
  }
  switch (exif->GetCompression(0)) {
    case 1: line += RavGFormatLabel(340); break;
    // The predictor is asked for only with compression 5, where it chooses between two labels.
    case 5: line += RavGFormatLabel(exif->GetPredictor(0) == 2 ? 347 : 341); break;
    case 6: line += RavGFormatLabel(342); break;
    case 7: line += RavGFormatLabel(343); break;
    default: line += RavGFormatLabel(344); break;
  }
  lines.push_back(line);
}

// Reads the real JPEG header from the main file, because frame type and sampling come from there
// and not from the EXIF tags. A file that can't be created, reopened or parsed adds no line.
void RavGFormatJpegLine(RavZTiffExif* exif, const RavYPathSpecA& mainPath, std::vector<RavZString>& lines) {
  RavZStorageFile* file = mainPath.CreateStorageFile();
  if (!file) return;
  RavZObjContainer<RavZStorage> holder(file);
  if (file->Reopen(1) != 0) return;
  RavBHJpegReadStorage reader;
  RavBHJImageInfo info;
  if (!reader.Open(file, 1) || !reader.ReadHeader(info)) return;

  RavZString sampling = RavGFormatLabel(337);
  // Frames other than baseline and progressive show the label alone.
  if (info.frameMarker != 0xC0 && info.frameMarker != 0xC2) {
    lines.push_back(sampling);
    return;
  }
  // Empty for a baseline frame, so it can be appended below without another test.
  const RavZString progressive = info.frameMarker == 0xC2 ? RavGFormatLabel(338) : RavZString();
  // A code not listed keeps text 337 as its sampling and still gets the container prefix; code 13
  // leaves early without that prefix.
  switch (info.samplingCode) {
    case 0: sampling = "YCbCr(4:2:2)"; break;
    case 1: sampling = "YCbCr(4:4:0)"; break;
    case 2: sampling = "YCbCr(4:2:0)"; break;
    case 3: sampling = "YCbCr(4:4:4)"; break;
    case 10: sampling = RavGFormatLabel(339); break;
    case 11: sampling = "RGB"; break;
    case 12: sampling = "CMYK"; break;
    case 14: sampling = "YCCK"; break;
    case 13:
      // A sampling without a name: the label alone, with the progressive
      // mark.
      lines.push_back(sampling + progressive);
      return;
    default: break;
  }
  RavZString line;
  // The header decides whether the file counts as Exif, while the version and index come from the
  // tag object. Version "0221" with index "R98" and sampling code 0 gives "Exif2.21(DCF,R98)
  // YCbCr(4:2:2)"; without an index a single space replaces the bracket.
  if (info.exif) {
    const RavZString version = exif->GetExifVersion();
    if (version.GetLength() == 4) {
      line = "Exif";
      line += RavGExifVersionDigits(version);
      const RavZString index = exif->GetInteroperabilityIndex();
      if (!index.IsEmpty()) {
        RavZString dcf;
        dcf.Format("(DCF,%s) ", static_cast<const char*>(index));
        line += dcf;
      } else {
        line += " ";
      }
    } else {
      line = "Exif ";
    }
  } else {
    line = info.jfif ? "JFIF " : "JPEG ";
  }
  line += sampling;
  line += progressive;
  lines.push_back(line);
}

}  // namespace

// Only the first and last characters are dropped when they are '0', so "1012" gives "10.12". The
// length test must come before the indexing.
RavZString RavGExifVersionDigits(const RavZString& version) {
  if (version.GetLength() != 4) return RavZString();
  const char* d = version;
  RavZString out;
  if (d[0] != '0') out += d[0];
  out += d[1];
  out += '.';
  out += d[2];
  if (d[3] != '0') out += d[3];
  return out;
}

int16_t RavGMakeFormatText(int32_t y, RavZTiffExif* exif, const RavYPathSpecA& mainPath, int32_t paramWriteOption,
                           RavZString* out, int32_t* lineCount) {
  if (!exif) return -1;
  std::vector<RavZString> lines;
  // The order of the tests matters. A raw develop type never falls through to the JPEG or TIFF
  // line, even when its builder adds nothing. File type code 101 wins over develop type 100, and
  // file type code 100 alone counts only for class type 0, which keeps the plain TIFF line away
  // from specialised classes.
  if (y == 120 || y == 121) {
    RavGFormatDngLine(exif, lines);
  } else if (y == 204) {
    RavGFormatCanonLines(exif, lines);
  } else if (y == 212) {
    RavGFormatNikonLines(exif, paramWriteOption, lines);
  } else if (y == 332) {
    RavGFormatSonyLine(exif, lines);
  } else if (y == 101 || exif->GetFileTypeCode() == 101) {
    RavGFormatJpegLine(exif, mainPath, lines);
  } else if (y == 100 || (exif->GetFileTypeCode() == 100 && exif->GetClassType() == 0)) {
    RavGFormatTiffLine(exif, lines);
  }
  if (lines.empty()) return -1;
  RavZString text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) text += "\r";
    text += lines[i];
  }
  if (out) *out = text;
  if (lineCount) *lineCount = static_cast<int32_t>(lines.size());
  return 0;
}

int32_t RavGColorSpaceOfExif(RavZTiffExif* exif, RavZcmsProfile* profile) {
  if (!exif) return -1;
  // For this class the answer is always 0 or 1, and an embedded profile is not looked at.
  if (exif->GetClassType() == 300 && static_cast<const RavZTiffExifRAV*>(exif)->GetDevelopedParameter(nullptr) == 0)
    return exif->GetColorSpaceKind() == 2 ? 1 : 0;
  // Without a profile object to fill, an embedded ICC profile is ignored and the tags below
  // decide.
  if (profile) {
    const RavZBufferINT8U* icc = exif->GetICCProfile();
    if (icc && icc->GetValidCount() > 0) {
      RavZcmsProfileData data(icc->GetData(), icc->GetValidCount());
      profile->SetStorage(&data);
      return -1;
    }
  }
  const int32_t kind = exif->GetColorSpaceKind();
  if (kind == 1) return 0;
  if (kind == 2) return 1;
  // Only kind -1 goes on to the maker list; other values stay undecided.
  if (kind != -1) return -1;
  RavZString make;
  if (exif->GetMake(make, 0) != 0) return -1;
  static const char* const kAdobeMakers[] = {"Canon",          "NIKON",   "KORVEL",    "OLYMPUS",
                                             "Konica Minolta", "Minolta", "Panasonic", "SEIKO EPSON"};
  // The comparison returns 0 on a match and looks at the start only, so a make with more words
  // after a listed name still answers 1.
  for (const char* maker : kAdobeMakers)
    if (RavZStringStartsWithNoCase(make, maker) == 0) return 1;
  return -1;
}
