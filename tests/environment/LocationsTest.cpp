/*
 * Checks how the user database, the shared database and the default destination are found in a
 * fake Wine prefix, and how running from a key drive adds that drive's database and moves the
 * destination. The fixture writes Shell Folders into user.reg and two Uninstall entries with
 * install locations into system.reg, then mounts a temporary folder as the only partition of a
 * key-vendor USB disk. RunFrom installs a TWineEnvironment for a given executable. The last test
 * starts the KVD_LOCATIONS tool as a separate process on a prefix named by WINEPREFIX.
 */
#include "FakeMachine.h"
#include "ProcessRun.h"

#include "environment/Locations.h"

#include <QDir>
#include <QFileInfo>

namespace {

class LocationsTest : public EnvironmentTest {
 protected:
  void SetUp() override {
    // The text is written as Wine stores it, with doubled backslashes in both key names and data;
    // the paths point into drive C of the prefix.
    FPrefix.WriteUserReg(
        "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\Shell Folders] 1\n"
        "\"AppData\"=\"C:\\\\users\\\\tester\\\\AppData\\\\Roaming\"\n"
        "\"Personal\"=\"C:\\\\users\\\\tester\\\\Documents\"\n");
    // The Uninstall entries name C:\Lorva4 and C:\Lorva3 as install locations, and the header gets
    // an arch option.
    FPrefix.WriteSystemReg(
        "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\{C54B08E3-1A9F-47D2-9E6C-"
        "2B83D05F71A4}] 1\n"
        "\"InstallLocation\"=\"C:\\\\Lorva4\"\n"
        "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\{8E21F4A0-93C7-4D6B-B215-"
        "5F0A7C3E6D92}] 1\n"
        "\"InstallLocation\"=\"C:\\\\Lorva3\"\n",
        "#arch=win32\n");
    FSysfs.AddUsbDisk(QStringLiteral("1-2"), 0x0a89, 0x08, QStringLiteral("sdb"), 16, 1);
    // The key folder is mounted as 8:17, sdb1, so an executable below FKey runs from the key
    // drive.
    FSysfs.Mount(17, FKey.path().toUtf8());
  }

  void RunFrom(const QString& executable) {
    Use(FPrefix.Environment({executable, {}, QStringLiteral("tester")}));
  }

  // Paths come from UTF-8 text because several expected folders have non-ASCII names.
  QString C(const char* path) const { return FPrefix.DriveC() + QString::fromUtf8(path); }
  QString Key(const char* path) const { return FKey.path() + QString::fromUtf8(path); }

  TFakePrefix FPrefix;
  TFakeSysfs FSysfs;
  QTemporaryDir FKey;
};

// Only the size matters: the descriptions report the byte count.
QByteArray Bytes(int size) { return QByteArray(size, 'k'); }

TEST_F(LocationsTest, OffersTheInstalledDatabasesAndTheDocumentsFolder) {
  WriteFile(C("/users/tester/AppData/Roaming/Altum/Vantor 5/Client/UserDB.kvd"), Bytes(123));
  WriteFile(C("/Lorva3/Client/Data/UserDB.kvd"), Bytes(33));
  // The destination folder is never made, so it is reported as not found.
  WriteFile(C("/Lorva4/Client/Data/UserDB.kvd"), Bytes(4567));  // version 5 has none: version 4 is next
  RunFrom(QStringLiteral("/opt/kv/kvd-convert"));
  const QStringList expected{
      QStringLiteral("user database: %1 (exists, 123 bytes)")
          .arg(C("/users/tester/AppData/Roaming/Altum/Vantor 5/Client/UserDB.kvd")),
      QStringLiteral("shared database: %1 (exists, 4567 bytes)").arg(C("/Lorva4/Client/Data/UserDB.kvd")),
      QStringLiteral("default destination: %1 (not found)")
          .arg(C("/users/tester/Documents/Вантор/Мои Сметы/"))};
  // Each location prints as "kind: path" followed by "(exists, N bytes)", "(exists)" or "(not
  // found)".
  EXPECT_EQ(DescribeLocations(FSysfs.Roots()), expected);
}

TEST_F(LocationsTest, TheSharedDatabaseFallsBackFromVersion5ToVersion2) {
  RunFrom(QStringLiteral("/opt/kv/kvd-convert"));
  // With no candidate on disk the result is the final fallback, a path with no drive part.
  EXPECT_EQ(CommonDBasePath().toStdString(), "/Client/Data/UserDB.kvd");  // none exists: version 2's stays
  WriteFile(C("/Lorva3/Client/Data/UserDB.kvd"), Bytes(1));
  EXPECT_EQ(CommonDBasePath(), C("/Lorva3/Client/Data/UserDB.kvd"));
  // The ProgramData version 5 file outranks the Lorva3 one.
  WriteFile(C("/ProgramData/Altum/Vantor 5/Client/UserDB.kvd"), Bytes(5));
  EXPECT_EQ(CommonDBasePath(), C("/ProgramData/Altum/Vantor 5/Client/UserDB.kvd"));
  // A folder with the database's name does not count, so the answer stays the same.
  QDir().mkpath(C("/Lorva4/Client/Data/UserDB.kvd"));  // a folder of that name is no database
  EXPECT_EQ(CommonDBasePath(), C("/ProgramData/Altum/Vantor 5/Client/UserDB.kvd"));
}

TEST_F(LocationsTest, RunningFromAKeyDriveAddsItsDatabaseAndMovesTheDestination) {
  WriteFile(Key("/Altum/Vantor/Client/Data/UserDB.kvd"), Bytes(89));
  QDir().mkpath(Key("/Altum/Vantor/Client/Мои Сметы"));
  RunFrom(Key("/Altum/Vantor/Client/kvd-convert"));
  const QList<TLocation> locations = CollectLocations(FSysfs.Roots());
  // A run from the key drive gives four entries: user database, shared database, key-drive
  // database and destination.
  ASSERT_EQ(locations.size(), 4);
  EXPECT_EQ(locations[0].Kind, TLocationKind::UserDatabase);
  EXPECT_FALSE(locations[0].Exists);
  // Size is -1 for a file that does not exist.
  EXPECT_EQ(locations[0].Size, -1);
  EXPECT_EQ(locations[1].Kind, TLocationKind::SharedDatabase);
  EXPECT_EQ(locations[1].Path.toStdString(), "/Client/Data/UserDB.kvd");  // computed without the key drive
  EXPECT_EQ(DescribeLocation(locations[2]), QStringLiteral("key-drive database: %1 (exists, 89 bytes)")
                                                .arg(Key("/Altum/Vantor/Client/Data/UserDB.kvd")));
  EXPECT_EQ(DescribeLocation(locations[3]),
            QStringLiteral("default destination: %1 (exists)").arg(Key("/Altum/Vantor/Client/Мои Сметы/")));
  // Collecting locations leaves the portable root unset.
  EXPECT_TRUE(GetPortableRoot().isEmpty());
}

}  // namespace

namespace {

// The tool reads the prefix named by WINEPREFIX and honours the switch on its own command line.
TEST(KvdLocations, PrintsTheLocationsOfThePrefixInTheEnvironment) {
  TFakePrefix prefix;
  prefix.WriteUserReg(
      "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\Shell Folders] 1\n"
      "\"AppData\"=\"C:\\\\users\\\\tester\\\\AppData\\\\Roaming\"\n"
      "\"Personal\"=\"C:\\\\users\\\\tester\\\\Documents\"\n");
  const QString userDB =
      prefix.DriveC() + QStringLiteral("/users/tester/AppData/Roaming/Altum/Vantor 5/Client/UserDB.kvd");
  WriteFile(userDB, QByteArray(2048, 'u'));
  const QString tool = QStringLiteral(KVD_LOCATIONS);
  // canonicalPath resolves symbolic links, so expected paths match the folder the tool reports for
  // itself.
  const QString toolFolder = QFileInfo(tool).canonicalPath();
  // The tool runs twice: with no arguments and with the /PORTABLE switch.
  for (const QStringList& arguments : {QStringList(), QStringList{QStringLiteral("/PORTABLE")}}) {
    const ProcessRun run =
        RunProcess(tool, arguments, {.environment = {{QStringLiteral("WINEPREFIX"), prefix.Path()}}});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Empty lines are dropped, so the first and last lines are the user database and the
    // destination.
    const QStringList lines = run.outText().split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("user database: %1 (exists, 2048 bytes)").arg(userDB));
    if (arguments.isEmpty()) {
      // Only the beginning is compared, so the status in parentheses is not checked here.
      EXPECT_TRUE(lines.last().startsWith(QStringLiteral("default destination: ") + prefix.DriveC() +
                                          QStringLiteral("/users/tester/Documents/Вантор/Мои Сметы/")))
          << lines.last().toStdString();
    } else {
      // With the switch, the shared database and the destination lie next to the tool.
      EXPECT_EQ(lines[1],
                QStringLiteral("shared database: %1/Client/Data/UserDB.kvd (not found)").arg(toolFolder));
      EXPECT_EQ(lines.last(),
                QStringLiteral("default destination: %1/Мои Сметы/ (not found)").arg(toolFolder));
    }
  }
}

}  // namespace
