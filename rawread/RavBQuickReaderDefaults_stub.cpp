/*
 * Answers both settings calls from the arguments alone and leaves the block untouched; success
 * therefore does not mean that anything was set.
 */
#include "rawread/RavBQuickReaderDefaults_stub.h"

int16_t MakeUpFastDevelopParam_stub(const RavBRawReadParam& /*param*/, RavFDevelopParam* /*block*/) { return 0; }

int16_t RavBQuickReaderDefaults_stub(RavFDevelopParam* /*block*/, int32_t code, double /*a*/, double /*b*/,
                                     double /*c*/, const RavBQuickReaderData_stub* /*data*/) {
  switch (code) {
    // Reader codes 22, 90, 210, 220 and 1000 are not in this list and get -1.
    case 21: case 30: case 40: case 41: case 42: case 50: case 51: case 52: case 53: case 60: case 61:
    case 70: case 72: case 73: case 74: case 80: case 100: case 101: case 200:
      return 0;
    default:
      return -1;
  }
}
