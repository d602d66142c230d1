/*
 * Checks how the information classes for versions 2 to 6 find program folders, user databases and
 * documents from a fake Wine prefix's registry files and shell folders. It covers three modes:
 * installed, with a portable root, and with a portable switch among the arguments. Each test
 * installs an environment with Use, then may set the process-wide portable root with
 * SetPortableRoot, and only then queries the classes. Outcome turns ECustomApplication into a
 * "!"-prefixed string so expected failures share the table with paths, while other exceptions such
 * as EOSError still fail the test.
 */
#include "FakeMachine.h"

#include "environment/Lorva3.h"
#include "environment/Lorva4.h"
#include "environment/Lorva5.h"
#include "environment/Lorva6.h"

#include <QDir>
#include <QFile>

namespace {

// The program path given to the fake environment; its folder /opt/kv/bin is what "{X}" expands to.
constexpr char kProgram[] = "/opt/kv/bin/kvd-wizard";

// The uninstall entries of versions 2 to 6 and the shell folders, as a 32-bit program sees them under
// `software` ("Software" or "Software\\Wow6432Node").
QByteArray InstalledKeys(const QByteArray& software) {
  // Backslashes are doubled once for the .reg text and again for C++, so each run of four in the
  // source is one separator in the key.
  const QByteArray uninstall = software + "\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\";
  // Version 2's location uses \x escapes and version 3's is all lowercase. Version 4's key has
  // only DisplayName, and version 5's key is the _is1 one.
  return "[" + uninstall +
         "{3D7A91C2-5B4E-4F08-A6D3-71C2E90B4A15}] 1600000000\n"
         "\"InstallLocation\"=\"C:\\\\Program Files\\\\\\x412\\x430\\x43d\\x442\\x43e\\x440 2\\\\\"\n"
         "[" +
         uninstall +
         "{8E21F4A0-93C7-4D6B-B215-5F0A7C3E6D92}] 1600000000\n"
         "\"InstallLocation\"=\"c:\\\\program files\\\\lorva3\"\n"
         "[" +
         uninstall +
         "{C54B08E3-1A9F-47D2-9E6C-2B83D05F71A4}] 1600000000\n"
         "\"DisplayName\"=\"version 4 without a location\"\n"
         "[" +
         uninstall +
         "{6F0B2D41-7C3A-4E95-8B1D-0A4E6C2F9B37}_is1] 1600000000\n"
         "\"InstallLocation\"=\"C:\\\\Program Files\\\\Vantor 5\\\\\"\n";
}

// Common AppData backs the version 5 shared database, which appears as {C}/ProgramData in the
// expectations.
const QByteArray kMachineShellFolders =
    "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\Shell Folders] 1600000000\n"
    "\"Common AppData\"=\"C:\\\\ProgramData\"\n";

// AppData backs the version 5 user data folder, and Personal backs the version 6 documents folder.
const QByteArray kUserShellFolders =
    "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\Shell Folders] 1600000000\n"
    "\"AppData\"=\"C:\\\\users\\\\tester\\\\AppData\\\\Roaming\"\n"
    "\"Personal\"=\"C:\\\\users\\\\tester\\\\Documents\"\n";

// Win64 moves the installed keys under Wow6432Node, behind decoys in the plain Software view.
enum class Prefix { Win32, Win64 };

// prefix, root and arguments set up one mode; the six strings are the expected results of the six
// queries.
struct ResultCase {
  const char* name;
  Prefix prefix;
  const char* root;  // portable root, "" for none
  QStringList arguments;
  // Expected results; "{C}" is the prefix's drive C, "{X}" the program's folder, "!" + text a failure.
  const char* userDataFolder;
  const char* commonUserDB5;
  const char* commonUserDB4;
  const char* commonUserDB3;
  const char* commonUserDB2;
  const char* myDocuments;
};

// Lets gtest print a failing case by its name.
void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.name; }

// Only ECustomApplication becomes a "!" result; any other exception leaves Outcome and fails the
// test.
std::string Outcome(const std::function<QString()>& operation) {
  try {
    return operation().toStdString();
  } catch (const ECustomApplication& e) {
    return "!" + e.Message().toStdString();
  }
}

class ResultTable : public EnvironmentTest, public ::testing::WithParamInterface<ResultCase> {
 protected:
  // Expands {C} and {X}, and passes a leading "!" through so that failures compare as text.
  std::string Expected(const char* pattern) const {
    return QString::fromUtf8(pattern)
        .replace(QStringLiteral("{C}"), FPrefix.DriveC())
        .replace(QStringLiteral("{X}"), QStringLiteral("/opt/kv/bin"))
        .toStdString();
  }

  TFakePrefix FPrefix;
};

TEST_P(ResultTable, GivesTheLocationsOfEachMode) {
  const ResultCase& c = GetParam();
  if (c.prefix == Prefix::Win32) {
    // The second argument is the header line that marks the prefix architecture.
    FPrefix.WriteSystemReg(InstalledKeys("Software") + kMachineShellFolders, "#arch=win32\n");
  } else {
    // The 64-bit view holds decoys that a 32-bit program must not see.
    const QByteArray decoy =
        "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\{3D7A91C2-5B4E-4F08-A6D3-"
        "71C2E90B4A15}] 1\n"
        "\"InstallLocation\"=\"C:\\\\wrong\\\\\"\n";
    // Reading the 64-bit view would give C:\wrong for version 2 instead of the Wow6432Node value.
    FPrefix.WriteSystemReg(decoy + InstalledKeys("Software\\\\Wow6432Node") + kMachineShellFolders,
                           "#arch=win64\n");
  }
  FPrefix.WriteUserReg(kUserShellFolders);
  // The folder exists on disk in this letter case while the registry gives it in lowercase.
  // Version 3 must report the case found on disk.
  QDir().mkpath(FPrefix.DriveC() + QStringLiteral("/Program Files/Lorva3"));
  Use(FPrefix.Environment({QString::fromLatin1(kProgram), c.arguments, QStringLiteral("tester")}));
  // The root is set after the environment, and an empty string leaves no root.
  SetPortableRoot(QString::fromUtf8(c.root));

  EXPECT_EQ(Outcome([] { return TLorva5Information().UserDataFolder(); }), Expected(c.userDataFolder));
  EXPECT_EQ(Outcome([] { return TLorva5Information().CommonUserDBPath(); }), Expected(c.commonUserDB5));
  EXPECT_EQ(Outcome([] { return TLorva4Information().CommonUserDBPath(); }), Expected(c.commonUserDB4));
  EXPECT_EQ(Outcome([] { return TLorva3Information().CommonUserDBPath(); }), Expected(c.commonUserDB3));
  EXPECT_EQ(Outcome([] { return TLorva2Information().CommonUserDBPath(); }), Expected(c.commonUserDB2));
  EXPECT_EQ(Outcome([] { return TLorva6Information().MyDocuments(); }), Expected(c.myDocuments));
}

// The user data folder is the same in every mode, portable ones included.
const char kUserData[] = "{C}/users/tester/AppData/Roaming/Altum/Vantor 5/Client/";
// Versions 2 to 4 have no portable relative path, so each of them throws in portable root mode.
const char kNotImplemented4[] = "!TLorva4Information exception. PortableRelativePath() not implemented.";
const char kNotImplemented3[] = "!TLorva3Information exception. PortableRelativePath() not implemented.";
const char kNotImplemented2[] = "!TLorva2Information exception. PortableRelativePath() not implemented.";

// These arguments are near misses of the switch, so the mode stays installed.
ResultCase Installed(const char* name, Prefix prefix) {
  return {name,
          prefix,
          "",
          {QStringLiteral("-portablex"), QStringLiteral("--portable"), QStringLiteral("portable")},
          kUserData,
          "{C}/ProgramData/Altum/Vantor 5/Client/UserDB.kvd",
          "/Client/Data/UserDB.kvd",  // no "InstallLocation": the root of the file system
          "{C}/Program Files/Lorva3/Client/Data/UserDB.kvd",  // letter case as on disk
          "{C}/Program Files/Вантор 2/Client/Data/UserDB.kvd",
          "{C}/users/tester/Documents/Вантор/Мои Сметы/"};
}

// With no arguments the root alone selects portable root mode. The version 5 database and the
// documents then lie under the root's Altum/Vantor/Client/ folder.
ResultCase PortableRoot(const char* name, const char* root) {
  return {name,
          Prefix::Win32,
          root,
          {},
          kUserData,
          "/media/tester/KEY/Altum/Vantor/Client/Data/UserDB.kvd",
          kNotImplemented4,
          kNotImplemented3,
          kNotImplemented2,
          "/media/tester/KEY/Altum/Vantor/Client/Мои Сметы/"};
}

// A switch among other arguments puts every version's database in the program folder, even when a
// root is also set.
ResultCase PortableSwitch(const char* name, const char* root, const char* argument) {
  return {name,
          Prefix::Win64,
          root,
          {QStringLiteral("--other"), QString::fromLatin1(argument)},
          kUserData,
          "{X}/Client/Data/UserDB.kvd",
          "{X}/Client/Data/UserDB.kvd",
          "{X}/Client/Data/UserDB.kvd",
          "{X}/Client/Data/UserDB.kvd",
          "{X}/Мои Сметы/"};
}

// Both root forms, with and without a trailing separator, share one expectation.
INSTANTIATE_TEST_SUITE_P(
    Modes, ResultTable,
    ::testing::Values(Installed("Installed32", Prefix::Win32), Installed("Installed64", Prefix::Win64),
                      PortableRoot("RootWithoutSeparator", "/media/tester/KEY"),
                      PortableRoot("RootWithSeparator", "/media/tester/KEY/"),
                      PortableSwitch("SwitchInCapitals", "", "-PORTABLE"),
                      PortableSwitch("SwitchWithSlashOverRoot", "/media/tester/KEY", "/Portable")),
    [](const auto& info) { return std::string(info.param.name); });

class PortableModeTest : public EnvironmentTest {
 protected:
  // Installs a bare environment holding only the arguments, sets the root and returns the computed
  // mode.
  TPortableMode ModeFor(const QStringList& arguments, const QString& root) {
    auto environment = std::make_shared<TFakeEnvironment>();
    environment->Args = arguments;
    Use(environment);
    SetPortableRoot(root);
    return GetPortableMode();
  }
};

TEST_F(PortableModeTest, TheSwitchIsAMinusOrSlashAndTheWordInAnyCase) {
  // A minus or slash followed by "portable" in any letter case is the switch, at any position, and
  // it wins over a root.
  for (const char* argument : {"-portable", "/portable", "-PORTABLE", "/PoRtAbLe"}) {
    EXPECT_EQ(ModeFor({QStringLiteral("a.kvd"), QString::fromLatin1(argument)}, QString()), pmPortableSwitch)
        << argument;
    EXPECT_EQ(ModeFor({QString::fromLatin1(argument)}, QStringLiteral("/media/KEY")), pmPortableSwitch)
        << argument;
  }
  // Other prefixes, extra or missing letters and trailing spaces don't count. The result is
  // installed mode, or root mode when a root is set.
  for (const char* argument :
       {"portable", "--portable", "-portable ", "-portab", "-portables", "\\portable", "-"}) {
    EXPECT_EQ(ModeFor({QString::fromLatin1(argument)}, QString()), pmInstalled) << argument;
    EXPECT_EQ(ModeFor({QString::fromLatin1(argument)}, QStringLiteral("/media/KEY")), pmPortableRoot)
        << argument;
  }
}

TEST_F(PortableModeTest, SetPortableRootEndsTheRootWithASeparatorAndEmptyClearsIt) {
  SetPortableRoot(QStringLiteral("/media/KEY"));
  // A separator is appended only when it is missing.
  EXPECT_EQ(GetPortableRoot().toStdString(), "/media/KEY/");
  SetPortableRoot(QStringLiteral("/media/KEY/"));
  EXPECT_EQ(GetPortableRoot().toStdString(), "/media/KEY/");
  SetPortableRoot(QString());
  EXPECT_TRUE(GetPortableRoot().isEmpty());
  {
    // The scope sets the root and clears it on exit, so the mode falls back to installed
    // afterwards.
    const TPortableRootScope scope(QStringLiteral("/media/KEY"));
    EXPECT_EQ(ModeFor({}, GetPortableRoot()), pmPortableRoot);
  }
  EXPECT_EQ(GetPortableMode(), pmInstalled);
}

TEST_F(PortableModeTest, TheRootScopeClearsTheRootWhenTheComputationFails) {
  // Starts from an empty environment with no root.
  ModeFor({}, QString());
  EXPECT_THROW(
      {
        const TPortableRootScope scope(QStringLiteral("/media/KEY"));
        TLorva2Information().CommonUserDBPath();
      },
      ECustomApplication);
  // The scope is left through version 2's exception, since that version lacks a portable path, and
  // the root is still cleared.
  EXPECT_TRUE(GetPortableRoot().isEmpty());
}

class FamilyTest : public EnvironmentTest {
 protected:
  // The fixture keeps the pointer so tests can fill Values and Folders after Use.
  void SetUp() override {
    FEnvironment = std::make_shared<TFakeEnvironment>();
    Use(FEnvironment);
  }
  std::shared_ptr<TFakeEnvironment> FEnvironment;
};

TEST_F(FamilyTest, TheBaseClassImplementsOnlyTheInstallFolderRule) {
  const TCustomApplicationInformation base;
  EXPECT_EQ(Outcome([&] { return base.RegistryKey(); }),
            "!TCustomApplicationInformation exception. RegistryKey() not implemented.");
  EXPECT_EQ(Outcome([&] { return base.DBaseFolder(); }),
            "!TCustomApplicationInformation exception. DBaseFolder() not implemented.");
  EXPECT_EQ(Outcome([&] { return base.PortableRelativePath(); }),
            "!TCustomApplicationInformation exception. PortableRelativePath() not implemented.");
  // InstallFolder fails with RegistryKey's message, because it reads RegistryKey first.
  EXPECT_EQ(Outcome([&] { return base.InstallFolder(); }),
            "!TCustomApplicationInformation exception. RegistryKey() not implemented.");
  EXPECT_EQ(Outcome([] { return TLorva6Information().DBaseFolder(); }),
            "!TLorva6Information exception. DBaseFolder() not implemented.");
  try {
    base.RegistryKey();
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.ClassName().toStdString(), "ECustomApplication");
  }
}

TEST_F(FamilyTest, Version5ChoosesTheSetupKeyOnlyWhenItExists) {
  const QString uninstall = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\");
  // With no registry values, the {B2E87C15-...} key is returned.
  EXPECT_EQ(TLorva5Information().RegistryKey().toStdString(), "{B2E87C15-4D60-4A3F-9C7E-E81D4F6A0C53}");
  // Keys of Values join the registry key and the value name with a bar.
  FEnvironment->Values[uninstall + QStringLiteral("{B2E87C15-4D60-4A3F-9C7E-E81D4F6A0C53}|InstallLocation")] =
      QStringLiteral("/old/");
  FEnvironment
      ->Values[uninstall + QStringLiteral("{6F0B2D41-7C3A-4E95-8B1D-0A4E6C2F9B37}_is1|InstallLocation")] =
      QStringLiteral("/new");
  // Once the _is1 key has an InstallLocation, it is chosen even though the other key has one too.
  EXPECT_EQ(TLorva5Information().RegistryKey().toStdString(), "{6F0B2D41-7C3A-4E95-8B1D-0A4E6C2F9B37}_is1");
  // "/new" gains a separator and then Client/.
  EXPECT_EQ(TLorva5Information().InstallFolder().toStdString(), "/new/Client/");
  EXPECT_EQ(TLorva6Information().RegistryKey().toStdString(), "{1A9C5E73-0B2D-4C84-A7F6-D35B8E02C4F1}_is1");
}

TEST_F(FamilyTest, ShellFoldersLoseOneTrailingSeparatorAndFailuresReachTheCaller) {
  FEnvironment->Folders[CSIDL_PERSONAL] = QStringLiteral("/home/tester/Документы/");
  // Only one trailing separator is dropped.
  EXPECT_EQ(GetSpecialFolder(CSIDL_PERSONAL).toStdString(), "/home/tester/Документы");
  EXPECT_EQ(TLorva6Information().MyDocuments().toStdString(), "/home/tester/Документы/Вантор/Мои Сметы/");
  // No APPDATA folder is set, so the lookup throws EOSError. The version 5 queries pass such
  // errors on unchanged.
  EXPECT_THROW(GetSpecialFolder(CSIDL_APPDATA), EOSError);
  EXPECT_THROW(TLorva5Information().UserDataFolder(), EOSError);
  EXPECT_THROW(TLorva5Information().CommonUserDBPath(), EOSError);
}

TEST_F(FamilyTest, ReadRegistryStringIsEmptyForAnythingMissing) {
  FEnvironment->Values[QStringLiteral("K|Name")] = QStringLiteral("value");
  EXPECT_EQ(ReadRegistryString(QStringLiteral("K"), QStringLiteral("Name")).toStdString(), "value");
  // A missing value or a missing key gives an empty string rather than an exception.
  EXPECT_TRUE(ReadRegistryString(QStringLiteral("K"), QStringLiteral("Other")).isEmpty());
  EXPECT_TRUE(ReadRegistryString(QStringLiteral("Missing"), QStringLiteral("Name")).isEmpty());
}

}  // namespace

namespace {

class RealisticPrefixTest : public EnvironmentTest {};

// Registry files as Wine writes them for a 64-bit prefix with versions 2, 4 and 5 installed.
TEST_F(RealisticPrefixTest, GivesTheInstalledLocations) {
  TFakePrefix prefix;
  for (const char* name : {"/system.reg", "/user.reg"}) {
    // Copies both registry files from the test data folder into the prefix.
    ASSERT_TRUE(QFile::copy(QStringLiteral(KV_TEST_DATA_DIR "/environment") + QLatin1String(name),
                            prefix.Path() + QLatin1String(name)));
  }
  Use(prefix.Environment({QStringLiteral("/opt/kv/kvd-wizard"), {}, QStringLiteral("сметчик")}));
  const std::string c = prefix.DriveC().toStdString();
  EXPECT_EQ(TLorva5Information().RegistryKey().toStdString(), "{6F0B2D41-7C3A-4E95-8B1D-0A4E6C2F9B37}_is1");
  EXPECT_EQ(TLorva5Information().InstallFolder().toStdString(),
            c + "/Program Files (x86)/Altum/Vantor 5/Client/");
  EXPECT_EQ(TLorva5Information().UserDataFolder().toStdString(),
            c + "/users/сметчик/AppData/Roaming/Altum/Vantor 5/Client/");
  EXPECT_EQ(TLorva5Information().CommonUserDBPath().toStdString(),
            c + "/ProgramData/Altum/Vantor 5/Client/UserDB.kvd");
  // Versions 4 and 3 resolve to paths from the file system root, as with no InstallLocation.
  EXPECT_EQ(TLorva4Information().CommonUserDBPath().toStdString(), "/Client/Data/UserDB.kvd");
  EXPECT_EQ(TLorva3Information().CommonUserDBPath().toStdString(), "/Client/Data/UserDB.kvd");
  // Version 2 is found under Program Files (x86) of the prefix.
  EXPECT_EQ(TLorva2Information().CommonUserDBPath().toStdString(),
            c + "/Program Files (x86)/Вантор 2/Client/Data/UserDB.kvd");
  EXPECT_EQ(TLorva6Information().MyDocuments().toStdString(),
            c + "/users/сметчик/Documents/Вантор/Мои Сметы/");
}

}  // namespace
