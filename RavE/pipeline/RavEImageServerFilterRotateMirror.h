// Turns its source's image by a multiple of 90 degrees (clockwise), mirrors
// it left to right and can scale it.
//
// A random-access filter: the base renders the part of the source a request
// needs into a tiled image; this stage turns (and scales) that image as a
// whole and the base serves the output lines from the result.  Settings are
// an angle, a left-right mirror and a top-bottom flip as requested; they are
// normalised into one of four angles and a mirror (a flip is a mirror plus
// a half turn), and can be given as an EXIF orientation code.  While
// following is on, attaching a source takes the turn from the source's
// orientation.
//
// A turn or scale that cannot be made fails the pass: the stage never
// serves unturned pixels under the turned geometry.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEImageServerTccb.h"

class RavEImageInfo;

inline constexpr int32_t RAVE_CLASSID_ROTATEMIRROR = 3520;

class RavEImageServerFilterRotateMirror : public RavEImageServerFilterTccb {
 public:
  RavEImageServerFilterRotateMirror() = default;
  ~RavEImageServerFilterRotateMirror() override;

  // --- Stage and filter operations ------------------------------------------------
  int32_t GetClassID() override { return RAVE_CLASSID_ROTATEMIRROR; }
  // The source's information with this stage's orientation code as its
  // fourth value; one object refreshed in place, so a pointer handed out
  // earlier stays valid for the stage's life.  Null without a source
  // information.
  RavEImageInfo* GetImageInfo() override;
  // Attaches the source; while following, the source's orientation composed
  // with this stage's becomes the turn.
  int16_t SetSourceRaw(RavEImageServer* source) override;
  // The source's description with its offset turned with the image.
  void GetRegionInfo(RavZZoomMapping* out) override;
  // The source's key and this stage's settings; a base key given with a
  // rectangle also takes them, and the rectangle is mapped to the output.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  _RAVZVECTOR2* MapPointToOutput(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) override;
  _RAVZVECTOR2* MapPointToSource(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) override;
  RavZRect* MapRectToOutput(RavZRect* out, const RavZRect& sourceRect, const RavZRect& sourceImageRect,
                            const RavZRect& sourceValidRect) override;
  RavZRect* MapRectToSource(RavZRect* out, const RavZRect& outputRect, const RavZRect& sourceImageRect,
                            const RavZRect& sourceValidRect) override;
  // A turn that exchanges rows and columns makes a band of output rows a
  // band of source columns, and the stages before it need not give a
  // column band the pixels they give the whole row (a row's running state,
  // mirroring at the request's ends): such a request renders the source's
  // whole rows, so that a picture read in bands is the picture read whole.
  void WidenRenderRect(RavZRect* sourceRect, const RavZRect& sourceImageRect) override;
  // The rendered source turned, mirrored and scaled for the output
  // rectangle; null when any step fails.
  RavZTccb* TransformTccb(RavZTccb* sourceImage, const RavZRect& outputRect, const RavZRect& sourceImageRect,
                          const RavZRect& sourceValidRect) override;

  // --- Settings, in table order -----------------------------------------------------
  // -1 (nothing changes) when the settings would not normalise to a
  // multiple of 90 degrees; else stored, and following ends.
  virtual int16_t SetAngle(int32_t degrees);
  virtual int32_t GetAngle() { return m_angle; }
  virtual int16_t SetMirror(bool mirror);
  virtual bool GetMirror() { return m_mirror; }
  virtual int16_t SetFlip(bool flip);
  virtual bool GetFlip() { return m_flip; }
  virtual int16_t SetFollowOrientation(bool follow);
  virtual bool GetFollowOrientation() { return m_follow; }
  // -1 for an x within 1e-10 of 0; y defaults to x.
  virtual int16_t SetScale(double x, const double* y = nullptr);
  virtual double GetScaleX() { return m_scaleX; }
  virtual double GetScaleY() { return m_scaleY; }
  virtual int16_t SetInterpolation(int32_t code);
  virtual int32_t GetInterpolation() { return m_interpolation; }
  // -1 while the flip is set or for an angle outside 0, 90, 180, 270, -90.
  virtual int32_t GetOrientationCode();
  // -1 for a code outside 1..8; clears the flip.
  virtual int16_t SetOrientationCode(int32_t code);

  // --- Non-virtual ------------------------------------------------------------------------
  int32_t GetEffectiveAngle() const { return m_effectiveAngle; }
  bool GetEffectiveMirror() const { return m_effectiveMirror; }
  // The orientation code of the effective angle and mirror.
  int32_t GetEffectiveCode() const;

 private:
  // Stores the normalised pair of (angle, mirror, flip); false when the
  // angle does not normalise.
  bool Normalise(int32_t angle, bool mirror, bool flip);
  bool IsIdentity() const;

  int32_t m_angle = 0;
  bool m_mirror = false;
  bool m_flip = false;
  int32_t m_effectiveAngle = 0;
  bool m_effectiveMirror = false;
  bool m_follow = true;
  double m_scaleX = 1.0;
  double m_scaleY = 1.0;
  int32_t m_interpolation = 3;
  RavEImageInfo* m_outputInfo = nullptr;
};
