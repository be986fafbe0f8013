// Temporary folder for tests: a unique folder under $TMPDIR (or /tmp) made
// when the object is built and removed, with everything in it, when it dies.
#pragma once

#include <gtest/gtest.h>

#include <string>

class RavTestTempDir {
 public:
  // Creates "<tmp>/ravtest-XXXXXX"; a failure to create it fails the test
  // that asked for it (path() is then empty).
  RavTestTempDir();
  ~RavTestTempDir();
  RavTestTempDir(const RavTestTempDir&) = delete;
  RavTestTempDir& operator=(const RavTestTempDir&) = delete;

  const std::string& path() const { return m_path; }
  // Path of an entry inside the folder ("<path>/<name>").
  std::string file(const std::string& name) const;
  // Writes `size` bytes to <path>/<name> and returns the file's path.
  std::string writeFile(const std::string& name, const void* data, size_t size) const;

 private:
  std::string m_path;
};

// Fixture giving each test its own temporary folder.
class RavTestTempDirFixture : public ::testing::Test {
 protected:
  const std::string& tempPath() const { return m_tempDir.path(); }
  std::string tempFile(const std::string& name) const { return m_tempDir.file(name); }

  RavTestTempDir m_tempDir;
};
