/*
 * Exercises a Win32-style file layer on a POSIX system, checking return values, last-error codes
 * and the resulting bytes on disk together. Tests work inside a temporary folder supplied by the
 * fixture, create their input with WriteText and check the outcome with ReadText, so both helpers
 * rely on the same layer under test. The overlapped tests share one patterned data file built
 * before each test, start reads that report pending, and collect them later through the OVERLAPPED
 * records. Error codes are read straight after the failing call, because a later call in the layer
 * may replace them.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/rav_file.h"
#include "platform/rav_thread.h"
#include "support/RavTestTempDir.h"

namespace {

using PlatformFile = RavTestTempDirFixture;

// CREATE_ALWAYS replaces whatever the path held, so a test can reuse a name. The ASSERT macros
// return only from this helper: after a failure the calling test is marked failed but carries on.
void WriteText(const std::string& path, const std::string& text) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr));
  ASSERT_TRUE(CloseHandle(h));
}

// Returns the text "<missing>" when the file cannot be opened, so expected results can name an
// absent file in the same column as contents. It makes one read of at most 256 bytes and trims the
// buffer to the count delivered, which suits the short strings compared here; a longer file would
// come back cut.
std::string ReadText(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<missing>";
  std::string out(256, '\0');
  DWORD n = 0;
  EXPECT_TRUE(ReadFile(h, out.data(), 256, &n, nullptr));
  CloseHandle(h);
  out.resize(n);
  return out;
}

// Runs each creation disposition against an absent and a present file, then checks errors that do
// not depend on that table. A successful open also has a defined last error: CREATE_ALWAYS and
// OPEN_ALWAYS report ERROR_ALREADY_EXISTS when the file was there, though the handle is good.
TEST_F(PlatformFile, CreationDispositionsAndTheirErrors) {
  struct Case {
    DWORD disposition;
    bool exists;
    bool opens;
    // Expected after the open whether it succeeds or fails, so it cannot be used alone to tell
    // success.
    DWORD lastError;
    const char* contentAfter;  // what the file holds after closing
  };
  const Case cases[] = {
      {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
      {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "<missing>"},
      {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
      {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "<missing>"},
      {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
  };
  int i = 0;
  for (const Case& c : cases) {
    // A new name per case keeps the files of earlier cases from making an absent file present.
    std::string path = tempFile("f" + std::to_string(i++));
    SCOPED_TRACE(::testing::Message() << "disposition " << c.disposition << " exists " << c.exists);
    if (c.exists) WriteText(path, "old");
    // An arbitrary earlier error shows that a successful open really stores ERROR_SUCCESS; without
    // it, a stale zero would pass the check.
    SetLastError(12345);
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, c.disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
    EXPECT_EQ(GetLastError(), c.lastError);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    // Reading after the handle is closed separates truncation from preservation: CREATE_ALWAYS on
    // "old" leaves "", while OPEN_ALWAYS leaves "old". A failed CREATE_NEW must leave "old" as
    // well.
    EXPECT_EQ(ReadText(path), c.contentAfter);
  }
  // A missing folder on the way, a folder itself, bad arguments.
  HANDLE h = CreateFileA(tempFile("nodir/x").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // The folder exists, so the error is about access and not about a missing path.
  h = CreateFileA(tempPath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // The file "y" does not exist either, so this also fixes the order of checks: the access mode is
  // judged before the lookup could report ERROR_FILE_NOT_FOUND.
  h = CreateFileA(tempFile("y").c_str(), GENERIC_READ, 0, nullptr, TRUNCATE_EXISTING, 0, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);  // truncating needs write access
  EXPECT_FALSE(CloseHandle(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // Wide names go through UTF-8.
  h = CreateFileW((std::wstring(tempPath().begin(), tempPath().end()) + L"/\u65E5.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                  CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  // The three bytes are the UTF-8 form of U+65E5, so finding the file by its narrow name proves
  // how the wide name was encoded on disk.
  EXPECT_EQ(GetFileAttributesA(tempFile("\xE6\x97\xA5.txt").c_str()), FILE_ATTRIBUTE_NORMAL);
}

// Follows one handle through a chain of steps in which each depends on the file position and size
// left by the one before, so they cannot be reordered freely.
TEST_F(PlatformFile, ReadWriteSeekSizeAndEndOfFile) {
  std::string path = tempFile("rw.bin");
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_FLAG_RANDOM_ACCESS, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "abcdefghij", 10, &n, nullptr));
  EXPECT_EQ(n, 10u);
  EXPECT_EQ(GetFileSize(h, nullptr), 10u);

  // Three bytes before the end of a 10-byte file is position 7, so the 8-byte read below can
  // deliver only "hij" and n becomes 3.
  EXPECT_EQ(SetFilePointer(h, -3, nullptr, FILE_END), 7u);
  char buf[8] = {};
  ASSERT_TRUE(ReadFile(h, buf, 8, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "hij");
  ASSERT_TRUE(ReadFile(h, buf, 8, &n, nullptr));  // at the end: success, nothing read
  EXPECT_EQ(n, 0u);

  // From position 10 this would land at -10. The seek fails and must leave the position alone,
  // which the zero-distance seek after it confirms.
  EXPECT_EQ(SetFilePointer(h, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 10u);  // unchanged

  // Beyond 4 GiB through the high word, then back with a 64-bit seek.
  LONG high = 1;
  // The high word makes the target 1 * 4294967296 + 5. The call returns the low half, 5, and
  // writes the high half back through the pointer, so both have to be checked.
  EXPECT_EQ(SetFilePointer(h, 5, &high, FILE_BEGIN), 5u);
  EXPECT_EQ(high, 1);
  // The size follows the current position, so the seek past the end takes effect on the file only
  // here.
  ASSERT_TRUE(SetEndOfFile(h));  // sparse extension
  LARGE_INTEGER size{};
  ASSERT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, (1LL << 32) + 5);
  DWORD sizeHigh = 0;
  // Without the second argument only the low half, 5, would be seen and the file would look tiny.
  EXPECT_EQ(GetFileSize(h, &sizeHigh), 5u);
  EXPECT_EQ(sizeHigh, 1u);

  LARGE_INTEGER to, pos;
  to.QuadPart = 4;
  ASSERT_TRUE(SetFilePointerEx(h, to, &pos, FILE_BEGIN));
  // The same call also shrinks: with the position at 4 only "abcd" remains, and reading from
  // position 1 then gives "bcd" although 8 bytes are asked for.
  ASSERT_TRUE(SetEndOfFile(h));
  ASSERT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, 4);
  to.QuadPart = 1;
  ASSERT_TRUE(SetFilePointerEx(h, to, &pos, FILE_BEGIN));
  ASSERT_TRUE(ReadFile(h, buf, 8, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "bcd");
  EXPECT_TRUE(FlushFileBuffers(h));

  FILETIME when = RavPlatformFileTimeFromUnix(1000000000, 0);
  // Only the last-write time is passed; the null arguments stand for the creation and access
  // times. Both halves of the 64-bit value are compared after the round trip.
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &when));
  FILETIME back{};
  ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &back));
  EXPECT_EQ(back.dwLowDateTime, when.dwLowDateTime);
  EXPECT_EQ(back.dwHighDateTime, when.dwHighDateTime);
  CloseHandle(h);

  // Read-only handle refuses writes.
  h = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
  // n still held 3 from the read of "bcd", so the zero shows that a refused write clears the
  // count.
  EXPECT_EQ(n, 0u);
  CloseHandle(h);
}

// Walks files and folders through their life in one temporary folder. Later steps use the names
// left by earlier ones: a.txt replaces b.txt, which then becomes c.txt.
TEST_F(PlatformFile, AttributesDeleteMoveAndFolders) {
  std::string file = tempFile("a.txt");
  WriteText(file, "x");
  EXPECT_EQ(GetFileAttributesA(file.c_str()), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetFileAttributesA(tempPath().c_str()), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesA(tempFile("none").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // The missing part decides the error: an absent last component gives ERROR_FILE_NOT_FOUND, an
  // absent folder before it gives ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(GetFileAttributesA(tempFile("none/x").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  if (::geteuid() != 0) {  // the super-user writes everything
    ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributesA(file.c_str()), FILE_ATTRIBUTE_READONLY);
    HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Restores write access so that the steps below start from the same state whether or not this
    // block ran.
    ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesA(file.c_str()), FILE_ATTRIBUTE_NORMAL);
  }

  WriteText(tempFile("b.txt"), "y");
  // A plain move never replaces an existing target. The content check shows that the refused move
  // left b.txt with "y"; only MOVEFILE_REPLACE_EXISTING lets "x" take its place.
  EXPECT_FALSE(MoveFileA(file.c_str(), tempFile("b.txt").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(ReadText(tempFile("b.txt")), "y");
  EXPECT_TRUE(MoveFileExA(file.c_str(), tempFile("b.txt").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(ReadText(tempFile("b.txt")), "x");
  EXPECT_TRUE(MoveFileA(tempFile("b.txt").c_str(), tempFile("c.txt").c_str()));
  EXPECT_FALSE(MoveFileA(tempFile("b.txt").c_str(), tempFile("d.txt").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  std::string sub = tempFile("sub");
  ASSERT_TRUE(CreateDirectoryA(sub.c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryA(sub.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // Only the last component is created, so a missing parent folder is an error and is not filled
  // in.
  EXPECT_FALSE(CreateDirectoryA(tempFile("x/y").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // A file inside makes the folder removal fail. The file has to be deleted before
  // RemoveDirectoryA can succeed, and DeleteFileA refuses the folder itself.
  WriteText(sub + "/in", "z");
  EXPECT_FALSE(RemoveDirectoryA(sub.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  EXPECT_FALSE(DeleteFileA(sub.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(DeleteFileA((sub + "/in").c_str()));
  EXPECT_FALSE(DeleteFileA((sub + "/in").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(RemoveDirectoryA(sub.c_str()));

  // A handle opened to delete on close.
  HANDLE h = CreateFileA(tempFile("tmp").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE,
                         nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The name stays visible while the handle is open and disappears at CloseHandle, not at
  // creation.
  EXPECT_NE(GetFileAttributesA(tempFile("tmp").c_str()), INVALID_FILE_ATTRIBUTES);
  CloseHandle(h);
  EXPECT_EQ(GetFileAttributesA(tempFile("tmp").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(PlatformWildcard, MatchesLikeTheDirectorySearch) {
  const struct {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*", "anything", true},      {"*.*", "noext", true},        {"*.kvr", "IMG_01.KVR", true},
      {"*.kvr", "IMG_01.kvr.bak", false}, {"IMG_??.kvr", "IMG_01.kvr", true}, {"IMG_??.kvr", "IMG_1.kvr", false},
      {"a*b*c", "aXXbYYbZc", true}, {"a*b*c", "aXXbYY", false},    {"?", "", false},
      {"", "", true},               {"**x", "x", true},             {"DefaultTCCBSection????.*", "DefaultTCCBSection0001.vm0", true},
  };
  for (const auto& c : cases) EXPECT_EQ(RavPlatformWildcardMatch(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
}

// Checks that a search applies the wildcard to files and folders alike and reports attributes and
// size with each name.
TEST_F(PlatformFile, DirectorySearch) {
  for (const char* name : {"one.kvr", "two.KVR", "three.txt"}) WriteText(tempFile(name), "data");
  ASSERT_TRUE(CreateDirectoryA(tempFile("sub.kvr").c_str(), nullptr));

  // A set is used because the order in which a folder lists its entries is not fixed.
  std::set<std::string> found;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(tempFile("*.kvr").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  // FindFirstFileA has already filled in the first entry, so it must be handled before
  // FindNextFileA overwrites the record.
  do {
    found.insert(data.cFileName);
    bool dir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    EXPECT_EQ(dir, std::string(data.cFileName) == "sub.kvr");
    if (!dir) {
      EXPECT_EQ(data.nFileSizeLow, 4u);
    }
  } while (FindNextFileA(find, &data));
  // This tells a finished listing from a failed one, and has to be read before FindClose.
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(find));
  EXPECT_EQ(found, (std::set<std::string>{"one.kvr", "two.KVR", "sub.kvr"}));

  // An existing folder without a match and a missing folder both give INVALID_HANDLE_VALUE; only
  // the last error separates them.
  EXPECT_EQ(FindFirstFileA(tempFile("*.jpg").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FindFirstFileA(tempFile("missing/*").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(PlatformFile, FoldersAndFreeSpace) {
  const char* saved = std::getenv("TMPDIR");
  // The text is copied because changing TMPDIR may invalidate the pointer from getenv.
  std::string savedText = saved ? saved : "";
  char buf[MAX_PATH];
  ::setenv("TMPDIR", "/var/tmpx", 1);
  // "/var/tmpx" has 9 characters and the added slash makes 10. On success the count leaves out the
  // terminator; the call with a buffer of 5 returns 11 because the needed size includes it.
  EXPECT_EQ(GetTempPathA(MAX_PATH, buf), 10u);
  EXPECT_STREQ(buf, "/var/tmpx/");
  EXPECT_EQ(GetTempPathA(5, buf), 11u);  // too small: the size needed
  ::unsetenv("TMPDIR");
  // With TMPDIR unset the folder falls back to "/tmp/".
  EXPECT_EQ(GetTempPathA(MAX_PATH, buf), 5u);
  EXPECT_STREQ(buf, "/tmp/");
  if (saved) ::setenv("TMPDIR", savedText.c_str(), 1);

  ULARGE_INTEGER freeToCaller{}, total{}, totalFree{};
  ASSERT_TRUE(GetDiskFreeSpaceExA(tempPath().c_str(), &freeToCaller, &total, &totalFree));
  EXPECT_GT(total.QuadPart, 0u);
  EXPECT_LE(freeToCaller.QuadPart, total.QuadPart);
  EXPECT_LE(totalFree.QuadPart, total.QuadPart);
  EXPECT_FALSE(GetDiskFreeSpaceExA(tempFile("missing").c_str(), &freeToCaller, nullptr, nullptr));

  char* filePart = nullptr;
  // The path is resolved as text: "b/.." cancels out and "." is dropped. filePart points at the
  // last component inside buf, so it is valid only while buf is unchanged.
  ASSERT_GT(GetFullPathNameA("/a/b/../c/./d.txt", MAX_PATH, buf, &filePart), 0u);
  EXPECT_STREQ(buf, "/a/c/d.txt");
  ASSERT_NE(filePart, nullptr);
  EXPECT_STREQ(filePart, "d.txt");
  // A ".." at the root stays at the root, and the trailing slash is kept, giving the 3 characters
  // "/x/".
  EXPECT_EQ(GetFullPathNameA("/../x/", MAX_PATH, buf, nullptr), 3u);
  EXPECT_STREQ(buf, "/x/");
  char cwd[4096];
  ASSERT_GT(GetCurrentDirectoryA(sizeof(cwd), cwd), 0u);
  ASSERT_GT(GetFullPathNameA("rel", MAX_PATH, buf, nullptr), 0u);
  // The root folder already ends in a slash, so adding another would make the expected text
  // "//rel".
  EXPECT_EQ(std::string(buf), std::string(cwd) + (std::string(cwd) == "/" ? "" : "/") + "rel");
}

// --- overlapped reads ---------------------------------------------------------

class PlatformOverlapped : public RavTestTempDirFixture {
 protected:
  void SetUp() override {
    m_bytes.resize(1 << 16);
    // The low byte of i * 7 repeats after 256 bytes, and the XOR with i >> 8 changes it from block
    // to block: index 0 holds 0, index 256 holds 1. Data read from the wrong block therefore does
    // not compare equal.
    for (size_t i = 0; i < m_bytes.size(); ++i) m_bytes[i] = static_cast<char>((i * 7) ^ (i >> 8));
    m_path = tempFile("data.bin");
    WriteText(m_path, m_bytes);
  }
  std::string m_bytes;
  std::string m_path;
};

// Starts five reads before collecting one, so several are outstanding together, then checks count,
// error, event and data for each.
TEST_F(PlatformOverlapped, ReadsCompleteWithDataEventsAndEndOfFile) {
  HANDLE h = CreateFileA(m_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  struct Read {
    DWORD offset;
    DWORD count;
    DWORD expected;  // bytes delivered
    DWORD error;
  };
  const Read reads[] = {
      {0, 4096, 4096, ERROR_SUCCESS},
      {40000, 10000, 10000, ERROR_SUCCESS},
      {65000, 4096, 536, ERROR_SUCCESS},        // crosses the end: short count
      {65536, 16, 0, ERROR_HANDLE_EOF},         // starts at the end
      {1u << 20, 16, 0, ERROR_HANDLE_EOF},
  };
  constexpr size_t kReads = sizeof(reads) / sizeof(reads[0]);
  // Buffers and OVERLAPPED records get their final number before the first read starts, because
  // pending reads keep their addresses and a growing vector would move them. The events are held
  // by pointer, so growing that vector leaves them in place.
  std::vector<std::vector<char>> buffers(kReads);
  std::vector<OVERLAPPED> ov(kReads);
  std::vector<std::unique_ptr<RavPlatformEvent>> events;
  for (size_t i = 0; i < kReads; ++i) {
    buffers[i].assign(reads[i].count, '\0');
    events.push_back(std::make_unique<RavPlatformEvent>(true, true));  // starting a read resets it
    ov[i] = OVERLAPPED{};
    ov[i].Offset = reads[i].offset;
    ov[i].hEvent = events[i].get();
    // Reads at or past the end are reported as pending too; ERROR_HANDLE_EOF appears only when the
    // result is collected.
    EXPECT_FALSE(ReadFile(h, buffers[i].data(), reads[i].count, nullptr, &ov[i]));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  }
  // The last one is collected by polling, the others by waiting.
  for (size_t i = 0; i < kReads; ++i) {
    SCOPED_TRACE(i);
    // A value that no read here delivers, so the zero expected for a failed read must have been
    // written by the call.
    DWORD got = 99;
    BOOL ok;
    if (i + 1 == kReads) {
      while (!(ok = GetOverlappedResult(h, &ov[i], &got, FALSE)) && GetLastError() == ERROR_IO_INCOMPLETE) Sleep(1);
    } else {
      ok = GetOverlappedResult(h, &ov[i], &got, TRUE);
    }
    EXPECT_EQ(ok != FALSE, reads[i].error == ERROR_SUCCESS);
    if (!ok) {
      EXPECT_EQ(GetLastError(), reads[i].error);
    }
    EXPECT_EQ(got, reads[i].expected);
    EXPECT_TRUE(HasOverlappedIoCompleted(&ov[i]));
    EXPECT_EQ(events[i]->Wait(0), WAIT_OBJECT_0);
    // The offset 1 << 20 lies beyond m_bytes and substr would throw, so such a read compares from
    // 0 with a length of 0.
    EXPECT_EQ(std::string(buffers[i].data(), got), m_bytes.substr(reads[i].offset < m_bytes.size() ? reads[i].offset : 0, got));
  }
  // A collected result can be asked again.
  DWORD got = 0;
  EXPECT_TRUE(GetOverlappedResult(h, &ov[0], &got, FALSE));
  EXPECT_EQ(got, 4096u);

  // Reads still queued when the handle closes are cancelled and freed there.
  std::vector<char> spare(1 << 16);
  OVERLAPPED extra[8] = {};
  // The eight reads share one buffer because their data is not examined. The buffer and the
  // records must still outlive CloseHandle, which deals with the outstanding reads.
  for (OVERLAPPED& o : extra) EXPECT_FALSE(ReadFile(h, spare.data(), 1 << 16, nullptr, &o));
  EXPECT_TRUE(CloseHandle(h));
}

// Checks ownership: closing the handle must not close the descriptor it was made from, so the
// caller still closes it.
TEST_F(PlatformOverlapped, HandleOverADescriptorReadsAndLeavesTheDescriptorOpen) {
  int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  HANDLE h = RavPlatformFileFromDescriptor(fd, FILE_FLAG_OVERLAPPED);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char buf[100] = {};
  OVERLAPPED ov = {};
  ov.Offset = 30000;
  EXPECT_FALSE(ReadFile(h, buf, sizeof buf, nullptr, &ov));
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  DWORD got = 0;
  // No event was given in ov, so the wait must work from the OVERLAPPED record alone.
  EXPECT_TRUE(GetOverlappedResult(h, &ov, &got, TRUE));
  EXPECT_EQ(std::string(buf, got), m_bytes.substr(30000, 100));
  EXPECT_TRUE(CloseHandle(h));
  // The caller's descriptor is still its own.
  EXPECT_EQ(::pread(fd, buf, 4, 0), 4);
  EXPECT_EQ(std::string(buf, 4), m_bytes.substr(0, 4));
  ::close(fd);
  EXPECT_EQ(RavPlatformFileFromDescriptor(-1, 0), INVALID_HANDLE_VALUE);
  int dir = ::open(tempPath().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  // A refused descriptor also stays with the caller, which closes it below.
  EXPECT_EQ(RavPlatformFileFromDescriptor(dir, 0), INVALID_HANDLE_VALUE);
  ::close(dir);
}

TEST_F(PlatformOverlapped, CancelAbortsQueuedReads) {
  // A pipe holds the worker in its first read until data is written, so the
  // reads behind it are certainly still queued when they are cancelled.
  std::string fifo = tempFile("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // On Linux a pipe opened for both reading and writing does not wait for a peer, and an empty one
  // makes a read block where it would otherwise see end of file.
  HANDLE h = CreateFileA(fifo.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char buf[3][4] = {};
  OVERLAPPED ov[3] = {};
  RavPlatformEvent done(true, false);
  ov[2].hEvent = &done;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(ReadFile(h, buf[i], 4, nullptr, &ov[i]));
  DWORD got = 0;
  EXPECT_FALSE(GetOverlappedResult(h, &ov[1], &got, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
  EXPECT_FALSE(HasOverlappedIoCompleted(&ov[1]));

  // The cancel must come before the write. Data written first could free the worker to take up the
  // second read while the test expects it to be queued.
  ASSERT_TRUE(CancelIo(h));
  int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  // Four bytes satisfy exactly one read, so a first read that was already running can finish.
  ASSERT_EQ(::write(writer, "WXYZ", 4), 4);
  // Starts at 1 because the outcome of the first read depends on timing and is judged separately
  // below.
  for (int i = 1; i < 3; ++i) {
    EXPECT_FALSE(GetOverlappedResult(h, &ov[i], &got, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
    EXPECT_EQ(got, 0u);
  }
  // A cancelled read signals its event too, so a thread waiting on it is released.
  EXPECT_EQ(done.Wait(0), WAIT_OBJECT_0);
  // The first read was either running (and gets the data) or still queued.
  if (GetOverlappedResult(h, &ov[0], &got, TRUE)) {
    EXPECT_EQ(std::string(buf[0], got), "WXYZ");
  } else {
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
  }
  ::close(writer);
  EXPECT_TRUE(CloseHandle(h));
}

}  // namespace

namespace {

// Covers views of a read-only mapping, their lifetime, and growth of a file through a writable
// mapping.
TEST_F(PlatformFile, MappedViews) {
  std::string path = tempFile("map.bin");
  const DWORD gran = RavPlatformAllocationGranularity();
  std::string bytes(gran + 100, '\0');
  // The allocation granularity is a power of two, which 251 does not divide, so the tail view
  // starts on a different value from the file's start and a lost offset would be noticed.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
  WriteText(path, bytes);

  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // A maximum size of 0 takes the file's current size. Failure here is a null handle, not
  // INVALID_HANDLE_VALUE as with CreateFileA.
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(mapping, nullptr);
  CloseHandle(file);  // the mapping keeps the file open

  // A length of 0 maps from the offset to the end of the mapping.
  auto* whole = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(std::string(whole, bytes.size()), bytes);
  auto* tail = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, gran, 100));
  ASSERT_NE(tail, nullptr);
  EXPECT_EQ(std::string(tail, 100), bytes.substr(gran));

  // A view has to start on a multiple of the granularity, so offset 1 is refused however short the
  // view is.
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 1, 10), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MAPPED_ALIGNMENT);
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, gran, 101), nullptr);  // past the end
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0), nullptr);  // read-only mapping
  EXPECT_TRUE(CloseHandle(mapping));
  EXPECT_EQ(tail[99], bytes.back());  // views outlive the mapping handle
  EXPECT_TRUE(UnmapViewOfFile(tail));
  EXPECT_TRUE(UnmapViewOfFile(whole));
  // The address stopped being a view with the first call, so unmapping it twice fails.
  EXPECT_FALSE(UnmapViewOfFile(whole));

  // An empty file cannot be mapped by its own size; a read-write mapping with
  // a size grows it, and writes through a view reach the file.
  WriteText(tempFile("empty"), "");
  file = CreateFileA(tempFile("empty").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);
  // A read-only mapping cannot enlarge the file, so asking for 10 bytes of an empty one fails.
  EXPECT_EQ(CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 10, nullptr), nullptr);
  mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 10, nullptr);
  ASSERT_NE(mapping, nullptr);
  auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  // Copies exactly the 10 mapped bytes, leaving out the string's terminator, which would fall
  // outside the requested size.
  std::memcpy(view, "mapped!!!!", 10);
  EXPECT_TRUE(UnmapViewOfFile(view));
  CloseHandle(mapping);
  CloseHandle(file);
  EXPECT_EQ(ReadText(tempFile("empty")), "mapped!!!!");
}

}  // namespace
