// The raw-development settings record of a frame, its tone curve, its file
// form (the 96-byte blob of TIFF tag 60728) and the property bag that hands
// the current record out.
//
// In memory the record keeps the blob's field offsets (checked below), then
// a pointer to the tone-curve block it owns.  The blob is read and written
// field by field, little-endian; its bytes 92-95 (the curve reference of the
// program that wrote it) are written as 0 and ignored when read, so a record
// read from a file holds no curve of its own.
//
// A blob is file data: each field is checked as its setter checks it, and a
// field that fails takes the as-shot value (a Kelvin value outside the range
// among them; the three channels of the RGB white point together).
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/KVRSettingRanges.h"
#include "wic/RavWicInterfaces.h"

constexpr UINT kKVRToneCurvePoints = 4096;
// The curve block: point count, padding, 4096 (input, output) points.
struct KVRToneCurveBlock {
  UINT cPoints;
  UINT padding;
  WICRawToneCurvePoint aPoints[kKVRToneCurvePoints];
};
constexpr UINT kKVRToneCurveBytes = 65544;
static_assert(sizeof(KVRToneCurveBlock) == kKVRToneCurveBytes, "tone-curve block layout");
static_assert(offsetof(KVRToneCurveBlock, aPoints) == offsetof(WICRawToneCurve, aPoints), "curve points offset");

constexpr size_t kKVRSettingsBlobBytes = 96;

class KVRRawSettings {
 public:
  // The defaults and a new identity curve (none when memory runs out).
  KVRRawSettings();
  ~KVRRawSettings();
  KVRRawSettings(const KVRRawSettings&) = delete;
  KVRRawSettings& operator=(const KVRRawSettings&) = delete;

  // Every field from exposure to the destination colour space; the curve
  // only when both records hold one (its 0..4096 points are copied into
  // this record's block); a source without a curve leaves this record
  // without one.
  void CopyFrom(const KVRRawSettings& source);
  void FreeToneCurve();
  bool HasToneCurve() const { return curve != nullptr; }

  // The blob form.  ReadBlob checks each field and takes the as-shot
  // record's value for one that fails; the curve is left as it is.
  void WriteBlob(uint8_t out[kKVRSettingsBlobBytes]) const;
  void ReadBlob(const uint8_t* blob, const KVRRawSettings& asShot);

  // The settings fields (their offsets are the blob's).
  double exposure;
  uint8_t rgbWhitePoint;
  uint8_t padding[3];
  UINT red;
  UINT green;
  UINT blue;
  UINT namedWhitePoint;
  UINT kelvin;
  double tint;
  double rotation;
  double gamma;
  double contrast;
  double saturation;
  double sharpness;
  double noiseReduction;
  UINT destinationColorSpace;
  UINT reserved;  // the blob's curve reference: 0
  KVRToneCurveBlock* curve;
};
static_assert(offsetof(KVRRawSettings, exposure) == 0 && offsetof(KVRRawSettings, rgbWhitePoint) == 8 &&
                  offsetof(KVRRawSettings, red) == 12 && offsetof(KVRRawSettings, green) == 16 &&
                  offsetof(KVRRawSettings, blue) == 20 && offsetof(KVRRawSettings, namedWhitePoint) == 24 &&
                  offsetof(KVRRawSettings, kelvin) == 28 && offsetof(KVRRawSettings, tint) == 32 &&
                  offsetof(KVRRawSettings, rotation) == 40 && offsetof(KVRRawSettings, gamma) == 48 &&
                  offsetof(KVRRawSettings, contrast) == 56 && offsetof(KVRRawSettings, saturation) == 64 &&
                  offsetof(KVRRawSettings, sharpness) == 72 && offsetof(KVRRawSettings, noiseReduction) == 80 &&
                  offsetof(KVRRawSettings, destinationColorSpace) == 88 && offsetof(KVRRawSettings, reserved) == 92 &&
                  offsetof(KVRRawSettings, curve) == 96,
              "settings record layout");

// The named white points the frame takes, as the capability record's mask:
// as shot (Default), Daylight, Cloudy, Shade, Tungsten, Fluorescent, Flash
// and Custom (the Kelvin value as set).
constexpr UINT kKVRNamedWhitePoints = 0x17F;

// The setters' checks, shared with the blob reader.
bool KVRValidNamedWhitePoint(UINT whitePoint);  // one bit of kKVRNamedWhitePoints
bool KVRValidExposure(double ev);  // kKVRExposureRange
bool KVRValidKelvin(UINT kelvin);  // kKVRKelvinMin..kKVRKelvinMax
// Finite and within kKVRRotationTolerance of the nearest quarter turn.
bool KVRValidRotation(double angle);
bool KVRValidWhitePointRGB(UINT red, UINT green, UINT blue);  // each at least kKVRWhitePointRGBMin
bool KVRValidColorSpace(UINT space);  // 1 or 0xFFFF
// The quarter-turn row of a rotation: floor(angle + 45) reduced into
// 0..359, divided by 90 (for a rotation the setter takes, its nearest
// quarter turn).
int KVRRotationIndex(double angle);

// Same presence, point count and points.
bool KVRSameToneCurve(const KVRToneCurveBlock* a, const KVRToneCurveBlock* b);
// Linear interpolation of x through the curve's points; x unchanged without
// a curve, outside 0..count or between no pair of points.
double KVREvaluateToneCurve(double x, const KVRToneCurveBlock* curve);
// True for a curve whose points' inputs never fall (none NaN): for it,
// KVREvaluateRisingToneCurve gives KVREvaluateToneCurve's value by bisection,
// in log(count) steps instead of count.
bool KVRToneCurveRises(const KVRToneCurveBlock* curve);
double KVREvaluateRisingToneCurve(double x, const KVRToneCurveBlock* curve);

constexpr wchar_t kKVRRawDevelopParameters[] = L"Raw Develop Parameters";

// The property bag of one record: one property "Raw Develop Parameters" of
// type VT_PTR pointing at the bag's record.
HRESULT KVRCreateRawPropertyBag(IPropertyBag2** bag);
