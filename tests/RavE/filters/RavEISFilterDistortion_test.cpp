/*
 * Drives a distortion stage from pictures in memory and compares its pixels, mapping table, fitted
 * magnification and return codes with expected values. The usual order is settings first (fit
 * mode, interpolation, rotation, centre or perspective), then SetSource, then a model call that
 * builds the table. GetImageRect then gives the output rectangle, and PullRect reads pixels from
 * it. The table leads from output positions back to source positions, so several tests ask it
 * where a pixel came from before judging its value.
 */
#include "RavE/filters/RavEISFilterDistortion.h"

#include <gtest/gtest.h>

#include <cmath>

#include "RavE/filters/RavEDistortionCurves.h"
#include "filters_test_support.h"

namespace {

// Result of a model call whose keystone has no usable geometry, kept apart from the -1 that
// refused arguments and failed fits return.
constexpr int16_t kSingular = -10101;

// Depends only on position and channel, so expected pixels need no stored data. The unequal steps
// make a shifted column, row or channel show up: (1, 0, 0) gives 7919, (0, 1, 0) gives 104729 -
// 65536 = 39193 and (0, 0, 1) gives 54525.
uint16_t Noise(int32_t x, int32_t y, int32_t c) {
  return static_cast<uint16_t>((x * 7919 + y * 104729 + c * 1299709 + x * y * 31) % 65536);
}

RavZCurve Polynomial(double p, double q) {
  RavZCurve c;
  // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not compile
  // in a function that returns a curve. After a failure the curve is still handed to the caller.
  EXPECT_EQ(RavEMakePolynomialCurve(&c, p, q, 0.03), 0);
  return c;
}

}  // namespace

TEST(Distortion, IdentityModelCopiesTheSourceForEveryInterpolation) {
  const TestPixels img = TestPixels::Make(16, 12, 3, Noise);
  auto src = SourceOf(img, 48);
  for (int32_t interpolation : {2, 3, 4, 5}) {
    RavEISFilterDistortion stage;
    ASSERT_EQ(stage.SetFitMode(0), 0);
    ASSERT_EQ(stage.SetInterpolation(interpolation), 0);
    ASSERT_EQ(stage.SetSource(src.container), 0);
    // A null curve and no rotation give the identity, so samples fall exactly on source pixels and
    // every interpolation has to reproduce them bit for bit.
    ASSERT_EQ(stage.SetDistortionCurve(1.0, nullptr, 0, nullptr), 0);
    RavZRect image;
    stage.GetImageRect(&image);
    ASSERT_EQ(image, RavZRect(0, 0, 16, 12)) << interpolation;
    TestPixels out;
    ASSERT_EQ(PullRect(stage, image, 3, &out), 0) << interpolation;
    EXPECT_EQ(out.v, img.v) << interpolation;
    // A sub-rectangle, and a skipped line.
    ASSERT_EQ(PullRect(stage, RavZRect(3, 2, 11, 9), 3, &out), 0);
    EXPECT_EQ(out.at(0, 0, 1), img.at(3, 2, 1));
    // Right and bottom are exclusive: the rectangle is 11 - 3 = 8 wide and 9 - 2 = 7 high, so (7,
    // 6) is its last pixel and comes from source (3 + 7, 2 + 6) = (10, 8).
    EXPECT_EQ(out.at(7, 6, 2), img.at(10, 8, 2));
    const RavZRect r(0, 0, 16, 12);
    ASSERT_EQ(stage.OpenSequentialRead(&r, nullptr), 0);
    EXPECT_EQ(stage.GetLine(nullptr), 0);
    EXPECT_EQ(stage.CloseSequentialRead(), 0);
  }
}

TEST(Distortion, SamplesOutsideTheSourceTakeTheOutsidePixel) {
  // Rotation with the bounding box as image: the corners of the output
  // have no source.
  const TestPixels img = TestPixels::Make(24, 16, 3, Noise);
  auto src = SourceOf(img, 48);
  for (int32_t interpolation : {3, 5}) {
    for (bool fill : {false, true}) {
      RavEISFilterDistortion stage;
      stage.SetFitMode(3);
      stage.SetInterpolation(interpolation);
      stage.SetRotation(0.3);
      ASSERT_EQ(stage.SetSource(src.container), 0);
      ASSERT_EQ(stage.SetDistortionCurve(1.0, nullptr, 0, nullptr), 0);
      const uint16_t outside[3] = {11, 22, 33};
      // Without this call the outside pixel is 0 in each channel. The three unequal values also
      // show that the channels are not mixed up.
      if (fill) stage.SetFillPixel(outside);
      RavZRect image;
      stage.GetImageRect(&image);
      ASSERT_GT(image.Width(), 24);
      TestPixels out;
      ASSERT_EQ(PullRect(stage, image, 3, &out), 0) << interpolation;
      int32_t outsideCount = 0;
      for (int32_t y = 0; y < out.height; ++y)
        for (int32_t x = 0; x < out.width; ++x) {
          int32_t px = 0, py = 0;
          // The table expects image coordinates, while out is indexed from 0, so the image's left
          // and top are added back.
          stage.GetTable().MapFixed(&px, &py, image.left + x, image.top + y);
          // Positions carry 16 fraction bits. The shift rounds down, so a quarter pixel left of
          // the source, -16384, becomes -1 and counts as outside; dividing by 65536 would give 0
          // and take it for inside.
          if ((px >> 16) >= 0 && (px >> 16) < 24 && (py >> 16) >= 0 && (py >> 16) < 16) continue;
          ++outsideCount;
          for (int32_t c = 0; c < 3; ++c) ASSERT_EQ(out.at(x, y, c), fill ? outside[c] : 0) << x << "," << y;
        }
      // Keeps the test from passing without having compared a single outside pixel.
      EXPECT_GT(outsideCount, 20);
    }
  }
}

TEST(Distortion, RealZoomOvershootIsStoredAs65535) {
  // Stripes 0, 0, M, M: between two full columns the cubic rises above M.
  const TestPixels img = TestPixels::Make(40, 24, 3, [](int32_t x, int32_t, int32_t) {
    return uint16_t((x & 3) >= 2 ? 65535 : 0);
  });
  auto src = SourceOf(img, 48);
  RavEISFilterDistortion stage;
  stage.SetFitMode(0);
  stage.SetInterpolation(5);
  // The rotation supplies the fractional source positions; the plain identity would land on whole
  // columns, where a cubic has nothing to overshoot.
  stage.SetRotation(0.1);
  ASSERT_EQ(stage.SetSource(src.container), 0);
  ASSERT_EQ(stage.SetDistortionCurve(1.0, nullptr, 0, nullptr), 0);
  RavZRect image;
  stage.GetImageRect(&image);
  TestPixels out;
  ASSERT_EQ(PullRect(stage, image, 3, &out), 0);
  int32_t checked = 0;
  for (int32_t y = 0; y < out.height; ++y)
    for (int32_t x = 0; x < out.width; ++x) {
      int32_t px = 0, py = 0;
      stage.GetTable().MapFixed(&px, &py, image.left + x, image.top + y);
      const int32_t i = px >> 16;
      // The upper 8 of the 16 fraction bits, so 128 is halfway between columns i and i + 1.
      const int32_t fx = (px >> 8) & 255;
      // Columns with (i & 3) == 2 are the first of a full pair, so i - 1 to i + 2 read 0, M, M, 0.
      // The range of i keeps these four columns inside the picture, and fx from 64 to 192 keeps to
      // the middle half, away from the columns themselves where the overshoot fades out.
      if (i < 2 || i > 36 || (i & 3) != 2 || fx < 64 || fx > 192) continue;
      ++checked;
      // Clamping is what is tested: cut down to 16 bits, a result of 70000 would be stored as
      // 70000 - 65536 = 4464, a dark dot in a white stripe.
      EXPECT_EQ(out.at(x, y, 0), 65535) << x << "," << y;
    }
  EXPECT_GT(checked, 10);
}

// Both ends of 0 to 1 are valid and the smallest step beyond is not. NAN needs its own case
// because every ordered comparison with it is false, so a test for "below 0 or above 1" alone
// would let it through.
TEST(Distortion, CentreFractionsAreChecked) {
  RavEISFilterDistortion stage;
  EXPECT_EQ(stage.SetCenter(0, 1), 0);
  EXPECT_EQ(stage.SetCenter(1, 0), 0);
  EXPECT_EQ(stage.SetCenter(1.0000001, 0.5), -1);
  EXPECT_EQ(stage.SetCenter(0.5, -0.0000001), -1);
  EXPECT_EQ(stage.SetCenter(NAN, 0.5), -1);
}

TEST(Distortion, FitModeFiveAppliesExactlyTheDivisors) {
  // The combined model leaves a second divisor from its fits; fit mode 5
  // then applies exactly 1 / (d1 d2).
  const TestPixels img = TestPixels::Make(60, 40, 3, Noise);
  auto src = SourceOf(img, 48);
  RavEISFilterDistortion stage;
  stage.SetFitMode(2);
  ASSERT_EQ(stage.SetSource(src.container), 0);
  RavZCurve camera = Polynomial(0.8, 0.1);
  RavERegion fill;
  ASSERT_EQ(stage.SetCombinedModel(1.0, 0.5, 0, &camera, 0, &fill, 0.03, false, false), 0);
  // With a second divisor of 1 the magnification check below would also hold for a table that
  // ignores the divisors.
  ASSERT_NE(stage.GetSecondDivisor(), 1.0);
  // The mode changes only after the model has been fitted in mode 2, so the rebuild works with the
  // divisors that fit left behind.
  stage.SetFitMode(5);
  ASSERT_EQ(stage.MakeUpDistortionCnv(nullptr, 0, nullptr), 0);
  // Kf of a radial table holds b (1 + y): at the centre (y = 0 there) it is
  // the magnification, exactly 1 / (d1 d2), with no centring.
  RavZDistortionCnv& table = stage.GetTable();
  EXPECT_DOUBLE_EQ(table.GetMagnification(), 1.0 / stage.GetSecondDivisor());
  EXPECT_EQ(table.GetOutputCentre(), table.GetSourceCentre());
  double e = 0;
  // The reported factor stays 1.0 in this mode although the table itself magnifies by the
  // divisors; callers must not take one for the other.
  ASSERT_EQ(stage.MakeUpDistortionCnv(&e, 0, nullptr), 0);
  EXPECT_EQ(e, 1.0);
}

TEST(Distortion, ModeZeroAndBeyondFiveKeepMagnificationOne) {
  const TestPixels img = TestPixels::Make(60, 40, 3, Noise);
  auto src = SourceOf(img, 48);
  RavZCurve curve = Polynomial(0.2, 0);
  for (int32_t mode : {0, 6, -1}) {
    RavEISFilterDistortion stage;
    stage.SetFitMode(mode);
    ASSERT_EQ(stage.SetSource(src.container), 0);
    ASSERT_EQ(stage.SetDistortionCurve(1.0, &curve, 0, nullptr), 0);
    // Starts at 0 so that the 1.0 expected below has to be written by the call.
    double e = 0;
    ASSERT_EQ(stage.MakeUpDistortionCnv(&e, 0, nullptr), 0);
    EXPECT_EQ(e, 1.0) << mode;
    EXPECT_EQ(stage.GetTable().GetMagnification(), 1.0);
  }
}

TEST(Distortion, FitModesMakeTheCorrectedPictureCoverTheFrame) {
  // A correction that reads the frame's corners from beyond the source:
  // modes 2 and 4 magnify until the whole frame maps inside it.
  const TestPixels img = TestPixels::Make(60, 40, 3, Noise);
  auto src = SourceOf(img, 48);
  RavZCurve curve = Polynomial(0.8, 0);
  for (int32_t mode : {2, 4}) {
    RavEISFilterDistortion stage;
    stage.SetFitMode(mode);
    ASSERT_EQ(stage.SetSource(src.container), 0);
    ASSERT_EQ(stage.SetDistortionCurve(1.0, &curve, 0, nullptr), 0) << mode;
    double e = 0;
    ASSERT_EQ(stage.MakeUpDistortionCnv(&e, 0, nullptr), 0);
    EXPECT_GT(e, 1.0) << mode;
    // Maps the whole output frame back to the source. The result may pass the source's edges only
    // by 1e-6 pixels, which allows for rounding.
    const RavZRectW s = stage.GetTable().MapRectBackward(RavZRectW(0, 0, 60, 40), false);
    EXPECT_GE(s.left, -1e-6) << mode;
    EXPECT_GE(s.top, -1e-6) << mode;
    EXPECT_LE(s.right, 60 + 1e-6) << mode;
    EXPECT_LE(s.bottom, 40 + 1e-6) << mode;
  }
  // Mode 4 needs the centre inside the image.
  RavEISFilterDistortion stage;
  stage.SetFitMode(4);
  // SetCenter accepts 1.0, but 1.0 * 60 lies on the exclusive right edge, so the refusal comes
  // only when the model is built.
  stage.SetCenter(1.0, 0.5);
  ASSERT_EQ(stage.SetSource(src.container), 0);
  EXPECT_EQ(stage.SetDistortionCurve(1.0, &curve, 0, nullptr), -1);
}

TEST(Distortion, FailedModelsLeaveTheNeutralTable) {
  const TestPixels img = TestPixels::Make(60, 40, 3, Noise);
  auto src = SourceOf(img, 48);
  RavZCurve curve = Polynomial(0.2, 0);
  {
    // A region nothing maps into: the fit search gives up after 25 tries.
    RavEISFilterDistortion stage;
    stage.SetFitMode(2);
    stage.SetRotation(0.1);
    ASSERT_EQ(stage.SetSource(src.container), 0);
    const _RAVZVECTOR2 corner[3] = {{0, 0}, {1, 0}, {0, 1}};
    RavERegion tiny;
    ASSERT_EQ(tiny.SetPoints(corner, 3), 0);
    EXPECT_EQ(stage.SetDistortionCurve(1.0, &curve, 0, &tiny), -1);
    // The failed call also clears settings made before it, the rotation of 0.1 included. The stage
    // counts as made up with an identity table, so it can still be read and returns the source
    // unchanged.
    EXPECT_EQ(stage.GetAmount(), 0.0);
    EXPECT_EQ(stage.GetCurve().GetCount(), 0);
    EXPECT_EQ(stage.GetRotation(), 0.0);
    EXPECT_TRUE(stage.IsMadeUp());
    EXPECT_FALSE(stage.GetTable().HasRadial() || stage.GetTable().HasRotation());
    TestPixels out;
    ASSERT_EQ(PullRect(stage, RavZRect(0, 0, 60, 40), 3, &out), 0);
    EXPECT_EQ(out.v, img.v);
  }
  {
    // A keystone with an angle of view of 0 has no geometry.
    RavEISFilterDistortion stage;
    stage.SetPerspective(1.0, 0, 0);
    ASSERT_EQ(stage.SetSource(src.container), 0);
    // The angle of view is accepted by SetPerspective and matters only here, where the keystone is
    // built.
    EXPECT_EQ(stage.SetPolynomialModel(1.0, 0.2, 0, 0.03), kSingular);
    EXPECT_EQ(stage.GetCurve().GetCount(), 0);
    EXPECT_FALSE(stage.GetTable().HasProjective());
    RavZRect image;
    stage.GetImageRect(&image);
    EXPECT_EQ(image, RavZRect(0, 0, 60, 40));
  }
  {
    // Keystones of 0 build no projective part, whatever the view.
    RavEISFilterDistortion stage;
    stage.SetPerspective(0, 0, 0);
    ASSERT_EQ(stage.SetSource(src.container), 0);
    EXPECT_EQ(stage.SetPolynomialModel(1.0, 0.2, 0, 0.03), 0);
    EXPECT_FALSE(stage.GetTable().HasProjective());
    EXPECT_TRUE(stage.GetTable().HasRadial());
    // A bad polynomial is returned without building.
    EXPECT_EQ(stage.SetPolynomialModel(1.0, -1, 0, 0.03), -1);
    EXPECT_TRUE(stage.GetTable().HasRadial());
  }
}

TEST(Distortion, KeystoneCorrectionRuns) {
  const TestPixels img = TestPixels::Make(48, 32, 3, Noise);
  auto src = SourceOf(img, 48);
  for (int32_t interpolation : {2, 3, 5}) {
    RavEISFilterDistortion stage;
    stage.SetInterpolation(interpolation);
    stage.SetPerspective(0.8, -0.5, RAVE_DISTORTION_DEFAULT_VIEW);
    ASSERT_EQ(stage.SetSource(src.container), 0);
    // Goes through the projective and the radial part together. Only success is checked, not pixel
    // values.
    ASSERT_EQ(stage.SetPolynomialModel(1.0, 0.4, 0.1, 0.03), 0);
    EXPECT_TRUE(stage.GetTable().HasProjective());
    RavZRect image;
    stage.GetImageRect(&image);
    ASSERT_FALSE(image.IsEmpty());
    TestPixels out;
    EXPECT_EQ(PullRect(stage, image, 3, &out), 0) << interpolation;
  }
}

TEST(Distortion, WildCurveRefusesTheWindowBeforeAllocating) {
  // Every source point comes from near the centre: the image is a
  // thousand times the frame.
  const TestPixels img = TestPixels::Make(16, 12, 3, Noise);
  auto src = SourceOf(img, 48);
  // The radial factor is 1 + y, so -0.999 leaves 0.001 at both points, and the 16-pixel width
  // grows to about 16 / 0.001 = 16000.
  const _RAVZVECTOR2 shrink[2] = {{0.5, -0.999}, {2, -0.999}};
  RavZCurve curve;
  ASSERT_EQ(curve.SetPoints(shrink, 2, false), 0);
  RavEISFilterDistortion stage;
  stage.SetFitMode(0);
  ASSERT_EQ(stage.SetSource(src.container), 0);
  ASSERT_EQ(stage.SetDistortionCurve(1.0, &curve, 0, nullptr), 0);
  RavZRect image;
  stage.GetImageRect(&image);
  ASSERT_GT(image.Width(), 1000);
  // Across the whole image the displacement spreads over ~16000 pixels:
  // far above twice the source's side.  A small request needs only a shift.
  EXPECT_EQ(stage.OpenSequentialRead(&image, nullptr), -1);
  EXPECT_EQ(stage.GetPassMarginX(), 0);
  const RavZRect corner(image.left, image.top, image.left + 4, image.top + 4);
  // The failed open released the lock: the stage is still usable.
  TestPixels out;
  EXPECT_EQ(PullRect(stage, corner, 3, &out), 0);
}

TEST(Distortion, RefusesOtherFormatsAndKeysFollowTheModel) {
  auto bayer = RavTestMemorySourceHolder(17, 2, 8, 8, nullptr, 1);
  RavEISFilterDistortion stage;
  EXPECT_EQ(stage.SetSource(bayer.container), -1);
  const TestPixels img = TestPixels::Make(30, 20, 3, Noise);
  auto src = SourceOf(img, 48);
  // The refusal above must not spoil the stage: the same object takes a usable source afterwards.
  ASSERT_EQ(stage.SetSource(src.container), 0);
  auto keyOf = [&]() {
    RavZCacheManKey key;
    EXPECT_EQ(stage.GetCacheManKey(&key, nullptr, nullptr), 0);
    return key.GetValue();
  };
  ASSERT_EQ(stage.SetPolynomialModel(1.0, 0.3, 0, 0.03), 0);
  const uint64_t first = keyOf();
  // An unchanged model has to repeat its key, otherwise cached results would never be found again;
  // a changed coefficient has to alter it, otherwise stale ones would be.
  EXPECT_EQ(keyOf(), first);
  ASSERT_EQ(stage.SetPolynomialModel(1.0, 0.35, 0, 0.03), 0);
  EXPECT_NE(keyOf(), first);
  // Points through the table both ways.
  _RAVZVECTOR2 out{}, back{};
  ASSERT_EQ(stage.MapPointBackward(&out, _RAVZVECTOR2{25, 3}, false), 0);
  // Feeds the backward result into the forward mapping, which should return to the start within
  // half a pixel.
  ASSERT_EQ(stage.MapPointForward(&back, out, false), 0);
  EXPECT_NEAR(back.x, 25, 0.5);
  EXPECT_NEAR(back.y, 3, 0.5);
}
