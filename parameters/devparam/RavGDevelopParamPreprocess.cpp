// The line preprocessor of parameter files: conditional blocks ("#ifdef=",
// "#else", "#endif", one active flag, no nesting), includes relative to the
// including file, defines with a value and the substitution of the first
// "%NAME%" of a line.  Block forms of the chunk file are unpacked first, so
// the reader always receives text.
//
// Includes are followed at most 16 levels deep, and a file that is already
// being read (by its canonical path) is not read again: a self-including
// file ends the preprocessing with -1 instead of recursing without end.
#include <cctype>
#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "RavE/pipeline/RavEEngineServices.h"
#include "RavZ/foundation/RavZHuffmanChunkFile.h"
#include "RavZ/foundation/RavZStorageFile.h"
#include "RavZ/foundation/RavZStorageReadBuffer.h"
#include "RavZ/foundation/RavZStringReplace.h"
#include "parameters/devparam/RavG.h"
#include "parameters/devparam/RavGDevelopParam.h"
#include "parameters/devparam/RavGPixelCopyChunk.h"
#include "parameters/devparam/RavGSettings.h"
#include "platform/rav_path.h"

namespace {

constexpr int32_t kRavGPreMaxDepth = 16;
constexpr int32_t kRavGPreBlockType = 300;
constexpr int32_t kRavGPrePixelCopyType = 310;

// Cuts blanks and tabs only. The result is a view into the caller's characters and must not
// outlive them.
std::string_view RavGPreTrim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Tests a prefix, ignoring case, so text after the name does not prevent a match: "#ENDIF x" still
// counts as "#endif". The casts are needed because toupper is undefined for negative char values,
// which bytes above 0x7F can be.
bool RavGPreStartsNoCase(std::string_view line, const char* name) {
  for (size_t i = 0; name[i] != '\0'; ++i) {
    if (i >= line.size()) return false;
    if (std::toupper(static_cast<unsigned char>(line[i])) != std::toupper(static_cast<unsigned char>(name[i])))
      return false;
  }
  return true;
}

// Replaces the first "%NAME%" of the text by the name's value when the name
// is defined; "%%" and an unmatched "%" change nothing.
std::string RavGPreSubstitute(std::string_view text, RavZStringReplace* defines) {
  std::string out(text);
  const size_t a = out.find('%');
  if (a == std::string::npos) return out;
  const size_t b = out.find('%', a + 1);
  if (b == std::string::npos || b == a + 1) return out;
  const std::string name = out.substr(a + 1, b - a - 1);
  const RavZStringReplaceElement* e = defines->Find(name.c_str());
  // An undefined name ends the work here; a second "%NAME%" further along the line is not tried.
  if (!e) return out;
  const char* value = e->GetValue();
  // With W defined as 640, "a=%W%" has a = 2 and b = 4, so three characters are replaced and the
  // result is "a=640". The inserted value is not searched for further names.
  out.replace(a, b - a + 1, value ? value : "");
  return out;
}

// The state one preprocessing run shares across its includes. Since output and defines are the
// same for each file, a name defined in an included file is known to the including one afterwards.
// Neither pointer is owned.
struct RavGPreState {
  RavZStorage* output;
  RavZStringReplace* defines;
  // Canonical paths of the files being read, outermost first.
  std::vector<std::string> open;
};

// Declared ahead because the two functions call each other: a file is read line by line, and an
// include line reads another file.
int16_t RavGPreFile(const RavYPathSpecA& path, RavGPreState& state, RavZObjContainer<RavZPixelCopyParam>* pixelCopy);

// Carries out directives as they come and writes the remaining active lines to the output,
// stopping at the first failure. The active flag is local, so a conditional block left open ends
// with its file and does not reach the including one.
int16_t RavGPreLines(RavZStorage* source, const RavYPathSpecA& path, RavGPreState& state) {
  bool active = true;
  RavZStorageReadBuffer reader(source);
  std::string raw;
  while (reader.ReadLine(raw) == 0) {
    const std::string_view line(raw);
    if (!line.empty() && line.front() == '#') {
      // The length given must cover the whole directive including its "=", for example 9 for
      // "#include=".
      auto argument = [&line](size_t nameLength) { return RavGPreTrim(line.substr(nameLength)); };
      // The three conditional directives are tested before the inactive case, because they must
      // work while lines are being skipped; otherwise an inactive block could never end.
      if (RavGPreStartsNoCase(line, "#ifdef=")) {
        const std::string name(argument(7));
        active = state.defines->Find(name.c_str()) != nullptr;
      } else if (RavGPreStartsNoCase(line, "#else")) {
        active = !active;
      } else if (RavGPreStartsNoCase(line, "#endif")) {
        active = true;
      } else if (!active) {
        // Any other directive is ignored while inactive.
      } else if (RavGPreStartsNoCase(line, "#include=")) {
        const std::string target(argument(9));
        std::string full;
        // A leading slash or backslash, or a colon in second place as in "C:", marks an absolute
        // path.
        if (!target.empty() && (target.front() == '/' || target.front() == '\\' ||
                                (target.size() > 1 && target[1] == ':'))) {
          full = target;
        } else {
          full = path.GetPathA() ? path.GetPathA() : "";
          const size_t slash = full.find_last_of("/\\");
          // The separator is kept: "b.txt" included from "C:\p\a.txt" becomes "C:\p\b.txt". If the
          // including path has no separator, the bare target is used.
          full = slash == std::string::npos ? std::string() : full.substr(0, slash + 1);
          full += target;
        }
        RavYPathSpecA included;
        if (target.empty() || included.SetFileName(full.c_str()) != 0 || !included.IsValid()) return -1;
        // Passing null means that only the outermost file can deliver pixel-copy data.
        const int16_t st = RavGPreFile(included, state, nullptr);
        if (st != 0) return st;
      } else if (RavGPreStartsNoCase(line, "#define=")) {
        const std::string_view arg = argument(8);
        const size_t comma = arg.find(',');
        std::string name, value;
        // The split is at the first comma, so "#define=W,1,2" gives W the value "1,2". Both parts
        // are substituted now, with the names known at this point, so a later redefinition does
        // not change the stored value.
        if (comma != std::string_view::npos && comma != 0) {
          name = RavGPreSubstitute(RavGPreTrim(arg.substr(0, comma)), state.defines);
          value = RavGPreSubstitute(RavGPreTrim(arg.substr(comma + 1)), state.defines);
        } else {
          name = RavGPreSubstitute(arg, state.defines);
        }
        if (state.defines->Define(name.c_str(), value.c_str()) != 0) return -1;
      } else if (RavGPreStartsNoCase(line, "#undef=")) {
        const std::string name(argument(7));
        state.defines->Undefine(name.c_str());
      } else {
        // An unknown directive in an active part ends the whole run, whereas in an inactive part
        // it is skipped.
        return -1;
      }
      continue;
    }
    if (!active) continue;
    std::string_view text = line;
    // The comment is cut before substitution, so a semicolon that comes from a defined value stays
    // in the output.
    const size_t semicolon = text.find(';');
    if (semicolon != std::string_view::npos) text = text.substr(0, semicolon);
    text = RavGPreTrim(text);
    if (text.empty()) continue;
    const std::string out = RavGPreSubstitute(text, state.defines);
    const int16_t st = RavZStorage::WriteLine(state.output, out.c_str());
    if (st != 0) return st;
  }
  return 0;
}

// The early returns all come before the path is pushed, so each push is matched by the pop at the
// end. Keep that order when adding checks.
int16_t RavGPreFile(const RavYPathSpecA& path, RavGPreState& state, RavZObjContainer<RavZPixelCopyParam>* pixelCopy) {
  std::string posix;
  if (!RavPlatformToPosixPath(path.GetPathA(), &posix) || posix.empty()) return -1;
  char resolved[PATH_MAX];
  // If the path cannot be resolved, the converted path itself serves for the comparison.
  const std::string canonical = realpath(posix.c_str(), resolved) ? std::string(resolved) : posix;
  if (static_cast<int32_t>(state.open.size()) >= kRavGPreMaxDepth) return -1;
  for (const std::string& p : state.open)
    if (p == canonical) return -1;

  RavZObjContainer<RavZStorage> holder;
  if (RavEOpenStorageContainer(holder, path, 0) != 0) return -1;
  auto* file = dynamic_cast<RavZStorageFile*>(holder.GetObject());
  if (!file || file->Reopen(1) != 0) return -1;

  state.open.push_back(canonical);
  // The block forms, newest first.
  RavZStorageMemoryWrite decoded;
  bool haveBlock = false;
  int16_t st = 0;
  // Each try empties the buffer first, since a failed one may have left part of its output there.
  // The result is true once the text block is read, even if the pixel-copy chunk after it failed;
  // st then carries that error and keeps the lines from being read.
  auto tryForm = [&](int32_t form, bool pixelChunk) {
    decoded.SetSize(0);
    decoded.Seek(0, RAVZ_SEEK_SET);
    bool bigEndian = false;
    int32_t found = 0;
    if (RavZHuffmanReadChunkFile(file, &decoded, kRavGPreBlockType, form, &bigEndian, &found, true) != 0)
      return false;
    if (pixelChunk && pixelCopy) {
      int32_t order = bigEndian ? 1 : 0;
      const int16_t s = RavGReadPixelCopyChunk(pixelCopy, file, kRavGPrePixelCopyType, 0, &order, nullptr, false);
      if (s < 0) st = s;
    }
    decoded.Seek(0, RAVZ_SEEK_SET);
    return true;
  };
  const int32_t version = RavGGetApplication() ? RavGGetApplication()->GetVersion() : -1;
  if (RavGGetVersionMajor() > 3 && tryForm(3, true)) {
    haveBlock = true;
  } else if (RavGIsVersion3OrLater() && tryForm(2, true)) {
    haveBlock = true;
  } else {
    // Versions 15 and from 30 up try form 1 and then 0; the others try form 0 alone.
    const int32_t first = (version == 15 || version >= 30) ? 1 : 0;
    haveBlock = tryForm(first, false) || (first == 1 && tryForm(0, false));
  }
  if (st == 0) {
    // The failed tries may have moved the file position, so plain text is read from the start
    // again.
    if (!haveBlock) file->Seek(0, RAVZ_SEEK_SET);
    st = RavGPreLines(haveBlock ? static_cast<RavZStorage*>(&decoded) : file, path, state);
  }
  file->Close();
  state.open.pop_back();
  return st;
}

}  // namespace

// Defines exactly one language name and one version name, plus a name for each switch that is on.
// The values are empty, as "#ifdef=" only asks whether a name exists.
void RavGDevelopParam::BuildParamFileDefines(RavZStringReplace* defines) {
  if (!defines) return;
  const int32_t language = RavGGetLanguage();
  defines->Define(language == RAVG_LANGUAGE_JAPANESE ? "JAPANESE"
                  : language == RAVG_LANGUAGE_MULTI  ? "MULTILANG"
                                                     : "ENGLISH",
                  "");
  const RavG* app = RavGGetApplication();
  const int32_t version = app ? app->GetVersion() : -1;
  // Without an application the version is -1, and -1 / 10 is 0, so the chain falls through to
  // "VER10".
  if (version / 10 >= 4) {
    defines->Define("VER40", "");
  } else if (app && version == 30) {
    defines->Define("VER30", "");
  } else if (app && version == 15) {
    defines->Define("VER20", "");
  } else {
    defines->Define("VER10", "");
  }
  if (RavGGetSwitch(RavGSwitch::MarineVersion)) defines->Define("MARINE_VER", "");
  if (RavGGetSwitch(RavGSwitch::SecondMaker)) defines->Define("VERIVAZ", "");
}

int16_t RavGDevelopParam::Preprocess(const RavYPathSpecA& path, RavZStorage* output, RavZStringReplace* defines,
                                     RavZObjContainer<RavZPixelCopyParam>* pixelCopy) {
  if (!output) return -1;
  // Used when the caller passes no defines, so that the state's pointer is valid throughout. Names
  // defined by the file are then lost on return, while a caller's own object keeps them.
  RavZStringReplace empty;
  RavGPreState state{output, defines ? defines : &empty, {}};
  return RavGPreFile(path, state, pixelCopy);
}
