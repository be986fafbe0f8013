// The built-in matrix tables.  Values are exact multiples of 1/256 and are
// kept as integers in those units.
#include "RavE/inputs/RavEKorvelMatrixTables.h"

namespace {

// One matrix, keyed by table and group together. The entries are whole 1/256ths, so 256 stands for
// 1.0.
struct TableRow {
  int32_t table;
  int32_t group;  // 0..6 for A..G
  int16_t m[9];
};

// Neutral colours stay neutral only while entries 0, 3 and 6 of a row add up to 256, and likewise
// 1, 4, 7 and 2, 5, 8. In the first row 318 - 50 - 12 = 256, so a change to one entry must be
// balanced within its own triple.
constexpr TableRow kRows[] = {
    {kRavEKvrBaseTable, 0, {318, -60, 10, -50, 352, -145, -12, -36, 391}},
    {kRavEKvrBaseTable, 1, {324, -70, -16, -65, 354, -121, -3, -28, 393}},
    {kRavEKvrBaseTable, 2, {385, -48, -21, -135, 349, -112, 6, -45, 389}},
    {kRavEKvrBaseTable, 3, {311, -87, -24, -54, 378, -115, -1, -35, 395}},
    {1, 0, {363, -82, -2, -85, 380, -166, -22, -42, 424}},
    {1, 1, {340, -104, -39, -79, 398, -140, -5, -38, 435}},
    {1, 2, {436, -73, -39, -181, 394, -126, 1, -65, 421}},
    {1, 3, {359, -110, -38, -93, 407, -134, -10, -41, 428}},
    {16, 0, {352, -82, -2, -65, 397, -175, -31, -59, 433}},
    {16, 1, {361, -92, -30, -83, 398, -148, -22, -50, 434}},
    {16, 2, {427, -71, -40, -160, 396, -134, -11, -69, 430}},
    {16, 3, {347, -110, -38, -72, 424, -143, -19, -58, 437}},
    {17, 0, {398, -88, 0, -97, 400, -179, -45, -56, 435}},
    {17, 1, {410, -98, -28, -118, 401, -151, -36, -47, 435}},
    {17, 2, {482, -78, -38, -204, 400, -138, -22, -66, 432}},
    {17, 3, {397, -116, -36, -108, 427, -147, -33, -55, 439}},
    {18, 0, {318, -133, -3, -45, 432, -208, -17, -43, 467}},
    {18, 1, {324, -146, -33, -60, 437, -179, -8, -35, 468}},
    {18, 2, {385, -131, -45, -130, 444, -163, 1, -57, 464}},
    {18, 3, {322, -158, -15, -65, 457, -174, -1, -43, 445}},
    {20, 0, {252, -5, 26, 16, 288, -24, -12, -27, 254}},
    {20, 1, {256, -13, 7, 4, 288, -9, -4, -19, 258}},
    {20, 2, {310, 15, 14, -55, 274, -11, 1, -33, 253}},
    {20, 3, {242, -29, -4, 17, 310, 2, -3, -25, 258}},
    {23, 0, {426, -84, 30, -152, 386, -200, -18, -46, 426}},
    {23, 1, {438, -94, 4, -173, 388, -174, -9, -38, 426}},
    {23, 2, {511, -74, -2, -262, 386, -167, 7, -56, 425}},
    {23, 3, {425, -112, -4, -165, 413, -170, -4, -45, 430}},
    {23, 4, {454, -63, -13, -208, 355, -130, 10, -36, 399}},
    {23, 5, {463, -110, -3, -212, 410, -169, 5, -44, 428}},
    {24, 0, {189, 27, 2, 20, 235, 44, 47, -6, 210}},
    {24, 1, {186, 19, -16, 15, 236, 58, 55, 1, 214}},
    {24, 2, {229, 48, -7, -29, 217, 57, 56, -9, 206}},
    {24, 3, {173, 3, -28, 28, 256, 71, 55, -3, 213}},
    {24, 4, {202, 44, -11, -6, 208, 66, 60, 4, 201}},
    {24, 5, {192, 12, -25, 4, 244, 68, 60, 0, 213}},
    {24, 6, {255, 49, 1, -59, 214, 46, 60, -7, 209}},
};

}  // namespace

int32_t RavEKvrModelGroup(int32_t modelIndex) {
  // Indexed directly by model, so entry 0 is only a filler that the range test never lets through.
  // Models 9 and 10 share group 3, and model 14 gives -1.
  static constexpr int32_t kGroups[14] = {-1, 0, 0, 0, 0, 0, 0, 1, 2, 3, 3, 4, 5, 6};
  return (modelIndex >= 1 && modelIndex <= 13) ? kGroups[modelIndex] : -1;
}

// Scans the rows in order and takes the first match, so a second row with the same table and group
// would never be reached.
bool RavEKvrTableMatrix(int32_t table, int32_t group, RavZMatrix3& out) {
  for (const TableRow& row : kRows) {
    if (row.table != table || row.group != group) continue;
    double values[9];
    // The divisor must be floating point: 318 / 256.0 gives exactly 1.2421875, where integer
    // division would give 1.
    for (int i = 0; i < 9; ++i) values[i] = row.m[i] / 256.0;
    out = RavEKvrMatrixFromValues(values);
    return true;
  }
  // A caller that ignores this result keeps the matrix it already had, as the maker-note defaults
  // do with M0.
  return false;
}

bool RavEKvrTableMatrixForModel(int32_t table, int32_t modelIndex, RavZMatrix3& out) {
  const int32_t group = RavEKvrModelGroup(modelIndex);
  // No group means no lookup, so out keeps its value for such a model.
  return group >= 0 && RavEKvrTableMatrix(table, group, out);
}

RavZMatrix3 RavEKvrDefaultConversionMatrix() {
  // In storage order the middle three values are the weights of c1. Output 0 is thus 0.958984·c0 +
  // 0.0408936·c1, output 1 is c1 unchanged, and output 2 is 0.284912·c1 + 0.714966·c2.
  static constexpr double kValues[9] = {0.958984, 0, 0, 0.0408936, 1.0, 0.284912, 0, 0, 0.714966};
  return RavEKvrMatrixFromValues(kValues);
}

// Reads nine values whatever the caller holds, so shorter lists must first be padded, as FromList
// does with zeros.
RavZMatrix3 RavEKvrMatrixFromValues(const double values[9]) {
  RavZMatrix3 m;
  // Value 5, for example, lands in m[1][2].
  for (int i = 0; i < 9; ++i) m.m[i / 3][i % 3] = values[i];
  return m;
}

// Must use the same index order as RavEKvrMatrixFromValues, or a round trip would transpose the
// matrix.
void RavEKvrMatrixToValues(const RavZMatrix3& m, double values[9]) {
  for (int i = 0; i < 9; ++i) values[i] = m.m[i / 3][i % 3];
}
