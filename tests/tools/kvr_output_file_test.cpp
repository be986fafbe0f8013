// kvrdecode's output road as a unit (tools/kvrdecode/KvrOutputFile.h): what
// may stand at the output's name, a file that takes the name while the
// picture is developed or right before the rename, the replaced file's mode,
// the clean-up of a killed decode's temporary file beside the user's own
// files of that pattern, and a folder whose file system refuses locks.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/RavTestImageMagick.h"
#include "support/RavTestTempDir.h"
#include "support/RavTestTiffBuilder.h"
#include "tests/tools/kvr_tiff_shapes.h"
#include "tools/kvrdecode/KvrOutputFile.h"

namespace {

// An 8 x 8 RGB picture, its IFD 0 naming software when it is given.
std::vector<uint8_t> Picture(const std::string& software = "", uint8_t grey = 0x80) {
  RavTestTiffBuilder t;
  const auto ifd = KvrAddRgbPicture(t, t.addIfd(), grey);
  if (!software.empty()) t.setAscii(ifd, 305, software);
  return t.build();
}

// A raw file as the makers write them on TIFF: a colour filter array image
// (a NEF's or a CR2's main image, a DNG's with its version), its IFD 0
// naming software when it is given.
std::vector<uint8_t> RawFile(bool dngVersion, const std::string& software = "") {
  RavTestTiffBuilder t;
  const auto ifd = t.addIfd();
  KvrAddRawImage(t, ifd, 32803);
  if (dngVersion) t.setBytes(ifd, 50706, {1, 4, 0, 0});
  if (!software.empty()) t.setAscii(ifd, 305, software);
  return t.build();
}

// The folder's entries, sorted.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir))
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class KvrOutputFileTest : public RavTestTempDirFixture {
 protected:
  void SetUp() override {
    m_input = tempFile("in.kvr");
    ASSERT_TRUE(RavTestWriteFile(m_input, RawFile(false)));
    ASSERT_EQ(::stat(m_input.c_str(), &m_inputStat), 0);
    m_out = tempFile("out.tif");
  }

  // A decode into m_out as kvrdecode makes it: the place looked at first,
  // the picture written into the temporary file, then what is wanted of the
  // place meanwhile (change), then the commit.
  KvrOutputVerdict Decode(const std::vector<uint8_t>& picture, const std::function<void()>& change = {},
                          KvrOutputSystem system = KvrSystemCalls()) {
    const KvrOutputVerdict before = KvrExamineOutput(m_out, m_inputStat);
    EXPECT_TRUE(before.writable()) << KvrOutputMessage(m_out, before);
    KvrOutputFile file(m_out, m_inputStat, before, 0644, std::move(system));
    EXPECT_EQ(file.Create(), 0);
    EXPECT_EQ(::pwrite(file.fd(), picture.data(), picture.size(), 0), static_cast<ssize_t>(picture.size()));
    if (change) change();
    return file.Commit();
  }

  std::string m_input, m_out;
  struct stat m_inputStat {};
};

// What may stand at the output's name: nothing or a picture the user may
// write is taken; everything else is refused, each with its message.
TEST_F(KvrOutputFileTest, ExaminesWhatStandsAtTheOutputsName) {
  ASSERT_TRUE(RavTestWriteFile(tempFile("picture.tif"), Picture()));
  ASSERT_TRUE(RavTestWriteFile(tempFile("read-only.tif"), Picture()));
  ASSERT_EQ(::chmod(tempFile("read-only.tif").c_str(), 0444), 0);
  ASSERT_TRUE(RavTestWriteFile(tempFile("x.nef"), RawFile(false)));
  ASSERT_TRUE(RavTestWriteFile(tempFile("x.dng"), RawFile(true)));
  ASSERT_TRUE(RavTestWriteFile(tempFile("notes.txt"), std::vector<uint8_t>{'h', 'i', '\n'}));
  ASSERT_EQ(::link(m_input.c_str(), tempFile("hard.tif").c_str()), 0);
  ASSERT_EQ(::symlink("in.kvr", tempFile("to-input.tif").c_str()), 0);
  ASSERT_EQ(::symlink("picture.tif", tempFile("to-picture.tif").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere.tif", tempFile("dangling.tif").c_str()), 0);
  ASSERT_EQ(::mkfifo(tempFile("fifo.tif").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir(tempFile("folder.tif").c_str(), 0755), 0);
  const struct {
    const char* name;
    KvrOutputPlace place;
    const char* message;
  } cases[] = {
      {"new.tif", KvrOutputPlace::kFree, ""},
      {"picture.tif", KvrOutputPlace::kPicture, ""},
      {"read-only.tif", KvrOutputPlace::kReadOnly, "read-only.tif is read-only: it is left as it is; make it writable"},
      {"x.nef", KvrOutputPlace::kNotPicture, "x.nef exists and is not a TIFF picture: it is left as it is"},
      {"x.dng", KvrOutputPlace::kNotPicture, "x.dng exists and is not a TIFF picture"},
      {"notes.txt", KvrOutputPlace::kNotPicture, "notes.txt exists and is not a TIFF picture"},
      {"fifo.tif", KvrOutputPlace::kNotPicture, "fifo.tif exists and is not a TIFF picture"},
      {"in.kvr", KvrOutputPlace::kInput, "in.kvr is the input file: it is left as it is"},
      {"hard.tif", KvrOutputPlace::kInput, "hard.tif is the input file"},
      {"to-input.tif", KvrOutputPlace::kInput, "to-input.tif is the input file"},
      {"to-picture.tif", KvrOutputPlace::kLink, "to-picture.tif is a symbolic link: it is left as it is"},
      {"dangling.tif", KvrOutputPlace::kLink, "dangling.tif is a symbolic link"},
      {"folder.tif", KvrOutputPlace::kFolder, "folder.tif is a folder"},
      {"missing/new.tif", KvrOutputPlace::kFree, ""},
      {"notes.txt/new.tif", KvrOutputPlace::kError, "notes.txt/new.tif: Not a directory: create the folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const KvrOutputVerdict v = KvrExamineOutput(tempFile(c.name), m_inputStat);
    EXPECT_EQ(v.place, c.place);
    const std::string message = KvrOutputMessage(tempFile(c.name), v);
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_EQ(message.empty(), *c.message == '\0') << message;
  }
}

// A decode puts a new output in place, and one over a picture gives the new
// file the replaced one's mode; no temporary file stays.
TEST_F(KvrOutputFileTest, ReplacesAPictureKeepingItsMode) {
  const std::vector<uint8_t> first = Picture("", 0x20), second = Picture("", 0x60);
  EXPECT_EQ(Decode(first).place, KvrOutputPlace::kFree);
  EXPECT_EQ(RavTestReadFile(m_out), first);
  EXPECT_EQ(ModeOf(m_out), 0644u);
  ASSERT_EQ(::chmod(m_out.c_str(), 0640), 0);
  EXPECT_EQ(Decode(second).place, KvrOutputPlace::kPicture);
  EXPECT_EQ(RavTestReadFile(m_out), second);
  EXPECT_EQ(ModeOf(m_out), 0640u);
  EXPECT_EQ(Listing(tempPath()), (std::vector<std::string>{"in.kvr", "out.tif"}));
}

// A file that takes the output's name while the picture is developed, or
// between the last look and the rename, is never replaced: a raw file
// moved onto the name, a picture made where there was none, a picture the
// user made read-only meanwhile.  The same holds on a file system whose
// rename takes no flags (the hard link and the second look stand in).
TEST_F(KvrOutputFileTest, AFileThatTakesTheNameMeanwhileStays) {
  const std::vector<uint8_t> raw = RawFile(true), theirs = Picture("", 0x11), mine = Picture("", 0x77);
  const std::string rawPath = tempFile("theirs.dng");
  const auto moveRawOntoOutput = [&] {
    ASSERT_TRUE(RavTestWriteFile(rawPath, raw));
    ASSERT_EQ(::rename(rawPath.c_str(), m_out.c_str()), 0);
  };
  const auto makePicture = [&] { ASSERT_TRUE(RavTestWriteFile(m_out, theirs)); };
  const auto makeReadOnly = [&] { ASSERT_EQ(::chmod(m_out.c_str(), 0444), 0); };
  const struct {
    const char* name;
    bool outputBefore;  // a picture stands at the name when the decode begins
    bool atTheRename;   // the change comes right before the rename, else while developing
    std::function<void()> change;
    std::vector<uint8_t> left;  // what the name holds afterwards
    KvrOutputPlace place;
  } cases[] = {
      {"raw file over the picture, developing", true, false, moveRawOntoOutput, raw, KvrOutputPlace::kNotPicture},
      {"raw file over the picture, at the rename", true, true, moveRawOntoOutput, raw, KvrOutputPlace::kChanged},
      {"raw file at a free name, developing", false, false, moveRawOntoOutput, raw, KvrOutputPlace::kAppeared},
      {"raw file at a free name, at the rename", false, true, moveRawOntoOutput, raw, KvrOutputPlace::kAppeared},
      {"picture at a free name, developing", false, false, makePicture, theirs, KvrOutputPlace::kAppeared},
      {"picture at a free name, at the rename", false, true, makePicture, theirs, KvrOutputPlace::kAppeared},
      {"picture made read-only, developing", true, false, makeReadOnly, theirs, KvrOutputPlace::kReadOnly},
  };
  for (const bool flagsRefused : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (flagsRefused ? ", rename without flags" : ""));
      ::unlink(m_out.c_str());
      ::chmod(m_out.c_str(), 0644);
      if (c.outputBefore) {
        ASSERT_TRUE(RavTestWriteFile(m_out, theirs));
      }
      KvrOutputSystem system = KvrSystemCalls();
      if (flagsRefused) {
        system.rename = [](const char*, const char*, unsigned) {
          errno = EINVAL;
          return -1;
        };
      }
      if (c.atTheRename) system.beforeRename = c.change;
      const KvrOutputVerdict v = Decode(mine, c.atTheRename ? std::function<void()>() : c.change, system);
      EXPECT_EQ(v.place, c.place);
      EXPECT_EQ(RavTestReadFile(m_out), c.left);
      EXPECT_EQ(Listing(tempPath()), (std::vector<std::string>{"in.kvr", "out.tif"}));
      ::chmod(m_out.c_str(), 0644);
    }
  }
}

// The next decode removes the temporary file a killed decode left (a plain
// picture of the user's with the writer's mark, one link, unlocked) and
// nothing else of that pattern: a raw file, also one that names the mark,
// a picture without it, one that a live writer holds locked, an empty
// file, one with a second link, names of another length.
TEST_F(KvrOutputFileTest, RemovesOnlyTheTemporaryFilesItCanShowItWrote) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool removed;
  } files[] = {
      {".kvrdecode-Ab12Cd", Picture(kKvrIncompleteSoftware), true},
      {".kvrdecode-NEF001", RawFile(false), false},
      {".kvrdecode-DNG001", RawFile(true), false},
      {".kvrdecode-DNGmrk", RawFile(true, kKvrIncompleteSoftware), false},
      {".kvrdecode-CR2mrk", RawFile(false, kKvrIncompleteSoftware), false},
      {".kvrdecode-Plain1", Picture(), false},
      {".kvrdecode-Done01", Picture(kKvrSoftware), false},
      {".kvrdecode-Held99", Picture(kKvrIncompleteSoftware), false},
      {".kvrdecode-Linked", Picture(kKvrIncompleteSoftware), false},
      {".kvrdecode-EMPTY1", {}, false},
      {".kvrdecode-Zz99887", Picture(kKvrIncompleteSoftware), false},
      {".other.tif.Zz9988", Picture(kKvrIncompleteSoftware), false},
  };
  std::vector<std::string> kept = {"in.kvr", "linked.tif", "out.tif"};
  for (const auto& f : files) {
    ASSERT_TRUE(RavTestWriteFile(tempFile(f.name), f.bytes));
    if (!f.removed) kept.push_back(f.name);
  }
  ASSERT_EQ(::link(tempFile(".kvrdecode-Linked").c_str(), tempFile("linked.tif").c_str()), 0);
  const int held = ::open(tempFile(".kvrdecode-Held99").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  EXPECT_EQ(Decode(Picture()).place, KvrOutputPlace::kFree);
  ::close(held);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(Listing(tempPath()), kept);
}

// Where the file system refuses locks, the picture is written without one
// and the folder's clean-up is left out (a live writer's file cannot be
// told from a stale one); a lock that fails otherwise fails the output and
// leaves no temporary file, however often it is tried.
TEST_F(KvrOutputFileTest, AFolderThatRefusesLocks) {
  ASSERT_TRUE(RavTestWriteFile(tempFile(".kvrdecode-Ab12Cd"), Picture(kKvrIncompleteSoftware)));
  for (const int refusal : {ENOLCK, EOPNOTSUPP, ENOSYS}) {
    SCOPED_TRACE(refusal);
    KvrOutputSystem system = KvrSystemCalls();
    system.lock = [refusal](int, int) {
      errno = refusal;
      return -1;
    };
    ::unlink(m_out.c_str());
    EXPECT_EQ(Decode(Picture(), {}, system).place, KvrOutputPlace::kFree);
    EXPECT_EQ(Listing(tempPath()), (std::vector<std::string>{".kvrdecode-Ab12Cd", "in.kvr", "out.tif"}));
  }
  KvrOutputSystem failing = KvrSystemCalls();
  int tries = 0;
  failing.lock = [&tries](int, int) {
    ++tries;
    errno = EIO;
    return -1;
  };
  KvrOutputFile file(m_out, m_inputStat, KvrExamineOutput(m_out, m_inputStat), 0644, failing);
  EXPECT_EQ(file.Create(), EIO);
  EXPECT_GT(tries, 1);
  EXPECT_EQ(Listing(tempPath()), (std::vector<std::string>{".kvrdecode-Ab12Cd", "in.kvr", "out.tif"}));
}

}  // namespace
