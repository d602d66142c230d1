/*
 * Checks how Windows paths and shell folders resolve inside a Wine prefix, using a fake prefix
 * whose drive links, directories and registry text each test sets up itself. The mapping cases
 * link drive z: to a folder outside the prefix and substitute the prefix, drive C and the
 * canonical link target into each expected string before comparing with MapWindowsPath. The
 * fixture cases write user and system registry text into the prefix, build an environment for one
 * fixed process and query special folders, registry values and the architecture. One case shows
 * that an environment already built rereads a registry file that changed or vanished.
 */
#include "FakeMachine.h"

#include "environment/DosDevices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// One mapping case; the expected path is a template because the prefix and temporary folders
// change on every run.
struct MapCase {
  const char* windowsPath;
  const char* expected;  // "{C}" is drive C, "{P}" the prefix, "{Z}" the folder drive Z links to
};

// Lets googletest name a failing case by its Windows path.
void PrintTo(const MapCase& c, std::ostream* os) { *os << c.windowsPath; }

class DosDevicesTest : public ::testing::TestWithParam<MapCase> {};

TEST_P(DosDevicesTest, MapsThroughTheDriveLinks) {
  TFakePrefix prefix;
  QTemporaryDir outside;
  // The folders exist on disk with this exact case, so inputs in other letter case, Cyrillic
  // included, come back in the stored case; parts that are not on disk keep the case they were
  // given.
  QDir().mkpath(prefix.DriveC() + QStringLiteral("/Program Files/Вантор 5/Client"));
  QDir().mkpath(outside.path() + QStringLiteral("/share"));
  // Drive z: is a link leaving the prefix; the expected {Z} is the link target's canonical path,
  // so the mapping must follow the link rather than keep the dosdevices path.
  QFile::link(outside.path(), prefix.Path() + QStringLiteral("/dosdevices/z:"));
  const std::string expected =
      QString::fromUtf8(GetParam().expected)
          .replace(QStringLiteral("{C}"), prefix.DriveC())
          .replace(QStringLiteral("{P}"), prefix.Path())
          .replace(QStringLiteral("{Z}"), QFileInfo(outside.path()).canonicalFilePath())
          .toStdString();
  EXPECT_EQ(MapWindowsPath(prefix.Path(), QString::fromUtf8(GetParam().windowsPath)).toStdString(), expected);
}

// Trailing separators are dropped for drive paths, "." and empty parts vanish, ".." goes up one
// part but never above the drive root, and a bare "C:" is the drive itself. An unknown drive still
// maps under dosdevices, a path without a drive only has its separators turned with the trailing
// one kept, and empty stays empty.
INSTANTIATE_TEST_SUITE_P(
    Paths, DosDevicesTest,
    ::testing::Values(MapCase{"C:\\Program Files\\Вантор 5\\Client\\", "{C}/Program Files/Вантор 5/Client"},
                      MapCase{"c:\\PROGRAM FILES\\вантор 5\\client", "{C}/Program Files/Вантор 5/Client"},
                      MapCase{"C:\\Program Files\\Missing\\Deeper", "{C}/Program Files/Missing/Deeper"},
                      MapCase{"C:\\a\\..\\Program Files\\.\\\\Вантор 5", "{C}/Program Files/Вантор 5"},
                      MapCase{"C:\\..\\..\\Program Files", "{C}/Program Files"}, MapCase{"C:", "{C}"},
                      MapCase{"C:\\", "{C}"}, MapCase{"z:\\SHARE", "{Z}/share"},
                      MapCase{"D:\\Data",
                              "{P}/dosdevices/d:/Data"},  // no such drive: a path that does not exist
                      MapCase{"\\Client\\", "/Client/"}, MapCase{"", ""}));

class WineEnvironmentTest : public ::testing::Test {
 protected:
  // The user name "tester" is what appears in the expected profile folders below.
  TProcessInfo Process() const {
    return {QStringLiteral("/opt/kv/kvd-wizard"), {}, QStringLiteral("tester")};
  }
  TFakePrefix FPrefix;
};

TEST_F(WineEnvironmentTest, ShellFoldersComeFromTheResolvedValues) {
  // For Personal the Shell Folders value wins over the User Shell Folders one, and its escaped
  // characters must come out as the expected Cyrillic name; this file uses CRLF line ends while
  // the system file uses LF.
  FPrefix.WriteUserReg(
      "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\Shell Folders] 1\r\n"
      "\"AppData\"=\"C:\\\\users\\\\tester\\\\Application Data\"\r\n"
      "\"Personal\"=\"C:\\\\users\\\\tester\\\\\\x41c\\x43e\\x438 "
      "\\x434\\x43e\\x43a\\x443\\x43c\\x435\\x43d\\x442\\x44b\"\r\n"
      "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\User Shell Folders] 1\r\n"
      "\"Personal\"=str(2):\"%USERPROFILE%\\\\Elsewhere\"\r\n");
  FPrefix.WriteSystemReg(
      "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\Shell Folders] 1\n"
      "\"Common AppData\"=\"C:\\\\users\\\\All Users\\\\Application Data\"\n");
  const auto environment = FPrefix.Environment(Process());
  EXPECT_EQ(environment->SpecialFolder(CSIDL_PERSONAL).toStdString(),
            (FPrefix.DriveC() + QStringLiteral("/users/tester/Мои документы")).toStdString());
  EXPECT_EQ(environment->SpecialFolder(CSIDL_APPDATA).toStdString(),
            (FPrefix.DriveC() + QStringLiteral("/users/tester/Application Data")).toStdString());
  EXPECT_EQ(environment->SpecialFolder(CSIDL_COMMON_APPDATA).toStdString(),
            (FPrefix.DriveC() + QStringLiteral("/users/All Users/Application Data")).toStdString());
}

TEST_F(WineEnvironmentTest, ConfiguredShellFoldersHaveTheirVariablesExpanded) {
  // With no Shell Folders key the configured values are expanded: %USERPROFILE% becomes the
  // profiles directory plus the user name, and the hex(2) form follows the same rule. %TEMP% from
  // the user's Environment key goes in as text, so its C: is not mapped again though its backslash
  // still turns into a separator; an unknown variable and a lone percent sign stay as written.
  FPrefix.WriteUserReg(
      "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\User Shell Folders] 1\n"
      "\"Personal\"=str(2):\"%USERPROFILE%\\\\Documents\"\n"
      "\"AppData\"=hex(2):25,00,41,00,50,00,50,00,44,00,41,00,54,00,41,00,25,00,5c,00,78,00,00,00\n"
      "[Environment] 1\n"
      "\"TEMP\"=\"C:\\\\tmp\"\n");
  FPrefix.WriteSystemReg(
      "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\ProfileList] 1\n"
      "\"ProfilesDirectory\"=str(2):\"%SystemDrive%\\\\Users\"\n"
      "\"ProgramData\"=str(2):\"%SystemDrive%\\\\ProgramData\"\n"
      "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\User Shell Folders] 1\n"
      "\"Common AppData\"=str(2):\"%ProgramData%\\\\%TEMP%\\\\%UNKNOWN%\\\\100%\"\n");
  const auto environment = FPrefix.Environment(Process());
  EXPECT_EQ(environment->SpecialFolder(CSIDL_PERSONAL).toStdString(),
            (FPrefix.DriveC() + QStringLiteral("/Users/tester/Documents")).toStdString());
  EXPECT_EQ(environment->SpecialFolder(CSIDL_APPDATA).toStdString(),
            (FPrefix.DriveC() + QStringLiteral("/Users/tester/AppData/Roaming/x")).toStdString());
  EXPECT_EQ(environment->SpecialFolder(CSIDL_COMMON_APPDATA).toStdString(),
            (FPrefix.DriveC() + QStringLiteral("/ProgramData/C:/tmp/%UNKNOWN%/100%")).toStdString());
}

TEST_F(WineEnvironmentTest, WithoutRegistryValuesTheFoldersAreWinesDefaults) {
  // With nothing in the registry the folders fall back to fixed paths under drive C, the roaming
  // one under the user's name.
  const auto environment = FPrefix.Environment(Process());
  EXPECT_EQ(environment->SpecialFolder(CSIDL_APPDATA).toStdString(),
            (FPrefix.DriveC() + QStringLiteral("/users/tester/AppData/Roaming")).toStdString());
  EXPECT_EQ(environment->SpecialFolder(CSIDL_COMMON_APPDATA).toStdString(),
            (FPrefix.DriveC() + QStringLiteral("/ProgramData")).toStdString());
}

// Without a prefix the registry is empty and the documents folder is the desktop's.
TEST_F(WineEnvironmentTest, WithoutAPrefixDocumentsIsTheXdgDocumentsFolder) {
  // The XDG config folder is moved to a temporary one so the desktop's documents folder is one the
  // test controls.
  QTemporaryDir config;
  const QString documents = config.path() + QStringLiteral("/Документы");
  WriteFile(config.path() + QStringLiteral("/user-dirs.dirs"),
            "XDG_DOCUMENTS_DIR=\"" + documents.toUtf8() + "\"\n");
  QDir().mkpath(documents);
  const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  const TWineEnvironment environment(config.path() + QStringLiteral("/no-prefix"), Process());
  const QString folder = environment.SpecialFolder(CSIDL_PERSONAL);
  // The variable is restored right after the lookup and before the checks, so no later test sees
  // the temporary folder.
  qputenv("XDG_CONFIG_HOME", saved);
  EXPECT_EQ(folder.toStdString(), documents.toStdString());
  // A prefix folder that does not exist gives no registry at all, and the application-data folder
  // it maps to does not exist either.
  EXPECT_FALSE(environment.RegistryString(QStringLiteral("Software\\Microsoft"), QStringLiteral("x")));
  EXPECT_FALSE(environment.RegistryKeyExists(QStringLiteral("Software")));
  EXPECT_FALSE(QFileInfo::exists(environment.SpecialFolder(CSIDL_APPDATA)));
}

TEST_F(WineEnvironmentTest, A64BitPrefixIsReadThroughWow6432Node) {
  // The same key and value under Wow6432Node and at its native place show which view a lookup
  // reads; Only64 exists only at the native place.
  const QByteArray keys =
      "[Software\\\\Wow6432Node\\\\Vendor\\\\App] 1\n\"v\"=\"32-bit\"\n"
      "[Software\\\\Vendor\\\\App] 1\n\"v\"=\"64-bit\"\n"
      "[Software\\\\Vendor\\\\Only64] 1\n\"v\"=\"64-bit\"\n";
  // The first pass names the architecture in the file's options line; the second gives no options,
  // so only the existing Wow6432Node key can tell the prefix is 64-bit.
  for (const QByteArray& options :
       {QByteArray("#arch=win64\n"), QByteArray()}) {  // named, or told by the key
    FPrefix.WriteSystemReg(keys, options);
    const auto environment = FPrefix.Environment(Process());
    EXPECT_TRUE(environment->IsWin64());
    // Key and value names match regardless of case, and on a 64-bit prefix a Software path is read
    // through Wow6432Node, so the 32-bit value comes back.
    EXPECT_EQ(environment->RegistryString(QStringLiteral("SOFTWARE\\Vendor\\App"), QStringLiteral("V"))
                  .value_or("-")
                  .toStdString(),
              "32-bit");
    // The native-only key is hidden from the redirected view, while a path that already names
    // Wow6432Node is taken as written.
    EXPECT_FALSE(environment->RegistryKeyExists(QStringLiteral("Software\\Vendor\\Only64")));
    EXPECT_TRUE(environment->RegistryKeyExists(QStringLiteral("Software\\Wow6432Node\\Vendor\\App")));
  }
  // With the architecture named win32 the Wow6432Node key no longer decides, and the same path
  // reads the native value.
  FPrefix.WriteSystemReg(keys, "#arch=win32\n");
  const auto environment = FPrefix.Environment(Process());
  EXPECT_FALSE(environment->IsWin64());
  EXPECT_EQ(environment->RegistryString(QStringLiteral("Software\\Vendor\\App"), QStringLiteral("v"))
                .value_or("-")
                .toStdString(),
            "64-bit");
}

TEST_F(WineEnvironmentTest, AChangedRegistryFileIsReadAgain) {
  FPrefix.WriteSystemReg("[Software\\\\A] 1\n\"v\"=\"first\"\n");
  const auto environment = FPrefix.Environment(Process());
  EXPECT_EQ(environment->RegistryString(QStringLiteral("Software\\A"), QStringLiteral("v"))
                .value_or("-")
                .toStdString(),
            "first");
  // The same environment object is asked again after the file is rewritten, so it must notice the
  // change instead of keeping the first parse.
  FPrefix.WriteSystemReg("[Software\\\\A] 1\n\"v\"=\"second value\"\n");
  EXPECT_EQ(environment->RegistryString(QStringLiteral("Software\\A"), QStringLiteral("v"))
                .value_or("-")
                .toStdString(),
            "second value");
  // Once the file is gone the value is gone too, not served from what was read before.
  QFile::remove(FPrefix.Path() + QStringLiteral("/system.reg"));
  EXPECT_FALSE(environment->RegistryString(QStringLiteral("Software\\A"), QStringLiteral("v")));
}

TEST(ProcessInfo, DescribesThisProcess) {
  // The executable is the test binary itself, so its file name is fixed by the build target.
  const TProcessInfo process = TProcessInfo::Current();
  EXPECT_TRUE(QFileInfo(process.ExecutablePath).isFile());
  EXPECT_EQ(QFileInfo(process.ExecutablePath).fileName().toStdString(), "environment_tests");
  EXPECT_FALSE(process.UserName.isEmpty());
}

}  // namespace
