/*
 * Registers the codec module, reads back the registry values that leaves behind, then unregisters
 * and checks which keys are gone and which remain. Two helpers turn registry reads into plain
 * strings, with marker strings for failures, so one comparison covers presence, type and content.
 * The steps share the registry and the thread's locale, so their order matters: the removal checks
 * mean something only after the earlier checks have seen the entries written.
 */
#include "codec/KVRIds.h"
#include "frontend_test_support.h"
#include "platform/rav_shell.h"

namespace {

class Registration : public CodecFrontEnd {};

// A null name reads the key's default value. A key that does not open gives "<no key>"; a value
// that is absent, not REG_SZ or larger than the buffer gives "<no value>".
std::string Text(const std::string& path, const char* name, int root = 0) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(RavRegistryRoot(root), path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
  char buffer[4096];
  DWORD size = sizeof buffer, type = 0;
  const LSTATUS s = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  return s == ERROR_SUCCESS && type == REG_SZ ? std::string(buffer) : "<no value>";
}

// Asks for a value name not expected to exist: an open key then answers "<no value>", so only a
// failed open counts as absent.
bool Exists(const std::string& path, int root = 0) { return Text(path, "~none~", root) != "<no key>"; }

const std::string kClass = std::string("CLSID\\") + KVR_DECODER_CLASS_TEXT;
const std::string kInstance =
    std::string("CLSID\\{7ED96837-96F0-4812-B211-F13C24117ED3}\\Instance\\") + KVR_DECODER_CLASS_TEXT;

TEST_F(Registration, WritesTheTableAndRemovesOnlyWhatItMayRemove) {
  // A known locale, so that the checks after both calls catch one that leaves the thread changed.
  SetThreadLocale(0x0411);
  // Taken beforehand because the check is on the difference: registering must add exactly one
  // notice.
  const LONG notices = RavPlatformAssociationNoticeCount();
  ASSERT_EQ(KVRModuleRegisterServer(), S_OK);
  EXPECT_EQ(GetThreadLocale(), 0x0411u);
  EXPECT_EQ(RavPlatformAssociationNoticeCount(), notices + 1);

  EXPECT_EQ(Text(kClass + "\\InprocServer32", nullptr), KVRModulePath());
  EXPECT_EQ(Text(kClass + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(Text(kClass, "FileExtensions"), ".kvr");
  EXPECT_EQ(Text(kClass, "ContainerFormat"), KVR_CONTAINER_FORMAT_TEXT);
  EXPECT_EQ(Text(kClass, "MimeTypes"), "image/KVR");
  EXPECT_EQ(Text(kInstance, "FriendlyName"), "KORVEL .KVR Raw File Decoder");
  EXPECT_EQ(Text(".kvr", nullptr), "kvrfile");
  EXPECT_EQ(Text(".kvr", "Content Type"), "image/KORVELKVR");
  EXPECT_EQ(Text("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\PhotoPropertyHandler\\ContainerAssociations",
                 KVR_CONTAINER_FORMAT_TEXT, 1),
            "{163bcc30-e2e9-4f0b-961d-a3e9fdb788a3}");
  EXPECT_EQ(Text("SystemFileAssociations\\.kvr", "InfoTip"),
            "prop:System.ItemType;System.Size;System.DateModified;System.Photo.DateTaken;System.Image.Dimensions");
  // Read directly, since Text would report a REG_BINARY value as "<no value>".
  HKEY pattern = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, (kClass + "\\Patterns\\1").c_str(), 0, KEY_READ, &pattern),
            ERROR_SUCCESS);
  BYTE bytes[8];
  DWORD size = sizeof bytes, type = 0;
  ASSERT_EQ(RegQueryValueExA(pattern, "Pattern", nullptr, &type, bytes, &size), ERROR_SUCCESS);
  RegCloseKey(pattern);
  EXPECT_EQ(type, REG_BINARY);
  // The returned size sets the vector's length, so a pattern of 3 or 5 bytes fails too.
  EXPECT_EQ(std::vector<BYTE>(bytes, bytes + size), (std::vector<BYTE>{0x4D, 0x4D, 0x00, 0x2A}));

  ASSERT_EQ(KVRModuleUnregisterServer(), S_OK);
  EXPECT_EQ(GetThreadLocale(), 0x0411u);
  for (const std::string& gone : {kClass, kInstance, std::string(".kvr"), std::string("kvrfile")})
    EXPECT_FALSE(Exists(gone)) << gone;
  EXPECT_FALSE(Exists("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\PropertySystem\\PropertyHandlers\\.kvr", 1));
  // The second key is the parent of kInstance: the codec's own subkey goes, the shared parent
  // stays.
  for (const std::string& kept :
       {std::string("SystemFileAssociations\\.kvr"), std::string("CLSID\\{7ED96837-96F0-4812-B211-F13C24117ED3}\\Instance")})
    EXPECT_TRUE(Exists(kept)) << kept;
  EXPECT_TRUE(Exists("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\PhotoPropertyHandler\\ContainerAssociations", 1));
  // The kept keys lose the values registration wrote into them.
  EXPECT_EQ(Text("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\PhotoPropertyHandler\\ContainerAssociations",
                 KVR_CONTAINER_FORMAT_TEXT, 1),
            "<no value>");
  // Expecting "<no value>" also proves the key still opens, as a deleted one would give "<no
  // key>".
  for (const char* name : {"PreviewDetails", "FullDetails", "InfoTip", "ExtendedTileInfo", "SetDefaultsFor"})
    EXPECT_EQ(Text("SystemFileAssociations\\.kvr", name), "<no value>") << name;
  // The locale belongs to the thread, so later tests on it would inherit 0x0411.
  SetThreadLocale(LOCALE_USER_DEFAULT);
}

}  // namespace
