#include <gtest/gtest.h>

#include <string>

#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/foundation/RavZStorageReadBuffer.h"
#include "RavZ/foundation/RavZStringEx2.h"

namespace {

std::string S(const RavZStringEx2& s) {
  const char* p = s;
  return p != nullptr ? p : "";
}

TEST(RavZStringEx2ReadLine, LinesAndPositions) {
  struct Case {
    std::string text;
    bool keep;
    std::string line;
    LONG next;
  } cases[] = {
      {"ab\r\ncd", false, "ab", 4}, {"ab\n\rcd", false, "ab", 4}, {"ab\r\ncd", true, "ab\r\n", 4},
      {"ab\r\rcd", false, "ab", 3}, {"ab", false, "ab", 2},
      {std::string(127, 'x') + "\r\nz", false, std::string(127, 'x'), 129},  // pair across chunks
      {std::string(200, 'y'), false, std::string(200, 'y'), 200},
  };
  for (const auto& c : cases) {
    RavZStorageMemBrowse view(c.text.data(), static_cast<LONG>(c.text.size()));
    RavZStringEx2 line;
    ASSERT_EQ(line.ReadLine(&view, c.keep), 0);
    EXPECT_EQ(S(line), c.line);
    EXPECT_EQ(view.GetPosition(), c.next);
  }
  RavZStorageMemBrowse empty(nullptr, 0);
  RavZStringEx2 line("old");
  EXPECT_EQ(line.ReadLine(&empty, false), RAVZ_STG_SHORT_READ);
  std::string text(200, 'q');
  RavZStorageMemBrowse view(text.data(), 200);
  ASSERT_EQ(line.ReadLine(&view, false), 0);
  EXPECT_EQ(line.ReadLine(&view, false), RAVZ_STG_SHORT_READ);
}

TEST(RavZStringEx2ReadLine, BufferedReaderIntoAnExtendedString) {
  const std::string text = "first\r\nsecond";
  RavZStorageMemBrowse view(text.data(), static_cast<LONG>(text.size()));
  RavZStorageReadBuffer reader(&view);
  RavZStringEx2 line;
  ASSERT_EQ(reader.ReadLine(line), 0);
  EXPECT_EQ(S(line), "first");
  ASSERT_EQ(reader.ReadLine(line), 0);
  EXPECT_EQ(S(line), "second");
  EXPECT_EQ(reader.ReadLine(line), -1);
}

}  // namespace
