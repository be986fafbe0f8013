// The imaging-component interfaces in place of the system's: the decoder,
// frame, raw-development, metadata and factory interfaces that a codec
// implements or calls, with their identifiers, records and status codes.
// Method order and records follow the platform's declarations, so that code
// written against those reads the same; only the operations that this
// system implements or calls are declared.
#pragma once

#include <cstdint>

#include "platform/rav_com.h"
#include "platform/rav_ole.h"

using WICPixelFormatGUID = GUID;
using REFWICPixelFormatGUID = const GUID&;
using WCHAR = wchar_t;
using LPCWSTR = const wchar_t*;

// --- Status codes -------------------------------------------------------------------
constexpr HRESULT WINCODEC_ERR_WRONGSTATE = rav_hr(0x88982F04u);
// Each WINCODEC_ERR_ value has its top bit set, so it is negative as a signed HRESULT and a FAILED
// test catches it without knowing the code. Callers also compare results with these numbers
// directly, so a changed value silently breaks those comparisons.
constexpr HRESULT WINCODEC_ERR_VALUEOUTOFRANGE = rav_hr(0x88982F05u);
constexpr HRESULT WINCODEC_ERR_UNKNOWNIMAGEFORMAT = rav_hr(0x88982F07u);
constexpr HRESULT WINCODEC_ERR_NOTINITIALIZED = rav_hr(0x88982F0Cu);
// The request was well formed but nothing is there. RavWicMetadata.cpp returns it when a directory
// has no entry with the tag, when an index is past the end, and when a path continues below a
// value that is not a directory.
constexpr HRESULT WINCODEC_ERR_PROPERTYNOTFOUND = rav_hr(0x88982F40u);
constexpr HRESULT WINCODEC_ERR_CODECNOTHUMBNAIL = rav_hr(0x88982F44u);
constexpr HRESULT WINCODEC_ERR_PALETTEUNAVAILABLE = rav_hr(0x88982F45u);
constexpr HRESULT WINCODEC_ERR_COMPONENTNOTFOUND = rav_hr(0x88982F50u);
constexpr HRESULT WINCODEC_ERR_BADIMAGE = rav_hr(0x88982F60u);
// RavWicCreateIfdReader turns a null result of its parser into this status, so a start position
// too close to the end of the stream reports the same code as a damaged directory.
constexpr HRESULT WINCODEC_ERR_BADMETADATAHEADER = rav_hr(0x88982F63u);
constexpr HRESULT WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT = rav_hr(0x88982F80u);
constexpr HRESULT WINCODEC_ERR_UNSUPPORTEDOPERATION = rav_hr(0x88982F81u);
// RavWicCopyText has already stored the needed length when it returns this, so the caller can
// allocate that many characters and call again.
constexpr HRESULT WINCODEC_ERR_INSUFFICIENTBUFFER = rav_hr(0x88982F8Cu);
constexpr HRESULT WINCODEC_ERR_PROPERTYUNEXPECTEDTYPE = rav_hr(0x88982F8Eu);
// This is about the syntax of a path. "/ifd/" and "/ifd/{ushort=}" give this code, while
// "/ifd/{ushort=5}" in a directory without tag 5 gives WINCODEC_ERR_PROPERTYNOTFOUND.
constexpr HRESULT WINCODEC_ERR_INVALIDQUERYREQUEST = rav_hr(0x88982F90u);

// --- Identifiers ----------------------------------------------------------------------
constexpr CLSID CLSID_WICImagingFactory = {0xCACAF262, 0x9370, 0x4615, {0xA1, 0x3B, 0x9F, 0x55, 0x39, 0xDA, 0x4C, 0x0A}};
constexpr GUID CATID_WICBitmapDecoders = {0x7ED96837, 0x96F0, 0x4812, {0xB2, 0x11, 0xF1, 0x3C, 0x24, 0x11, 0x7E, 0xD3}};
constexpr GUID GUID_ContainerFormatTiff = {0x163BCC30, 0xE2E9, 0x4F0B, {0x96, 0x1D, 0xA3, 0xE9, 0xFD, 0xB7, 0x88, 0xA3}};
constexpr GUID GUID_VendorMicrosoft = {0xF0E749CA, 0xEDEF, 0x4589, {0xA7, 0x3A, 0xEE, 0x0E, 0x62, 0x6A, 0x2A, 0x2B}};
// The root directory of RavWicCreateIfdReader reports this format. Nested directories report one
// of the four identifiers below, chosen by the tag that pointed at them and not by their contents.
constexpr GUID GUID_MetadataFormatIfd = {0x537396C6, 0x2D8A, 0x4BB6, {0x9B, 0xF8, 0x2F, 0x0A, 0x8E, 0x2A, 0x3A, 0xDF}};
constexpr GUID GUID_MetadataFormatSubIfd = {0x58A2E128, 0x2DB9, 0x4E57, {0xBB, 0x14, 0x51, 0x77, 0x89, 0x1E, 0xD3, 0x31}};
constexpr GUID GUID_MetadataFormatExif = {0x1C3C4F9D, 0xB84A, 0x467D, {0x94, 0x93, 0x36, 0xCF, 0xBD, 0x59, 0xEA, 0x57}};
constexpr GUID GUID_MetadataFormatGps = {0x7134AB8A, 0x9351, 0x44AD, {0xAF, 0x62, 0x44, 0x8D, 0xB6, 0xB5, 0x02, 0xEC}};
constexpr GUID GUID_MetadataFormatInterop = {0xED686F8E, 0x681F, 0x4C8B, {0xBD, 0x41, 0xA8, 0xAD, 0xDB, 0xF6, 0xB3, 0xFC}};
// The two pixel formats differ only in their last byte, so a comparison has to cover the whole
// GUID. A pixel takes 3 bytes here and 6 in the 48-bit format: a row of 100 pixels needs 300 or
// 600 bytes.
constexpr GUID GUID_WICPixelFormat24bppRGB = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x0D}};
constexpr GUID GUID_WICPixelFormat48bppRGB = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x15}};

constexpr IID IID_IWICImagingFactory = {0xEC5EC8A9, 0xC395, 0x4314, {0x9C, 0x77, 0x54, 0xD7, 0xA9, 0x35, 0xFF, 0x70}};
constexpr IID IID_IWICComponentFactory = {0x412D0C3A, 0x9650, 0x44FA, {0xAF, 0x5B, 0xDD, 0x2A, 0x06, 0xC8, 0xE8, 0xFB}};
// This identifier and the next differ in a single digit of the first field. IWICBitmap derives
// from IWICBitmapSource, so an object that answers the second can answer this one with the same
// pointer.
constexpr IID IID_IWICBitmapSource = {0x00000120, 0xA8F2, 0x4877, {0xBA, 0x0A, 0xFD, 0x2B, 0x66, 0x45, 0xFB, 0x94}};
constexpr IID IID_IWICBitmap = {0x00000121, 0xA8F2, 0x4877, {0xBA, 0x0A, 0xFD, 0x2B, 0x66, 0x45, 0xFB, 0x94}};
constexpr IID IID_IWICBitmapFrameDecode = {0x3B16811B, 0x6A43, 0x4EC9, {0xA8, 0x13, 0x3D, 0x93, 0x0C, 0x13, 0xB9, 0x40}};
constexpr IID IID_IWICBitmapDecoder = {0x9EDDE9E7, 0x8DEE, 0x47EA, {0x99, 0xDF, 0xE6, 0xFA, 0xF2, 0xED, 0x44, 0xBF}};
constexpr IID IID_IWICDevelopRaw = {0xFBEC5E44, 0xF7BE, 0x4B65, {0xB7, 0xF8, 0xC0, 0xC8, 0x1F, 0xEF, 0x02, 0x6D}};
constexpr IID IID_IWICDevelopRawNotificationCallback = {0x95C75A6E, 0x3E8C, 0x4EC2,
                                                        {0x85, 0xA8, 0xAE, 0xBC, 0xC5, 0x51, 0xE5, 0x9B}};
constexpr IID IID_IWICMetadataBlockReader = {0xFEAA2A8D, 0xB3F3, 0x43E4, {0xB2, 0x5C, 0xD1, 0xDE, 0x99, 0x0A, 0x1A, 0xE1}};
constexpr IID IID_IWICMetadataReader = {0x9204FE99, 0xD8FC, 0x4FD5, {0xA0, 0x01, 0x95, 0x36, 0xB0, 0x67, 0xA8, 0x99}};
constexpr IID IID_IWICMetadataQueryReader = {0x30989668, 0xE1C9, 0x4597, {0xB3, 0x95, 0x45, 0x8E, 0xED, 0xB8, 0x08, 0xDF}};
// The first three fields equal those of IID_IWICBitmapFrameDecode; the difference lies in the
// trailing bytes. The two are separate interfaces, and a frame may implement both.
constexpr IID IID_IWICBitmapSourceTransform = {0x3B16811B, 0x6A43, 0x4EC9, {0xB7, 0x13, 0x3D, 0x5A, 0x0C, 0x13, 0xB9, 0x40}};
constexpr IID IID_IWICBitmapCodecProgressNotification = {0x64C1024E, 0xC3CF, 0x4462,
                                                         {0x80, 0x78, 0x88, 0xC2, 0xB1, 0x1C, 0x46, 0xD9}};
constexpr IID IID_IWICColorContext = {0x3C613A02, 0x34B2, 0x44EA, {0x9A, 0x7C, 0x45, 0xAE, 0xA9, 0xC6, 0xFD, 0x6D}};
constexpr IID IID_IWICComponentInfo = {0x23BC3F0A, 0x698B, 0x4357, {0x88, 0x6B, 0xF2, 0x4D, 0x50, 0x67, 0x13, 0x34}};
constexpr IID IID_IWICBitmapCodecInfo = {0xE87A44C4, 0xB76E, 0x4C47, {0x8B, 0x09, 0x29, 0x8E, 0xB1, 0x2A, 0x27, 0x14}};
constexpr IID IID_IWICBitmapDecoderInfo = {0xD8CD007F, 0xD08F, 0x4191, {0x9B, 0xFC, 0x23, 0x6E, 0xA7, 0xF0, 0xE4, 0xB5}};

// --- Records and enumerations ------------------------------------------------------------
struct WICRect {
  // The rectangle is an origin with a size, not two corners: X = 10 with Width = 20 covers columns
  // 10 to 29. The fields are signed, so an implementer has to refuse negative values before using
  // them as unsigned offsets.
  INT X;
  INT Y;
  INT Width;
  INT Height;
};

// On-demand caching is the zero value, so a zero-initialised option selects it.
enum WICDecodeOptions : DWORD { WICDecodeMetadataCacheOnDemand = 0, WICDecodeMetadataCacheOnLoad = 1 };

// These are bits to be joined in the DWORD that IWICBitmapDecoder::QueryCapability fills. A
// decoder that reads some images and their thumbnails would report 0x4 | 0x10 = 0x14.
enum WICBitmapDecoderCapabilities : DWORD {
  WICBitmapDecoderCapabilitySameEncoder = 0x1,
  WICBitmapDecoderCapabilityCanDecodeAllImages = 0x2,
  WICBitmapDecoderCapabilityCanDecodeSomeImages = 0x4,
  WICBitmapDecoderCapabilityCanEnumerateMetadata = 0x8,
  WICBitmapDecoderCapabilityCanDecodeThumbnail = 0x10,
};

// Operations occupy the low 16 bits and the notification kinds below the high 16 bits, so one
// DWORD carries both for RegisterProgressNotification. Begin and end of pixel copying is 0x1 |
// 0x10000 | 0x20000 = 0x30001.
enum WICProgressOperation : DWORD {
  WICProgressOperationCopyPixels = 0x1,
  WICProgressOperationWritePixels = 0x2,
  WICProgressOperationAll = 0xFFFF,
};

enum WICProgressNotification : DWORD {
  WICProgressNotificationBegin = 0x10000,
  WICProgressNotificationEnd = 0x20000,
  WICProgressNotificationFrequent = 0x40000,
  WICProgressNotificationAll = 0xFFFF0000,
};

using PFNProgressNotification = HRESULT (*)(void* data, ULONG frameNumber, WICProgressOperation operation,
                                            double progress);

// The low two bits hold the rotation as a number of quarter turns, not as separate flags: 0x3 is
// 270 degrees, so mask with 0x3 before comparing. The flips are real flags that can be added, for
// example 0x1 | 0x8 = 0x9 for a quarter turn with a horizontal flip. Such a combination is an
// integer in C++ and needs a cast back to this type.
enum WICBitmapTransformOptions : DWORD {
  WICBitmapTransformRotate0 = 0,
  WICBitmapTransformRotate90 = 0x1,
  WICBitmapTransformRotate180 = 0x2,
  WICBitmapTransformRotate270 = 0x3,
  WICBitmapTransformFlipHorizontal = 0x8,
  WICBitmapTransformFlipVertical = 0x10,
};

// A context is in exactly one of these states, which decides the getter that has an answer:
// GetProfileBytes for a profile, GetExifColorSpace for an Exif value.
enum WICColorContextType : DWORD {
  WICColorContextUninitialized = 0,
  WICColorContextProfile = 1,
  WICColorContextExifColorSpace = 2,
};

enum WICComponentType : DWORD {
  WICDecoder = 0x1,
  WICEncoder = 0x2,
  WICPixelFormatConverter = 0x4,
  WICMetadataReader = 0x8,
  WICMetadataWriter = 0x10,
  WICPixelFormat = 0x20,
};

// Little-endian shares the value 0 with the default, so it cannot be tested as a bit. Test
// WICPersistOptionBigEndian instead, as RavWicCreateIfdReader does.
enum WICPersistOptions : DWORD {
  WICPersistOptionDefault = 0,
  WICPersistOptionLittleEndian = 0,
  WICPersistOptionBigEndian = 0x1,
};

// Each white point has its own bit so that a set of them fits in NamedWhitePointSupportMask:
// daylight and cloudy together are 0x2 | 0x4 = 0x6. SetNamedWhitePoint takes a single one.
enum WICNamedWhitePoint : DWORD {
  WICWhitePointDefault = 0x1,
  WICWhitePointDaylight = 0x2,
  WICWhitePointCloudy = 0x4,
  WICWhitePointShade = 0x8,
  WICWhitePointTungsten = 0x10,
  WICWhitePointFluorescent = 0x20,
  WICWhitePointFlash = 0x40,
  WICWhitePointUnderwater = 0x80,
  WICWhitePointCustom = 0x100,
  WICWhitePointAutoWhiteBalance = 0x200,
  // The same number as WICWhitePointDefault, so a switch cannot have a case for both names.
  WICWhitePointAsShot = WICWhitePointDefault,
};

// The values rise with the support given, so a test for "can be read" is >=
// WICRawCapabilityGetSupported. They fill the Support fields of WICRawCapabilitiesInfo, apart from
// RotationSupport.
enum WICRawCapabilities : DWORD {
  WICRawCapabilityNotSupported = 0,
  WICRawCapabilityGetSupported = 1,
  WICRawCapabilityFullySupported = 2,
};

// RotationSupport uses this scale, not the one above. The value 2 means quarter turns only here,
// but full support there, so the two must not be mixed.
enum WICRawRotationCapabilities : DWORD {
  WICRawRotationCapabilityNotSupported = 0,
  WICRawRotationCapabilityGetSupported = 1,
  WICRawRotationCapabilityNinetyDegreesSupported = 2,
  WICRawRotationCapabilityFullySupported = 3,
};

// Numbering starts at 1, so a zero-initialised variable names no parameter set and has to be
// refused or filled in first.
enum WICRawParameterSet : DWORD {
  WICAsShotParameterSet = 1,
  WICUserAdjustedParameterSet = 2,
  WICAutoAdjustedParameterSet = 3,
};

enum WICRawRenderMode : DWORD { WICRawRenderModeDraft = 1, WICRawRenderModeNormal = 2, WICRawRenderModeBestQuality = 3 };

// The record has a fixed layout shared between codec and caller: eighteen 4-byte fields without
// padding. The Support fields are DWORDs rather than enumeration types and take the values of the
// capability enumerations above.
struct WICRawCapabilitiesInfo {
  // The size of the record in bytes, 72 with this declaration. It lets the two sides check that
  // they agree on the layout before the other fields are used.
  UINT cbSize;
  UINT CodecMajorVersion;
  UINT CodecMinorVersion;
  DWORD ExposureCompensationSupport;
  DWORD ContrastSupport;
  DWORD RGBWhitePointSupport;
  DWORD NamedWhitePointSupport;
  // A set of WICNamedWhitePoint bits. It adds detail to NamedWhitePointSupport, which says only
  // how far named white points can be used at all.
  UINT NamedWhitePointSupportMask;
  DWORD KelvinWhitePointSupport;
  DWORD GammaSupport;
  DWORD TintSupport;
  DWORD SaturationSupport;
  DWORD SharpnessSupport;
  DWORD NoiseReductionSupport;
  DWORD DestinationColorProfileSupport;
  DWORD ToneCurveSupport;
  DWORD RotationSupport;
  DWORD RenderModeSupport;
};
// 18 fields of 4 bytes make 72. A field added, removed or widened stops the build here instead of
// shifting later fields for code that relies on the platform's layout.
static_assert(sizeof(WICRawCapabilitiesInfo) == 72, "capability record layout");

struct WICRawToneCurvePoint {
  double Input;
  double Output;
};
// A record of variable length: aPoints is declared with one element, but cPoints of them follow in
// the same allocation. With 8-byte alignment of double, the points start at byte 8 and take 16
// bytes each, so a curve of 3 points needs 8 + 48 = 56 bytes, not sizeof(WICRawToneCurve).
struct WICRawToneCurve {
  UINT cPoints;
  WICRawToneCurvePoint aPoints[1];
};

// Notification masks of IWICDevelopRawNotificationCallback::Notify.
constexpr UINT WICRawChangeNotification_ExposureCompensation = 0x1;
// The masks are single bits, so one Notify call can report several changes: a new exposure and a
// new tint arrive as 0x1 | 0x100 = 0x101. Test bits with &, not with ==.
constexpr UINT WICRawChangeNotification_NamedWhitePoint = 0x2;
constexpr UINT WICRawChangeNotification_KelvinWhitePoint = 0x4;
constexpr UINT WICRawChangeNotification_RGBWhitePoint = 0x8;
constexpr UINT WICRawChangeNotification_Contrast = 0x10;
constexpr UINT WICRawChangeNotification_Gamma = 0x20;
constexpr UINT WICRawChangeNotification_Sharpness = 0x40;
constexpr UINT WICRawChangeNotification_Saturation = 0x80;
constexpr UINT WICRawChangeNotification_Tint = 0x100;
constexpr UINT WICRawChangeNotification_NoiseReduction = 0x200;
constexpr UINT WICRawChangeNotification_DestinationColorContext = 0x400;
constexpr UINT WICRawChangeNotification_ToneCurve = 0x800;
constexpr UINT WICRawChangeNotification_Rotation = 0x1000;
constexpr UINT WICRawChangeNotification_RenderMode = 0x2000;

// --- Interfaces ---------------------------------------------------------------------------
class IWICPalette : public IUnknown {};
// This interface and the next two have no operations of their own here. They only give a type to
// parameters, and the readers in RavWicMetadata.cpp answer those calls with E_NOTIMPL and a null
// pointer.
class IWICMetadataHandlerInfo : public IUnknown {};
class IWICEnumMetadataItem : public IUnknown {};
class IEnumString : public IUnknown {};
// Declared ahead because the frame and raw interfaces take pointers to these types before their
// definitions appear below.
class IWICMetadataQueryReader;
class IWICMetadataReader;
class IWICColorContext;

class IWICBitmapSource : public IUnknown {
 public:
  // Implementers and callers have to be built against the same declaration order. Virtual calls go
  // by position, so a method inserted in the middle of an interface moves all those after it.
  virtual HRESULT GetSize(UINT* width, UINT* height) = 0;
  virtual HRESULT GetPixelFormat(WICPixelFormatGUID* format) = 0;
  virtual HRESULT GetResolution(double* dpiX, double* dpiY) = 0;
  virtual HRESULT CopyPalette(IWICPalette* palette) = 0;
  // stride is the distance in bytes between the starts of two rows, and bufferSize bounds the
  // whole write. For 100 x 50 pixels of 24 bits with a stride of 300, the buffer needs 300 * 49 +
  // 300 = 15000 bytes.
  virtual HRESULT CopyPixels(const WICRect* rect, UINT stride, UINT bufferSize, BYTE* buffer) = 0;
};

class IWICBitmap : public IWICBitmapSource {
 public:
  virtual HRESULT SetResolution(double dpiX, double dpiY) = 0;
};

class IWICBitmapFrameDecode : public IWICBitmapSource {
 public:
  virtual HRESULT GetMetadataQueryReader(IWICMetadataQueryReader** reader) = 0;
  // The caller supplies count context objects that already exist, made with CreateColorContext,
  // and the frame initialises them. actualCount tells how many there are, so a first call with
  // count 0 can size the array.
  virtual HRESULT GetColorContexts(UINT count, IWICColorContext** contexts, UINT* actualCount) = 0;
  virtual HRESULT GetThumbnail(IWICBitmapSource** thumbnail) = 0;
};

class IWICDevelopRawNotificationCallback : public IUnknown {
 public:
  // The mask joins WICRawChangeNotification bits, so a receiver should handle each set bit and not
  // expect a single one.
  virtual HRESULT Notify(UINT notificationMask) = 0;
};

// A raw frame is a frame with settings added: it delivers its pixels through the inherited
// CopyPixels, and the setters influence what later copies return.
class IWICDevelopRaw : public IWICBitmapFrameDecode {
 public:
  virtual HRESULT QueryRawCapabilitiesInfo(WICRawCapabilitiesInfo* info) = 0;
  virtual HRESULT LoadParameterSet(WICRawParameterSet parameterSet) = 0;
  virtual HRESULT GetCurrentParameterSet(IPropertyBag2** currentParameterSet) = 0;
  virtual HRESULT SetExposureCompensation(double ev) = 0;
  virtual HRESULT GetExposureCompensation(double* ev) = 0;
  virtual HRESULT SetWhitePointRGB(UINT red, UINT green, UINT blue) = 0;
  virtual HRESULT GetWhitePointRGB(UINT* red, UINT* green, UINT* blue) = 0;
  virtual HRESULT SetNamedWhitePoint(WICNamedWhitePoint whitePoint) = 0;
  virtual HRESULT GetNamedWhitePoint(WICNamedWhitePoint* whitePoint) = 0;
  virtual HRESULT SetWhitePointKelvin(UINT kelvin) = 0;
  virtual HRESULT GetWhitePointKelvin(UINT* kelvin) = 0;
  virtual HRESULT GetKelvinRangeInfo(UINT* minimum, UINT* maximum, UINT* step) = 0;
  virtual HRESULT SetContrast(double contrast) = 0;
  virtual HRESULT GetContrast(double* contrast) = 0;
  virtual HRESULT SetGamma(double gamma) = 0;
  virtual HRESULT GetGamma(double* gamma) = 0;
  virtual HRESULT SetSharpness(double sharpness) = 0;
  virtual HRESULT GetSharpness(double* sharpness) = 0;
  virtual HRESULT SetSaturation(double saturation) = 0;
  virtual HRESULT GetSaturation(double* saturation) = 0;
  virtual HRESULT SetTint(double tint) = 0;
  virtual HRESULT GetTint(double* tint) = 0;
  virtual HRESULT SetNoiseReduction(double noiseReduction) = 0;
  virtual HRESULT GetNoiseReduction(double* noiseReduction) = 0;
  virtual HRESULT SetDestinationColorContext(IWICColorContext* context) = 0;
  // size counts the bytes of the entire variable-length record, including the points after the
  // first. It has to be checked against cPoints before the points are read.
  virtual HRESULT SetToneCurve(UINT size, const WICRawToneCurve* toneCurve) = 0;
  // actualSize receives the bytes the curve needs, since the number of points is not known to the
  // caller beforehand.
  virtual HRESULT GetToneCurve(UINT size, WICRawToneCurve* toneCurve, UINT* actualSize) = 0;
  virtual HRESULT SetRotation(double rotation) = 0;
  virtual HRESULT GetRotation(double* rotation) = 0;
  virtual HRESULT SetRenderMode(WICRawRenderMode renderMode) = 0;
  virtual HRESULT GetRenderMode(WICRawRenderMode* renderMode) = 0;
  virtual HRESULT SetNotificationCallback(IWICDevelopRawNotificationCallback* callback) = 0;
};

class IWICBitmapSourceTransform : public IUnknown {
 public:
  // It shares its name with IWICBitmapSource::CopyPixels but takes other parameters. A class that
  // implements both interfaces needs two overrides, and overriding one does not satisfy the other.
  virtual HRESULT CopyPixels(const WICRect* rect, UINT width, UINT height, WICPixelFormatGUID* format,
                             WICBitmapTransformOptions transform, UINT stride, UINT bufferSize, BYTE* buffer) = 0;
  // Both pointers go in and out: the caller stores the size it wants and gets back the nearest one
  // the codec can produce. GetClosestPixelFormat works the same way with a format.
  virtual HRESULT GetClosestSize(UINT* width, UINT* height) = 0;
  virtual HRESULT GetClosestPixelFormat(WICPixelFormatGUID* format) = 0;
  virtual HRESULT DoesSupportTransform(WICBitmapTransformOptions transform, BOOL* supported) = 0;
};

class IWICMetadataReader : public IUnknown {
 public:
  virtual HRESULT GetMetadataFormat(GUID* format) = 0;
  virtual HRESULT GetMetadataHandlerInfo(IWICMetadataHandlerInfo** handler) = 0;
  virtual HRESULT GetCount(UINT* count) = 0;
  virtual HRESULT GetValueByIndex(UINT index, PROPVARIANT* schema, PROPVARIANT* id, PROPVARIANT* value) = 0;
  // The caller owns the variant it receives and frees it with PropVariantClear. A directory value
  // arrives as VT_UNKNOWN, or as a vector of such variants, and holds references.
  virtual HRESULT GetValue(const PROPVARIANT* schema, const PROPVARIANT* id, PROPVARIANT* value) = 0;
  virtual HRESULT GetEnumerator(IWICEnumMetadataItem** enumerator) = 0;
};

class IWICMetadataQueryReader : public IUnknown {
 public:
  virtual HRESULT GetContainerFormat(GUID* format) = 0;
  virtual HRESULT GetLocation(UINT maxLength, WCHAR* namespaceText, UINT* actualLength) = 0;
  // The result is a plain value, or for a directory another query reader in a VT_UNKNOWN variant.
  // Paths given to that second reader start at its directory, not at the root.
  virtual HRESULT GetMetadataByName(LPCWSTR name, PROPVARIANT* value) = 0;
  virtual HRESULT GetEnumerator(IEnumString** enumerator) = 0;
};

class IWICMetadataBlockReader : public IUnknown {
 public:
  virtual HRESULT GetContainerFormat(GUID* format) = 0;
  virtual HRESULT GetCount(UINT* count) = 0;
  // The caller receives a reference that it must release. The root query reader passes the index
  // of the path on: "/ifd" asks for reader 0 and "/ifd[1]" for reader 1.
  virtual HRESULT GetReaderByIndex(UINT index, IWICMetadataReader** reader) = 0;
  virtual HRESULT GetEnumerator(IEnumUnknown** enumerator) = 0;
};

class IWICColorContext : public IUnknown {
 public:
  virtual HRESULT InitializeFromFilename(LPCWSTR fileName) = 0;
  virtual HRESULT InitializeFromMemory(const BYTE* buffer, UINT size) = 0;
  virtual HRESULT InitializeFromExifColorSpace(UINT value) = 0;
  virtual HRESULT GetType(WICColorContextType* type) = 0;
  virtual HRESULT GetProfileBytes(UINT size, BYTE* buffer, UINT* actual) = 0;
  virtual HRESULT GetExifColorSpace(UINT* value) = 0;
};

class IWICComponentInfo : public IUnknown {
 public:
  virtual HRESULT GetComponentType(WICComponentType* type) = 0;
  virtual HRESULT GetCLSID(CLSID* clsid) = 0;
  virtual HRESULT GetSigningStatus(DWORD* status) = 0;
  // size counts characters, not bytes, and includes the terminator.
  virtual HRESULT GetAuthor(UINT size, WCHAR* author, UINT* actual) = 0;
  virtual HRESULT GetVendorGUID(GUID* vendor) = 0;
  virtual HRESULT GetVersion(UINT size, WCHAR* version, UINT* actual) = 0;
  virtual HRESULT GetSpecVersion(UINT size, WCHAR* version, UINT* actual) = 0;
  virtual HRESULT GetFriendlyName(UINT size, WCHAR* name, UINT* actual) = 0;
};

// The decoder and its information interface name each other, so one of them has to be declared
// first.
class IWICBitmapDecoder;

class IWICBitmapCodecInfo : public IWICComponentInfo {
 public:
  virtual HRESULT GetContainerFormat(GUID* format) = 0;
  // size and actual count GUIDs here, not bytes or characters.
  virtual HRESULT GetPixelFormats(UINT size, GUID* formats, UINT* actual) = 0;
  virtual HRESULT GetColorManagementVersion(UINT size, WCHAR* version, UINT* actual) = 0;
  virtual HRESULT GetDeviceManufacturer(UINT size, WCHAR* text, UINT* actual) = 0;
  virtual HRESULT GetDeviceModels(UINT size, WCHAR* text, UINT* actual) = 0;
  virtual HRESULT GetMimeTypes(UINT size, WCHAR* text, UINT* actual) = 0;
  virtual HRESULT GetFileExtensions(UINT size, WCHAR* text, UINT* actual) = 0;
  virtual HRESULT DoesSupportAnimation(BOOL* supported) = 0;
  virtual HRESULT DoesSupportChromakey(BOOL* supported) = 0;
  virtual HRESULT DoesSupportLossless(BOOL* supported) = 0;
  virtual HRESULT DoesSupportMultiframe(BOOL* supported) = 0;
  virtual HRESULT MatchesMimeType(LPCWSTR mimeType, BOOL* matches) = 0;
};

class IWICBitmapDecoderInfo : public IWICBitmapCodecInfo {
 public:
  // Whether the stream's first bytes match one of the registered patterns
  // (the stream position is restored).
  virtual HRESULT MatchesPattern(IStream* stream, BOOL* matches) = 0;
  virtual HRESULT CreateInstance(IWICBitmapDecoder** decoder) = 0;
};

class IWICBitmapDecoder : public IUnknown {
 public:
  virtual HRESULT QueryCapability(IStream* stream, DWORD* capability) = 0;
  // This has to succeed before frames, previews or metadata are asked for, since it gives the
  // decoder its stream.
  virtual HRESULT Initialize(IStream* stream, WICDecodeOptions cacheOptions) = 0;
  virtual HRESULT GetContainerFormat(GUID* format) = 0;
  virtual HRESULT GetDecoderInfo(IWICBitmapDecoderInfo** info) = 0;
  virtual HRESULT CopyPalette(IWICPalette* palette) = 0;
  virtual HRESULT GetMetadataQueryReader(IWICMetadataQueryReader** reader) = 0;
  virtual HRESULT GetPreview(IWICBitmapSource** preview) = 0;
  virtual HRESULT GetColorContexts(UINT count, IWICColorContext** contexts, UINT* actualCount) = 0;
  virtual HRESULT GetThumbnail(IWICBitmapSource** thumbnail) = 0;
  virtual HRESULT GetFrameCount(UINT* count) = 0;
  // Valid indices run from 0 to the count from GetFrameCount minus one.
  virtual HRESULT GetFrame(UINT index, IWICBitmapFrameDecode** frame) = 0;
};

class IWICBitmapCodecProgressNotification : public IUnknown {
 public:
  // data is handed back unchanged to the callback, so what it points at must outlive the
  // registration. flags joins WICProgressOperation and WICProgressNotification bits.
  virtual HRESULT RegisterProgressNotification(PFNProgressNotification callback, void* data, DWORD flags) = 0;
};

class IWICImagingFactory : public IUnknown {
 public:
  virtual HRESULT CreateComponentInfo(REFCLSID component, IWICComponentInfo** info) = 0;
  virtual HRESULT CreateColorContext(IWICColorContext** context) = 0;
  // A bitmap holding a copy of the caller's pixels.
  virtual HRESULT CreateBitmapFromMemory(UINT width, UINT height, REFWICPixelFormatGUID format, UINT stride,
                                         UINT bufferSize, BYTE* buffer, IWICBitmap** bitmap) = 0;
};

class IWICComponentFactory : public IWICImagingFactory {
 public:
  // The stream's current position is where the directory starts, and options carries the byte
  // order from WICPersistOptions.
  virtual HRESULT CreateMetadataReader(REFGUID format, const GUID* vendor, DWORD options, IStream* stream,
                                       IWICMetadataReader** reader) = 0;
  virtual HRESULT CreateQueryReaderFromBlockReader(IWICMetadataBlockReader* blockReader,
                                                   IWICMetadataQueryReader** reader) = 0;
};
