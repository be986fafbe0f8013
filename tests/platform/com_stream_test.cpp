/*
 * Exercises COM-style streams, GUID text and reference counting. The stream tests run once over a
 * memory stream and once over a file stream, so both kinds must behave alike. Each starts with the
 * ten digits "0123456789" already written and the position at 10, which the expected offsets build
 * on. Separate tests cover what only files have, such as open modes, names and path errors, and
 * then a class factory whose objects are counted as they come and go.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/rav_com.h"
#include "support/RavTestTempDir.h"

namespace {

enum class StreamKind { Memory, File };

LARGE_INTEGER Move(LONGLONG v) {
  LARGE_INTEGER m;
  m.QuadPart = v;
  return m;
}

ULARGE_INTEGER Size(ULONGLONG v) {
  ULARGE_INTEGER s;
  s.QuadPart = v;
  return s;
}

class PlatformStream : public RavTestTempDirFixture, public ::testing::WithParamInterface<StreamKind> {
 protected:
  // Leaves the position at the end, so a test has to seek before it reads.
  void SetUp() override {
    if (GetParam() == StreamKind::Memory) {
      ASSERT_EQ(RavPlatformCreateMemoryStream(nullptr, 0, &m_stream), S_OK);
    } else {
      ASSERT_EQ(RavPlatformCreateFileStream(tempFile("s.bin").c_str(), STGM_READWRITE | STGM_CREATE, &m_stream), S_OK);
    }
    ULONG written = 0;
    ASSERT_EQ(m_stream->Write("0123456789", 10, &written), S_OK);
    ASSERT_EQ(written, 10u);
  }
  // The null check covers a SetUp that failed to create the stream. A count of 0 proves that the
  // test gave back every extra reference it took.
  void TearDown() override {
    if (m_stream) {
      EXPECT_EQ(m_stream->Release(), 0u);
    }
  }

  // Moving by 0 from the current place reports the position without changing it.
  ULONGLONG Position(IStream* s) {
    ULARGE_INTEGER pos{};
    EXPECT_EQ(s->Seek(Move(0), STREAM_SEEK_CUR, &pos), S_OK);
    return pos.QuadPart;
  }

  // Seeks, reads and cuts the result to the count reported. The position is left after the last
  // byte read, and some tests check that next.
  std::string ReadAt(IStream* s, LONGLONG at, ULONG count, HRESULT expected) {
    EXPECT_EQ(s->Seek(Move(at), STREAM_SEEK_SET, nullptr), S_OK);
    std::string out(count, '\0');
    // An odd starting value, so a Read that never stored its count would give a string of the
    // wrong length.
    ULONG read = 12345;
    EXPECT_EQ(s->Read(out.data(), count, &read), expected);
    out.resize(read);
    return out;
  }

  // The single reference the fixture holds and TearDown releases. A test may put another stream
  // here, as the clone test does.
  IStream* m_stream = nullptr;
};

TEST_P(PlatformStream, SeekFromEachOriginReadAndStat) {
  struct Step {
    DWORD origin;
    LONGLONG move;
    ULONGLONG position;
  };
  // Each step starts where the one before left off.
  const Step steps[] = {
      {STREAM_SEEK_SET, 2, 2}, {STREAM_SEEK_CUR, 3, 5},  {STREAM_SEEK_CUR, -4, 1},
      {STREAM_SEEK_END, -1, 9}, {STREAM_SEEK_END, 0, 10}, {STREAM_SEEK_END, 6, 16},
  };
  // The positions follow from one another: 2, then 2 + 3 = 5, then 5 - 4 = 1. From the end of ten
  // bytes, -1 gives 9 and +6 gives 16.
  for (const Step& s : steps) {
    ULARGE_INTEGER pos{};
    EXPECT_EQ(m_stream->Seek(Move(s.move), s.origin, &pos), S_OK);
    EXPECT_EQ(pos.QuadPart, s.position) << s.origin << " " << s.move;
  }
  EXPECT_EQ(ReadAt(m_stream, 3, 4, S_OK), "3456");
  EXPECT_EQ(Position(m_stream), 7u);

  STATSTG stat;
  ASSERT_EQ(m_stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.type, STGTY_STREAM);
  // Still 10 although a step above moved to 16: seeking past the end does not make the stream
  // longer.
  EXPECT_EQ(stat.cbSize.QuadPart, 10u);
  EXPECT_EQ(stat.pwcsName, nullptr);
}

TEST_P(PlatformStream, ReadPastTheEndAnswersFalseWithTheShortCount) {
  EXPECT_EQ(ReadAt(m_stream, 8, 5, S_FALSE), "89");
  // The position advances by the 2 bytes delivered, not the 5 requested.
  EXPECT_EQ(Position(m_stream), 10u);
  EXPECT_EQ(ReadAt(m_stream, 10, 1, S_FALSE), "");
  EXPECT_EQ(ReadAt(m_stream, 50, 4, S_FALSE), "");
  // A read that ends exactly at the end is complete, so it answers S_OK and not S_FALSE.
  EXPECT_EQ(ReadAt(m_stream, 0, 10, S_OK), "0123456789");
}

TEST_P(PlatformStream, SeekBeforeTheStartFailsAndKeepsThePosition) {
  // From 3, a move of -4 lands on -1, as does -11 from the end of ten bytes. The extreme values
  // check that the sum is not allowed to wrap round.
  ASSERT_EQ(m_stream->Seek(Move(3), STREAM_SEEK_SET, nullptr), S_OK);
  const struct {
    DWORD origin;
    LONGLONG move;
  } bad[] = {{STREAM_SEEK_SET, -1},
             {STREAM_SEEK_CUR, -4},
             {STREAM_SEEK_END, -11},
             {STREAM_SEEK_CUR, INT64_MIN},
             {STREAM_SEEK_END, INT64_MAX},  // past the largest position
             {7, 0}};                       // no such origin
  for (const auto& b : bad) {
    ULARGE_INTEGER pos;
    // A marker value: a failed seek must leave the caller's variable unwritten.
    pos.QuadPart = 999;
    EXPECT_EQ(m_stream->Seek(Move(b.move), b.origin, &pos), STG_E_INVALIDFUNCTION) << b.origin << " " << b.move;
    EXPECT_EQ(pos.QuadPart, 999u);
    EXPECT_EQ(Position(m_stream), 3u);
  }
}

TEST_P(PlatformStream, CloneSharesBytesWithItsOwnPosition) {
  ASSERT_EQ(m_stream->Seek(Move(4), STREAM_SEEK_SET, nullptr), S_OK);
  IStream* clone = nullptr;
  ASSERT_EQ(m_stream->Clone(&clone), S_OK);
  EXPECT_EQ(Position(clone), 4u);

  char buf[3] = {};
  ULONG n = 0;
  ASSERT_EQ(clone->Read(buf, 3, &n), S_OK);
  EXPECT_EQ(std::string(buf, 3), "456");
  EXPECT_EQ(Position(m_stream), 4u);  // the original did not move

  // The clone started at 4 and read three bytes, so the two letters replace the digits 7 and 8.
  // The original sees them because both share the same bytes.
  ASSERT_EQ(clone->Write("AB", 2, &n), S_OK);  // at 7
  EXPECT_EQ(ReadAt(m_stream, 0, 10, S_OK), "0123456AB9");
  // The clone outlives the original's reference.
  EXPECT_EQ(m_stream->Release(), 0u);
  // The fixture takes over the clone, so TearDown releases it. The original's count was already 0,
  // so a clone is counted on its own.
  m_stream = clone;
  EXPECT_EQ(ReadAt(m_stream, 6, 4, S_OK), "6AB9");
}

TEST_P(PlatformStream, WritePastTheEndAndSetSizeFillWithZeros) {
  ASSERT_EQ(m_stream->Seek(Move(12), STREAM_SEEK_SET, nullptr), S_OK);
  ULONG n = 0;
  ASSERT_EQ(m_stream->Write("Z", 1, &n), S_OK);
  // Bytes 10 and 11 were skipped and read as zero. The string needs an explicit length, or it
  // would stop at the first zero.
  EXPECT_EQ(ReadAt(m_stream, 8, 5, S_OK), std::string("89\0\0Z", 5));

  ASSERT_EQ(m_stream->Seek(Move(1), STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(m_stream->SetSize(Size(4)), S_OK);
  EXPECT_EQ(Position(m_stream), 1u);  // untouched
  EXPECT_EQ(ReadAt(m_stream, 0, 8, S_FALSE), "0123");
  ASSERT_EQ(m_stream->SetSize(Size(6)), S_OK);
  // The two regained bytes are zero and not the old "45", so growing again does not bring back cut
  // data.
  EXPECT_EQ(ReadAt(m_stream, 0, 8, S_FALSE), std::string("0123\0\0", 6));
}

TEST_P(PlatformStream, CopyToAnotherStreamAndInterfaces) {
  IStream* target = nullptr;
  ASSERT_EQ(RavPlatformCreateMemoryStream(nullptr, 0, &target), S_OK);
  ASSERT_EQ(m_stream->Seek(Move(6), STREAM_SEEK_SET, nullptr), S_OK);
  ULARGE_INTEGER read{}, written{};
  // Asking for 100 bytes copies the 4 from position 6 to the end and still answers S_OK, unlike a
  // short Read.
  EXPECT_EQ(m_stream->CopyTo(target, Size(100), &read, &written), S_OK);
  EXPECT_EQ(read.QuadPart, 4u);
  EXPECT_EQ(written.QuadPart, 4u);
  EXPECT_EQ(ReadAt(target, 0, 4, S_OK), "6789");
  EXPECT_EQ(target->Release(), 0u);

  void* p = nullptr;
  for (const IID* iid : {&IID_IUnknown, &IID_ISequentialStream, &IID_IStream}) {
    ASSERT_EQ(m_stream->QueryInterface(*iid, &p), S_OK);
    EXPECT_EQ(p, static_cast<void*>(m_stream));
    // Each successful query adds a reference that must be released. The 1 that remains is the
    // fixture's own.
    EXPECT_EQ(static_cast<IUnknown*>(p)->Release(), 1u);
  }
  EXPECT_EQ(m_stream->QueryInterface(IID_IClassFactory, &p), E_NOINTERFACE);
  // The pointer still held the result of the last successful query, so null here shows that a
  // failed query clears it.
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(m_stream->QueryInterface(IID_IStream, nullptr), E_POINTER);
  EXPECT_EQ(m_stream->LockRegion(Size(0), Size(1), LOCK_WRITE), STG_E_INVALIDFUNCTION);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PlatformStream, ::testing::Values(StreamKind::Memory, StreamKind::File),
                         [](const ::testing::TestParamInfo<StreamKind>& info) {
                           // Ends each test name with the stream kind in place of a bare index.
                           return info.param == StreamKind::Memory ? "Memory" : "File";
                         });

using PlatformFileStream = RavTestTempDirFixture;

TEST_F(PlatformFileStream, OpenModesNameAndErrors) {
  IStream* s = nullptr;
  // A missing file and a missing folder give different error codes, and the output pointer is null
  // after the first failure.
  EXPECT_EQ(RavPlatformCreateFileStream(tempFile("missing").c_str(), STGM_READ, &s), STG_E_FILENOTFOUND);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(RavPlatformCreateFileStream(tempFile("no/such/dir").c_str(), STGM_READ, &s), STG_E_PATHNOTFOUND);

  ASSERT_EQ(RavPlatformCreateFileStream(tempFile("f.dat").c_str(), STGM_WRITE | STGM_CREATE, &s), S_OK);
  ULONG n = 0;
  ASSERT_EQ(s->Write("hello", 5, &n), S_OK);
  EXPECT_EQ(s->Commit(STGC_DEFAULT), S_OK);
  STATSTG stat;
  ASSERT_EQ(s->Stat(&stat, STATFLAG_DEFAULT), S_OK);
  ASSERT_NE(stat.pwcsName, nullptr);
  // Stat gives the last part of the path, not the full path used to open the file.
  EXPECT_STREQ(stat.pwcsName, L"f.dat");
  // Stat allocated the name, so the caller has to free it.
  CoTaskMemFree(stat.pwcsName);
  s->Release();

  ASSERT_EQ(RavPlatformCreateFileStream(tempFile("f.dat").c_str(), STGM_READ, &s), S_OK);
  // The stream was opened for reading only, so the write is refused and the read below still finds
  // the five original bytes.
  EXPECT_EQ(s->Write("x", 1, &n), STG_E_ACCESSDENIED);
  char buf[8] = {};
  EXPECT_EQ(s->Read(buf, 8, &n), S_FALSE);
  EXPECT_EQ(std::string(buf, n), "hello");
  s->Release();
}

TEST(PlatformGuid, EqualityAndText) {
  GUID g{};
  ASSERT_TRUE(RavPlatformGuidFromString("{0c733a30-2a1c-11ce-ADE5-00AA0044773D}", &g));
  EXPECT_TRUE(IsEqualIID(g, IID_ISequentialStream));
  EXPECT_FALSE(IsEqualIID(IID_IStream, IID_IUnknown));
  // Room for 38 characters and the terminator.
  char text[39];
  RavPlatformGuidToString(IID_IStream, text);
  EXPECT_STREQ(text, "{0000000C-0000-0000-C000-000000000046}");
  // The bad forms are an empty text, one digit too few, a digit that is not hexadecimal, and a
  // text of the right length with its braces misplaced.
  for (const char* bad : {"", "{0000000C-0000-0000-C000-00000000004}", "{0000000C-0000-0000-C000-00000000004G}",
                          "0000000C-0000-0000-C000-000000000046}{"})
    EXPECT_FALSE(RavPlatformGuidFromString(bad, &g)) << bad;
}

}  // namespace

namespace {

// Raised and lowered by the constructor and destructor below, so a test can see whether an object
// leaked.
int g_liveObjects = 0;

class CountedObject : public RavComObjectBase<IUnknown> {
 public:
  CountedObject() { ++g_liveObjects; }
  ~CountedObject() override { --g_liveObjects; }
  HRESULT QueryInterface(REFIID iid, void** object) override {
    // No further interfaces are listed, so a query for IStream on this object fails.
    return RavComQueryInterface(this, iid, object, nullptr, 0);
  }
};

TEST(PlatformCom, ClassFactoryAndReferenceCounting) {
  IClassFactory* factory = new RavComClassFactory<CountedObject>();
  IUnknown* object = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
  EXPECT_EQ(g_liveObjects, 1);
  // The factory hands the object out with one reference, so AddRef reports 2 and the second
  // Release destroys it.
  EXPECT_EQ(object->AddRef(), 2u);
  EXPECT_EQ(object->Release(), 1u);
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(g_liveObjects, 0);

  // An interface the object lacks: nothing is handed out or left alive.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IStream, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  // Any object made for the failed request must already have been destroyed.
  EXPECT_EQ(g_liveObjects, 0);
  EXPECT_EQ(factory->CreateInstance(factory, IID_IUnknown, &p), CLASS_E_NOAGGREGATION);

  // The lock count belongs to the whole module, so the test compares against its starting value
  // and does not assume zero.
  LONG before = RavComModuleLockCount();
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(RavComModuleLockCount(), before + 1);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(RavComModuleLockCount(), before);
  EXPECT_EQ(factory->Release(), 0u);
}

}  // namespace
