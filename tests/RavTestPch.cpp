// The program that builds the test programs' shared precompiled header
// (tests/CMakeLists.txt, rav_testpch); it is never run.
int main() { return 0; }
