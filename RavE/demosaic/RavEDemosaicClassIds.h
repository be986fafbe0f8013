// Class ids of the demosaic stages.
#pragma once

#include <cstdint>

inline constexpr int32_t RAVE_CLASSID_PANA_REMOVE_BLACK = 3690;
inline constexpr int32_t RAVE_CLASSID_DEMOSAIC_HALF_BL = 4120;
inline constexpr int32_t RAVE_CLASSID_DEMOSAIC_0 = 4210;
inline constexpr int32_t RAVE_CLASSID_DEMOSAIC_NN = 4220;
inline constexpr int32_t RAVE_CLASSID_DEMOSAIC_BL = 4230;
inline constexpr int32_t RAVE_CLASSID_DEMOSAIC_KX1X_BACKEND = 4300;
inline constexpr int32_t RAVE_CLASSID_DEMOSAIC_43A = 4600;
