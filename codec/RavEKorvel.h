// The engine facade: the narrow set of calls through which the codec starts
// and stops the development engine and develops a file of the maker's raw
// format in the maker's terms.
//
// Every develop call turns the facade's develop parameter and the file's
// maker note into a raw-read parameter record (RavEKorvelRawReadParam.h),
// hands it to the engine's develop entry point and returns the developed
// image as a new tiled-image stage that the caller owns and deletes (null on
// any failure).  A manager container given to RavEKorvelDevelop keeps the
// development manager, so that RavEKorvelRedevelop can develop again with
// changed settings without reopening the file.
//
// The calls run on the caller's thread; the engine objects lock themselves.
// RavEKorvelEngineInit runs once per process before any development and
// RavEKorvelEngineTerm after the last.
#pragma once

#include <cstdint>

#include "RavE/manager/RavEDevelopEntryPoints.h"

class RavEImageServer;
class RavEImageServerTccb;
class RavEKorvelDevelopParameter;
class RavYPathSpecA;
class RavYPathSpecDirA;
class RavZCurve;
class RavZMatrix3;
class RavZProgress;
class RavZRect;
class RavZStorage;
class RavZTiffExif;
class RavZTiffExifKorvel;
class RavZWBCalc;

// --- Start-up and shut-down -----------------------------------------------------------------
// Product string; prototypes of the maker's image information (with the
// image-info option as its output variant) and maker-note parser; the
// engine start-up in the given mode (no worker pool unless threadService);
// the develop types of the maker's raw format and DNG; the TIFF/JPEG
// development inputs and the maker-note development when
// makerNoteDevelopOption is set; forward-DCT method 2; camera models 8 to
// 13; the chain option and the gain-map plug-in enable; the colour
// callback.  0, or the start-up's status (every later step then left
// undone).  The library entry calls (1, "KORVEL Raw Driver Beta 1.00",
// null, null, 0, temporary folder, 0, 0, 0, 0).
int16_t RavEKorvelEngineInit(uint8_t mode, const char* product, const char* iccPath1, const char* iccPath2,
                             int32_t imageInfoOption, const RavYPathSpecDirA* workingFolder,
                             uint8_t makerNoteDevelopOption, uint8_t chainOption, uint8_t pluginEnable,
                             uint8_t threadService);
// Releases the facade's process-wide container, then the engine shut-down,
// whose status is returned.
int16_t RavEKorvelEngineTerm();
// The process-wide default method of the JPEG encoder's forward DCT.
void RavEKorvelSetJpegDctMethod(int32_t method);
// The image-info option of the last start-up.
int32_t RavEKorvelGetImageInfoOption();

// --- Developments -------------------------------------------------------------------------------
// The engine flags of a development: 0xF00F1 for the thumbnail, else 4096
// for a quick development, else 0xF00700 for the preview, else 0.
int32_t RavEKorvelEngineFlags(uint8_t thumbnail, uint8_t quick, uint8_t preview);

// Develops a file of the maker's raw format from path or, when stream is
// given, from that storage (path then only names the file's kind).  A null
// param develops with the reset values.  calculator (may be null) is set up
// from the result's maker note; the ignored value is not used.
//
// Every develop call (also the ones below) leaves in *status, when given, 0
// with a result, or why there is none: RAVZ_ST_ALLOC when memory ran short
// during the call (also when a stage reported its failure only as a general
// one, see RavZAllocationFailures.h), else the failing step's status.
RavEImageServerTccb* RavEKorvelDevelop(RavYPathSpecA* path, const RavEKorvelDevelopParameter* param,
                                       uint8_t thumbnail, uint8_t applyOrientation, int32_t outputFormat,
                                       uint8_t renderMode, uint8_t preview, RavZProgress* progress,
                                       RavZWBCalc* calculator, int32_t ignored, const RavZRect* rect,
                                       RavEManagerContainer* managerContainer, RavZStorage* stream,
                                       RavEManagerHook hook, void* hookData, int16_t* status = nullptr);
// The same for a DNG file, from its path.
RavEImageServerTccb* RavEKorvelDevelopDNG(RavYPathSpecA* path, const RavEKorvelDevelopParameter* param,
                                          uint8_t thumbnail, uint8_t applyOrientation, int32_t outputFormat,
                                          uint8_t renderMode, uint8_t preview, RavZProgress* progress,
                                          RavZWBCalc* calculator, int32_t ignored, const RavZRect* rect,
                                          RavEManagerContainer* managerContainer, RavEManagerHook hook,
                                          void* hookData, int16_t* status = nullptr);
// The same for a JPEG or TIFF file of the maker's camera, converted by the
// maker-note development (off in the codec: null).
RavEImageServerTccb* RavEKorvelDevelopByMakerNote(RavYPathSpecA* path, const RavEKorvelDevelopParameter* param,
                                                  uint8_t thumbnail, uint8_t applyOrientation,
                                                  int32_t outputFormat, uint8_t renderMode, uint8_t preview,
                                                  RavZProgress* progress, RavZWBCalc* calculator, int32_t ignored,
                                                  const RavZRect* rect, RavEManagerContainer* managerContainer,
                                                  RavEManagerHook hook, void* hookData, int16_t* status = nullptr);
// Develops again through the manager in the container (null for a null or
// empty container or a missing param), rebuilding only what changed.
RavEImageServerTccb* RavEKorvelRedevelop(RavEManagerContainer* container, const RavEKorvelDevelopParameter* param,
                                         RavZProgress* progress, const RavZRect* rect, uint8_t applyOrientation,
                                         int32_t outputFormat, uint8_t lastServerOption, int16_t* status = nullptr);
// The same without the render: makes the manager's chain current for param
// and shares its last stage into last, whose lines the caller pulls itself
// (the codec fills its pixel cache that way, without a tiled copy of the
// whole image in between).  0; -1 as above; RAVZ_ST_ALLOC when memory ran
// short; else the chain builder's status when no last stage can be had.
int16_t RavEKorvelRedevelopServer(RavEManagerContainer* container, const RavEKorvelDevelopParameter* param,
                                  RavEImageHolder* last, uint8_t applyOrientation, int32_t outputFormat,
                                  uint8_t lastServerOption);
// The EXIF orientation (1 to 8) a development that applies the file's
// orientation turns its picture by: the orientation of the input of the
// manager in the container; 1 without a manager, an input or a valid one.
int32_t RavEKorvelInputOrientation(RavEManagerContainer* container);
// Records the settings of param in the result's image information when it
// is the maker's kind (nothing otherwise).  0.
int16_t RavEKorvelApplyDevelopParameter(RavEImageServer* result, const RavEKorvelDevelopParameter* param);

// --- Helpers ---------------------------------------------------------------------------------------
// The diagonal angle of view in whole degrees and the focal length of the
// picture in a ".kvr", ".dng", ".jpg" or ".tif" file (extension in any
// case).  0, or -1 for another extension, a failed development, a focal
// length not above 0 (or not finite) or an unknown sensor size.
int16_t RavEKorvelGetAngleOfView(const RavYPathSpecA* path, int32_t* angle, double* focalLength);
// The sensor of a camera model (short and long side in millimetres).  0,
// or -1 for a model without a size.
int16_t RavEKorvelSensorSize(int32_t modelIndex, double* shortSide, double* longSide);
// The engine's development colour callback: for a maker note of the
// maker's class, the camera's two matrices and its tone curve (as both
// curves).  Outputs untouched for other notes.  0.
int16_t RavEKorvelCallback(int32_t value, RavZTiffExif* note, RavZMatrix3* matrix1, RavZMatrix3* matrix2,
                           RavZCurve* curve1, RavZCurve* curve2);
// Whether the file at path is unaltered from the camera (with modelOnly:
// whether its maker note names a known camera model).
bool RavEKorvelIsCameraOriginal(const char* path, uint8_t modelOnly);
// The two gains of the maker note's white-balance preset id.  0, or -1
// for a missing output or note, unreadable presets or no such preset.
int16_t RavEKorvelGetWBPresetGains(int32_t id, double* gain1, double* gain2, const RavZTiffExifKorvel* note);
