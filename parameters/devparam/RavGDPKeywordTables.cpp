/*
 * Defines the constant rows behind the keyword lookup, pairing each word stored in the parameter
 * text with the number used in memory. The tables hold data only, share no state and need no
 * set-up call. The header has to be included here, because a const array at namespace scope has
 * internal linkage unless an extern declaration comes first. Users see the arrays without a
 * length, so the null-name row is the only end mark a scan can rely on. The words and numbers
 * together form the storage format: renaming a word breaks reading of stored text, and renumbering
 * changes what in-memory values mean.
 */
#include "parameters/devparam/RavGDPKeywordTables.h"

// Codes run 0 to 3 in row order. Wherever the plain word "NONE" appears in these tables its code
// is 0, so a zero-filled method value reads as "NONE" here.
const RavZKeywordTable RavGKeywordTmcMethod[] = {
    {"NONE", 0}, {"DEFAULT", 1}, {"CAMERA", 2}, {"SET", 3}, {nullptr, -1}};

// The number inside a TELMORAN word is not its code: "TELMORAN10" is 4 and "TELMORAN20" is 9.
// There is no "TELMORAN19", so a code can't be computed from the word and has to be looked up.
// Code 0 is "BAYER", a real choice, as this table has no "NONE".
const RavZKeywordTable RavGKeywordDAMethod[] = {
    {"BAYER", 0},      {"NEAREST", 1},    {"BILINEAR", 2},   {"LOWPASS", 3},    {"TELMORAN10", 4}, {"TELMORAN15", 5},
    {"TELMORAN16", 6}, {"TELMORAN17", 7}, {"TELMORAN18", 8}, {"TELMORAN20", 9}, {"JPEG", 10},      {nullptr, -1}};

// "FIXAVG" and "FIX" are separate words with codes 2 and 3, so a comparison that accepted a prefix
// would confuse them.
const RavZKeywordTable RavGKeywordDCMethod[] = {{"NONE", 0}, {"AVG", 1}, {"FIXAVG", 2}, {"FIX", 3}, {nullptr, -1}};

// "SET" is 1 here but 3 in the first table and 2 in the white-balance table. A word's code holds
// only within its own table, so method values can't be carried from one set to another.
const RavZKeywordTable RavGKeywordNLMethod[] = {{"NONE", 0}, {"SET", 1}, {nullptr, -1}};

// There is no "NONE" row, so a value of 0 means "RELATIVE_CAMERA" and not a switched-off step.
const RavZKeywordTable RavGKeywordBrightnessMethod[] = {
    {"RELATIVE_CAMERA", 0}, {"RELATIVE_CAMERA_AUTO", 1}, {nullptr, -1}};

// The words come in prefix families with contiguous codes: C_ takes 5 to 15, L_ 16 to 23 and K_ 24
// to 46. Inside each family the codes for daylight, daytime white and white fluorescent rise in
// that order (8, 9, 10 and 19, 20, 21 and 31, 32, 33), although the L_ rows are listed otherwise.
// A new word needs a fresh code after 47, since inserting one inside a family would shift codes
// already in use.
const RavZKeywordTable RavGKeywordWBMethod[] = {{"NONE", 0},
                                                {"CAMERA", 1},
                                                {"SET", 2},
                                                {"AUTO", 3},
                                                {"MARINE_AUTO", 4},
                                                {"C_FINE", 5},
                                                {"C_CLOUDY", 6},
                                                {"C_SHADY", 7},
                                                {"C_FLUORESCENT_DAYLIGHT", 8},
                                                {"C_FLUORESCENT_DAYTIMEWHITE", 9},
                                                {"C_FLUORESCENT_WHITE", 10},
                                                {"C_TUNGSTEN", 11},
                                                {"C_FLASH", 12},
                                                {"C_AUTO", 13},
                                                {"C_GRAY", 14},
                                                {"C_ABSOLUTE", 15},
                                                {"L_FINE", 16},
                                                {"L_CLOUDY", 17},
                                                {"L_SHADY", 18},
                                                {"L_FLUORESCENT_DAYLIGHT", 19},
                                                {"L_FLUORESCENT_WHITE", 21},
                                                {"L_FLUORESCENT_DAYTIMEWHITE", 20},
                                                {"L_TUNGSTEN", 22},
                                                {"L_FLASH", 23},
                                                {"K_FINE_AFTERNOON", 24},
                                                {"K_FINE", 25},
                                                {"K_FINE_CLOUDY", 26},
                                                {"K_CLOUDY", 27},
                                                {"K_SHADY", 28},
                                                {"K_SHADY_FINE", 29},
                                                {"K_TWILIGHT", 30},
                                                {"K_FLUORESCENT_DAYLIGHT", 31},
                                                {"K_FLUORESCENT_DAYTIMEWHITE", 32},
                                                {"K_FLUORESCENT_WHITE", 33},
                                                {"K_FLUORESCENT_WARMWHITE", 34},
                                                {"K_FLUORESCENT_LUMP", 35},
                                                {"K_FL3_DAYLIGHT", 36},
                                                {"K_FL3_DAYTIMEWHITE", 37},
                                                {"K_FL3_WHITE1", 38},
                                                {"K_FL3_WHITE2", 39},
                                                {"K_FL3_WARMWHITE", 40},
                                                {"K_FL3_LUMP1", 41},
                                                {"K_FL3_LUMP2", 42},
                                                {"K_TUNGSTEN", 43},
                                                {"K_FLASH", 44},
                                                {"K_FLASH2", 45},
                                                {"K_FLASH3", 46},
                                                {"JPEG_SET", 47},
                                                {nullptr, -1}};

// "NONE" (0) and "PNONE" (5) are different methods, so a test for code 0 doesn't catch both. The
// graded words from "LOWLOW" to "HIGHHIGH" take 6 to 12, with "MID" at 9. The JPEG_ variants
// follow at the end: "MANUAL" is 2 while "JPEG_MANUAL" is 13, and "GI_MANUAL" is 4 while
// "JPEG_GI_MANUAL" is 14, so no fixed offset links the pairs.
const RavZKeywordTable RavGKeywordSharpMethod[] = {
    {"NONE", 0},     {"AUTO", 1},   {"MANUAL", 2},  {"CAMERA", 3},       {"GI_MANUAL", 4},
    {"PNONE", 5},    {"LOWLOW", 6}, {"LOW", 7},     {"LOWMID", 8},       {"MID", 9},
    {"HIGHMID", 10}, {"HIGH", 11},  {"HIGHHIGH", 12}, {"JPEG_MANUAL", 13}, {"JPEG_GI_MANUAL", 14},
    {nullptr, -1}};

// The nine CAMERA_PRESET_ words (3 to 11) and the first nine PRESET_ words (12 to 20) share their
// endings in the same order, so matching codes lie 9 apart: "CAMERA_PRESET_MID" is 6 and
// "PRESET_MID" is 15. "PRESET_STANDARD" (21) has no camera counterpart, and subtracting 9 from it
// would land on "PRESET_LOW" minus one, code 12, which is "PRESET_LOWLOW".
const RavZKeywordTable RavGKeywordToneMethod[] = {{"NONE", 0},
                                                  {"CAMERA", 1},
                                                  {"SET", 2},
                                                  {"CAMERA_PRESET_LOWLOW", 3},
                                                  {"CAMERA_PRESET_LOW", 4},
                                                  {"CAMERA_PRESET_LOWMID", 5},
                                                  {"CAMERA_PRESET_MID", 6},
                                                  {"CAMERA_PRESET_HIGHMID", 7},
                                                  {"CAMERA_PRESET_HIGH", 8},
                                                  {"CAMERA_PRESET_HIGHHIGH", 9},
                                                  {"CAMERA_PRESET_LOWKEY", 10},
                                                  {"CAMERA_PRESET_HIGHKEY", 11},
                                                  {"PRESET_LOWLOW", 12},
                                                  {"PRESET_LOW", 13},
                                                  {"PRESET_LOWMID", 14},
                                                  {"PRESET_MID", 15},
                                                  {"PRESET_HIGHMID", 16},
                                                  {"PRESET_HIGH", 17},
                                                  {"PRESET_HIGHHIGH", 18},
                                                  {"PRESET_LOWKEY", 19},
                                                  {"PRESET_HIGHKEY", 20},
                                                  {"PRESET_STANDARD", 21},
                                                  {nullptr, -1}};

// The seven graded presets take 6 to 12, the same numbers as the graded words of the sharpness
// table. The tone table spells its presets the same way but gives them other codes: "PRESET_MID"
// is 9 here and 15 there.
const RavZKeywordTable RavGKeywordSatMethod[] = {
    {"NONE", 0},          {"CAMERA", 1},         {"SET_MATRIX", 2},   {"MANUAL", 3},          {"MONO", 4},
    {"MONO2", 5},         {"PRESET_LOWLOW", 6},  {"PRESET_LOW", 7},   {"PRESET_LOWMID", 8},   {"PRESET_MID", 9},
    {"PRESET_HIGHMID", 10}, {"PRESET_HIGH", 11}, {"PRESET_HIGHHIGH", 12}, {nullptr, -1}};

// Rows are out of code order, so the row index is not the code: index 1 holds "MANUAL" with code
// 2. Scan for the code instead of indexing.
const RavZKeywordTable RavGKeywordShadMethod[] = {
    {"NONE", 0}, {"MANUAL", 2}, {"CAMERA", 1}, {"SET", 3}, {"COS4ANG", 4}, {nullptr, -1}};

// Codes 0 to 2 agree with the shading table, but 3 means "POW3" here and "SET" there, so the two
// tables can't stand in for each other.
const RavZKeywordTable RavGKeywordDistMethod[] = {{"NONE", 0}, {"MANUAL", 2}, {"CAMERA", 1}, {"POW3", 3}, {nullptr, -1}};

// "MANUAL" is 1 in this table, not 2 as in the shading and distortion tables, because there is no
// "CAMERA" row before it.
const RavZKeywordTable RavGKeywordUserToneMethod[] = {{"NONE", 0}, {"MANUAL", 1}, {nullptr, -1}};

// The presets start at 2, directly after "SET", and rise in strength of name: low 2, mid 3, high
// 4.
const RavZKeywordTable RavGKeywordCLMethod[] = {{"NONE", 0},
                                                {"SET", 1},
                                                {"PRESET_HUESAVE_LOW", 2},
                                                {"PRESET_HUESAVE_MID", 3},
                                                {"PRESET_HUESAVE_HIGH", 4},
                                                {nullptr, -1}};

// Has the same codes as the distortion table for "NONE", "CAMERA" and "MANUAL", here also in row
// order. Code 3 is "LINEAR".
const RavZKeywordTable RavGKeywordRBMethod[] = {{"NONE", 0}, {"CAMERA", 1}, {"MANUAL", 2}, {"LINEAR", 3}, {nullptr, -1}};

// The two digits of a word are not its code: "L12" is 2, "L22" is 3 and "L33" is 5. "CAMERA" comes
// last with 6, unlike the tables that give it 1, so a test against 1 would select "L11" here.
const RavZKeywordTable RavGKeywordHotPixelMethod[] = {{"NONE", 0}, {"L11", 1}, {"L12", 2},    {"L22", 3},
                                                      {"L23", 4},  {"L33", 5}, {"CAMERA", 6}, {nullptr, -1}};

// Has the same two rows as the user-tone, FCC and USM tables. They are separate arrays, so a word
// added to one leaves the other three unchanged.
const RavZKeywordTable RavGKeywordRotAffineMethod[] = {{"NONE", 0}, {"MANUAL", 1}, {nullptr, -1}};

// With just two codes the method acts as an off/on switch, 0 for off and 1 for manual values.
const RavZKeywordTable RavGKeywordFCCMethod[] = {{"NONE", 0}, {"MANUAL", 1}, {nullptr, -1}};

// Code 1 is "MANUAL", as in the two tables above, while the tables ending in "SET" use 1 for that
// word instead.
const RavZKeywordTable RavGKeywordUSMMethod[] = {{"NONE", 0}, {"MANUAL", 1}, {nullptr, -1}};

// Codes 1 to 6 each name a fixed effect. There is no "SET" or "MANUAL" row, so the text can't ask
// for a free setting through this method word.
const RavZKeywordTable RavGKeywordOFMethod[] = {{"NONE", 0},
                                                {"RETRO_SEPIA", 1},
                                                {"GREEN_ENHANCER", 2},
                                                {"FANTASY_MOONLIGHTBLUE", 3},
                                                {"EURO_SEPIA", 4},
                                                {"TWILIGHT_BLUE", 5},
                                                {"TWILIGHT_RED", 6},
                                                {nullptr, -1}};

// Codes 0 to 52 each occur once, but rows and codes part early: index 6 holds "PRESET_sRGB_SK1",
// whose code is 7, so the array must not be indexed by code. Matching sRGB and adobeRGB words lie
// a fixed step apart within a block. The step is 7 for codes 3 to 16 ("PRESET_sRGB_FC1" 5,
// "PRESET_adobeRGB_FC1" 12), 6 for the DNG codes 31 to 42, which have no _T word, and 5 in both
// FMV to FMK blocks ("PRESET_sRGB_3D_FMP" 20, "PRESET_adobeRGB_3D_FMP" 25).
const RavZKeywordTable RavGKeywordCMMethod[] = {{"NONE", 0},
                                                {"CAMERA", 1},
                                                {"SET", 2},
                                                {"PRESET_sRGB", 3},
                                                {"PRESET_sRGB_T", 4},
                                                {"PRESET_sRGB_FC1", 5},
                                                {"PRESET_sRGB_SK1", 7},
                                                {"PRESET_adobeRGB", 10},
                                                {"PRESET_adobeRGB_T", 11},
                                                {"PRESET_adobeRGB_FC1", 12},
                                                {"PRESET_adobeRGB_SK1", 14},
                                                {"PRESET_KodakProphotoRGB", 17},
                                                {"PRESET_sRGB_3D_FC2", 6},
                                                {"PRESET_sRGB_3D_SK2", 8},
                                                {"PRESET_sRGB_3D_SK3", 9},
                                                {"PRESET_sRGB_3D_FMV", 18},
                                                {"PRESET_sRGB_3D_FMV2", 19},
                                                {"PRESET_sRGB_3D_FMP", 20},
                                                {"PRESET_sRGB_3D_FMA", 21},
                                                {"PRESET_sRGB_3D_FMK", 22},
                                                {"PRESET_adobeRGB_3D_FC2", 13},
                                                {"PRESET_adobeRGB_3D_SK2", 15},
                                                {"PRESET_adobeRGB_3D_SK3", 16},
                                                {"PRESET_adobeRGB_3D_FMV", 23},
                                                {"PRESET_adobeRGB_3D_FMV2", 24},
                                                {"PRESET_adobeRGB_3D_FMP", 25},
                                                {"PRESET_adobeRGB_3D_FMA", 26},
                                                {"PRESET_adobeRGB_3D_FMK", 27},
                                                {"CAMERA_sRGB", 28},
                                                {"CAMERA_adobeRGB", 29},
                                                {"CAMERA_KodakProphotoRGB", 30},
                                                {"DNG_sRGB", 31},
                                                {"DNG_sRGB_FC1", 32},
                                                {"DNG_sRGB_SK1", 34},
                                                {"DNG_adobeRGB", 37},
                                                {"DNG_adobeRGB_FC1", 38},
                                                {"DNG_adobeRGB_SK1", 40},
                                                {"DNG_sRGB_3D_FC2", 33},
                                                {"DNG_sRGB_3D_SK2", 35},
                                                {"DNG_sRGB_3D_SK3", 36},
                                                {"DNG_sRGB_3D_FMV", 43},
                                                {"DNG_sRGB_3D_FMV2", 44},
                                                {"DNG_sRGB_3D_FMP", 45},
                                                {"DNG_sRGB_3D_FMA", 46},
                                                {"DNG_sRGB_3D_FMK", 47},
                                                {"DNG_adobeRGB_3D_FC2", 39},
                                                {"DNG_adobeRGB_3D_SK2", 41},
                                                {"DNG_adobeRGB_3D_SK3", 42},
                                                {"DNG_adobeRGB_3D_FMV", 48},
                                                {"DNG_adobeRGB_3D_FMV2", 49},
                                                {"DNG_adobeRGB_3D_FMP", 50},
                                                {"DNG_adobeRGB_3D_FMA", 51},
                                                {"DNG_adobeRGB_3D_FMK", 52},
                                                {nullptr, -1}};

// "WB_AUTO" is this table's own word for code 2. It is not the white-balance table's
// "MARINE_AUTO", which has code 4.
const RavZKeywordTable RavGKeywordMarineMethod[] = {{"NONE", 0}, {"SET", 1}, {"WB_AUTO", 2}, {nullptr, -1}};

// Code 0 means no base curve and 1 the camera's. The two named curves follow as 2 and 3.
const RavZKeywordTable RavGKeywordBaseCurve[] = {
    {"NONE", 0}, {"CAMERA", 1}, {"ITU_R_BT709", 2}, {"CS_CURVE", 3}, {nullptr, -1}};

// The code is a position, not a version number: "VER23" is 0 and "VER4" is 1.
const RavZKeywordTable RavGKeywordBkMode[] = {{"VER23", 0}, {"VER4", 1}, {nullptr, -1}};

// "UNDEFINED" carries -1, the same code as the closing row. A scan must therefore stop at the null
// name: one that stopped at -1 would end on the first row and find nothing. The jump from 2 to 100
// also rules out using the code as an array index.
const RavZKeywordTable RavGKeywordCS[] = {
    {"UNDEFINED", -1}, {"sRGB", 0}, {"adobeRGB", 1}, {"KodakProphotoRGB", 2}, {"EmbededICCProfile", 100}, {nullptr, -1}};

// The code blocks have gaps, so a valid code can't be recognised by a range check. Camera entries
// come in pairs, the _A_ word on a code ending in 0 and the _D_ word one higher, such as 1120 and
// 1121. The FM words are numbered differently from the colour-mode table: "FMV2_RAVRGB" is 234,
// after FMK at 233, whereas there FMV2 follows FMV directly.
const RavZKeywordTable RavGKeywordID3D[] = {{"NONE", 0},
                                            {"FC2_RAVRGB", 210},
                                            {"SK2_RAVRGB", 220},
                                            {"SK3_RAVRGB", 221},
                                            {"FMV1_RAVRGB", 230},
                                            {"FMP_RAVRGB", 231},
                                            {"FMA_RAVRGB", 232},
                                            {"FMK_RAVRGB", 233},
                                            {"FMV2_RAVRGB", 234},
                                            {"CAM_SD9_A_RAVRGB", 1000},
                                            {"CAM_SD9_D_RAVRGB", 1001},
                                            {"CAM_SD10_A_RAVRGB", 1010},
                                            {"CAM_SD10_D_RAVRGB", 1011},
                                            {"CAM_SD14_A_RAVRGB", 1020},
                                            {"CAM_SD14_D_RAVRGB", 1021},
                                            {"CAM_SD15_A_RAVRGB", 1030},
                                            {"CAM_SD15_D_RAVRGB", 1031},
                                            {"CAM_DP1_A_RAVRGB", 1100},
                                            {"CAM_DP1_D_RAVRGB", 1101},
                                            {"CAM_DP2_A_RAVRGB", 1110},
                                            {"CAM_DP2_D_RAVRGB", 1111},
                                            {"CAM_DP1S_A_RAVRGB", 1120},
                                            {"CAM_DP1S_D_RAVRGB", 1121},
                                            {"CAM_DP2S_A_RAVRGB", 1130},
                                            {"CAM_DP2S_D_RAVRGB", 1131},
                                            {"CAM_CANON_40D_A_RAVRGB", 2000},
                                            {"CAM_CANON_40D_D_RAVRGB", 2001},
                                            {nullptr, -1}};

// A two-way choice with no "NONE": a value of 0 already selects "TARGETRGB".
const RavZKeywordTable RavGKeywordToneSpace[] = {{"TARGETRGB", 0}, {"RAVUCS", 1}, {nullptr, -1}};

// Codes count the versions in rising order, so comparing codes orders them correctly, but the code
// is not the version: "VER15" is 1 and "VER40" is 3.
const RavZKeywordTable RavGKeywordParamID[] = {
    {"VER10", 0}, {"VER15", 1}, {"VER30", 2}, {"VER40", 3}, {nullptr, -1}};

// "COPY" is 1 and "SET" is 2, so a plain non-zero test covers both and can't tell them apart.
const RavZKeywordTable RavGKeywordUserCommentMode[] = {{"NONE", 0}, {"COPY", 1}, {"SET", 2}, {nullptr, -1}};

// Up to "TRIMMING" a JPG_ code is the plain code plus 14: "TONE" 2 and "JPG_TONE" 16, "TRIMMING"
// 13 and "JPG_TRIMMING" 27. Later entries break the rule: "MARINE" 28 pairs with 29,
// "BRIGHTNESSV4" 31 with 33, "DODGING" 32 with 34, and "ALL" 999999 with 999997. "UNKNOWN" shares
// -1 with the closing row, so the end shows only in the null name. The two ALL codes are far too
// large to serve as an index or a shift count.
const RavZKeywordTable RavGKeywordPresetCategory[] = {
    {"UNKNOWN", -1},          {"BRIGHTNESS", 0},    {"WB", 1},              {"TONE", 2},
    {"SAT", 3},               {"SHARP_NR", 4},      {"DEVELOP", 5},         {"LENS", 6},
    {"ROTAFFIN", 7},          {"CL", 8},            {"FCC", 9},             {"UTONE", 10},
    {"BR_ADJUST", 11},        {"WB_ADJUST", 12},    {"TRIMMING", 13},       {"MARINE", 28},
    {"ALL", 999999},          {"BRIGHTNESSV4", 31}, {"DODGING", 32},        {"JPG_BRIGHTNESS", 14},
    {"JPG_WB", 15},           {"JPG_TONE", 16},     {"JPG_SAT", 17},        {"JPG_SHARP_NR", 18},
    {"JPG_DEVELOP", 19},      {"JPG_LENS", 20},     {"JPG_ROTAFFIN", 21},   {"JPG_CL", 22},
    {"JPG_FCC", 23},          {"JPG_UTONE", 24},    {"JPG_BR_ADJUST", 25},  {"JPG_WB_ADJUST", 26},
    {"JPG_TRIMMING", 27},     {"JPG_MARINE", 29},   {"JPG_ALL", 999997},    {"JPG_BRIGHTNESSV4", 33},
    {"JPG_DODGING", 34},      {nullptr, -1}};

// --- Environment settings ------------------------------------------------------

const RavZKeywordTable RavGKeywordFileType[] = {{"EXIF_TIFFRGB", 0},
                                                {"TIFFRGB8", 1},
                                                {"TIFFRGB16", 2},
                                                {"EXIF_JPEG422", 3},
                                                {"EXIF_JPEG420", 4},
                                                {"JFIF444", 5},
                                                {"TYPE_JPEG", 4096},
                                                {"TYPE_TIFF", 4097},
                                                {"TIFF8LZWNOPREDICTION", 6},
                                                {"TIFF16LZWNOPREDICTION", 7},
                                                {"TIFF8LZW", 8},
                                                {"TIFF16LZW", 9},
                                                {nullptr, -1}};

// Code 0, "SAME", is a working choice, so a value left at zero selects a folder rule and doesn't
// mean unset.
const RavZKeywordTable RavGKeywordFolderType[] = {
    {"SAME", 0}, {"RELATIVE", 1}, {"ABSOLUTE", 2}, {"PREVIOUS", 3}, {nullptr, -1}};

// Code 2 is the one that overwrites. A renumbering here would turn a stored "CONFIRM" or "SKIP"
// into a different action for code that compares numbers.
const RavZKeywordTable RavGKeywordAutoRename[] = {
    {"AUTO_EXPAND", 0}, {"CONFIRM", 1}, {"OVERWRITE", 2}, {"SKIP", 3}, {nullptr, -1}};

// These codes don't match the colour-space table above: sRGB is 1 here and 0 there, Adobe RGB 2
// against 1, and the ICC profile 3 against 100. A value has to be translated between the two,
// because code 0 here refers to the parameter's own colour space.
const RavZKeywordTable RavGKeywordSaveColorSpace[] = {{"ColorSpaceParam", 0},
                                                      {"ColorSpacesRGB", 1},
                                                      {"ColorSpaceAdobeRGB", 2},
                                                      {"ColorSpaceICCProfile", 3},
                                                      {nullptr, -1}};

// Both codes name a target, so 0 is a choice and not "no target".
const RavZKeywordTable RavGKeywordSaveTarget[] = {{"SAVE2KXD", 0}, {"SAVE2TAG", 1}, {nullptr, -1}};

// Row order and code order agree, with "STREAM" as the value for zero.
const RavZKeywordTable RavGKeywordReadMode[] = {
    {"STREAM", 0}, {"NORMAL", 1}, {"ASYNC", 2}, {"MEMORYMAPPED", 3}, {nullptr, -1}};

// The off word is "NONE", not "DISABLE", so text holding "DISABLE" finds no row.
const RavZKeywordTable RavGKeywordEnable[] = {{"NONE", 0}, {"ENABLE", 1}, {nullptr, -1}};

// "GRTADUALLY" is spelt as stored.
const RavZKeywordTable RavGKeywordDrawMode[] = {{"ALL", 0}, {"GRTADUALLY", 1}, {nullptr, -1}};

// Code 0 is "DIRECT", hence a zero value is a valid mode.
const RavZKeywordTable RavGKeywordUpdateMode[] = {{"DIRECT", 0}, {"FRAME", 1}, {nullptr, -1}};

// These words keep their prefix in the stored text, so "Icon" alone doesn't match.
const RavZKeywordTable RavGKeywordListType[] = {
    {"ListTypeIcon", 0}, {"ListTypeName", 1}, {"ListTypeDetail", 2}, {nullptr, -1}};

// "ViewMode_Undefined" uses -1 like the closing row. As in the colour-space table, it comes first,
// so a loop testing the code instead of the name would see an empty table.
const RavZKeywordTable RavGKeywordViewMode[] = {{"ViewMode_Undefined", -1},
                                                {"ViewMode_Thumbnail", 0},
                                                {"ViewMode_Combination", 1},
                                                {"ViewMode_Preview", 2},
                                                {nullptr, -1}};

// The word for no tool tip is the highest code, 2, while 0 is the normal one. A zero test for
// "off", which works with the "NONE" tables, fails here.
const RavZKeywordTable RavGKeywordToolTipType[] = {
    {"TTT_Normal", 0}, {"TTT_NoInfo", 1}, {"TTT_None", 2}, {nullptr, -1}};

// Codes are one above those of the view-mode table, because 0 is taken by the no-change entry: the
// thumbnail view is 1 here and 0 there, the combination view 2 here and 1 there. There is no entry
// for the preview view.
const RavZKeywordTable RavGKeywordFolderOpenDispMode[] = {{"FolderOpenDispModeNoChange", 0},
                                                          {"FolderOpenDispModeThumbnail", 1},
                                                          {"FolderOpenDispModeCombination", 2},
                                                          {nullptr, -1}};

// Both K0 words sit after the two plain ones, "CALC_K0" at 2 and "SCANCALC_K0" at 3.
const RavZKeywordTable RavGKeywordCalcMode[] = {
    {"CALC0", 0}, {"CALC1", 1}, {"CALC_K0", 2}, {"SCANCALC_K0", 3}, {nullptr, -1}};
