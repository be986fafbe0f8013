// Debug log, assertion registry, trace ring and scratch block.  Each test
// points the log at its own temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/RavTestTempDir.h"
#include "RavZ/foundation/RavZDebug.h"

namespace {

// Sends the log to the test's temporary folder, clears the callback, hook and recorded calls, and
// puts the earlier folder back at the end. The log settings belong to the whole process, so a test
// that skipped this would affect those after it.
class RavZDebugLog : public RavTestTempDirFixture {
 protected:
  void SetUp() override {
    // The test program's own log folder comes back after the test.
    char path[512];
    // The path is cut before its last slash, since the folder is what has to be set again.
    if (RavZDebugLogGetPath(path, sizeof path) > 0) m_previous.assign(path, std::strrchr(path, '/'));
    ASSERT_EQ(RavZDebugLogSetFolder(tempPath().c_str()), 0);
    RavZDebugSetAssertCallback(nullptr);
    RavZDebugSetOutputHook(nullptr);
    s_calls.clear();
    s_answer = 1;
  }
  void TearDown() override {
    RavZDebugLogSetFolder(m_previous.empty() ? nullptr : m_previous.c_str());
    RavZDebugSetAssertCallback(nullptr);
  }
  std::string m_previous;
  // Closes the log before reading, so that everything is written out and the closing stamp is
  // present.
  std::string Log() {
    RavZDebugLogClose();
    std::ifstream in(tempFile("RavZDebugLog.txt"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The log without its open and close lines (each checked for its form).
  std::string Body() {
    std::string all = Log();
    std::string body;
    size_t pos = 0;
    while (pos < all.size()) {
      size_t end = all.find('\n', pos);
      // Keeps the newline with its line; a last line without one runs to the end of the text.
      end = end == std::string::npos ? all.size() : end + 1;
      const std::string line = all.substr(pos, end - pos);
      if (line.rfind("--- ", 0) == 0)
        EXPECT_TRUE(IsStamp(line, "Open") || IsStamp(line, "Close")) << line;
      else
        body += line;
      pos = end;
    }
    return body;
  }
  // "--- <what> Debug File %04d/%02d/%02d %02d:%02d:%02d ---\n".
  static bool IsStamp(const std::string& line, const std::string& what) {
    const std::string head = "--- " + what + " Debug File ";
    const std::string shape = "dddd/dd/dd dd:dd:dd ---\n";
    // The length is compared first, so the loop below can index the line without running past its
    // end.
    if (line.size() != head.size() + shape.size() || line.compare(0, head.size(), head) != 0) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
      const char c = line[head.size() + i];
      // A d in the shape stands for any digit; every other character must match exactly.
      if (shape[i] == 'd' ? (c < '0' || c > '9') : c != shape[i]) return false;
    }
    return true;
  }
  // Records file and line, then returns whatever answer the test has chosen.
  static int Callback(const char* file, int32_t line, const char*) {
    s_calls.push_back(std::string(file) + ":" + std::to_string(line));
    return s_answer;
  }

  // Static because the callback is a plain function without an object, so SetUp has to reset both
  // for each test.
  static std::vector<std::string> s_calls;
  static int s_answer;
};

std::vector<std::string> RavZDebugLog::s_calls;
int RavZDebugLog::s_answer = 1;

// A repeated text is written once, then one dot for each repeat and, when another text arrives,
// the total: three writes give two dots and (x3).
TEST_F(RavZDebugLog, RepeatedTextsAreCounted) {
  for (int i = 0; i < 3; ++i) RavZDebugLogWrite("same text\n");
  RavZDebugLogWrite("other text\n");
  const std::string log = Log();
  const size_t first = log.find('\n') + 1;
  // The search starts before the final newline, so it finds the break in front of the last line.
  const size_t last = log.rfind('\n', log.size() - 2) + 1;
  EXPECT_TRUE(IsStamp(log.substr(0, first), "Open")) << log;
  EXPECT_EQ(log.substr(first, last - first), "same text\n..(x3)\nother text\n");
  EXPECT_TRUE(IsStamp(log.substr(last), "Close")) << log;
}

// The log's fixed name lies in the temporary folder, which others may
// write: what stands at that name in place of a log of this user's own (a
// link to a file of the user's, a second name of one, another user's
// file) is never written into; a log the library makes is the user's alone.
TEST_F(RavZDebugLog, WritesOnlyIntoALogOfItsOwn) {
  const std::string log = tempFile("RavZDebugLog.txt");
  const std::string target = tempFile("victim.txt");
  const auto text = [](const std::string& path) {
    std::ifstream in(path);
    std::stringstream t;
    t << in.rdbuf();
    return t.str();
  };
  const struct {
    const char* what;
    bool link, hardLink, otherUser;
  } kPlanted[] = {
      {"a link", true, false, false},
      {"a second name", false, true, false},
      {"another user's file", false, false, true},
  };
  for (const auto& planted : kPlanted) {
    // Only root may give a file to another user, so this case is left out for ordinary users.
    if (planted.otherUser && ::geteuid() != 0) continue;
    // Opening for output truncates, so each round starts with the same known content.
    std::ofstream(target) << "mine\n";
    if (planted.link) {
      ASSERT_EQ(::symlink(target.c_str(), log.c_str()), 0);
    }
    if (planted.hardLink) {
      ASSERT_EQ(::link(target.c_str(), log.c_str()), 0);
    }
    if (planted.otherUser) {
      std::ofstream(log) << "theirs\n";
      ASSERT_EQ(::chown(log.c_str(), 65534, 65534), 0);
    }
    RavZDebugLogWrite("a text\n");
    RavZDebugLogClose();
    EXPECT_EQ(text(target), "mine\n") << planted.what;
    if (planted.otherUser) {
      EXPECT_EQ(text(log), "theirs\n");
    }
    // Clears the name for the next round, since symlink and link fail if it is taken. Unlinking
    // removes the planted name and not the target file.
    ASSERT_EQ(::unlink(log.c_str()), 0);
  }
  RavZDebugLogWrite("a text\n");
  RavZDebugLogClose();
  struct stat st {};
  // lstat does not follow links, so the mode is that of the entry itself; 0600 lets only the owner
  // read and write.
  ASSERT_EQ(::lstat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(text(log).find("a text\n"), std::string::npos);
}

// The last argument makes a failure quiet: no log file appears and no callback runs. The same
// place failing loudly afterwards is still reported, and a condition that holds does nothing.
TEST_F(RavZDebugLog, QuietFailureIsOnlyRecorded) {
  RavZDebugSetAssertCallback(&Callback);
  RavZDebugAssert(0, "quiet_place.cpp", 11, "why", 1);
  RavZDebugLogClose();
  EXPECT_FALSE(std::ifstream(tempFile("RavZDebugLog.txt")).good());
  EXPECT_TRUE(s_calls.empty());
  RavZDebugAssert(0, "quiet_place.cpp", 11, "why", 0);
  EXPECT_EQ(Body(), "quiet_place.cpp(11) : Assert Failed.\nwhy\n");
  EXPECT_EQ(s_calls.size(), 1u);
  RavZDebugAssert(1, "quiet_place.cpp", 12, "holds", 0);
  EXPECT_EQ(s_calls.size(), 1u);
}

// An answer of 2 silences the callback for that file and line only. The log still counts the
// second failure, and another place still asks.
TEST_F(RavZDebugLog, CallbackAnsweringTwoIsNotAskedAgainForThatPlace) {
  RavZDebugSetAssertCallback(&Callback);
  s_answer = 2;
  RavZDebugAssert(0, "place_two.cpp", 20, nullptr, 0);
  RavZDebugAssert(0, "place_two.cpp", 20, nullptr, 0);
  RavZDebugAssert(0, "place_three.cpp", 30, nullptr, 0);
  ASSERT_EQ(s_calls.size(), 2u);
  EXPECT_EQ(s_calls[0], "place_two.cpp:20");
  EXPECT_EQ(s_calls[1], "place_three.cpp:30");
  EXPECT_EQ(Body(),
            "place_two.cpp(20) : Assert Failed.\n.(x2)\nplace_three.cpp(30) : Assert Failed.\n");
}

TEST_F(RavZDebugLog, WithoutCallbackTheLogClosesAndTheStopReturns) {
  // The count is compared with its earlier value, because other tests may have raised it.
  const int64_t before = RavZDebugBreakCount();
  RavZDebugAssert(0, "stop_place.cpp", 40, "fatal", 0);
  EXPECT_EQ(RavZDebugBreakCount(), before + 1);
  // Already closed by the assertion: the file holds its close line.
  std::ifstream in(tempFile("RavZDebugLog.txt"));
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("stop_place.cpp(40) : Assert Failed.\nfatal\n--- Close Debug File"), std::string::npos);
}

TEST_F(RavZDebugLog, OutputHookTakesPrintfTextsAndLongTextsAreCut) {
  // Static, because a lambda passed as a plain function pointer cannot capture a local variable.
  static std::string seen;
  seen.clear();
  RavZDebugSetOutputHook([](const char* text) { seen = text; });
  RavZDebugLogPrintf("%s=%d", "value", 7);
  EXPECT_EQ(seen, "value=7");
  const std::string huge(100000, 'h');
  RavZDebugLogPrintf("%s", huge.c_str());
  EXPECT_EQ(seen.size(), 32767u);
  RavZDebugSetOutputHook(nullptr);
}

// A test program's log stays where the program put it (the build folder)
// whatever folder it runs in, so a run from the source tree leaves no log
// there.
class RavZDebugLogPlace : public RavTestTempDirFixture {};
// Uses a fixture that leaves the log folder alone, since the place chosen by the test program is
// what is being checked.
TEST_F(RavZDebugLogPlace, TestProgramsLogOutsideTheFolderTheyRunIn) {
  char before[4096], inside[4096], path[512];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  ASSERT_EQ(chdir(tempPath().c_str()), 0);
  const bool here = getcwd(inside, sizeof inside) != nullptr;
  const int length = RavZDebugLogGetPath(path, sizeof path);
  // The old folder is restored before any assertion on the results: a failing ASSERT returns at
  // once and would leave the process in the temporary folder.
  ASSERT_EQ(chdir(before), 0);
  ASSERT_TRUE(here);
  ASSERT_GT(length, 0);
  EXPECT_NE(std::string(path).rfind(std::string(inside) + "/", 0), 0u) << path;
}

TEST(RavZDebugAssertKey, FileCaseFoldsMessagesDoNot) {
  EXPECT_EQ(RavZDebugAssertKey("src/File_a.cpp", 7, "Msg"), RavZDebugAssertKey("SRC/FILE_A.CPP", 7, "Msg"));
  EXPECT_NE(RavZDebugAssertKey("f.cpp", 7, "Msg"), RavZDebugAssertKey("f.cpp", 7, "msg"));
  EXPECT_NE(RavZDebugAssertKey("f.cpp", 7, nullptr), RavZDebugAssertKey("f.cpp", 8, nullptr));
  // H: characters XORed in after shifts 0, 1, 2, ...; line XORed into the low half.
  EXPECT_EQ(RavZDebugAssertKey("AB", 1, "a"), (uint64_t{'a'} << 32) | (('A' ^ ('B' << 1)) ^ 1u));
  // The shift returns to 0 after 24: character 26 lands unshifted.
  const std::string u = std::string(25, 'A') + "B";
  uint32_t h = 0;
  // The remainder by 25 gives the last character, index 25, a shift of 0 again.
  for (int i = 0; i < 26; ++i) h ^= static_cast<uint32_t>(u[i]) << (i % 25);
  EXPECT_EQ(RavZDebugAssertKey(u.c_str(), 0, nullptr), h);
  EXPECT_EQ(RavZDebugAssertKey(nullptr, 5, nullptr), 5u);
  // Characters are sign-extended before the XOR, so the single byte FF fills the whole high half.
  const uint64_t signedByte = RavZDebugAssertKey(nullptr, 0, "\xFF");
  EXPECT_EQ(signedByte, uint64_t{0xFFFFFFFFu} << 32);
}

// One aligned block serves requests up to 4096 bytes while it is free. A second request, or a
// larger one, must get other memory.
TEST(RavZDebugScratch, StaticBlockOnceThenHeap) {
  void* a = RavZDebugAllocScratch(4096);
  void* b = RavZDebugAllocScratch(16);
  void* c = RavZDebugAllocScratch(4097);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 32, 0u);
  EXPECT_NE(b, a);
  EXPECT_NE(c, a);
  RavZDebugFreeScratch(b);
  RavZDebugFreeScratch(c);
  RavZDebugFreeScratch(a);
  // Freeing made the block available again, so a small request gets the same address.
  void* again = RavZDebugAllocScratch(100);
  EXPECT_EQ(again, a);
  void* big = RavZDebugAllocScratch(4097);
  EXPECT_NE(big, a);
  RavZDebugFreeScratch(big);
  RavZDebugFreeScratch(again);
}

TEST(RavZDebugTrace, RingOverwritesTheOldestRecord) {
  RavZDebugTrace("warm %d", 0);
  int32_t start = RavZDebugTraceGetIndex();
  // The index may stand one past the last slot, in which case the next record goes to slot 0.
  if (start >= 4096) start = 0;
  // 4097 records go into 4096 slots: number 4096 lands on number 0, and the slot after it holds
  // number 1, now the oldest.
  for (int i = 0; i <= 4096; ++i) RavZDebugTrace("trace %d", i);
  ASSERT_NE(RavZDebugTraceGetAt(start), nullptr);
  EXPECT_STREQ(RavZDebugTraceGetAt(start), "trace 4096");
  EXPECT_STREQ(RavZDebugTraceGetAt((start + 1) % 4096), "trace 1");
  EXPECT_EQ(RavZDebugTraceGetAt(4096), nullptr);
}

TEST(RavZXorWords, WholeWordsOnly) {
  const uint32_t words[3] = {0x01020304u, 0x10203040u, 0xFFFFFFFFu};
  // Two words: 0x01020304 ^ 0x10203040 = 0x11223344. With 11 bytes the three left over are
  // ignored, and with 3 there is no whole word, so the result is 0.
  EXPECT_EQ(RavZXorWords(words, 8), 0x11223344u);
  EXPECT_EQ(RavZXorWords(words, 11), 0x11223344u);
  // Starts one byte into the array, so the function must cope with an address that is not aligned
  // for a 32-bit word.
  EXPECT_EQ(RavZXorWords(reinterpret_cast<const char*>(words) + 1, 4) != 0, true);
  EXPECT_EQ(RavZXorWords(words, 3), 0u);
}

}  // namespace
