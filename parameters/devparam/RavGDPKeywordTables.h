// The keyword tables of the parameter text: every enumerated value that the
// parameter text stores is written as a keyword.  A table is a constant
// array of {name, code} entries ended by a null name (code -1); reading
// looks a name up without regard to case and takes the first match
// (RavZKeywordToValue), writing takes the first entry carrying the code
// (RavZIniFileIOSection::SetKeyword).  Codes need not be dense or in row
// order: the shading and distortion tables list "MANUAL" before "CAMERA",
// and the white-balance table "L_FLUORESCENT_WHITE" (21) before
// "L_FLUORESCENT_DAYTIMEWHITE" (20).
//
// Every table of the parameter layer lives here, once.
#pragma once

#include "RavZ/foundation/RavZIniFileIO.h"

// Method tables (key "METHOD" of the set's section "<prefix>_METHOD").
extern const RavZKeywordTable RavGKeywordTmcMethod[];          // TMC
extern const RavZKeywordTable RavGKeywordDAMethod[];           // DA
extern const RavZKeywordTable RavGKeywordDCMethod[];           // ZC
extern const RavZKeywordTable RavGKeywordNLMethod[];           // NL
extern const RavZKeywordTable RavGKeywordBrightnessMethod[];   // DG
extern const RavZKeywordTable RavGKeywordWBMethod[];           // WB (48 rows)
extern const RavZKeywordTable RavGKeywordSharpMethod[];        // SHARP
extern const RavZKeywordTable RavGKeywordToneMethod[];         // TONE
extern const RavZKeywordTable RavGKeywordSatMethod[];          // SAT
extern const RavZKeywordTable RavGKeywordShadMethod[];         // SHAD
extern const RavZKeywordTable RavGKeywordDistMethod[];         // DIST
extern const RavZKeywordTable RavGKeywordUserToneMethod[];     // UTONE
extern const RavZKeywordTable RavGKeywordCLMethod[];           // CL
extern const RavZKeywordTable RavGKeywordRBMethod[];           // RB
extern const RavZKeywordTable RavGKeywordHotPixelMethod[];     // HOTPIXEL
extern const RavZKeywordTable RavGKeywordRotAffineMethod[];    // ROTAFFINE
extern const RavZKeywordTable RavGKeywordFCCMethod[];          // FCC
extern const RavZKeywordTable RavGKeywordUSMMethod[];          // USM
extern const RavZKeywordTable RavGKeywordOFMethod[];           // OF

// Colour-mode set (53 rows, written in the order the set reads and writes
// its record sections) and underwater set.
extern const RavZKeywordTable RavGKeywordCMMethod[];      // CM, and a colour-mode record's "ParentMethod"
extern const RavZKeywordTable RavGKeywordMarineMethod[];  // MARINE

// Record keys.
extern const RavZKeywordTable RavGKeywordBaseCurve[];  // tone record "BaseCurve"
extern const RavZKeywordTable RavGKeywordBkMode[];     // user-tone record "BkMode"
// Colour spaces: the colour-mode set's "InputCS" and a colour-mode record's
// "CS" ("UNDEFINED" is -1, "EmbededICCProfile" 100).
extern const RavZKeywordTable RavGKeywordCS[];
// 3-D colour tables of a colour-mode record ("ID3D"; codes up to 2001).
extern const RavZKeywordTable RavGKeywordID3D[];
// Tone space of a colour-mode record ("TONESPACE").
extern const RavZKeywordTable RavGKeywordToneSpace[];

// Header section "COMMON" of a development parameter.
extern const RavZKeywordTable RavGKeywordParamID[];          // "PARAM_ID"
extern const RavZKeywordTable RavGKeywordUserCommentMode[];  // "UserCommentMode"
// "PresetCategory" and the list "PresetCategoryMask" (37 rows; values 30
// and 999998 have category bits but no name).
extern const RavZKeywordTable RavGKeywordPresetCategory[];

// Environment settings of the host program (read and written by its
// environment object).
extern const RavZKeywordTable RavGKeywordFileType[];       // "FileType", "JpegFileType", "TiffFileType", "SaveFileType"
extern const RavZKeywordTable RavGKeywordFolderType[];     // "SaveFolderType", "ResultFolderType"
extern const RavZKeywordTable RavGKeywordAutoRename[];     // "ResultAutoRename"
extern const RavZKeywordTable RavGKeywordSaveColorSpace[];  // "SaveColorSpace"
// Further environment enumerations of the same form (no key of the engine
// reads or writes them).
extern const RavZKeywordTable RavGKeywordSaveTarget[];         // SAVE2KXD, SAVE2TAG
extern const RavZKeywordTable RavGKeywordReadMode[];           // STREAM .. MEMORYMAPPED
extern const RavZKeywordTable RavGKeywordEnable[];             // NONE, ENABLE
extern const RavZKeywordTable RavGKeywordDrawMode[];           // ALL, GRTADUALLY
extern const RavZKeywordTable RavGKeywordUpdateMode[];         // DIRECT, FRAME
extern const RavZKeywordTable RavGKeywordListType[];           // ListTypeIcon .. ListTypeDetail
extern const RavZKeywordTable RavGKeywordViewMode[];           // ViewMode_Undefined (-1) .. ViewMode_Preview
extern const RavZKeywordTable RavGKeywordToolTipType[];        // TTT_Normal .. TTT_None
extern const RavZKeywordTable RavGKeywordFolderOpenDispMode[];  // FolderOpenDispMode...
extern const RavZKeywordTable RavGKeywordCalcMode[];           // CALC0 .. SCANCALC_K0
