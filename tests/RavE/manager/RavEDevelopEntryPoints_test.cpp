/*
 * Small ".kvr" and TIFF files are built for each case, developed through the engine's entry
 * points, and checked by status, picture size and the stages that were built. Most tests keep the
 * bytes in memory and pass their storage with a path whose name gives the type; the
 * first-available and variants tests write real files, because those calls take only a path. Where
 * a manager container is passed, the development leaves its manager there, and the tests look
 * through it at the input, the chain's end and the parameters in use. The variants test also
 * changes the shared table of enabled types, which it saves first and puts back as its last step.
 */
#include "RavE/manager/RavEDevelopEntryPoints.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "RavE/inputs/RavEImageServerInputTiff.h"
#include "RavE/manager/RavEDevelopTypes.h"
#include "RavE/pipeline/RavEImageServerFilterRotateMirror.h"
#include "RavE/filters/RavEISFilterWarning.h"
#include "RavE/manager/RavEBSPreview.h"
#include "develop_test_support.h"
#include "support/RavTestTempDir.h"
#include "support/RavTestTiffBuilder.h"
#include "support/kvr_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The sizes expected further down follow from these two numbers: 64 x 48 at full size, and 16
// columns at reduction 4. Everything else stays at the builder's defaults.
KvrBuilderOptions Fixture() {
  KvrBuilderOptions o;
  o.width = 64;
  o.height = 48;
  return o;
}

// An 8-bit RGB TIFF of 6 x 4 distinct pixels with an orientation tag.
Bytes RgbTiff(uint16_t orientation) {
  RavTestTiffBuilder tiff;
  const auto ifd = tiff.addIfd();
  tiff.setLongs(ifd, 256, {6});
  tiff.setLongs(ifd, 257, {4});
  tiff.setShorts(ifd, 258, {8, 8, 8});
  tiff.setShorts(ifd, 259, {1});
  tiff.setShorts(ifd, 262, {2});
  tiff.setShorts(ifd, 274, {orientation});
  tiff.setShorts(ifd, 277, {3});
  // Rows per strip equals the height, so the single strip set below holds the whole picture.
  tiff.setLongs(ifd, 278, {4});
  Bytes rgb(6 * 4 * 3);
  // The cast wraps modulo 256: byte 51 is 255 and byte 52 is 4. As 5 is odd and there are only 72
  // bytes, no value occurs twice, so no two pixels are alike.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 5);
  tiff.setStrips(ifd, {rgb});
  return tiff.build();
}

// Develops a stream with the codec's arguments (flags given).
int16_t Develop(RavETccbServerContainer* result, RavYPathSpecA* path, RavZStorage* storage,
                const RavBRawReadParam* record, int32_t reduction, RavEManagerContainer* manager,
                int32_t flags = 0, RavEManagerHook hook = nullptr, void* hookData = nullptr) {
  // The reduction is handed on unchanged, zero and negative values included; the reduction test
  // depends on that. A caller that names no hook passes a null one.
  return RavEDevelopToTccb(result, path, record, flags, 1, -2, 1, nullptr, nullptr, 1, reduction, 1, -1, manager,
                           storage, nullptr, hook, hookData);
}

class DevelopEntry : public DevelopHostTest {};

TEST_F(DevelopEntry, RawDevelopmentRendersTheSamples) {
  const KvrBuilder builder(Fixture());
  // Declared before the two containers and so destroyed after them: lines are still read from the
  // stages once Develop has returned.
  MemoryFile file(builder.Build());
  RavYPathSpecA path = PathOf("stream.kvr");
  RavETccbServerContainer result;
  RavEManagerContainer manager;
  ASSERT_EQ(Develop(&result, &path, &file.storage, nullptr, 1, &manager), 0);
  ASSERT_TRUE(result);
  ASSERT_TRUE(manager);
  EXPECT_EQ(path.GetKindCode(), RAVE_DEVELOP_KVR);
  ASSERT_NE(manager->GetInputStage(), nullptr);
  EXPECT_EQ(manager->GetInputStage()->GetClassID(), RAVE_CLASSID_INPUT_KVR);
  EXPECT_EQ(manager->GetFinalConversion(), 1);
  EXPECT_EQ(manager->GetStageSwitch(0), 0);
  EXPECT_EQ(manager->GetInputOption(), 1);

  RavZRect r;
  result->GetImageRect(&r);
  ASSERT_EQ(r, RavZRect(0, 0, 64, 48));
  // The chain's raw stages (black offsets, gains) change the samples; the
  // rendered image has every line of the chain's last stage.
  const Bytes lines = ReadLines(result.GetObject());
  EXPECT_EQ(lines, ReadLines(manager->GetResultStage()));

  // The kept manager develops again without reopening its input: nothing
  // changed, so the chain is the same.
  RavEImageServerInput* input = manager->GetInputStage();
  // Input and chain end are compared as objects, not by their pictures. A chain that was rebuilt
  // with the same result would fail here.
  RavEImageServer* chainEnd = manager->GetResultStage();
  RavEImageHolder last;
  ASSERT_EQ(manager->GetLastServer(&last, 0, 0), 0);
  EXPECT_EQ(last.GetObject(), chainEnd);
  EXPECT_EQ(manager->GetInputStage(), input);
  EXPECT_EQ(manager->GetFirstStage(), input);
}

TEST_F(DevelopEntry, ReductionComesFromTheRecordWhenNotGiven) {
  // The half-size demosaic stage reduces by even factors only.
  RavBRawReadParam four;
  four.SetShrink(4);
  RavBRawReadParam zero;
  zero.SetShrink(0);
  // A positive reduction wins over the record: 2 is used although the record says 4. Zero or a
  // negative one falls back to the record's shrink, and without a record, or with a shrink of 0 in
  // it, to 1.
  const struct {
    const RavBRawReadParam* record;
    int32_t reduction;
    int32_t shrink;
  } cases[] = {{&four, 0, 4}, {nullptr, 0, 1}, {&four, 2, 2}, {nullptr, -4, 1}, {&zero, 0, 1}};
  for (const auto& c : cases) {
    MemoryFile file(KvrBuilder(Fixture()).Build());
    RavYPathSpecA path = PathOf("stream.kvr");
    RavETccbServerContainer result;
    RavEManagerContainer manager;
    ASSERT_EQ(Develop(&result, &path, &file.storage, c.record, c.reduction, &manager), 0);
    ASSERT_TRUE(manager);
    EXPECT_EQ(manager->GetDevelopParam().GetShrink(), c.shrink) << c.reduction;
  }
}

TEST_F(DevelopEntry, FailuresHandOutNothing) {
  const Bytes bytes = KvrBuilder(Fixture()).Build();
  RavYPathSpecA path = PathOf("stream.kvr");

  // A damaged file: the open's status.
  MemoryFile cut(Bytes(bytes.begin(), bytes.begin() + 700));
  // A manager of its own opens the cut file first, to learn which status the open gives. The test
  // then needs no fixed error number, only that the entry point passes the same one on.
  RavEDevelopISManager probe;
  const int16_t openStatus = probe.OpenDevelopSource(&path, &cut.storage, 0);
  ASSERT_NE(openStatus, 0);
  RavETccbServerContainer result;
  RavEManagerContainer manager;
  EXPECT_EQ(Develop(&result, &path, &cut.storage, nullptr, 1, &manager), openStatus);
  EXPECT_FALSE(result);
  EXPECT_FALSE(manager);

  // A hook that says no ends the development with its answer.
  MemoryFile file(bytes);
  struct Seen {
    RavEDevelopISManager* manager = nullptr;
  } seen;
  // A lambda without captures converts to the plain function pointer the hook needs, so its state
  // travels through the data pointer. The answer 7 is given only when an input stage exists, so
  // getting 7 back also shows that the hook ran after the input was opened.
  auto refuse = [](void* data, RavEDevelopISManager* m) -> int16_t {
    static_cast<Seen*>(data)->manager = m;
    return m->GetInputStage() ? 7 : -1;
  };
  EXPECT_EQ(Develop(&result, &path, &file.storage, nullptr, 1, &manager, 0, refuse, &seen), 7);
  // Only compared with null: no container here holds that manager after the refusal, so the
  // pointer must not be followed.
  EXPECT_NE(seen.manager, nullptr);
  EXPECT_FALSE(result);
  EXPECT_FALSE(manager);

  // A type without any input: nothing.
  RavYPathSpecA unknown = PathOf("stream.xyz");
  // The storage is the same undamaged one as before; only the name's extension differs, so the
  // type is what stops this development.
  EXPECT_EQ(Develop(&result, &unknown, &file.storage, nullptr, 1, &manager), -1);
  EXPECT_FALSE(result);
}

TEST_F(DevelopEntry, PictureThroughTheManager) {
  MemoryFile file(KvrBuilder(Fixture()).Build());
  RavYPathSpecA path = PathOf("stream.kvr");
  RavETccbServerContainer result;
  RavEManagerContainer manager;
  ASSERT_EQ(Develop(&result, &path, &file.storage, nullptr, 1, &manager, 0xF00F1), 0);
  ASSERT_TRUE(result);
  RavZRect r;
  result->GetImageRect(&r);
  // Not a reduced sensor picture: 64 x 48 divided by 4 would be 16 x 12. The square is the file's
  // embedded thumbnail.
  EXPECT_EQ(r, RavZRect(0, 0, 16, 16));
  ASSERT_TRUE(manager);
  // A manager is handed out even on this route, but without an input stage, so callers have to
  // test for null.
  EXPECT_EQ(manager->GetInputStage(), nullptr);
}

TEST_F(DevelopEntry, FrontInputGetsOneRotateStageWhenTurned) {
  // The file's orientation counts only when apply is 1, and the requested one is combined with it.
  // File 6 with request 8 is a quarter turn one way and a quarter turn back, so no rotation is
  // left; with apply 0 the file's 6 is ignored.
  const struct {
    uint16_t fileOrientation;
    uint8_t apply;
    int32_t requested;
    bool rotated;
  } cases[] = {{6, 1, 1, true}, {1, 1, 1, false}, {6, 0, 1, false}, {1, 0, 8, true}, {6, 1, 8, false}};
  for (const auto& c : cases) {
    MemoryFile file(RgbTiff(c.fileOrientation));
    RavYPathSpecA path = PathOf("picture.tif");
    RavEImageHolder chain;
    RavZObjContainer<RavEImageServerInput> input;
    ASSERT_EQ(RavEBuildChain(&chain, &path, nullptr, 1, -2, c.apply, c.requested, &file.storage, &input, 1, -1,
                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1),
              0)
        << c.fileOrientation << " " << c.requested;
    ASSERT_TRUE(chain);
    ASSERT_TRUE(input);
    EXPECT_EQ(input->GetClassID(), RAVE_CLASSID_INPUT_TIFF);
    if (c.rotated) {
      ASSERT_EQ(chain->GetClassID(), RAVE_CLASSID_ROTATEMIRROR);
      // The class check above must come first, as it makes this cast valid. The source being the
      // input itself shows that exactly one stage was added.
      EXPECT_EQ(static_cast<RavEImageServerFilter*>(chain.GetObject())->GetSource(), input.GetObject());
    } else {
      EXPECT_EQ(chain.GetObject(), input.GetObject());
    }
  }

  // End to end: the turned picture is 4 x 6.
  MemoryFile file(RgbTiff(6));
  RavYPathSpecA path = PathOf("picture.tif");
  RavETccbServerContainer result;
  // Called directly because Develop cannot express it: the argument after the reduction is 0 here,
  // and no manager is asked for.
  ASSERT_EQ(RavEDevelopToTccb(&result, &path, nullptr, 0, 1, -2, 1, nullptr, nullptr, 1, 1, 0, -1, nullptr,
                              &file.storage, nullptr, nullptr, nullptr),
            0);
  RavZRect r;
  result->GetImageRect(&r);
  EXPECT_EQ(r.Width(), 4);
  EXPECT_EQ(r.Height(), 6);
}

TEST_F(DevelopEntry, FirstAvailableTriesThePlainDevelopmentFirst) {
  const std::string tiffName = s_dir->file("first.tif");
  {
    const Bytes bytes = RgbTiff(1);
    FILE* f = std::fopen(tiffName.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    // Closing flushes the bytes to disk, which has to happen before the development opens the file
    // by name.
    std::fclose(f);
  }
  const RavYPathSpecA tiff = PathOf(tiffName);
  // Receives the flags of the attempt that gave the image. The calls below share it, so each check
  // has to follow its own call.
  int32_t flags = -1;
  RavZObjContainer<RavEImageServerTccb> image(
      RavEDevelopFirstAvailable(tiff, nullptr, nullptr, 0, &flags, 1, -2, 1, nullptr, 1, 0, 1, -1));
  ASSERT_TRUE(image);
  EXPECT_EQ(flags, kRavEPlainDevelopFlags);
  RavZRect r;
  image->GetImageRect(&r);
  EXPECT_EQ(r, RavZRect(0, 0, 6, 4));

  // The plain development of an enabled raw type goes through its
  // per-format front input (the quick readers' development).
  const std::string kvrName = s_dir->file("first.kvr");
  ASSERT_TRUE(KvrBuilder(Fixture()).WriteFile(kvrName));
  const RavYPathSpecA kvr = PathOf(kvrName);
  RavZObjContainer<RavEImageServerTccb> quick(
      RavEDevelopFirstAvailable(kvr, nullptr, nullptr, 0, &flags, 1, -2, 1, nullptr, 1, 0, 1, -1));
  ASSERT_TRUE(quick);
  EXPECT_EQ(flags, kRavEPlainDevelopFlags);
  quick->GetImageRect(&r);
  EXPECT_EQ(r.Width(), 64);
  // With the thumbnail first in the list, the thumbnail.
  const int32_t thumbFirst[] = {0xF00F1, kRavEPlainDevelopFlags};
  RavZObjContainer<RavEImageServerTccb> thumb(
      RavEDevelopFirstAvailable(kvr, nullptr, thumbFirst, 2, &flags, 1, -2, 1, nullptr, 1, 0, 1, -1));
  ASSERT_TRUE(thumb);
  EXPECT_EQ(flags, 0xF00F1);
  // A list of its own: the raw development through a manager.
  const int32_t raw[] = {0};
  RavZObjContainer<RavEImageServerTccb> developed(
      RavEDevelopFirstAvailable(kvr, nullptr, raw, 1, &flags, 1, -2, 1, nullptr, 1, 0, 1, -1));
  ASSERT_TRUE(developed);
  EXPECT_EQ(flags, 0);
  developed->GetImageRect(&r);
  EXPECT_EQ(r, RavZRect(0, 0, 64, 48));

  // A null list with count 0 means the built-in order, as above, but a negative count gives no
  // image even for a file that develops.
  EXPECT_EQ(RavEDevelopFirstAvailable(kvr, nullptr, nullptr, -1, &flags, 1, -2, 1, nullptr, 1, 0, 1, -1), nullptr);
  const RavYPathSpecA missing = PathOf(s_dir->file("missing.kvr"));
  EXPECT_EQ(RavEDevelopFirstAvailable(missing, nullptr, nullptr, 0, &flags, 1, -2, 1, nullptr, 1, 0, 1, -1), nullptr);
}

}  // namespace

namespace {

TEST_F(DevelopEntry, VariantsBecomeTheLevelsOfALayeredPreview) {
  RavTestTempDir dir;
  const Bytes bytes = KvrBuilder(Fixture()).Build();
  RavYPathSpecA path = PathOf(dir.writeFile("IMG.kvr", bytes.data(), bytes.size()));
  uint8_t saved[kRavEDevelopTypeEnableCount];
  RavEGetDevelopTypeEnables(saved);
  uint8_t enables[kRavEDevelopTypeEnableCount] = {};
  // The enable argument counts from one and the table from zero, hence the subtraction. All other
  // types stay off during this test.
  enables[RavEGetDevelopTypeEnableArgument(RAVE_DEVELOP_KVR) - 1] = 1;
  RavESetDevelopTypeEnables(enables);
  RavZObjContainer<RavZObjContents> preview;
  // Reductions 1 and 4, with the warning stage, then the embedded thumbnail.
  ASSERT_EQ(RavEDevelopVariants(&preview, &path, 0x50000 | 1, nullptr, 1, 1, 1, nullptr, 0.98, 0.05), 0);
  auto* p = dynamic_cast<RavEBSPreview*>(preview.GetObject());
  ASSERT_NE(p, nullptr);
  // The upper half of the mask is 5 = 1 + 4, one level for each reduction; the low bit adds the
  // thumbnail as the third.
  ASSERT_EQ(p->GetLevelCount(), 3);
  EXPECT_EQ(p->GetLevel(0)->GetClassID(), RAVE_CLASSID_FILTER_WARNING);
  RavZRect full, quarter;
  p->GetLevel(0)->GetValidRect(&full);
  p->GetLevel(1)->GetValidRect(&quarter);
  EXPECT_EQ(full, RavZRect(0, 0, 64, 48));
  EXPECT_EQ(quarter.Width(), 16);
  RavZZoomMapping m;
  p->GetLevel(1)->GetRegionInfo(&m);
  // The region info carries the factor back to full size: 16 columns times 4 are the 64 of level
  // 0.
  EXPECT_EQ(m.GetScale(), 4.0);
  // Without warning levels the last stage is the development's own.
  ASSERT_EQ(RavEDevelopVariants(&preview, &path, 0x10000, nullptr, 1, 1, 1, nullptr, -1.0, -1.0), 0);
  // The container was filled anew by the second call, so the pointer is fetched again; the one
  // from the first preview may no longer be valid.
  p = dynamic_cast<RavEBSPreview*>(preview.GetObject());
  ASSERT_NE(p, nullptr);
  EXPECT_NE(p->GetLevel(0)->GetClassID(), RAVE_CLASSID_FILTER_WARNING);
  // An empty mask asks for no level at all and is answered with -1.
  EXPECT_EQ(RavEDevelopVariants(&preview, &path, 0, nullptr, 1, 1, 1, nullptr, -1.0, -1.0), -1);
  RavESetDevelopTypeEnables(saved);
}

}  // namespace
