// The plain schedule for a fuzz target whose runs are long: libFuzzer's
// entropic schedule keeps counts for every feature a run touches, and for a
// target that runs the whole development chain (some 35,000 features) that
// bookkeeping takes half of each execution.  A target's
// LLVMFuzzerInitialize calls RavFuzzPlainSchedule, which adds -entropic=0
// unless the command line chooses a schedule.  (fuzz/CMakeLists.txt gives
// each target's LLVMFuzzerInitialize a name of its own, as it does for the
// entry point, so that several targets may have one.)
#pragma once

#include <cstring>
#include <vector>

inline int RavFuzzPlainSchedule(int* argc, char*** argv) {
  static std::vector<char*> args;
  static char plain[] = "-entropic=0";
  for (int i = 0; i < *argc; ++i)
    if (std::strncmp((*argv)[i], "-entropic=", 10) == 0) return 0;
  args.assign(*argv, *argv + *argc);
  args.push_back(plain);
  args.push_back(nullptr);
  *argc += 1;
  *argv = args.data();
  return 0;
}
