// Path objects that need no file system: the common base, one path text, a
// file name (base name plus extension), a folder name, a relative directory
// and a relative file path.  Texts are held in the internal form of
// RavYPathSpecBasicFunctions.
#pragma once

#include <cstdint>

#include "RavY/RavYPathSpecBasicFunctions.h"
#include "RavY/RavYPathSpecFileKind.h"
#include "RavY/RavYPathSpecUnicode.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZString.h"

class RavYPathSpecBase : public RavYPathSpecBasicFunctions, public RavZObjContents, public RavYPathSpecUnicode {
 public:
  RavYPathSpecBase() = default;
  RavYPathSpecBase(const RavYPathSpecBase& other)
      : RavYPathSpecBasicFunctions(), RavZObjContents(), RavYPathSpecUnicode(other) {}
  RavYPathSpecBase& operator=(const RavYPathSpecBase& other) {
    CopyEncodingMode(other);
    return *this;
  }
  ~RavYPathSpecBase() override = default;
};

class RavYPathSpecString : public RavYPathSpecBase {
 public:
  RavYPathSpecString() = default;
  RavYPathSpecString(const RavYPathSpecString& other) : RavYPathSpecBase(other), m_text(other.m_text) {}
  RavYPathSpecString& operator=(const RavYPathSpecString& other) {
    if (this != &other) RavYPathSpecString::Assign(other);
    return *this;
  }
  ~RavYPathSpecString() override = default;

  // Takes the mode and text of the other path object.
  virtual void Assign(const RavYPathSpecString& other);
  // Texts equal without regard to ASCII case.
  virtual bool IsEqual(const RavYPathSpecString& other) const;
  virtual bool IsNotEqual(const RavYPathSpecString& other) const { return !IsEqual(other); }
  virtual bool IsValid() const { return !m_text.IsEmpty(); }
  // External form, cut to maxLength characters when it is 0 or more.
  virtual RavZString GetText(int32_t maxLength) const;
  // Internal form of the text; null empties.  Status 0.
  virtual int16_t SetText(const char* text);
  virtual int16_t GetRawTextTo(RavZString& out) const;

  // The text unchanged (null empties); status 0.
  int16_t SetRawText(const char* text);
  RavZString GetRawText() const { return RavZString(m_text); }
  // A directory text: marked texts unchanged, others in internal form, then
  // "/" appended unless empty or already there.  Status 0.
  int16_t SetDirText(const char* text);

 protected:
  RavZString m_text;
};

class RavYPathSpecFile : public RavYPathSpecString {
 public:
  RavYPathSpecFile() = default;
  RavYPathSpecFile(const RavYPathSpecFile& other) : RavYPathSpecString(other), m_kind(other.m_kind) {}
  explicit RavYPathSpecFile(const char* text) { SetFileName(text); }
  RavYPathSpecFile& operator=(const RavYPathSpecFile& other) {
    if (this != &other) RavYPathSpecFile::Assign(other);
    return *this;
  }
  ~RavYPathSpecFile() override = default;

  using RavYPathSpecString::Assign;
  using RavYPathSpecString::IsEqual;

  // Display name: base name and extension, cut to maxLength (see .cpp).
  RavZString GetText(int32_t maxLength) const override;
  int16_t SetText(const char* text) override { return SetFileName(text); }
  // The full file name.
  int16_t GetRawTextTo(RavZString& out) const override;
  virtual void Assign(const RavYPathSpecFile& other);
  // Base names and extensions equal without regard to ASCII case.
  virtual bool IsEqual(const RavYPathSpecFile& other) const;
  // Splits at the last "." into base name and extension (kind code -1).
  virtual int16_t SetFileName(const char* text);
  virtual RavZString GetFileName() const;
  virtual int16_t SetName(const char* text) { return SetRawText(text); }
  virtual RavZString GetName() const { return GetRawText(); }
  virtual int16_t SetFileKind(const RavYPathSpecFileKind& kind);
  virtual RavYPathSpecFileKind GetFileKind() const { return m_kind; }
  virtual int16_t SetKindCode(int32_t code) { return m_kind.SetKindCode(code); }
  virtual int32_t GetKindCode() const { return m_kind.GetKindCode(); }
  virtual void Clear();
  virtual void ClearExtension() { m_kind.Clear(); }
  virtual void MakeExtensionUpper() { m_kind.MakeUpper(); }
  virtual void MakeExtensionLower() { m_kind.MakeLower(); }

  const RavYPathSpecFileKind& Kind() const { return m_kind; }

 protected:
  RavYPathSpecFileKind m_kind;
};

// The name of one folder: the whole name stands in the base name.
class RavYPathSpecFolder : public RavYPathSpecFile {
 public:
  RavYPathSpecFolder() = default;
  RavYPathSpecFolder(const RavYPathSpecFolder& other) = default;
  RavYPathSpecFolder& operator=(const RavYPathSpecFolder& other) = default;
  ~RavYPathSpecFolder() override = default;

  // Internal form into the base name; no extension is split off.
  int16_t SetText(const char* text) override;
};

class RavYPathSpecR;

class RavYPathSpecDirR : public RavYPathSpecString {
 public:
  RavYPathSpecDirR() = default;
  RavYPathSpecDirR(const RavYPathSpecDirR& other) = default;
  explicit RavYPathSpecDirR(const char* text) { SetDirText(text); }
  RavYPathSpecDirR& operator=(const RavYPathSpecDirR& other) = default;
  ~RavYPathSpecDirR() override = default;

  int16_t SetText(const char* text) override { return SetDirText(text); }
  virtual int16_t SetText(const RavZString& text) { return SetDirText(text); }
  virtual int16_t SetDirText(const char* text) { return RavYPathSpecString::SetDirText(text); }
  virtual RavYPathSpecR MakeR(const RavYPathSpecFile& file) const;
  virtual RavYPathSpecDirR Append(const RavYPathSpecDirR& other) const;
};

class RavYPathSpecR : public RavYPathSpecBase {
 public:
  RavYPathSpecR() = default;
  RavYPathSpecR(const RavYPathSpecR& other) = default;
  RavYPathSpecR(const RavYPathSpecDirR& dir, const RavYPathSpecFile& file) : m_dir(dir), m_file(file) {}
  RavYPathSpecR& operator=(const RavYPathSpecR& other) {
    if (this != &other) Assign(other);
    return *this;
  }
  ~RavYPathSpecR() override = default;

  virtual void Assign(const RavYPathSpecR& other);
  virtual bool IsEqual(const RavYPathSpecR& other) const;
  virtual bool IsValid() const { return m_file.IsValid(); }
  // Directory, "\\", file name; cut as described in the .cpp.
  virtual RavZString GetText(int32_t maxLength) const;
  virtual int16_t GetRawTextTo(RavZString& out) const;
  virtual int16_t SetPath(const RavZString& text) { return SetPath(static_cast<const char*>(text)); }
  // The part after the last separator goes to the file; the part up to it
  // (when there is a separator) to the directory.
  virtual int16_t SetPath(const char* text);
  virtual RavYPathSpecFile GetFile() const { return m_file; }
  virtual RavYPathSpecDirR GetDirR() const { return m_dir; }

 private:
  RavYPathSpecDirR m_dir;
  RavYPathSpecFile m_file;
};

// Display text of a directory part and a file part within maxLength
// characters, shared by the relative and absolute file paths: below 0 the
// whole text; otherwise the file's text cut to maxLength, preceded by the
// directory's text and "\\" when more than one character is left.
RavZString RavYPathSpecComposeText(const RavYPathSpecString& dir, const RavYPathSpecFile& file, int32_t maxLength);
