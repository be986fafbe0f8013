// Stand-ins for the application environment's values that the document
// reads (the display warning percentages of the full-size preview and the
// parameter-write option), until the environment settings exist.
#pragma once

#include <cstdint>

inline int32_t RavGFileDataDisplayLowPercent_stub() { return 5; }
inline int32_t RavGFileDataDisplayHighPercent_stub() { return 98; }
inline int32_t RavGFileDataParamWriteOption_stub() { return 0; }
