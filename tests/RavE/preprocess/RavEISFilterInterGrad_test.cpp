// The pass-through stage of the JPEG and TIFF development inputs, on its
// own: the sources it takes, and the failed open and stray close.  Its work
// over the inputs is tested with the chain builder.
#include <gtest/gtest.h>

#include "RavE/inputs/RavEISInputJpeg4Develop.h"
#include "RavE/inputs/RavEISInputTiff4Develop.h"
#include "RavE/preprocess/RavEISFilterInterGrad.h"
#include "preprocess_test_support.h"

TEST(InterGrad, TakesOnlyTheDevelopmentInputs) {
  RavEISFilterInterGrad grad;
  EXPECT_EQ(grad.GetClassID(), 3490);
  EXPECT_EQ(grad.GetOption(), -1);
  EXPECT_FALSE(grad.GetFirstFlag() || grad.GetSecondFlag());
  for (int32_t format : {RAVE_PIXEL_RGB48, RAVE_PIXEL_BAYER}) {
    RavTestMemorySourceHolder other(format, 6, 4, 4, nullptr, 4);
    EXPECT_EQ(grad.SetSource(other.container), -1) << format;
  }
  EXPECT_EQ(grad.SetSource(RavZObjContainer<RavEImageServer>()), 0);
  for (RavEImageServer* input :
       {static_cast<RavEImageServer*>(new RavEISInputJpeg4Develop), static_cast<RavEImageServer*>(new RavEISInputTiff4Develop)}) {
    RavZObjContainer<RavEImageServer> held(input);
    EXPECT_EQ(grad.SetSource(held), 0) << input->GetClassID();
  }
}

// An open holds the input's option lock (and the stage's) until the close;
// a close without an open pass answers -1 and releases nothing, not even a
// lock the caller holds itself.  (An input without a file has an empty
// image, so the open does not reach it.)
TEST(InterGrad, OpenHoldsTheOptionLockAndAStrayCloseTouchesNothing) {
  auto* input = new RavEISInputJpeg4Develop;
  RavZObjContainer<RavEImageServer> held(input);
  RavEISFilterInterGrad grad;
  EXPECT_EQ(grad.CloseSequentialRead(), -1);
  ASSERT_EQ(grad.SetSource(held), 0);
  grad.SetFirstFlag(true);
  grad.SetSecondFlag(true);
  grad.SetOption(2);
  const RavZRect rect(0, 0, 4, 4);
  ASSERT_EQ(grad.OpenSequentialRead(&rect, nullptr), 0);
  EXPECT_TRUE(input->GetDevelopCore().AreOptionsLockedByCaller());
  EXPECT_TRUE(input->GetDevelopCore().GetSmoothingOption());
  EXPECT_TRUE(input->GetDevelopCore().GetDecode16Option());
  EXPECT_EQ(input->GetDevelopCore().GetToneModeOption(), 2);
  EXPECT_EQ(grad.CloseSequentialRead(), 0);
  EXPECT_FALSE(input->GetDevelopCore().AreOptionsLockedByCaller());
  input->LockOptions();
  EXPECT_EQ(grad.CloseSequentialRead(), -1);
  EXPECT_TRUE(input->GetDevelopCore().AreOptionsLockedByCaller());
  input->UnlockOptions();
  EXPECT_FALSE(input->GetDevelopCore().AreOptionsLockedByCaller());
}
