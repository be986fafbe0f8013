// The reader registry: reader codes to reader classes.
#include <new>

#include "rawread/RavBRawReadBase.h"
#include "rawread/RavBRawReadFixed.h"
#include "rawread/RavBRawReadKorvelKVR.h"
#include "rawread/RavBRawReadMakers.h"
#include "rawread/RavBRawReadMamiya.h"
#include "rawread/RavBRawReadOlympusORF.h"
#include "rawread/RavBRawReadRGB.h"
#include "rawread/RavBTiffMono16BitRead.h"

// Turns a reader code into a new reader object through one switch, so callers pick a format by
// number and use the result through the base class pointer. Nothing here keeps the object, so the
// caller owns it. Null has two meanings that the result alone does not tell apart: a code with no
// case, or, because the allocations use nothrow, no memory.
RavBRawReadBase* RavBRawReadCreate(int32_t code) {
  switch (code) {
    case kRavBRawReadNikonD1: return new (std::nothrow) RavBRawReadNikonD1;
    case kRavBRawReadNikonNEFCode: return new (std::nothrow) RavBRawReadNikonNEF;
    case kRavBRawReadFuji: return new (std::nothrow) RavBRawReadFuji;
    case kRavBRawReadKorvelTiff: return new (std::nothrow) RavBRawReadKorvel;
    case kRavBRawReadKorvel1: return new (std::nothrow) RavBRawReadKorvel1;
    case kRavBRawReadKorvelKVRCode: return new (std::nothrow) RavBRawReadKorvelKVR;
    case kRavBRawReadMamiya0: return new (std::nothrow) RavBRawReadMamiya;
    case kRavBRawReadMamiya1Code: return new (std::nothrow) RavBRawReadMamiya1;
    case kRavBRawReadMamiya2Code: return new (std::nothrow) RavBRawReadMamiya2;
    case kRavBRawReadMamiya3Code: return new (std::nothrow) RavBRawReadMamiya3;
    case kRavBRawReadOlympus: return new (std::nothrow) RavBRawReadOlympus;
    case kRavBRawReadOlympusORFCode: return new (std::nothrow) RavBRawReadOlympusORF;
    // Both codes fall through to one class, as do the two 16-bit Kyocera codes and the two Chinon
    // codes below. The constructor gets no argument, so the object does not learn which code it
    // was made for.
    case kRavBRawReadKyoceraCode:
    case kRavBRawReadKyoceraB: return new (std::nothrow) RavBRawReadKyocera;
    case kRavBRawReadKyocera16A:
    case kRavBRawReadKyocera16B: return new (std::nothrow) RavBRawReadKyocera16;
    case kRavBRawReadSanyo: return new (std::nothrow) RavBRawReadSanyo;
    case kRavBRawReadVudivCode: return new (std::nothrow) RavBRawReadVudiv;
    case kRavBRawReadChinonA:
    case kRavBRawReadChinonB: return new (std::nothrow) RavBRawReadChinon;
    case kRavBRawReadPanasonic: return new (std::nothrow) RavBRawReadPanasonic0;
    case kRavBRawReadMinoltaMRWCode: return new (std::nothrow) RavBRawReadMinoltaMRW;
    case kRavBRawReadCanonCRWCode: return new (std::nothrow) RavBRawReadCanonCRW;
    case kRavBRawReadRGBCode: return new (std::nothrow) RavBRawReadRGB;
    // A code with no case is an ordinary answer, not an error, so callers must test the pointer
    // before use.
    default: return nullptr;
  }
}
