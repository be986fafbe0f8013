// Item codes of the format descriptions: readers and writers answer them
// through GetFormatString, and the engine's image-file objects ask for them.
#pragma once

#include <cstdint>

namespace RavBGIOFormatCode {

constexpr uint32_t kExtension = 0x73000001;
constexpr uint32_t kFilter = 0x73000003;
// Bit depths a writer takes, one bit per depth.
constexpr uint32_t kBitDepthMask = 0x73000004;
constexpr uint32_t kQuality = 0x73000005;
constexpr uint32_t kSwitch = 0x73000006;
constexpr uint32_t kTransform = 0x73000009;
constexpr uint32_t kKeyColour = 0x7300000a;
constexpr uint32_t kTransparencyOn = 0x7300000e;
constexpr uint32_t kTransparentIndex = 0x7300000f;
constexpr uint32_t kLayerRecordA = 0x73000010;
constexpr uint32_t kLayerRecordB = 0x73000011;
// A reader's one-byte switch: any decoder warning fails the read.
constexpr uint32_t kStrictWarnings = 0x73000013;

}  // namespace RavBGIOFormatCode
