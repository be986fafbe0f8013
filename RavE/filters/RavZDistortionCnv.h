// The lens-geometry conversion table: a geometric model (centre, radial
// ratio curve with its amount, magnification, rotation and an optional
// projective part) turned into mappings between output and source
// coordinates.  Backward means output to source, forward source to output.
//
// Three forms of the same model:
// - points in doubles (MapPointBackward, MapPointForward), for geometry
//   questions, rectangles and regions;
// - one output pixel in fixed point (MapFixed: source position in 1/65536
//   pixel), whose whole part the stages use as the pixel and whose low 16
//   bits as interpolation weights (and, on Bayer lines, the colour phase);
// - a whole output row (MapLine), equal to MapFixed column by column but
//   computed incrementally: the squared radius and the rotated terms change
//   by a constant per column, so a pixel costs a few integer products and a
//   lookup in the fixed-point segment table of the radial factor.
//
// The radial factor is kept as two curves keyed by squared distances: Kf
// (output distance -> factor from output offset to source offset) and Ki
// (source distance -> factor back).  A curve with fewer than two points,
// an amount of 0 or any value that is not finite means no radial part.
//
// Fixed-point products are formed in 64 or 128 bits and every position is
// saturated to 32 bits, so hostile curves give far positions, never
// overflow.  Mappings move the curves' segment cursors: one thread at a
// time maps points, and no mapping runs during Setup.  MapLine's two-thread
// form is the exception: two threads may fill one row from both ends.
#pragma once

#include <atomic>
#include <cstdint>

#include "RavE/filters/RavEProjectiveTransform.h"
#include "RavZ/color/RavZCurve.h"
#include "RavZ/foundation/RavZLinearSegments.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZRectW.h"
#include "RavZ/foundation/RavZVector2.h"

class RavZDistortionCnv : public RavZObjContents {
 public:
  RavZDistortionCnv();
  RavZDistortionCnv(const RavZDistortionCnv& other);
  RavZDistortionCnv& operator=(const RavZDistortionCnv& other);
  ~RavZDistortionCnv() override;

  // Builds the table.  normalising (null: 0) is the square of the length at
  // which the curve's x is 2; centre is both source and output centre; the
  // curve's y is multiplied by amount.  A projective part takes the
  // magnification as its scale (the radial magnification is then 1).  0;
  // -1 for a normalising value or magnification that is not a finite
  // number (the magnification also above 0); a curve error leaves the
  // radial part off and is returned.
  int16_t Setup(const double* normalising, const _RAVZVECTOR2& centre, const RavZCurve* curve, double amount,
                double magnification, double angle, const RavEProjectiveTransform* projective);
  // Rotation flag and the fixed sine and cosine (scaled by the magnification
  // without a radial part).  An angle within 1e-10 of 0, or not finite,
  // clears the rotation.
  void SetAngle(double angle);
  // Output centre := source centre + offset (the source centre for null).
  void SetOutputCentre(const _RAVZVECTOR2* offset);
  void SetSourceCentre(const _RAVZVECTOR2& point);

  RavZVector2 MapPointBackward(const RavZVector2& p);
  RavZVector2 MapPointForward(const RavZVector2& p);
  // Source position of output pixel (x, y) in 1/65536 pixel.
  void MapFixed(int32_t* outX, int32_t* outY, int32_t x, int32_t y);
  // points[2i], points[2i + 1] := MapFixed(x0 + i, y) for i < n.  With
  // twoThreads, the first caller of a row fills from the left and the
  // second from the right until they meet; each column is written by one
  // of them.  The caller joins both before reading the row.
  void MapLine(int32_t* points, int32_t x0, int32_t y, int32_t n, bool twoThreads);
  // The outline of r mapped (corners, the axes through the mapping's centre,
  // and quarter points between them); its bounding box, or with inscribed
  // the largest rectangle of r's aspect centred on the target space's
  // centre inside it.  All zero when nothing can be mapped.
  RavZRectW MapRectBackward(const RavZRectW& r, bool inscribed);
  RavZRectW MapRectForward(const RavZRectW& r, bool inscribed);
  // Smallest and largest source-minus-output displacement over sample
  // points of the output rectangle r (its outline, and circles about the
  // output centre at the curve's knots and every 32 pixels).  false (all
  // zero) when no sample maps to a finite point.
  bool DisplacementRange(const RavZRectW& r, double* dxMin, double* dxMax, double* dyMin, double* dyMax);
  // r * Kf(r^2): the backward radial map of a distance.
  double MapRadius(double r);

  RavZVector2 GetOutputCentre() const { return m_outputCentre; }
  RavZVector2 GetSourceCentre() const { return m_sourceCentre; }
  int32_t GetFixedSourceCentreX() const { return m_fixedSourceX; }
  int32_t GetFixedSourceCentreY() const { return m_fixedSourceY; }
  int32_t GetOutputCentreX() const { return m_outputX; }
  int32_t GetOutputCentreY() const { return m_outputY; }
  double GetMagnification() const { return m_magnification; }
  bool HasRadial() const { return m_radial; }
  bool HasRotation() const { return m_rotation; }
  bool HasProjective() const { return m_projective; }
  int32_t GetSine() const { return m_sin; }
  int32_t GetCosine() const { return m_cos; }
  // Kf (empty without a radial part).
  RavZCurve& GetForwardCurve() { return m_forward; }
  RavZCurve& GetInverseCurve() { return m_inverse; }
  RavZCurve& GetModelCurve() { return m_model; }

 private:
  // The fixed mapping of offsets from the integer output centre, using one
  // of the two segment tables.
  void MapOffset(int32_t* outX, int32_t* outY, int64_t dx, int64_t dy, RavZLinearSegments& table);
  void FillLeftToRight(int32_t* points, int32_t x0, int32_t y, int32_t n);
  template <bool kWide>
  void FillRow(int32_t* points, int64_t dx, int64_t dy, int32_t n);
  RavZRectW MapRect(const RavZRectW& r, bool inscribed, bool backward);
  void CopyFrom(const RavZDistortionCnv& other);

  RavZLinearSegments m_segments2;
  RavZCurve m_model;
  RavZVector2 m_sourceCentre;
  int32_t m_fixedSourceX = 0;
  int32_t m_fixedSourceY = 0;
  double m_magnification = 1.0;
  double m_angle = 0.0;
  bool m_radial = false;
  RavZCurve m_forward;
  RavZCurve m_inverse;
  RavZVector2 m_outputCentre;
  int32_t m_outputX = 0;
  int32_t m_outputY = 0;
  RavZLinearSegments m_segments;
  // The largest magnitude the segment table answers (radial part only).
  int64_t m_tableBound = 0;
  bool m_rotation = false;
  int32_t m_sin = 0;
  int32_t m_cos = 65536;
  bool m_projective = false;
  RavEProjectiveTransform m_transform;
  // Two-thread row fill: the toggle (under the object's lock) and the two
  // cursors of the row, packed in one word so that a column is claimed by
  // exactly one thread (left cursor in the low half, right in the high).
  bool m_toggle = false;
  std::atomic<uint64_t> m_cursors{0};
};
