// Hostile archives: escaping names, truncation, lying sizes, bombs and random damage end in clear errors.
#include "docformat/ZipTestUtil.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace {

// An archive with one stored entry whose name is put in raw, bypassing the writer's checks.
QByteArray ArchiveNamed(const QByteArray& rawName, const QByteArray& data = Bytes("payload")) {
  // Stored entry with UTF-8 names turned on, so the raw name bytes are read back as UTF-8.
  TZipWriter writer(clNone);
  writer.SetUseUTF8String(true);
  // A placeholder of the same length keeps every length and offset valid after the swap. The loop
  // replaces each occurrence, so the local and central names both change.
  const QByteArray placeholder(rawName.size(), 'N');
  AddBytes(writer, QString::fromLatin1(placeholder), data);
  QByteArray archive = BuildToBytes(writer);
  for (qsizetype at = archive.indexOf(placeholder); at >= 0; at = archive.indexOf(placeholder, at + 1))
    archive.replace(at, rawName.size(), rawName);
  return archive;
}

qsizetype CentralAt(const QByteArray& archive) { return archive.indexOf("PK\x01\x02"); }

void PutU32(QByteArray& archive, qsizetype at, uint32_t value) {
  for (int i = 0; i < 4; ++i) archive[at + i] = char(value >> (8 * i));
}

class ZipSlip : public ::testing::TestWithParam<const char*> {};

TEST_P(ZipSlip, EscapingNamesAreRefusedAndNothingIsWritten) {
  const QByteArray name(GetParam());
  const auto reader = OpenBytes(ArchiveNamed(name));
  QTemporaryDir outer;
  const QString target = outer.filePath(QStringLiteral("a/b/target"));
  // The target is two levels deep inside outer. A name climbing one or two levels would land
  // inside outer, where the listing check at the end sees it.
  QDir().mkpath(target);
  try {
    reader->ExtractAll(target);
    // Reaching this line means no exception was thrown for an escaping name.
    FAIL() << "no exception for " << name.constData();
  } catch (const EZipReaderItem& e) {
    EXPECT_TRUE(e.Message().contains(QString::fromUtf8(name))) << e.Message().toStdString();
    EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Элемент архива №0 "))) << e.Message().toStdString();
  }
  // FilesBelow lists relative paths; only the three folders made here may exist.
  EXPECT_EQ(FilesBelow(outer.path()), (QStringList{"a", "a/b", "a/b/target"}));
}

INSTANTIATE_TEST_SUITE_P(Names, ZipSlip,
                         ::testing::Values("../evil.txt", "../../evil.txt", "a/../../evil.txt",
                                           "/tmp/evil.txt", "..\\evil.txt", "a\\..\\..\\evil.txt",
                                           "C:/evil.txt", "c:evil.txt", "..", "./../evil.txt"));

TEST(ZipHostile, DotsInsideNamesAreLegal) {
  for (const char* name : {"..foo.txt", "a/..b/c", "dir/./file"}) {
    const auto reader = OpenBytes(ArchiveNamed(name));
    QTemporaryDir dir;
    EXPECT_EQ(reader->GetItem(0)->Extract(dir.path(), QString()), erDone) << name;
    // cleanPath turns "dir/./file" into "dir/file", the place the entry must land; "..foo.txt" and
    // "..b" are plain names.
    EXPECT_EQ(ReadFile(dir.filePath(QDir::cleanPath(QString::fromUtf8(name)))), Bytes("payload")) << name;
  }
}

TEST(ZipHostile, NulInsideANameIsRefused) {
  // The explicit length keeps all 7 bytes, so the name contains an embedded NUL and does not end
  // at it.
  const auto reader = OpenBytes(ArchiveNamed(QByteArray("a\0b.txt", 7)));
  QTemporaryDir dir;
  EXPECT_THROW(reader->GetItem(0)->Extract(dir.path(), QString()), EZipReaderItem);
  EXPECT_TRUE(FilesBelow(dir.path()).isEmpty());
}

// Opens the archive and extracts every item into a memory buffer. The result is "no error" or the
// class and message of an EZipReader exception; EZipReaderRead and EZipReaderItem also land here,
// as the expected strings show.
std::string ExtractError(const QByteArray& archive) {
  try {
    const auto reader = OpenBytes(archive);
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    for (int i = 0; i < reader->Count(); ++i) reader->GetItem(i)->ExtractToStream(&sink, QString(), true);
    return "no error";
  } catch (const EZipReader& e) {
    return e.ClassNameAndMessage().toStdString();
  }
}

TEST(ZipHostile, DeclaredSizesFarBeyondTheFileEndInAReadError) {
  TZipWriter writer;
  // Default writer settings deflate the 50000 bytes, so the lie reaches the decompressor.
  AddBytes(writer, QStringLiteral("a"), TextBytes(50000));
  QByteArray archive = BuildToBytes(writer);
  const qsizetype central = CentralAt(archive);
  PutU32(archive, central + 24, 0xFFFFFFF0u);  // uncompressed size
  EXPECT_EQ(ExtractError(archive),
            "EZipReaderRead: Ошибка распаковки данных элемента №0 \"a\".\r\nEReadError: Stream read error");
  PutU32(archive, central + 20, 0xFFFFFFF0u);  // compressed size too
  EXPECT_EQ(ExtractError(archive),
            "EZipReaderRead: Ошибка распаковки данных элемента №0 \"a\".\r\nEReadError: Stream read error");

  TZipWriter stored(clNone);
  AddBytes(stored, QStringLiteral("s"), TextBytes(1000));
  QByteArray storedArchive = BuildToBytes(stored);
  // A stored entry whose uncompressed size is raised fails while reading data, with no inner
  // decompression error.
  PutU32(storedArchive, CentralAt(storedArchive) + 24, 0x7FFFFFFFu);
  EXPECT_EQ(ExtractError(storedArchive), "EZipReaderRead: Ошибка чтения данных элемента №0 \"s\".");
}

TEST(ZipHostile, ABombPastItsDeclaredSizeIsStopped) {
  TZipWriter writer;
  // 10 MiB of one byte deflates to a small stream. Declaring 1000 bytes must stop inflation once
  // output passes that size.
  AddBytes(writer, QStringLiteral("bomb"), QByteArray(10 << 20, 'A'));
  QByteArray archive = BuildToBytes(writer);
  PutU32(archive, CentralAt(archive) + 24, 1000);
  EXPECT_EQ(ExtractError(archive),
            "EZipReaderRead: Ошибка распаковки данных элемента №0 \"bomb\".\r\nEReadError: "
            "Размер распакованных данных превышает заявленный.");
}

}  // namespace
namespace {

TEST(ZipHostile, LocalHeaderOffsetsOutsideTheFileAreReadErrors) {
  QByteArray archive = ArchiveNamed("a");
  // Offset 42 of a central header is the local header offset. 0x7FFFFFF0 lies past the file end
  // and gives the missing-data error.
  PutU32(archive, CentralAt(archive) + 42, 0x7FFFFFF0u);
  EXPECT_EQ(ExtractError(archive), "EZipReaderRead: Отсутстсвуют данные TLocalFileHeader элемента №0 \"a\"");
  // Offset 5 is inside the file but not at a local header signature, so reading the header itself
  // fails.
  PutU32(archive, CentralAt(archive) + 42, 5);
  EXPECT_EQ(ExtractError(archive), "EZipReaderItem: Ошибка чтения TLocalFileHeader элемента №0 \"a\"");
}

TEST(ZipHostile, HugeDeclaredCountsAndDirectorySizesEndInErrors) {
  QByteArray archive = ArchiveNamed("a");
  const qsizetype end = archive.size() - 22;
  QByteArray count = archive;
  // 0xFFFE is not all ones, so no ZIP64 search happens. The reader tries to read 65534 headers
  // from one.
  count[end + 10] = char(0xFE);
  count[end + 11] = char(0xFF);
  EXPECT_NE(ExtractError(count), "no error");
  QByteArray size = archive;
  // The directory size now reaches far past the file end. The first header parses, and the second
  // one that the size asks for is missing.
  PutU32(size, end + 12, 0x7FFFFFFF);
  EXPECT_EQ(ExtractError(size), "EZipReaderRead: Отсутствуют данные TCentralDirectoryFileHeader элемента №1");
}

TEST(ZipHostile, EveryTruncationEndsInAZipError) {
  TZipWriter writer;
  // The comment means the end record is followed by bytes, so the reader's search for it is cut
  // too.
  writer.SetComment(QStringLiteral("comment"));
  AddBytes(writer, QStringLiteral("a.xml"), TextBytes(3000));
  AddBytes(writer, QStringLiteral("b.bin"), RandomBytes(500, 1));
  const QByteArray archive = BuildToBytes(writer);
  // Every prefix, including the empty one, must give a ZIP error and not read as a smaller valid
  // archive.
  for (qsizetype cut = 0; cut < archive.size(); ++cut)
    EXPECT_NE(ExtractError(archive.left(cut)), "no error") << cut;
  EXPECT_EQ(ExtractError(archive), "no error");
}

TEST(ZipHostile, RandomDamageNeverCrashes) {
  TZipWriter writer;
  // Adds one 0x4832 extra block carrying "extra", so damage can also fall inside extra fields.
  writer.SetOnSaveExData([](TZipWriter&, int, int block, uint16_t& tag, QBuffer& data) {
    if (block == 0) {
      tag = 0x4832;
      data.write("extra");
    }
  });
  AddBytes(writer, QStringLiteral("a.xml"), TextBytes(3000));
  AddBytes(writer, QStringLiteral("b.bin"), RandomBytes(500, 1));
  // The second entry is encrypted, so damage also reaches the decryption path.
  writer.GetItem(1)->SetPassword(QStringLiteral("p"));
  const QByteArray archive = BuildToBytes(writer);
  // The fixed seed makes every round repeatable, so a failing round can be run again.
  std::mt19937 random(42);
  for (int round = 0; round < 3000; ++round) {
    QByteArray damaged = archive;
    // Each round overwrites 1 to 4 random bytes of a fresh copy.
    for (int flips = 1 + int(random() % 4); flips > 0; --flips)
      damaged[qsizetype(random() % uint32_t(damaged.size()))] = char(random());
    try {
      const auto reader = OpenBytes(damaged);
      reader->SetPasswordList({"p"});
      // Marks every reported exception as handled.
      reader->SetOnException([](TZipReader&, const Exception&, int, bool& handled) { handled = true; });
      // Any Exception is swallowed; the test fails only on a crash or on an exception outside that
      // hierarchy.
      reader->Check();
    } catch (const Exception&) {
    }
  }
}

}  // namespace
