// Class ids of the demosaic stages.
#pragma once

#include <cstdint>

inline constexpr int32_t RAVE_CLASSID_PANA_REMOVE_BLACK = 3690;
inline constexpr int32_t RAVE_CLASSID_DEMOSAIC_HALF_BL = 4120;
inline constexpr int32_t RAVE_CLASSID_DEMOSAIC_0 = 4210;
inline constexpr int32_t RAVE_CLASSID_DEMOSAIC_NN = 4220;
inline constexpr int32_t RAVE_CLASSID_DEMOSAIC_BL = 4230;
inline constexpr int32_t RAVE_CLASSID_DEMOSAIC_KX10_PREPROCESS = 4240;
inline constexpr int32_t RAVE_CLASSID_DEMOSAIC_KX10 = 4250;
inline constexpr int32_t RAVE_CLASSID_DEMOSAIC_KX15_PREPROCESS = 4260;
inline constexpr int32_t RAVE_CLASSID_DEMOSAIC_KX15 = 4270;
inline constexpr int32_t RAVE_CLASSID_DEMOSAIC_KX16_PREPROCESS = 4280;  // every KX16-family pre-stage
inline constexpr int32_t RAVE_CLASSID_DEMOSAIC_KX16 = 4290;             // every KX16-family main stage
inline constexpr int32_t RAVE_CLASSID_DEMOSAIC_KX1X_BACKEND = 4300;
inline constexpr int32_t RAVE_CLASSID_DEMOSAIC_KX20 = 4400;
// The dual-pixel twins answer the ids of their single-pixel stages.
inline constexpr int32_t RAVE_CLASSID_DC_PREPROCESS = 4500;
inline constexpr int32_t RAVE_CLASSID_DC = 4510;
inline constexpr int32_t RAVE_CLASSID_REMOVE_ISOLATED = 4520;
inline constexpr int32_t RAVE_CLASSID_DEMOSAIC_43A = 4600;
