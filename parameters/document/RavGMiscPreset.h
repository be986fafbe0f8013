// The application's named presets besides the development parameters, and
// their lists.  Five kinds: unsharp-mask settings, EXIF edit information,
// development (save) settings, scene-development and batch-development
// settings.  Each list lives in an ini file the caller gives it, as one
// header section and two sections per preset:
//
//   "<N>_Header"       "Num": the count
//   "<N>_Title_<i>"    "Title", and "Maker" (unsharp mask) or "Enable"
//                      (development settings)
//   "<N>_<i>"          the preset's content
//
// with the list's name N and the index i written with four digits.  Section
// names are matched without regard to case.  A preset whose maker flag is
// set is built in: lists read it but never write it.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZIniFileIO.h"
#include "RavZ/foundation/RavZList.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZString.h"
#include "parameters/devparam/RavGDevelopParamAppendix.h"
#include "parameters/devparam/RavGDevelopParamUI.h"
#include "parameters/document/RavGEnvironment.h"

class RavGMiscPresetBase : public RavZListElement {
 public:
  RavGMiscPresetBase() = default;
  RavGMiscPresetBase(const RavGMiscPresetBase& other) = default;
  RavGMiscPresetBase& operator=(const RavGMiscPresetBase& other) = default;
  ~RavGMiscPresetBase() override = default;

  // The preset's content from / into its section; a status.
  virtual int16_t Read(const RavZIniFileIOSection* section) = 0;
  virtual int16_t Write(RavZIniFileIOSection* section) const = 0;
  virtual RavZString GetListName() const = 0;
  virtual void SetListName(const char* name) = 0;

  RavZString GetTitle() const { return m_Title; }
  // Title, maker and enable flags of the other.
  void CopyHeader(const RavGMiscPresetBase& other) {
    m_Title = other.m_Title;
    m_bMaker = other.m_bMaker;
    m_bEnable = other.m_bEnable;
  }

  RavZString m_Title;
  uint8_t m_bMaker = 0;
  uint8_t m_bEnable = 1;
};

// The list-name text each kind keeps.
class RavGMiscPresetNamed : public RavGMiscPresetBase {
 public:
  explicit RavGMiscPresetNamed(const char* listName) : m_ListName(listName) {}
  RavZString GetListName() const override { return m_ListName; }
  void SetListName(const char* name) override { m_ListName = name; }

 private:
  RavZString m_ListName;
};

// Unsharp mask: the parameter's unsharp-mask set ("FACTOR", "RADIUS",
// "THRESHOLD").  Reading stores the record as method 1 and selects it;
// writing writes the current method's record (methods 0 and 1 only).
class RavGMiscPresetUnSharpMask : public RavGMiscPresetNamed, public RavGDevelopParamUI {
 public:
  static constexpr const char* kListName = "PresetUSM";
  RavGMiscPresetUnSharpMask() : RavGMiscPresetNamed(kListName) {}
  RavGMiscPresetUnSharpMask(const RavGMiscPresetUnSharpMask& other)
      : RavGMiscPresetNamed(other), RavGDevelopParamUI(other) {}
  ~RavGMiscPresetUnSharpMask() override = default;
  int16_t Read(const RavZIniFileIOSection* section) override;
  int16_t Write(RavZIniFileIOSection* section) const override;
};

// EXIF edit information: every key and value of its section, verbatim.
class RavGMiscPresetExifEditInfo : public RavGMiscPresetNamed, public RavGTiffExifEditInfo {
 public:
  static constexpr const char* kListName = "PresetExifEditInfo";
  RavGMiscPresetExifEditInfo() : RavGMiscPresetNamed(kListName) {}
  RavGMiscPresetExifEditInfo(const RavGMiscPresetExifEditInfo& other)
      : RavGMiscPresetNamed(other), RavGTiffExifEditInfo(other) {}
  ~RavGMiscPresetExifEditInfo() override = default;
  // -1 when the given section (read) or the own section (write) holds no
  // item.
  int16_t Read(const RavZIniFileIOSection* section) override;
  int16_t Write(RavZIniFileIOSection* section) const override;
};

// Development settings: the save options.
class RavGMiscPresetDevelopSetting : public RavGMiscPresetNamed, public RavGEnvironment {
 public:
  static constexpr const char* kListName = "PresetDevelop";
  RavGMiscPresetDevelopSetting() : RavGMiscPresetNamed(kListName) {}
  ~RavGMiscPresetDevelopSetting() override = default;
  int16_t Read(const RavZIniFileIOSection* section) override;
  int16_t Write(RavZIniFileIOSection* section) const override;
};

// Scene development: scene output, save options, "SaveFileType", the
// output sharpening and the Pixl template.
class RavGMiscPresetSceneDevelop : public RavGMiscPresetNamed, public RavGEnvironment {
 public:
  static constexpr const char* kListName = "PresetSceneDevelop";
  RavGMiscPresetSceneDevelop() : RavGMiscPresetNamed(kListName) {}
  ~RavGMiscPresetSceneDevelop() override = default;
  int16_t Read(const RavZIniFileIOSection* section) override;
  int16_t Write(RavZIniFileIOSection* section) const override;
};

// Batch development: as scene development with the batch output group.
class RavGMiscPresetBatchDevelop : public RavGMiscPresetNamed, public RavGEnvironment {
 public:
  static constexpr const char* kListName = "PresetBatchDevelop";
  RavGMiscPresetBatchDevelop() : RavGMiscPresetNamed(kListName) {}
  ~RavGMiscPresetBatchDevelop() override = default;
  int16_t Read(const RavZIniFileIOSection* section) override;
  int16_t Write(RavZIniFileIOSection* section) const override;
};

// A reference-counted list that owns its presets.
class RavGMiscPresetListBase : public RavZList, public RavZObjContents {
 public:
  explicit RavGMiscPresetListBase(const char* name) : m_Name(name) { m_ownsElements = 1; }
  ~RavGMiscPresetListBase() override { RemoveAll(); }

  // The list from / into an ini file; the base answers -1.
  virtual int16_t Read(RavZIniFileIO* ini);
  virtual int16_t Write(RavZIniFileIO* ini);
  virtual RavZString GetName() const { return m_Name; }
  virtual void SetName(const char* name) { m_Name = name; }

  RavGMiscPresetBase* GetPreset(int32_t index) const { return static_cast<RavGMiscPresetBase*>(GetAt(index)); }

 public:
  // What distinguishes the kinds in the shared read and write.
  struct Layout {
    bool writesMaker;   // "Maker" in the title section
    bool readsEnable;   // "Enable" in the title section
    bool setsListName;  // the preset's list name becomes N
    bool headerFirst;   // header before the presets, counting all
  };

 protected:
  virtual RavGMiscPresetBase* NewPreset() const = 0;
  int16_t ReadList(RavZIniFileIO* ini, const Layout& layout);
  int16_t WriteList(RavZIniFileIO* ini, const Layout& layout);

 private:
  RavZString m_Name;
};

// Appends a copy of each preset of the other list (the list emptied first;
// nothing for the list itself).
class RavGMiscPresetUnSharpMaskList : public RavGMiscPresetListBase {
 public:
  RavGMiscPresetUnSharpMaskList() : RavGMiscPresetListBase(RavGMiscPresetUnSharpMask::kListName) {}
  int16_t Read(RavZIniFileIO* ini) override;
  // Header first with every preset counted (maker presets included); the
  // write answers the first failing status.
  int16_t Write(RavZIniFileIO* ini) override;
  void Assign(const RavGMiscPresetUnSharpMaskList& other);

 protected:
  RavGMiscPresetBase* NewPreset() const override;
};

class RavGMiscPresetExifEditInfoList : public RavGMiscPresetListBase {
 public:
  RavGMiscPresetExifEditInfoList() : RavGMiscPresetListBase(RavGMiscPresetExifEditInfo::kListName) {}
  int16_t Read(RavZIniFileIO* ini) override;
  // Header last with the presets written; the first failing status.
  int16_t Write(RavZIniFileIO* ini) override;
  void Assign(const RavGMiscPresetExifEditInfoList& other);

 protected:
  RavGMiscPresetBase* NewPreset() const override;
};

class RavGMiscPresetDevelopSettingList : public RavGMiscPresetListBase {
 public:
  RavGMiscPresetDevelopSettingList() : RavGMiscPresetListBase(RavGMiscPresetDevelopSetting::kListName) {}
  int16_t Read(RavZIniFileIO* ini) override;
  int16_t Write(RavZIniFileIO* ini) override;
  void Assign(const RavGMiscPresetDevelopSettingList& other);

 protected:
  RavGMiscPresetBase* NewPreset() const override;
};

class RavGMiscPresetSceneDevelopList : public RavGMiscPresetListBase {
 public:
  RavGMiscPresetSceneDevelopList() : RavGMiscPresetListBase(RavGMiscPresetSceneDevelop::kListName) {}
  int16_t Read(RavZIniFileIO* ini) override;
  int16_t Write(RavZIniFileIO* ini) override;
  void Assign(const RavGMiscPresetSceneDevelopList& other);

 protected:
  RavGMiscPresetBase* NewPreset() const override;
};

class RavGMiscPresetBatchDevelopList : public RavGMiscPresetListBase {
 public:
  RavGMiscPresetBatchDevelopList() : RavGMiscPresetListBase(RavGMiscPresetBatchDevelop::kListName) {}
  int16_t Read(RavZIniFileIO* ini) override;
  int16_t Write(RavZIniFileIO* ini) override;
  void Assign(const RavGMiscPresetBatchDevelopList& other);

 protected:
  RavGMiscPresetBase* NewPreset() const override;
};
