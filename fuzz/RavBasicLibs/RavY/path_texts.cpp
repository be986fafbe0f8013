// Untrusted path texts: the first byte selects the reader, the rest is the
// text (cut at its first zero byte).
//   0: absolute path persist text (with the persist flag) and its round trip
//   1: directory persist text
//   2: item-list hexadecimal text and every walk of the list
//   3: date text parse and format
//   4: path-component record parse and normalisation
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "RavY/RavYDateTime.h"
#include "RavY/RavYPathSpecA.h"
#include "RavY/RavYPathSpecDirA.h"
#include "RavY/RavYshPathList.h"
#include "RavY/RavYshShellItemIDList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 20000) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const char* t = text.c_str();
  switch (data[0] % 5) {
    case 0: {
      RavYPathSpecA path;
      path.SetPersistText(t, true);
      RavZString back;
      path.GetPersistText(back, true);
      RavYPathSpecA again;
      again.SetPersistText(back, true);
      (void)path.GetPathA();
      (void)path.GetText(20);
      (void)path.GetFileKind().GetKind();
      break;
    }
    case 1: {
      RavYPathSpecDirA dir;
      dir.SetPersistText(t);
      RavZString back;
      dir.GetPersistText(back);
      (void)dir.GetPath();
      (void)dir.GetInternalPath();
      (void)dir.GetText(10);
      break;
    }
    case 2: {
      RavYshShellItemIDList list(t);
      if (list.GetSize() < 2) std::abort();
      const int32_t count = list.GetCount();
      std::unique_ptr<RavYshShellItemIDList> parent(list.GetParent());
      std::unique_ptr<RavYshShellItemIDList> last(list.GetLastItem());
      if (count > 0 && (!parent || !last || parent->GetCount() != count - 1 || last->GetCount() != 1)) std::abort();
      (void)RavYshShellItemIDList::GetSizeWithoutLast(list.GetIDList());
      (void)RavYshShellItemIDList::GetSizeOf(list.GetIDList());
      RavYshShellItemIDList copy(list.ToHexString());
      if (!copy.IsEqual(list)) std::abort();
      if (last) copy.Append(*last);
      break;
    }
    case 3: {
      RavYDateTime time;
      time.ParseText(t);
      RavZString out;
      if (time.Format(&out) == 0) {
        RavYDateTime back;
        if (back.ParseText(out) != 0 || back.GetValue() != time.GetValue()) std::abort();
      }
      break;
    }
    default: {
      RavYshPathList list(t, true);
      RavYshPathList other(t, false);
      other.SetPath(t, true);
      (void)RavYshPathList::Combine(list, other).JoinDirs(-1);
      break;
    }
  }
  return 0;
}
