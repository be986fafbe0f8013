// The codec's own identifiers: the decoder class, the container format, the
// vendor and the private native-bytes interface.  The same values appear in
// the registration table.
#pragma once

#include "platform/rav_com.h"

// {8C5F3A21-6E4D-4B7A-9F21-3D5C7E0A9B14}
constexpr CLSID KVRDecoderClassId = {0x8C5F3A21, 0x6E4D, 0x4B7A, {0x9F, 0x21, 0x3D, 0x5C, 0x7E, 0x0A, 0x9B, 0x14}};
// {2B7E4C90-15A3-4E6F-8D02-6A9C1F3B5E77}
constexpr GUID KVRContainerFormatId = {0x2B7E4C90, 0x15A3, 0x4E6F, {0x8D, 0x02, 0x6A, 0x9C, 0x1F, 0x3B, 0x5E, 0x77}};
// {D41A6F3E-7C28-4B95-A0E3-51F2C8D96B0A}
constexpr GUID KVRVendorId = {0xD41A6F3E, 0x7C28, 0x4B95, {0xA0, 0xE3, 0x51, 0xF2, 0xC8, 0xD9, 0x6B, 0x0A}};
// {5E93B1C7-0A4F-4D28-B6E1-9C7A2F4D8E35}
constexpr IID IID_IDNGSampleGetNativeBytes = {0x5E93B1C7, 0x0A4F, 0x4D28, {0xB6, 0xE1, 0x9C, 0x7A, 0x2F, 0x4D, 0x8E, 0x35}};

#define KVR_DECODER_CLASS_TEXT "{8C5F3A21-6E4D-4B7A-9F21-3D5C7E0A9B14}"
#define KVR_CONTAINER_FORMAT_TEXT "{2B7E4C90-15A3-4E6F-8D02-6A9C1F3B5E77}"
#define KVR_VENDOR_TEXT "{D41A6F3E-7C28-4B95-A0E3-51F2C8D96B0A}"
