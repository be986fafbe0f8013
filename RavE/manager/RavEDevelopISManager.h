// The development manager: the owner of one development of one file, shared
// through object containers by the engine's entry points and the codec.
//
// A manager holds the raw-read parameter that drives the development, the
// input stage that decodes the file, every stage of the chain its chain
// builder makes (one typed container per stage position, with the values
// each stage was last configured with), the optional extra inputs of the
// chain (region, white-balance reference, layered-bitmap object), the
// pipeline-thread settings and the cached results of the automatic
// settings.  Re-development is cheap: a caller changes the parameter with
// SetDevelopParam and asks GetLastServer for the last stage again; the
// setters mark the chain dirty only on a real change, and the chain builder
// rebuilds only the groups whose values changed.
//
// Locks: every operation that reads or changes the input or the chain runs
// under the manager's own recursive lock, recorded with the file label and
// line of the operation; the chain builder takes the block semaphore after
// it for a whole build.  The small field setters take no lock: callers set
// them on a manager that no other thread is developing.
//
// The header also carries the manager's process-wide side that the engine
// start-up and shut-down need: the levels of the global result caches and
// the memory-pressure eviction across them.
#pragma once

#include <cstdint>
#include <new>

#include "RavE/awb/RavEISScanAuto.h"
#include "RavE/inputs/RavEImageServerInput.h"
#include "RavE/manager/RavEContainerDevelopRecord.h"
#include "RavE/manager/RavEDevelopChain.h"
#include "RavE/manager/RavEDevelopLateSides.h"
#include "RavE/manager/RavEDevelopRawSide.h"
#include "RavE/manager/RavEDevelopThreadDefaults.h"
#include "RavE/pipeline/RavEISThread.h"
#include "RavE/pipeline/RavEImageBasicFunctions.h"
#include "RavE/pipeline/RavEImageServer.h"
#include "RavE/pipeline/RavEImageServerFilterCache.h"
#include "RavE/pipeline/RavERegion.h"
#include "RavZ/bitmap/RavZBSBase.h"
#include "RavZ/color/RavZWBCalc.h"
#include "RavZ/foundation/RavZCacheMan.h"
#include "RavZ/foundation/RavZCacheManKey.h"
#include "RavZ/foundation/RavZList.h"
#include "RavZ/foundation/RavZListElement.h"
#include "RavZ/foundation/RavZMatrix3.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"
#include "RavY/RavYPathSpecA.h"
#include "awb/RavKAWBEstimate.h"
#include "parameters/develop/RavBRawReadParam.h"

class RavEImageInfo;
class RavERawInfo;
class RavEAutoWBCalc0;
class RavEAutoExposureCalc0;
class RavKAWBScanImage;
class RavKAWBAsShotInfo;

// The file label the manager's lock guards record.
inline constexpr const char kRavEDevelopISManagerLockFile[] = ".\\RavEDevelopISManager";

// Number of caching containers among the chain containers.
inline constexpr int32_t kRavEDevelopCachingContainers = 8;

// The white-balance reference of the automatic settings: a white-balance
// calculator, a colour matrix, three luminance weights and the two values
// the histogram scan hands on.
struct RavEWBReference {
  RavZObjContainer<RavZWBCalc> calc;
  RavZMatrix3 matrix;
  double weights[3] = {0.1, 0.6, 0.3};
  int32_t values[2] = {8, 160};
};

// The parameter of a development that was given none: a new record with the
// brightness, white-balance, tone and colour-mode groups at method 0.
void RavESetDefaultDevelopParam(RavBRawReadParam* record);

class RavEDevelopISManager : public RavEImageBasicFunctions,
                             public RavEImageTypeDefine,
                             public RavZColor3DTypeDefine,
                             public RavZKX2BasicFunctions,
                             public RavZKX2TypeDefine,
                             public RavZStorageTools,
                             public RavZObjContents {
 public:
  // One entry of a global cache as the eviction sees it: its key, its last
  // use and the name of its cache.  The eviction's list keeps these in
  // ascending last use, least recently used first.
  class RavEGlobalCacheMaintenanceElement : public RavZListElement {
   public:
    RavEGlobalCacheMaintenanceElement(const RavZCacheManKey& key, int64_t lastUse, const char* name)
        : m_key(key), m_lastUse(lastUse), m_name(name) {}
    ~RavEGlobalCacheMaintenanceElement() override = default;

    long long GetKey() const { return m_lastUse; }

    RavZCacheManKey m_key;
    int64_t m_lastUse;
    const char* m_name;  // one of the caches' static names
  };
  using RavEGlobalCacheMaintenanceList = RavZListSorted<RavZList, RavEGlobalCacheMaintenanceElement, long long>;

  // The manager's own block lock: a shared object whose lock record the
  // chain builder holds for a whole build, after the manager lock.  A
  // duplicate shares it with its source.
  class RavEDevelopISManagerBlockSemaphore : public RavZObjContents {
   public:
    RavEDevelopISManagerBlockSemaphore() = default;
    ~RavEDevelopISManagerBlockSemaphore() override = default;
    void Lock(int32_t line, const char* file) { m_blockLock.Lock(line, file); }
    void Unlock() { m_blockLock.Unlock(); }
    RavZSemaphoreXSpin m_blockLock;
  };

  // Construction: fields at their defaults, a block semaphore, the default
  // parameter, the process-wide thread settings and a reset chain.
  RavEDevelopISManager();
  // The copy behind Duplicate: a fresh manager lock, the source's block
  // semaphore and every container of the source shared, every value copied
  // (the thread parameters are taken from the process-wide defaults).
  RavEDevelopISManager(const RavEDevelopISManager& other);
  RavEDevelopISManager& operator=(const RavEDevelopISManager&) = delete;
  // Members go in reverse order of declaration; stages a caller still
  // shares survive until their last release.
  ~RavEDevelopISManager() override;

  // --- Virtual operations, in table order -------------------------------------------
  // A new manager made from this one; null when memory runs out.
  virtual RavEDevelopISManager* Duplicate();
  // Takes the parameters of another manager and the cached results of its
  // caching stages.
  virtual int16_t AdoptCachedResults(RavEDevelopISManager* other, int32_t mode);

  // --- Settings (Algorithms of the setters in the source) ---------------------------
  // Installs the parameter (null: the default parameter) and the output
  // format and orientation; marks dirty when the parameter differs or one
  // of the other three changed.  0.
  int16_t SetDevelopParam(const RavBRawReadParam* param, int32_t outputFormat, uint8_t applyFileOrientation,
                          int32_t orientation);
  // The parameter of the gain-map pass; never marks dirty.  0.
  int16_t SetRawReadParam(const RavBRawReadParam& param);
  // -1 when switch 1 or 2 lies outside 0..2 (nothing stored); else stores
  // all five and marks dirty.
  int16_t SetStageSwitches(int32_t switch1, int32_t switch2, int32_t switch3, int32_t switch4, uint8_t inputOption);
  int16_t DisablePipelineThreads();
  int16_t ResetStageThreadTables();
  // Stores the three levels and marks dirty when any differs.  0.
  int16_t SetExposureWarning(double high, double low, double third);
  // Back to -1 (no warning stage); marks dirty only when one was set.  0.
  int16_t ClearExposureWarning();
  // Shares the container's region; marks dirty when it is another object.
  int16_t SetRegion(const RavZObjContainer<RavERegion>& region);
  int16_t ClearRegion();
  // Null releases a held object (dirty when one was held).  Another object
  // is kept as a duplicate of its own making, unless the held one is the
  // same document (same weight, cache key and bounds); dirty when kept.  -1,
  // the held one unchanged, when no duplicate can be made or the duplicate
  // is not a layered document.
  int16_t SetBSObject(RavZBSBase* object);
  RavZBSBase* GetBSObject() const { return m_bsObject.GetObject(); }
  int16_t SetWBReference(const RavEWBReference& reference);
  int16_t ClearWBReference();
  int16_t SetAsShotWB(double first, double second);
  int16_t SetAsShotWBSource(double temperature, double tint);
  // Forgets the scan result and the six cached automatic values; does not
  // mark dirty.
  int16_t ClearAutoResults();
  // Clears the cached rectangles of the fifth to eighth caching stages.
  int16_t ResetCacheRects();
  // The manager's own stage lock and chain reset (every stage and extra
  // input released, every remembered value at its start value, dirty).
  int16_t ResetChain();
  // Sets the final-conversion flag that the chain builder reads.
  void SetFinalConversion(uint8_t on) { m_builderFlag1 = on; }
  // The next pass builds every stage group anew (the input stays); marks
  // dirty.
  void InvalidateAllStages();
  // The caching stages forget their cached images (a stage another thread
  // holds keeps its own).
  void ReleaseStageCaches();
  // The display-output flag: set by a document for the chain of its
  // developed thumbnail; copied with the manager, cleared by ResetChain.
  // No stage group depends on it: the chain is the same either way.
  void SetDisplayOutput(uint8_t on) { m_displayOutput = on; }
  uint8_t GetDisplayOutput() const { return m_displayOutput; }

  // --- Source opening --------------------------------------------------------------------
  // Resets the chain, then creates and opens the input of the path's develop
  // type (from storage when given, which is rewound first).  The factory's,
  // the page selection's, the seek's or the open's status; on failure the
  // manager holds no input.
  int16_t OpenDevelopSource(RavYPathSpecA* path, RavZStorage* storage, int32_t page);
  // Lets an input serve the file directly (its picture for the flags, or
  // its image), or develops the page it names through a duplicate of this
  // manager; result receives the stage.  The manager itself stays without
  // input and chain.
  int16_t OpenSource(RavEImageHolder* result, RavYPathSpecA* path, RavZStorage* storage, int32_t pageRequest,
                     int32_t secondValue, uint8_t applyFileOrientation, int32_t orientation);
  // Shares the input into container: 0 with an input, else -1.
  int16_t GetInput(RavZObjContainer<RavEImageServerInput>* container);
  // The stage a histogram scan reads: the first, third or fourth caching
  // stage, else the input of a square-grid sensor.  -1 when none.
  int16_t GetScanSource(RavEImageHolder* container);
  // ResetChain under the manager lock.
  int16_t ReleaseChain();

  // --- Chain ---------------------------------------------------------------------------------
  // Makes the chain current and shares its last stage into out (may be
  // null).  -1 when the chain cannot be built or has no last stage.
  int16_t GetLastServer(RavEImageHolder* out, int32_t fullSize, uint8_t retouch);
  // Builds or rebuilds the chain for param: at once when nothing changed
  // since the last successful pass (the full-size flag included), else every
  // stage group in chain order, rebuilding the groups whose values changed
  // and everything after the first of them.  On failure the chain is dumped
  // to the trace, the last stage stays the previous pass's and the manager
  // stays dirty.
  int16_t Modify(RavBRawReadParam param, uint8_t fullSize, int32_t gainMapPass);

  // --- Stage-group builders ------------------------------------------------------------------
  // Each takes the running source and the pass's rebuild flag, releases,
  // re-uses or builds its stage, makes a placed stage the running source and
  // answers 0 or -1; a failing builder empties its containers.
  //
  // A pipeline thread pulling its source: released when not enabled, kept
  // when held and nothing upstream changed, else built with the priority
  // class.
  static int16_t BuildThreadStage(RavEImageHolder* source, bool* rebuild, RavZObjContainer<RavEISThread>* container,
                                  bool enable, int32_t priorityClass);
  // The gain-map fan-out: with branch, a clone of the held (or new)
  // multiplexer; with keep alone, the held multiplexer itself; neither
  // releases it.
  int16_t BuildMultiplexerStage(RavEImageHolder* source, bool* rebuild, bool keep, bool branch);
  // The 45-degree grid conversion; inserted tells whether it is placed.
  int16_t BuildH2S45Stage(RavEImageHolder* source, bool* rebuild, bool* inserted);
  // The dual-pixel conversion to one Bayer plane of outputFormat.
  int16_t BuildSR2BayerStage(RavEImageHolder* source, bool* rebuild, int32_t outputFormat, const double* gain1,
                             const double* gain2, const double* gain3, bool exr, int32_t exrParam,
                             RavEImageInfo* info);
  // Row doubling for sources whose rows must be doubled.
  int16_t Build2xVStage(RavEImageHolder* source, bool* rebuild, int32_t mode);
  // Optical-black subtraction with levels = channel level x factor;
  // inserted tells whether it is placed.
  int16_t BuildOBSubtracterStage(RavEImageHolder* source, bool* rebuild, bool* inserted,
                                 const RavZChannelInfo* levels, const double* factor1, const double* factor2,
                                 const double* factor3, const double* factor4, const RavERawInfo* raw);
  // The 3x3 Bayer noise filter and the multi-threaded one in series.
  int16_t BuildNRStage(RavEImageHolder* source, bool* rebuild, int32_t nrLevel, int32_t nr2Level,
                       double nr2Strength, int32_t nr2Radius);
  // The raw tone stage: black offsets, white-balance and exposure gains and
  // the tone curves on the sensor plane.
  int16_t BuildNonlinearStage(RavEImageHolder* source, bool* rebuild, const RavZCurveRGB& curves,
                              const double* offset1, const double* offset2, const double* offset3, bool gainsOff,
                              int32_t reduction, bool inputScale, const double* wbGain1, const double* wbGain2,
                              const double* exposureGain, const double* exposureValue,
                              const double* exposureReference, const RavZChannelInfo* whiteLevels,
                              bool scaleCurves);
  // The gain-and-matrix stage after demosaicing (built anew every time).
  int16_t BuildNonlinearMatrixStage(RavEImageHolder* source, bool* rebuild, double a, double b, double c, int32_t d,
                                    int32_t e, int32_t f, double g, int32_t scaleCompanion,
                                    const RavZMatrix3& convertMatrix, bool blend, double l, double m,
                                    const RavZVector3& vector, const RavZMatrix3& optionalMatrix);
  // Shading from the record's shading group and the input's camera data.
  int16_t BuildShadingStage(RavEImageHolder* source, const RavERawInfo* raw, bool* rebuild);
  // The four colour-shading grids blended for the white balance.
  int16_t BuildSpatialGainStage(RavEImageHolder* source, const RavERawInfo* raw, bool* rebuild, double redGain,
                                double blueGain);
  // The DC pair on working records (RavEBuildDCPair): pre-pass container,
  // running source, main container, force, rebuild-all, option 1 with its
  // remembered value, option 2 with its remembered value, then the thread
  // count and mode of the pre-pass and of the main pass.
  static int16_t BuildDCStage(RavZObjContainer<RavEISDevelopDCPreprocess>* preContainer, RavEImageHolder* source,
                              RavZObjContainer<RavEISDevelopDC>* mainContainer, const bool* force, bool rebuildAll,
                              bool option1, bool* remembered1, bool option2, bool* remembered2, int32_t preCount,
                              int32_t preMode, int32_t mainCount, int32_t mainMode);
  // The same pair on dual-pixel working records (format 4011).
  static int16_t BuildDCSRStage(RavZObjContainer<RavEISDevelopDCSRPreprocess>* preContainer, RavEImageHolder* source,
                                RavZObjContainer<RavEISDevelopDCSR>* mainContainer, const bool* force,
                                bool rebuildAll, bool option1, bool* remembered1, bool option2, bool* remembered2,
                                int32_t preCount, int32_t preMode, int32_t mainCount, int32_t mainMode);
  // The three passes of the first colour-noise family (RavEBuildCromaPass):
  // the rebuild flag of the family, the running source, the pass's
  // container, force, the level, the two colour ratios, the family's
  // remembered values, the pass's thread count and mode, and the five flags
  // (sampled mode, wide, Foveon, two-dimensional, weighted).
  static int16_t BuildCromaNRPreprocessStage(bool* rebuild, RavEImageHolder* source,
                                             RavZObjContainer<RavEISFilterCromaNRPreprocess>* container, bool force,
                                             int32_t level, double ratio1, double ratio2, RavECromaMemory* memory,
                                             int32_t count, int32_t mode, const bool flags[5]);
  static int16_t BuildCromaNRHStage(bool* rebuild, RavEImageHolder* source,
                                    RavZObjContainer<RavEISFilterCromaNRH>* container, bool force, int32_t level,
                                    double ratio1, double ratio2, RavECromaMemory* memory, int32_t count,
                                    int32_t mode, const bool flags[5]);
  static int16_t BuildCromaNRVStage(bool* rebuild, RavEImageHolder* source,
                                    RavZObjContainer<RavEISFilterCromaNRV>* container, bool force, int32_t level,
                                    double ratio1, double ratio2, RavECromaMemory* memory, int32_t count,
                                    int32_t mode, const bool flags[5]);
  // The three passes of the second colour-noise family, on demosaic
  // records, with the same arguments.
  static int16_t BuildCromaNRPreprocess2Stage(bool* rebuild, RavEImageHolder* source,
                                              RavZObjContainer<RavEISFilterCromaNRPreprocess2>* container,
                                              bool force, int32_t level, double ratio1, double ratio2,
                                              RavECromaMemory* memory, int32_t count, int32_t mode,
                                              const bool flags[5]);
  static int16_t BuildCromaNRH2Stage(bool* rebuild, RavEImageHolder* source,
                                     RavZObjContainer<RavEISFilterCromaNRH2>* container, bool force, int32_t level,
                                     double ratio1, double ratio2, RavECromaMemory* memory, int32_t count,
                                     int32_t mode, const bool flags[5]);
  static int16_t BuildCromaNRV2Stage(bool* rebuild, RavEImageHolder* source,
                                     RavZObjContainer<RavEISFilterCromaNRV2>* container, bool force, int32_t level,
                                     double ratio1, double ratio2, RavECromaMemory* memory, int32_t count,
                                     int32_t mode, const bool flags[5]);
  // The square-grid conversion of dual-pixel records: the doubled grid and
  // its back end (RavEBuildS2S); the remembered level may be null.
  int16_t BuildS2SStage(RavEImageHolder* source, bool* rebuild, int32_t* remembered, int32_t level);
  // The 45-degree grid back to the sensor's axes: the resampling stage, and
  // for dual-pixel records its ratio pass and back end (RavEBuildS452S); the
  // remembered level may be null.
  int16_t BuildS452SStage(RavEImageHolder* source, bool* rebuild, int32_t* remembered, int32_t level);
  // The two band-noise groups (first, second and main stage each); a level
  // of 0 or less removes the group.
  int16_t BuildBandNRStage(RavEImageHolder* source, bool* rebuild, int32_t level);
  int16_t BuildBandNRStage2(RavEImageHolder* source, bool* rebuild, int32_t level);
  // The pixel exposure of the automatic dodging, its map source the gain map
  // scaled from the map's reduction to the image's.
  int16_t BuildPixelExposureStage(RavEImageHolder* source, bool* rebuild, double amount, int32_t imageReduction,
                                  int32_t mapReduction);
  // The two Gaussian pre-passes feeding the smart sharpening.
  int16_t BuildGaussianPreprocessStage(RavEImageHolder* source, bool* rebuild, double radius, int32_t value1,
                                       int32_t value2, uint8_t refine);
  // The two pre-passes and the unsharp mask of the UCS detail group.
  int16_t BuildGaussianStage(RavEImageHolder* source, bool* rebuild, double radius, int32_t amount, int32_t value1,
                             int32_t value2, int32_t mode);
  // The layered-bitmap composite of 32-bit output.
  int16_t BuildLayerCompositeStage(RavEImageHolder* source, bool* rebuild);
  // Three 256-point output curves (first, second, third) from three channel
  // curves and a master curve, each with its spline flag: the master after
  // each channel curve; the first channel curve goes to the third output.
  // 0.
  static int16_t MakeUpRGBCurves(RavZCurve* first, RavZCurve* second, RavZCurve* third, const RavZCurve& channel1,
                                 bool spline1, const RavZCurve& channel2, bool spline2, const RavZCurve& channel3,
                                 bool spline3, const RavZCurve& master, bool masterSpline);

  // --- Output settings (none is changed by the engine itself) --------------------------------
  // JPEG re-compression of 32-bit output: mode (28, 29, 30), quality,
  // chroma method and the rectangle whose origin aligns the blocks.  Marks
  // dirty.
  void SetJpegRecompression(int32_t mode, int32_t quality, int32_t chromaMethod, const RavZRect& rect);
  // Fills the area outside the image with grey in the final stage.  Marks
  // dirty.
  void SetGreyFill(bool on);
  // The gain map of the automatic dodging and the reduction it was developed
  // at (the gain-map pass stores it).
  void SetGainMap(RavEImageServer* map, int32_t reduction);
  // The colour transform of the development's output (an empty container:
  // none).  While one is held every pass ends the chain, after the exposure
  // warnings, with a colour-management stage through it.  Marks dirty.
  void SetColorTransform(const RavZObjContainer<RavZcmsTransform>& transform);
  RavZcmsTransform* GetColorTransform() const { return m_outputSettings.colorTransform.GetObject(); }

  // Takes over the cached result of the other caching stage when both hold a
  // stage and both give the same cache key (own and other are not changed).
  template <class T>
  static void AdoptStageCache(const RavZObjContainer<T>& own, const RavZObjContainer<T>& other, int32_t mode);

  // --- Automatic white balance and exposure (RavEDevelopISManagerAuto.cpp) --------------------
  // The histogram scan of the chain for param (null: the manager's own
  // parameter), made once and kept until the automatic results are cleared:
  // 0 with the result shared into container, else the failing step's status
  // (1 for a cancel).  Under the manager lock.
  int16_t GetISScanAutoResult(RavZObjContainer<RavEISScanAutoResult>* container, const RavBRawReadParam* param,
                              RavZProgress* progress);
  // A configured white-balance calculator of type 0 (RavEAutoWBCalc0), 1
  // (RavEAutoWBCalc1) or 2 (RavEAutoWBCalcK0), or the underwater one: -1
  // without a white-balance reference or for another type.
  int16_t MakeAutoWBCalc(RavZObjContainer<RavEAutoWBCalc0>* container, int32_t type);
  int16_t MakeAutoWBCalcUW(RavZObjContainer<RavEAutoWBCalc0>* container);
  // The light-source estimator's gains (the white-balance method 3): -1
  // when refused, without an estimate or converter, or for a calculation
  // kind other than 0 and 1; else the first failing step's status.  The
  // bounds are not used.
  int16_t CalcAWBByCore(double* red, double* blue, double lower, double upper, uint8_t refuse, uint8_t area,
                        const RavBRawReadParam* param);
  // The scan image of the input's valid rectangle at 12 bits (see the
  // source); the shot's values and the container's record when asked for.
  int16_t PrepareAWBScan(RavKAWBScanImage* holder, RavKAWBAsShotInfo* asShot, RavEContainerDevelopRecord* record,
                         double linearFactor, const RavBRawReadParam* param, uint8_t labelFlag,
                         const double* asShotGains);
  // The automatic (or underwater) gains, red and blue, computed once and
  // kept: 0, or the first failing step's status (nothing kept then).
  int16_t CalcAutoWB(double* red, double* blue, double lower, double upper, uint8_t underWater,
                     const RavBRawReadParam* param);
  int16_t GetAutoWB(double* red, double* blue, double lower, double upper, uint8_t underWater,
                    const RavBRawReadParam* param);
  // The exposure calculator with the automatic gains (bounds 0.1 and 9.9)
  // and the reference's matrix.
  int16_t MakeAutoExposureCalc(RavZObjContainer<RavEAutoExposureCalc0>* container, const RavBRawReadParam* param);
  // Exposure corrections in stops, computed once and kept: the
  // calculator's, and the manager's own from the channel means.
  int16_t CalcAutoExposureByCalc(double* stops, double lower, double upper, const RavBRawReadParam* param);
  int16_t CalcAutoExposure(double* stops, double lower, double upper, const RavBRawReadParam* param);
  // Method 0: CalcAutoExposure; 10: CalcAutoExposureByCalc; other: -1.
  int16_t GetAutoExposure(double* stops, double lower, double upper, int32_t method, const RavBRawReadParam* param);
  // The light-source estimate of the white-balance method 3 (shared; an
  // empty container clears it).
  void SetAWBEstimate(const RavZObjContainer<RavKAWBEstimate>& estimate);
  RavKAWBEstimate* GetAWBEstimate() const { return m_awbEstimate.GetObject(); }
  // The process-wide white-balance method: 0, 1 and 2 choose the
  // calculator type, 3 the estimator with a fall-back to 0.  It starts at 0
  // and nothing in the system changes it; tests set it.
  static int32_t GetWBMethod() { return s_wbMethod; }
  static void SetWBMethodForTest(int32_t method) { s_wbMethod = method; }

  // --- Questions -------------------------------------------------------------------------------
  // True when the input is the JPEG or the TIFF development input.
  bool IsJpegOrTiffInput();
  // 1 when the result can come without decoding the file again.
  uint8_t IsCached();
  RavEImageInfo* GetInputImageInfo();
  RavERawInfo* GetInputRawInfo();
  // 1 without an input.
  int32_t GetInputOrientation();
  int32_t GetInputOrientation2();
  // -1 without an input.
  int32_t GetInputCFALayout();
  // The last stage's rectangles (all zero when the chain cannot be built).
  void GetImageRect(RavZRect* out);
  void GetValidRect(RavZRect* out);
  // The developed image's rectangle, as GetImageRect, under the lock.
  void GetDevelopedRect(RavZRect* out) { GetImageRect(out); }
  // Under the lock: an input and a last stage of a built chain.
  bool HasBuiltChain();
  // The reduction for the last stage's larger side; -1 without one.
  int32_t ChooseDisplayReduction(int32_t minimum, const int32_t* divisor);
  // The largest factor of the reduced-size demosaic stage's table with
  // size / factor at least minimum (a multiple of the divisor, or 2, when
  // one is given); 1 when none.
  static int32_t ChooseHalfReduction(int32_t size, int32_t minimum, const int32_t* divisor);
  // True for the quick kinds 1, 2 and 4.
  static bool IsQuickKind(int32_t kind) { return kind == 1 || kind == 2 || kind == 4; }

  // --- Read-out of the state (tests, the chain builder and the facade) ----------------------
  const RavBRawReadParam& GetDevelopParam() const { return m_developParam; }
  const RavBRawReadParam& GetGainMapParam() const { return m_gainMapParam; }
  bool IsGainMapParamSet() const { return m_gainMapParamSet != 0; }
  bool IsDirty() const { return m_dirty != 0; }
  void MarkDirty() { m_dirty = 1; }
  int32_t GetOutputFormat() const { return m_outputFormat; }
  uint8_t GetApplyFileOrientation() const { return m_applyFileOrientation; }
  int32_t GetOrientation() const { return m_orientation; }
  int32_t GetOpenPage() const { return m_openPage; }
  int32_t GetStageSwitch(int32_t i) const { return m_stageSwitch[i]; }
  uint8_t GetInputOption() const { return m_inputOption; }
  int32_t GetToneSwitch(int32_t i) const { return m_toneSwitch[i]; }
  uint8_t IsThreadSlotEnabled(int32_t slot) const { return m_threadEnabled[slot]; }
  int32_t GetThreadSlotParameter(int32_t slot) const { return m_threadParameter[slot]; }
  int32_t GetStageThreadCount(int32_t place) const { return m_threadCount[place]; }
  int32_t GetStageThreadMode(int32_t place) const { return m_threadMode[place]; }
  void GetExposureWarning(double* high, double* low, double* third) const;
  const RavEWBReference& GetWBReference() const { return m_wbReference; }
  // The selected as-shot pair: 1 for pair one (gains), 0 for pair two
  // (temperature and tint).
  uint8_t GetAsShotSelection() const { return m_asShotSelect; }
  void GetAsShotWB(double* first, double* second) const;
  void GetAsShotWBSource(double* temperature, double* tint) const;
  // The six cached automatic values: manager's and calculator's exposure,
  // white-balance gains (red, blue), under-water gains (red, blue).
  void GetAutoResults(double out[6]) const;
  uint8_t GetFinalConversion() const { return m_builderFlag1; }
  // The raw-gain suppression flag: with it the raw tone stage applies no
  // gains and the gain-and-matrix stage all of them.
  void SetRawGainSuppression(uint8_t on) { m_builderFlag2 = on; }
  uint8_t GetRawGainSuppression() const { return m_builderFlag2; }
  // The gains the raw tone stage applies: red, blue, exposure (1 each when it
  // applies none).
  void GetRawToneGains(double out[3]) const;
  // The chain's first stage (the input) and the stages after demosaicing and
  // after the gain map, as the last successful pass left them.
  RavEImageServer* GetFirstStage() const { return m_refInput.GetObject(); }
  RavEImageServer* GetDemosaicStage() const { return m_refDemosaic.GetObject(); }
  RavEImageServer* GetGainMapStage() const { return m_refGainMap.GetObject(); }
  uint8_t GetLastFullSize() const { return m_lastFullSize; }
  RavERegion* GetRegion() const { return m_region.GetObject(); }
  RavEDevelopISManagerBlockSemaphore* GetBlockSemaphore() const { return m_blockSemaphore.GetObject(); }
  RavEImageServerInput* GetInputStage() const { return m_input.GetObject(); }
  RavEImageServer* GetResultStage() const { return m_result.GetObject(); }
  RavZObjContainer<RavEImageServerFilterCache>& CachingContainer(int32_t i) { return m_caching[i]; }
  RavZObjContainer<RavEISThread>& ThreadContainer(int32_t slot) { return m_threadStage[slot]; }

  // Sets the limits of the thirteen chain caches from a memory level (1 to
  // 3; 0 keeps nothing; negative: chosen from the physical memory) and
  // empties every cache group whose bit is clear in the keep mask (level 0
  // stores the mask 0).  Emptying stops at an entry another thread holds.
  // 0.
  static int16_t SetGlobalCacheLevel(int32_t keepMask, int32_t level);

  // Evicts the least recently used entries of all caches while available
  // memory is short: 1 with 200 MiB or more available (nothing done), 0
  // when enough was freed, 2 when stopped by a busy entry or the switched-off
  // preview cache, -1 for a broken list element or no memory figure after a
  // removal.  At most two entries go per call.
  static int16_t GlobalCacheMaintenance();

 protected:
  // Copies the thread settings of the process-wide defaults.
  void CopyThreadDefaults(bool withParameters);

  // Gives a new calculator the converter and the as-shot white balance.
  int16_t ConfigureAutoWBCalc(RavZObjContainer<RavEAutoWBCalc0>* container, RavEAutoWBCalc0* calc);
  // The calculator over the scan result.
  int16_t RunAutoWBCalc(RavZObjContainer<RavEAutoWBCalc0>& calc, double* red, double* blue, double lower,
                        double upper, const RavBRawReadParam* param);

  // --- The chain builder's pass ------------------------------------------------------------
  // The start values of a pass (channel levels, record defaults from the
  // input, exposure factors, gains, the record's groups); -1 on failure.
  int16_t ComputeStartValues(RavEDevelopPass& pass);
  // Every group in chain order: the raw side, the demosaic side, the output
  // side.  Tests replace it to drive the frame with groups of their own.
  virtual int16_t RunGroups(RavEDevelopPass& pass);
  // From the input up to the lateral chromatic aberration.
  int16_t RunRawSide(RavEDevelopPass& pass);
  // Demosaicing with the noise and colour-noise stages around it, then the
  // reference point after demosaicing (RavEDevelopISManagerDemosaicSide.cpp).
  int16_t RunDemosaicSide(RavEDevelopPass& pass);
  // From the developed image to the chain's last stage
  // (RavEDevelopISManagerOutputSide.cpp).
  int16_t RunOutputSide(RavEDevelopPass& pass);
  // A pipeline-thread slot (0 .. 16): its enable flag and the caller's
  // condition.
  int16_t PlaceThreadSlot(RavEDevelopPass& pass, int32_t slot, bool condition = true);

  // Raw-side groups, in chain order.
  int16_t GroupInterGrad(RavEDevelopPass& pass);
  int16_t GroupCrop(RavEDevelopPass& pass);
  int16_t GroupRemoveBlack(RavEDevelopPass& pass);
  int16_t GroupLayoutConversion(RavEDevelopPass& pass);
  int16_t GroupH2S45(RavEDevelopPass& pass);
  int16_t GroupGainMapFanOut(RavEDevelopPass& pass);
  int16_t GroupDefects(RavEDevelopPass& pass);
  int16_t GroupTMC(RavEDevelopPass& pass);
  int16_t GroupCaching1(RavEDevelopPass& pass);
  int16_t PlaceCachingStage(RavEDevelopPass& pass, RavZObjContainer<RavEImageServerFilterCache>& cache, bool placed);
  int16_t GroupDualPixel(RavEDevelopPass& pass);
  int16_t GroupBandD200(RavEDevelopPass& pass);
  int16_t GroupOB(RavEDevelopPass& pass);
  int16_t GroupLowPass(RavEDevelopPass& pass);
  int16_t GroupGrayAxis(RavEDevelopPass& pass);
  int16_t GroupRawTone(RavEDevelopPass& pass);
  int16_t GroupShading(RavEDevelopPass& pass);
  int16_t GroupRB(RavEDevelopPass& pass);

  // Demosaic-side paths and groups (RavEDevelopISManagerDemosaicSide.cpp).
  int16_t DemosaicRgbInput(RavEDevelopPass& pass);
  int16_t DemosaicOtherPage(RavEDevelopPass& pass);
  int16_t DemosaicReduced(RavEDevelopPass& pass);
  int16_t DemosaicFullSize(RavEDevelopPass& pass);
  // The KX16, KX17 and KX18 families: noise reduction (its length scaled
  // by the green level for KX18), slot 2, then the family's pair
  // (PlaceKX16Pair: pre-pass, slot 3, main stage, slot 4).
  int16_t DemosaicKX16Family(RavEDevelopPass& pass, bool reducedLast, RavEDemosaicFamily family);
  template <class Pre, class Main>
  int16_t PlaceKX16Pair(RavEDevelopPass& pass, bool reducedLast, RavEDemosaicPair<Pre, Main>& pair, int32_t length);
  // The KX10 and KX15 families: pre-pass, slot 3, main stage, slot 4.
  int16_t DemosaicKX10(RavEDevelopPass& pass, bool reducedLast);
  int16_t DemosaicKX15(RavEDevelopPass& pass, bool reducedLast);
  int16_t DemosaicNoiseReduction(RavEDevelopPass& pass, int32_t length);
  int16_t DemosaicDCSection(RavEDevelopPass& pass);
  int16_t PlaceCromaFamily(RavEDevelopPass& pass, int32_t level, bool whitePoint);
  // The second family (pre-pass, horizontal pass, slot 8, vertical pass);
  // *familyRebuild answers whether a pass of it was built anew.
  int16_t PlaceCromaFamily2(RavEDevelopPass& pass, int32_t level, bool* familyRebuild);
  // The layout conversion of 45-degree and dual-pixel records and the
  // second DC pair after it.
  int16_t PlaceLayoutConversion(RavEDevelopPass& pass, bool familyRebuild);
  int16_t PlaceGainAndMatrix(RavEDevelopPass& pass);
  // Empties every demosaic-side container but the 48-bit reduction's (and
  // the half-size one and its thread slot unless keepHalf, the bilinear one
  // unless keepBL).
  void ClearDemosaicStages(RavEDevelopPass& pass, bool keepHalf, bool keepBL = false);

  // Output-side groups (RavEDevelopISManagerOutputSide.cpp), in chain order.
  int16_t GroupCaching2(RavEDevelopPass& pass);
  int16_t GroupBandNR(RavEDevelopPass& pass);
  int16_t GroupGainMap(RavEDevelopPass& pass);
  int16_t GroupShadowCorrect(RavEDevelopPass& pass);
  int16_t GroupSharpening(RavEDevelopPass& pass);
  int16_t GroupCaching3(RavEDevelopPass& pass);
  int16_t GroupReduction(RavEDevelopPass& pass, bool* placed);
  int16_t GroupDistortion(RavEDevelopPass& pass);
  int16_t GroupScaling(RavEDevelopPass& pass);
  int16_t GroupColour(RavEDevelopPass& pass);
  int16_t GroupRotation(RavEDevelopPass& pass);
  int16_t GroupFinalStages(RavEDevelopPass& pass);

  // Fields, in declared order (destruction runs backwards through them).
  // A field added here is also shared or copied by the copying constructor
  // and, when it is a stage or a remembered value, reset by ResetChain.
  // 1-2. Manager lock and block semaphore.
  RavZSemaphoreXSpin m_lock;
  RavZObjContainer<RavEDevelopISManagerBlockSemaphore> m_blockSemaphore;
  // 3-6. Parameters.
  RavBRawReadParam m_developParam;
  RavBRawReadParam m_gainMapParam;
  uint8_t m_gainMapParamSet = 0;
  uint8_t m_dodgingValid = 0;
  // 7-11. Output and source settings.
  int32_t m_outputFormat = -2;
  uint8_t m_applyFileOrientation = 1;
  uint8_t m_lastServerOption = 0;
  int32_t m_orientation = 1;
  int32_t m_openPage = 0;
  // 12-14. Switches: caching positions, input option, tone stages.
  int32_t m_stageSwitch[4] = {2, 2, 2, 2};
  uint8_t m_inputOption = 0;
  int32_t m_toneSwitch[2] = {2, 2};
  // 15-16. Pipeline-thread slots and per-stage thread tables.
  RavZObjContainer<RavEISThread> m_threadStage[kRavEPipelineThreadSlots];
  uint8_t m_threadEnabled[kRavEPipelineThreadSlots] = {};
  int32_t m_threadParameter[kRavEPipelineThreadSlots] = {};
  int32_t m_threadCount[kRavEStageThreadPlaces] = {};
  int32_t m_threadMode[kRavEStageThreadPlaces] = {};
  // 17. Input.
  RavZObjContainer<RavEImageServerInput> m_input;
  // 18. Chain containers with their remembered values, in chain order.  The
  // chain builder's groups add theirs here; the caching containers are
  // numbered in this order (first to eighth).
  RavZObjContainer<RavEImageServerFilterCache> m_caching[kRavEDevelopCachingContainers];
  // The raw side's groups and the stages of the builders the later sides
  // call, each with its remembered values.
  RavEDevelopRawSide m_rawSide;
  RavEDevelopBuilderStages m_builderStages;
  RavEDevelopDemosaicSide m_demosaicSide;
  RavEDevelopOutputSide m_outputSide;
  RavEDevelopOutputSettings m_outputSettings;
  // Reference points: the chain's first stage, the stage after demosaicing,
  // the stage after the gain map.
  RavZObjContainer<RavEImageServer> m_refInput;
  RavZObjContainer<RavEImageServer> m_refDemosaic;
  RavZObjContainer<RavEImageServer> m_refGainMap;
  // 19-21. Region, warning levels, the chain's last stage.
  RavZObjContainer<RavERegion> m_region;
  double m_warning[3] = {-1.0, -1.0, -1.0};
  RavZObjContainer<RavEImageServer> m_result;
  // 22-23. White-balance reference and as-shot white balance.
  RavEWBReference m_wbReference;
  double m_asShotGains[2] = {1.0, 1.0};
  double m_asShotSource[2] = {5200.0, 0.003};
  uint8_t m_asShotSelect = 0;
  // 24. Light-source estimate, and the scan result of the automatic
  // settings.
  RavZObjContainer<RavKAWBEstimate> m_awbEstimate;
  RavZObjContainer<RavEISScanAutoResult> m_scanResult;
  // 25. Cached automatic results (100: exposure not computed, -1: gains not
  // computed).
  double m_autoExposure = 100.0;
  double m_calcAutoExposure = 100.0;
  double m_autoWB[2] = {-1.0, -1.0};
  double m_underWaterWB[2] = {-1.0, -1.0};
  // 26. The layered-bitmap object (a duplicate the manager owns), the
  // revision of the document it was made from, and the values the chain
  // builder uses.
  RavZObjContainer<RavZBSBase> m_bsObject;
  uint64_t m_bsRevision = 0;
  int32_t m_bsValues[3] = {0, 0, 0};
  // 27. Flag bytes: two for the chain builder (the final-conversion flag and
  // the raw-gain suppression flag), chain dirty, full-size flag of the last
  // build.
  uint8_t m_builderFlag1 = 0;
  uint8_t m_builderFlag2 = 0;
  uint8_t m_dirty = 1;
  uint8_t m_lastFullSize = 0;
  // 28. The next pass rebuilds every group; the display-output flag.
  uint8_t m_rebuildAll = 0;
  uint8_t m_displayOutput = 0;

  static int32_t s_wbMethod;
};

template <class T>
void RavEDevelopISManager::AdoptStageCache(const RavZObjContainer<T>& own, const RavZObjContainer<T>& other,
                                           int32_t mode) {
  const RavZObjContainer<T> mine(own);
  const RavZObjContainer<T> theirs(other);
  if (!mine || !theirs) return;
  RavZCacheManKey a;
  RavZCacheManKey b;
  if (mine->GetCacheManKey(&a, nullptr, nullptr) != 0 || theirs->GetCacheManKey(&b, nullptr, nullptr) != 0) return;
  if (!a.IsEqual(b)) return;
  mine->CompareSource(theirs.GetObject(), mode);
}

// The input of the path's develop type (classified into the path first),
// created into result; the type's process-wide input cache is handed to it.
// -1 when the type is not enabled (result untouched), has no row, or no
// input could be made (result emptied).
int16_t RavEInputFactory(RavZObjContainer<RavEImageServerInput>* result, RavYPathSpecA* path,
                         const RavBRawReadParam* param);

// The generic raw input configured from the parameter's raw format (data
// offset, size, coding, pattern, black levels, white level, the whole image
// as valid rectangle, stride, optical values), put into out only when the
// format is accepted (false otherwise).  The factory makes it for the
// generic raw type, which no enable switch turns on.
bool RavECreateGenericRawInput(RavZObjContainer<RavEImageServerInput>* out, const RavBRawReadParam& param);

// Adds one maintenance element per entry of the cache to the list (entries
// that vanish meanwhile are skipped; an element that cannot be linked is
// dropped).
template <class T>
void RavEAddCacheMaintenanceElements(RavZCacheMan<T>& cache, const char* identifier,
                                     RavEDevelopISManager::RavEGlobalCacheMaintenanceList& list) {
  const int32_t count = cache.GetCount();
  for (int32_t i = 0; i < count; ++i) {
    RavZCacheManKey key;
    int64_t lastUse = 0;
    if (cache.GetAt(nullptr, i, &key, &lastUse) != 0) continue;
    auto* element = new (std::nothrow) RavEDevelopISManager::RavEGlobalCacheMaintenanceElement(key, lastUse, identifier);
    if (element == nullptr) continue;
    if (list.Add(element) != 0) delete element;
  }
}
