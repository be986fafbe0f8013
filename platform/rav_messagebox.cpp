// Message boxes answered by a hook.
#include "platform/rav_messagebox.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace {
int DefaultMessageBox(const char* text, UINT style) {
  std::string line = text ? text : "";
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  std::fprintf(stderr, "%s\n", line.c_str());
  // The mask drops the icon bits: MB_YESNO with MB_ICONERROR is 0x14, which leaves 0x4 and answers
  // No.
  UINT type = style & MB_TYPEMASK;
  if (type == MB_YESNO || type == MB_YESNOCANCEL) return IDNO;
  return IDOK;
}

std::atomic<RavPlatformMessageBoxHook> g_hook{nullptr};
}  // namespace

RavPlatformMessageBoxHook RavPlatformSetMessageBoxHook(RavPlatformMessageBoxHook hook) {
  return g_hook.exchange(hook);
}

int RavPlatformMessageBox(const char* text, UINT style) {
  // One load serves both the test and the call, so a hook reset to null by another thread in
  // between cannot lead to a call through null.
  RavPlatformMessageBoxHook hook = g_hook.load();
  return hook ? hook(text, style) : DefaultMessageBox(text, style);
}
