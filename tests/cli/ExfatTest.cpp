// kvd-convert onto exFAT mounted through FUSE, as a USB stick is mounted where exfat-fuse is installed: no
// no-replace rename, no hard links, no unnamed temporary files, and names that ignore case. The image is
// mounted through a loop device in a private mount namespace, where this machine permits it.
#include "DestinationCheck.h"
#include "KvdMake.h"
#include "ProcessRun.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Makes an exFAT image at $1, mounts it on $2 (saying "mounted" once it is there), converts $4 with $3 into
// $2/out, copies what was written to $5 and exits with kvd-convert's code; exits 77 with the reason when the
// machine cannot mount it. The loop device is detached as soon as the mount holds it, so it goes with the
// mount; the mount goes when the script ends, also on a signal.
const char* const kScript = R"sh(
PATH="$PATH:/usr/sbin:/sbin"
skip() { echo "$1" >&2; exit 77; }
[ -c /dev/fuse ] || skip "there is no /dev/fuse"
command -v mkfs.exfat >/dev/null || skip "mkfs.exfat is missing (Debian package exfatprogs)"
command -v mount.exfat-fuse >/dev/null || skip "mount.exfat-fuse is missing (Debian package exfat-fuse)"
mount --make-rprivate / 2>/dev/null
truncate -s 64M "$1" && mkfs.exfat "$1" >/dev/null 2>&1 || skip "mkfs.exfat cannot make an image"
device=$(losetup -f --show "$1" 2>&1) || skip "no loop device: $device"
if ! message=$(mount.exfat-fuse "$device" "$2" 2>&1); then
  losetup -d "$device"
  skip "mount.exfat-fuse cannot mount the image: $message"
fi
losetup -d "$device"
trap 'umount "$2"' EXIT
trap 'exit 143' HUP INT TERM
echo mounted >&2
"$3" --quiet "$4" "$2/out"
code=$?
cp -a "$2/." "$5/"
exit $code
)sh";

std::string Md5Of(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toStdString();
}

// A container's members with their contents, the signature's value left out: it holds the moment of
// signing.
std::string Members(const QString& container) {
  static const QRegularExpression signature(QStringLiteral(R"re(VantorSign="[^"]*")re"));
  std::string members;
  const ProcessRun list = RunProcess("unzip", {"-Z1", container});
  for (const QString& member : list.outText().split('\n', Qt::SkipEmptyParts)) {
    const ProcessRun unzip = RunProcess("unzip", {"-p", container, member});
    // Latin-1 carries every byte through unchanged.
    const QByteArray bytes = QString::fromLatin1(unzip.out).replace(signature, "VantorSign=\"\"").toLatin1();
    members += member.toStdString() + ':' + Md5Of(bytes) + ' ';
  }
  return members;
}

// Every file below root, hidden ones too, by its relative path: a container by its members, any other file
// by its bytes.
std::map<std::string, std::string> Files(const QString& root) {
  std::map<std::string, std::string> files;
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile file(path);
    const std::string content = path.endsWith(".kvfx")           ? Members(path)
                                : file.open(QIODevice::ReadOnly) ? Md5Of(file.readAll())
                                                                 : std::string("<unreadable>");
    files[QDir(root).relativeFilePath(path).toStdString()] = content;
  }
  return files;
}

// The title each container's body carries, by the container's name.
std::map<std::string, std::string> Titles(const QString& folder) {
  static const QRegularExpression title(QStringLiteral(R"re(Title="([^"]*)")re"));
  std::map<std::string, std::string> titles;
  for (const QString& name : QDir(folder).entryList({"*.kvfx"}, QDir::Files)) {
    const ProcessRun body = RunProcess(KVFX_INFO, {"--xml", folder + '/' + name});
    titles[name.toStdString()] = title.match(body.outText()).captured(1).toStdString();
  }
  return titles;
}

// What kvd-convert reported and what the destination holds agree: whole, signed containers, as many as
// the report counts, nothing empty or temporary.
void ExpectTheReportCountsWhatIsOnDisk(const ProcessRun& run, const QString& destination) {
  const TDestinationCheck check = CheckDestination(destination);
  ExpectOnlyWholeFiles(check);
  EXPECT_TRUE(run.outText().contains(QStringLiteral("Распаковано файлов: %1\n").arg(check.Containers)))
      << run.outText().toStdString();
  QDirIterator it(destination, {"*.kvfx"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString container = it.next();
    EXPECT_TRUE(RunProcess(KVFX_INFO, {container}).outText().contains("Signature: verified"))
        << container.toStdString();
  }
}

// One database converted twice: onto exFAT (copied back to <dir>/exfat/out) and into <dir>/reference on the
// build folder's file system.
class ExfatDestination : public ::testing::Test {
 protected:
  // Sets Skipped to the reason when the machine cannot mount exFAT through FUSE.
  void Convert(const QByteArray& description) {
    const QString database = dir.filePath("base.kvd");
    ASSERT_TRUE(MakeDatabaseFromDescription(description, database));
    ASSERT_TRUE(QDir(dir.path()).mkdir("mount") && QDir(dir.path()).mkdir("exfat"));
    exfat = RunProcess("unshare",
                       {"-m", "sh", "-c", kScript, "sh", dir.filePath("image"), dir.filePath("mount"),
                        KVD_CONVERT, database, dir.filePath("exfat")},
                       {.timeoutMs = 300000});
    if (!exfat.started) {
      Skipped = "unshare cannot run";
      return;
    }
    if (!exfat.errText().contains("mounted")) {
      Skipped = exfat.errText().trimmed().toStdString();
      if (Skipped.empty()) Skipped = "unshare ended with " + std::to_string(exfat.exitCode);
      return;
    }
    reference = RunProcess(KVD_CONVERT, {"--quiet", database, Reference()});
  }
  QString Exfat() const { return dir.filePath("exfat/out"); }
  QString Reference() const { return dir.filePath("reference"); }

  QTemporaryDir dir{QDir::current().filePath("exfat-XXXXXX")};  // on the build folder's file system
  ProcessRun exfat;
  ProcessRun reference;
  std::string Skipped;
};

TEST_F(ExfatDestination, TheConversionWritesWhatItWritesOntoTheBuildFolder) {
  // Siblings differing only in case: the name check renames the second of each pair in scan order.
  Convert(R"json({"items": [
    {"kind": "construction", "description": "Стройка", "comment": "К", "children": [
      {"kind": "object", "description": "Корпус", "children": [
        {"kind": "lorva", "description": "Смета", "changed": "2020-05-02T11:30:00",
         "body": {"document": {"title": "Первая", "chapters": [{"name": "Раздел", "positions": [
           {"code": "Ф1", "name": "Грунт", "unit": "м3", "qty": 2.5, "price": 1200.0}]}]}}},
        {"kind": "lorva", "description": "смета", "changed": "2020-05-03T11:30:00",
         "body": {"document": {"title": "Вторая", "chapters": []}}},
        {"kind": "objlorva", "description": "Объектная", "body": {"document": {"title": "О", "chapters": []}}}
      ]},
      {"kind": "object", "description": "Сети", "children": [
        {"kind": "cennik", "description": "Ценник", "body": {"document": {"title": "Ц", "chapters": []}}}]},
      {"kind": "object", "description": "СЕТИ", "children": [
        {"kind": "cennik", "description": "Ценник", "body": {"document": {"title": "Ц2", "chapters": []}}}]}
    ]},
    {"kind": "folder", "description": "Папка", "children": [
      {"kind": "construction", "description": "Вторая", "children": [
        {"kind": "cennik", "description": "Смета", "body": {"document": {"title": "П", "chapters": []}}}]}]}
  ]})json");
  if (HasFatalFailure()) return;
  if (!Skipped.empty()) GTEST_SKIP() << "this machine cannot mount exFAT through FUSE: " << Skipped;

  EXPECT_EQ(exfat.exitCode, 0) << exfat.errText().toStdString();
  EXPECT_EQ(reference.exitCode, 0) << reference.errText().toStdString();
  const std::map<std::string, std::string> written = Files(Exfat());
  EXPECT_EQ(written, Files(Reference()));
  for (const char* name :
       {"Стройка/Корпус/смета.kvfx", "Стройка/Корпус/Смета копия (1).kvfx", "Стройка/СЕТИ/Ценник.kvfx",
        "Стройка/Сети копия (1)/Ценник.kvfx", "Стройка/Сети копия (1)/.kvdata/config.xml"})
    EXPECT_EQ(written.count(name), 1u) << name;
  ExpectTheReportCountsWhatIsOnDisk(exfat, Exfat());
}

// The name check does not look again at the names it gave, so two siblings may reach the disk under names
// differing only in case; on exFAT the second takes the next free name instead of replacing the first.
TEST_F(ExfatDestination, NamesDifferingOnlyInCaseDoNotReplaceEachOther) {
  Convert(R"json({"items": [
    {"kind": "construction", "description": "Стройка", "children": [
      {"kind": "object", "description": "Корпус", "children": [
        {"kind": "lorva", "id": "111111111111111111111111111111", "description": "Смета",
         "body": {"document": {"title": "A", "chapters": []}}},
        {"kind": "lorva", "id": "222222222222222222222222222222", "description": "смета",
         "body": {"document": {"title": "B", "chapters": []}}},
        {"kind": "lorva", "id": "333333333333333333333333333333", "description": "СМЕТА копия (1)",
         "body": {"document": {"title": "C", "chapters": []}}}
      ]}
    ]}
  ]})json");
  if (HasFatalFailure()) return;
  if (!Skipped.empty()) GTEST_SKIP() << "this machine cannot mount exFAT through FUSE: " << Skipped;

  EXPECT_EQ(exfat.exitCode, 0) << exfat.errText().toStdString();
  using TTitles = std::map<std::string, std::string>;
  EXPECT_EQ(Titles(Exfat() + "/Стройка/Корпус"),
            (TTitles{{"Смета.kvfx", "A"}, {"смета копия (1).kvfx", "B"}, {"СМЕТА копия (1) (1).kvfx", "C"}}));
  // Where case counts, the third keeps its own name.
  EXPECT_EQ(Titles(Reference() + "/Стройка/Корпус"),
            (TTitles{{"Смета.kvfx", "A"}, {"смета копия (1).kvfx", "B"}, {"СМЕТА копия (1).kvfx", "C"}}));
  ExpectTheReportCountsWhatIsOnDisk(exfat, Exfat());
}

}  // namespace
