/*
 * Checks key-drive detection against fake sysfs trees. ListKeyFlashDrives should list the mount
 * points of USB mass-storage disks from the vendor the tests treat as the key maker, and
 * DetectFlashDrive should return, with a trailing slash, the one holding the running executable.
 * Each test starts with a SATA disk sda at 8:0; DetectFor installs a fake environment with the
 * given executable path before detecting.
 */
#include "FakeMachine.h"

namespace {

class KeyFlashDrivesTest : public EnvironmentTest {
 protected:
  // The SATA disk is present in every test, so each one also shows that a block device outside the
  // USB tree is passed over.
  void SetUp() override { FSysfs.AddSataDisk(QStringLiteral("sda"), 0); }

  QString DetectFor(const QString& executable) {
    auto environment = std::make_shared<TFakeEnvironment>();
    environment->Executable = executable;
    // Use keeps only the first replaced environment, so calling DetectFor several times in one
    // test still restores the original.
    Use(environment);
    return DetectFlashDrive(FSysfs.Roots());
  }

  TFakeSysfs FSysfs;
};

TEST_F(KeyFlashDrivesTest, NoKeyDriveGivesNothing) {
  FSysfs.AddUsbDisk(QStringLiteral("1-1"), 0x0781, 0x08, QStringLiteral("sdb"), 16,
                    1);  // another maker's stick
  // Minor 1 has no device folder at all, and minor 17 is the stick's only partition.
  FSysfs.Mount(1, "/");
  FSysfs.Mount(17, "/media/tester/STICK");
  EXPECT_TRUE(ListKeyFlashDrives(FSysfs.Roots()).isEmpty());
  // The executable does lie on a mounted USB partition, so the empty result comes from the vendor
  // alone.
  EXPECT_TRUE(DetectFor(QStringLiteral("/media/tester/STICK/kvd-wizard")).isEmpty());
}

TEST_F(KeyFlashDrivesTest, TheProgramOnTheKeyDriveFindsItsMountPoint) {
  FSysfs.AddUsbDisk(QStringLiteral("1-2"), 0x0A89, 0x08, QStringLiteral("sdb"), 16, 1);
  FSysfs.Mount(17, "/media/tester/KEY");
  EXPECT_EQ(ListKeyFlashDrives(FSysfs.Roots()), QStringList{QStringLiteral("/media/tester/KEY")});
  EXPECT_EQ(DetectFor(QStringLiteral("/media/tester/KEY/Altum/kvd-wizard")).toStdString(),
            "/media/tester/KEY/");
  // A key drive attached while the program runs from the hard disk changes nothing.
  EXPECT_TRUE(DetectFor(QStringLiteral("/opt/kv/kvd-wizard")).isEmpty());
  // "KEY2" starts with "KEY" as text, so the match has to respect folder boundaries.
  EXPECT_TRUE(DetectFor(QStringLiteral("/media/tester/KEY2/kvd-wizard")).isEmpty());
}

TEST_F(KeyFlashDrivesTest, TwoKeyDrivesWithTheProgramOnTheSecond) {
  // With no partitions the whole disk, 8:16, is the mounted device.
  FSysfs.AddUsbDisk(QStringLiteral("1-2"), 0x0a89, 0x08, QStringLiteral("sdb"), 16, 0);  // no partition table
  FSysfs.AddUsbDisk(QStringLiteral("1-3"), 0x0a89, 0x08, QStringLiteral("sdc"), 32, 2);
  // The drives are mounted in reverse order, yet sdb is listed before sdc; minor 34 is sdc2.
  FSysfs.Mount(34, "/media/tester/KEY\\040B");  // the kernel escapes the blank
  FSysfs.Mount(16, "/media/tester/KEY\\040A");
  const QStringList drives = ListKeyFlashDrives(FSysfs.Roots());
  // The escaped "\040" comes back as a blank in the listed path.
  EXPECT_EQ(drives,
            (QStringList{QStringLiteral("/media/tester/KEY A"), QStringLiteral("/media/tester/KEY B")}));
  EXPECT_EQ(DetectFor(QStringLiteral("/media/tester/KEY B/kvd-wizard")).toStdString(),
            "/media/tester/KEY B/");
}

TEST_F(KeyFlashDrivesTest, OnlyMassStorageOfTheKeyMakerCounts) {
  // Class 0x03 is not the USB mass-storage class, so the right vendor alone is not enough.
  FSysfs.AddUsbDisk(QStringLiteral("1-4"), 0x0a89, 0x03, QStringLiteral("sdd"), 48, 1);  // not mass storage
  FSysfs.Mount(49, "/media/tester/HID");
  EXPECT_TRUE(ListKeyFlashDrives(FSysfs.Roots()).isEmpty());
}

TEST_F(KeyFlashDrivesTest, VolumesAreListedInDeviceOrderWithEveryMountOfTheirRoot) {
  // "sdaa" sorts before "sdz" as text, but the expected list puts sdz first, so the order is not
  // plain name order.
  FSysfs.AddUsbDisk(QStringLiteral("2-1"), 0x0a89, 0x08, QStringLiteral("sdaa"), 160, 0);
  FSysfs.AddUsbDisk(QStringLiteral("2-2"), 0x0a89, 0x08, QStringLiteral("sdz"), 144, 0);
  FSysfs.Mount(160, "/mnt/aa");
  // The sub-folder mount is left out, and sdz's other mounts keep their mountinfo order.
  FSysfs.Mount(144, "/mnt/z-sub", "/Altum");  // a bind mount of a sub-folder is not the drive's root
  FSysfs.Mount(144, "/mnt/z");
  FSysfs.Mount(144, "/mnt/z-again");
  EXPECT_EQ(
      ListKeyFlashDrives(FSysfs.Roots()),
      (QStringList{QStringLiteral("/mnt/z"), QStringLiteral("/mnt/z-again"), QStringLiteral("/mnt/aa")}));
}

TEST_F(KeyFlashDrivesTest, NothingWhenTheDevicesCannotBeEnumerated) {
  FSysfs.AddUsbDisk(QStringLiteral("1-2"), 0x0a89, 0x08, QStringLiteral("sdb"), 16, 0);
  FSysfs.Mount(16, "/media/tester/KEY");
  // A missing sysfs root and a missing mountinfo each give an empty list.
  EXPECT_TRUE(ListKeyFlashDrives({QStringLiteral("/nonexistent/sys"), FSysfs.Roots().MountInfo}).isEmpty());
  EXPECT_TRUE(ListKeyFlashDrives({FSysfs.Root(), QStringLiteral("/nonexistent/mountinfo")}).isEmpty());
  // WriteFile truncates, so only malformed lines remain, one of them too short to reach a mount
  // point.
  WriteFile(FSysfs.Roots().MountInfo, "garbage\n\n1 2\n31 25 8:16\n");
  EXPECT_TRUE(ListKeyFlashDrives(FSysfs.Roots()).isEmpty());
}

TEST(MatchFlashDrive, TakesTheFirstMountPointTheProgramLiesBelow) {
  const QStringList drives{QStringLiteral("/media/a"), QStringLiteral("/media/b/"), QStringLiteral("/media")};
  // The first entry in list order wins, keeping its own trailing slash or gaining one; "/media/bb"
  // is not below "/media/b/", so "/media" wins there.
  EXPECT_EQ(MatchFlashDrive(drives, QStringLiteral("/media/b/x/kvd")).toStdString(), "/media/b/");
  EXPECT_EQ(MatchFlashDrive(drives, QStringLiteral("/media/bb/kvd")).toStdString(), "/media/");
  EXPECT_TRUE(MatchFlashDrive(drives, QStringLiteral("/opt/kvd")).isEmpty());
  EXPECT_TRUE(MatchFlashDrive({}, QStringLiteral("/media/a/kvd")).isEmpty());
}

}  // namespace
