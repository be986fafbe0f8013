// The palette reducer is exported from the codec library under its own
// name: the dynamic symbol table lists its thirteen members and none of its
// internals.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Returns the nm listing as one string. It stays empty if the pipe can't be opened, and nm's exit
// status is dropped, so the caller has to check the text itself.
std::string DynamicSymbols(const char* module) {
  std::string text;
  // -C demangles the names so they can be matched as C++ signatures; --defined-only leaves out
  // symbols the module merely imports.
  const std::string command = std::string("nm -D -C --defined-only '") + module + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return text;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe)) text += line;
  ::pclose(pipe);
  return text;
}

}  // namespace

TEST(CodecModule, ExportsThePaletteReducer) {
  const std::string symbols = DynamicSymbols(RAV_TEST_CODEC_MODULE);
  // Guards the absence checks at the end, which would pass on empty text.
  ASSERT_NE(symbols.find("DllGetClassObject"), std::string::npos) << "nm gave no symbols";
  // Spelled as the demangler prints them: no return types or parameter names, and const after the
  // type.
  const char* members[] = {
      "RavZDecolor::RavZDecolor()",
      "RavZDecolor::~RavZDecolor()",
      "RavZDecolor::SetGamma(double, double, double, int, int, int)",
      "RavZDecolor::SetParam(int, int, int, int)",
      "RavZDecolor::SetFunc(int (*)(int, int, int*, int*, int*), int (*)(int, int, int), void (*)(int, int))",
      "RavZDecolor::SetFunc2(int (*)(int, int, int*, int*, int*), int (*)(int, int, int), int (*)(int, int))",
      "RavZDecolor::PreScan()",
      "RavZDecolor::ScanHist(int, int)",
      "RavZDecolor::Scan(int, int)",
      "RavZDecolor::SetPalette(int, _RAVZPIXEL32 const*, unsigned char)",
      "RavZDecolor::GetPalette(_RAVZPIXEL32*)",
      "RavZDecolor::GetNearest(int, int, int)",
      "RavZDecolor::Decolor(int, int)",
  };
  for (const char* member : members) EXPECT_NE(symbols.find(member), std::string::npos) << member;
  // With no parameter list, this matches any overload.
  EXPECT_EQ(symbols.find("RavZDecolor::CellOf"), std::string::npos);
  EXPECT_EQ(symbols.find("KVRModuleProcessAttach"), std::string::npos);
}
