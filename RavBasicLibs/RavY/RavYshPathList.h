// A path split into drive, directory components and file name.
//
// Components keep their trailing backslash ("a\\"); a first component that
// is a single backslash marks a rooted path; "." and ".." appear as ".\\" and
// "..\\".  The text is split on its wide form, so no trail byte of a
// double-byte character is taken for a separator.  The OEM code page is the
// ANSI code page on this platform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class RavYshPathList {
 public:
  RavYshPathList() = default;
  // Parses the path with a drive allowed at position 1, then normalises
  // when asked.  An invalid text leaves the record empty.
  RavYshPathList(const char* path, bool normalise);
  RavYshPathList(const RavYshPathList& other) = default;
  RavYshPathList& operator=(const RavYshPathList& other) = default;

  // Adds the components of the path to the record (a drive only at
  // drivePosition); 1, or 0 when a ':' was out of place.
  int Parse(const char* path, int drivePosition);
  // Parses a relative path onto the record (no drive); on failure the record
  // is restored and the answer is 0, else 1.
  int SetPath(const char* path, bool normalise);
  // The other's directories and file name (not its drive) onto this record,
  // normalised.
  void Append(const RavYshPathList& other);
  static RavYshPathList Combine(const RavYshPathList& a, const RavYshPathList& b);
  // Drops ".\\" but in the first place and folds "..\\" with its predecessor.
  void Normalize();
  // The first n directory components (all for n below 0) joined.
  std::string JoinDirs(int n);

  // Text of the OEM page and its wide form; false when the conversion fails.
  static bool ToWideOEM(const std::string& text, std::wstring* wide);
  static bool FromWideOEM(const std::wstring& wide, std::string* text);

  const std::string& GetDrive() const { return m_drive; }
  const std::vector<std::string>& GetDirectories() const { return m_directories; }
  const std::string& GetFileName() const { return m_fileName; }

 private:
  std::string m_drive;
  std::vector<std::string> m_directories;
  std::string m_fileName;
  std::string m_work;
};
