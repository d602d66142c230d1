// The ZIP reader: end-record search, directory reading, extraction results, passwords, duplicates.
#include "docformat/ZipTestUtil.h"
#include "docformat/zip/ZipCrypt.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Builds three entries: a short text file, 30000 bytes of compressible text and an empty folder,
// in that order, so tests can use item indexes 0, 1 and 2. An optional comment and password are
// passed through to the writer.
QByteArray SimpleArchive(const QString& comment = QString(), const QString& password = QString()) {
  TZipWriter writer(false, clDefault, password);
  writer.SetComment(comment);
  AddBytes(writer, QStringLiteral("Properties.txt"), Bytes("DocType=1\r\n"));
  AddBytes(writer, QStringLiteral("Data.xml"), TextBytes(30000));
  writer.AddEmptyFolder(QStringLiteral("folder"));
  return BuildToBytes(writer);
}

// Turns the outcome of loading into a string that one EXPECT_EQ can check: "opened" on success,
// otherwise the exception's class name and message.
std::string ReaderError(const QByteArray& archive) {
  try {
    OpenBytes(archive);
    return "opened";
  } catch (const Exception& e) {
    return e.ClassNameAndMessage().toStdString();
  }
}

TEST(ZipReader, AnArchiveOfOnlyAnEndRecordHasNoEntries) {
  // A 22-byte end-of-central-directory record: the signature followed by 18 zero bytes, so it
  // declares zero entries, an empty directory and no comment.
  QByteArray archive("PK\x05\x06", 4);
  archive += QByteArray(18, '\0');
  const auto reader = OpenBytes(archive);
  EXPECT_EQ(reader->Count(), 0);
}

TEST(ZipReader, TheEndRecordIsFoundBehindACommentHoldingItsSignature) {
  // The comment holds a complete fake end record that declares one entry.
  QByteArray fake("PK\x05\x06\0\0\0\0\x01\0\x01\0\x10\0\0\0\0\0\0\0\0\0", 22);
  // fromLatin1 maps each byte to one character, so the fake record's bytes go into the archive
  // comment unchanged. The reader must skip this record and pick the real one in front of the
  // comment.
  const QString comment = QString::fromLatin1(fake) + QStringLiteral(" tail");
  const auto reader = OpenBytes(SimpleArchive(comment));
  ASSERT_EQ(reader->Count(), 3);
  EXPECT_EQ(reader->Comment(), comment);
  // Extracting entry 1 checks that the directory came from the real record, not just that the
  // count matches.
  EXPECT_EQ(ExtractBytes(*reader->GetItem(1)), TextBytes(30000));
}

TEST(ZipReader, JunkAfterTheArchiveStillOpens) {
  const auto reader = OpenBytes(SimpleArchive() + Bytes("trailing junk"));
  EXPECT_EQ(reader->Count(), 3);
}

TEST(ZipReader, DataInFrontOfAnUnadjustedArchiveIsSkipped) {
  // 1000 random bytes (seed 3) go in front, but the offsets stored in the archive are left
  // unchanged. The test expects entry 0 to be found and extracted anyway.
  const auto reader = OpenBytes(RandomBytes(1000, 3) + SimpleArchive());
  ASSERT_EQ(reader->Count(), 3);
  EXPECT_EQ(ExtractBytes(*reader->GetItem(0)), Bytes("DocType=1\r\n"));
}

TEST(ZipReader, NoEndRecordIsAClearError) {
  // The signature is overwritten wherever it occurs by chance in the random data, so no end record
  // can be found. Seed 5 keeps the data the same on every run.
  EXPECT_EQ(ReaderError(RandomBytes(100000, 5).replace("PK\x05\x06", "PK__")),
            "EZipReader: Не найдена сигнатура END_OF_CENTRAL_DIR_SIGNATURE.");
  // An empty input fails with the same error as junk input.
  EXPECT_EQ(ReaderError(QByteArray()), "EZipReader: Не найдена сигнатура END_OF_CENTRAL_DIR_SIGNATURE.");
}

TEST(ZipReader, MultiVolumeArchivesAreRefused) {
  QByteArray archive = SimpleArchive();
  // The end record has no comment here, so it is the last 22 bytes of the archive. Offset 4 inside
  // it holds the number of this disk; any nonzero value marks a multi-volume archive.
  archive[archive.size() - 22 + 4] = 1;
  EXPECT_EQ(ReaderError(archive), "EZipReader: Многотомные архивы не поддерживаются.");
}

TEST(ZipReader, FewerEntriesThanDeclaredIsAnErrorMoreAreAccepted) {
  QByteArray archive = SimpleArchive();
  const qsizetype end = archive.size() - 22;
  // Offsets 8 and 10 of the end record hold the entry counts for this disk and in total. Only the
  // low bytes are set, so both counts become 4 while the directory holds 3 entries.
  archive[end + 8] = 4;
  archive[end + 10] = 4;
  EXPECT_EQ(ReaderError(archive),
            "EZipReader: Ошибка чтения центральной директории. \r\nПрочитанное количество элементов (3) не "
            "соответствует заявленному (4).");
  // When the declared count is smaller (1), the reader still reads every entry the directory
  // holds, giving 3.
  archive[end + 8] = 1;
  archive[end + 10] = 1;
  EXPECT_EQ(OpenBytes(archive)->Count(), 3);
}

TEST(ZipReader, LookupIgnoresLetterCase) {
  const auto reader = OpenBytes(SimpleArchive());
  // "data.XML" matches "Data.xml" at index 1. A name that is not present gives -1.
  EXPECT_EQ(reader->GetElementIndex(QStringLiteral("data.XML")), 1);
  EXPECT_EQ(reader->GetElementIndex(QStringLiteral("missing")), -1);
}

TEST(ZipReader, FolderEntriesExtractToStreamAsErrorAndWriteNothing) {
  const auto reader = OpenBytes(SimpleArchive());
  TZipReaderItem& folder = *reader->GetItem(2);
  EXPECT_TRUE(folder.IsFolder());
  QBuffer out;
  out.open(QIODevice::WriteOnly);
  // A folder has no data, so extracting it to a stream reports erError and leaves the stream
  // empty.
  EXPECT_EQ(folder.ExtractToStream(&out, QString(), true), erError);
  EXPECT_EQ(out.size(), 0);
}

TEST(ZipReader, ExtractionAppendsToTheStream) {
  const auto reader = OpenBytes(SimpleArchive());
  QBuffer out;
  out.open(QIODevice::WriteOnly);
  out.write("head:");
  // The buffer's position is already past "head:", so the extracted bytes follow it instead of
  // overwriting it.
  ASSERT_EQ(reader->GetItem(0)->ExtractToStream(&out, QString(), true), erDone);
  EXPECT_EQ(out.data(), Bytes("head:DocType=1\r\n"));
}

// A wrong password whose decrypted check byte equals the CRC's high byte, found by decrypting the header.
QString CollidingPassword(const QByteArray& archive, const QString& right) {
  // In the local header the CRC-32 sits at offsets 14 to 17, little-endian, so byte 17 is its high
  // byte. Traditional ZIP encryption compares that byte with the last byte of the decrypted
  // 12-byte header.
  const uint8_t wanted = uint8_t(archive[17]);  // bits 24-31 of the local header's CRC
  // The data of the first entry starts after the 30-byte fixed header, the name and the extra
  // field; their lengths are read only by their low bytes. This assumes the entry starts at offset
  // 0 with one byte per length.
  const qsizetype dataStart = 30 + uint8_t(archive[26]) + uint8_t(archive[28]);
  // About one wrong password in 256 passes the one-byte check, so 100000 candidates almost surely
  // give a match. If none does, the empty string is returned and the callers' ASSERT_FALSE stops
  // the test.
  for (int i = 0; i < 100000; ++i) {
    const QString candidate = QStringLiteral("wrong%1").arg(i);
    if (candidate == right) continue;
    // Each candidate needs a fresh copy of the header, because Decrypt works in place.
    QByteArray header = archive.mid(dataStart, 12);
    TZipCryptKeys keys(candidate.toLatin1());
    keys.Decrypt(header.data(), header.size());
    if (uint8_t(header[11]) == wanted) return candidate;
  }
  return QString();
}

TEST(ZipReader, WrongPasswordPassingTheCheckByteOnDeflatedDataAsksForThePasswordAgain) {
  TZipWriter writer(false, clDefault, QStringLiteral("right"));
  AddBytes(writer, QStringLiteral("a"), TextBytes(20000));
  const QByteArray archive = BuildToBytes(writer);
  const auto reader = OpenBytes(archive);
  TZipReaderItem& item = *reader->GetItem(0);
  const QString wrong = CollidingPassword(archive, QStringLiteral("right"));
  ASSERT_FALSE(wrong.isEmpty());
  QBuffer sink;
  sink.open(QIODevice::WriteOnly);
  // The wrong key passes the header check but turns the deflated data into garbage. The reader
  // reports that as erNeedPassword, and the right password still works afterwards.
  EXPECT_EQ(item.ExtractToStream(&sink, wrong, true), erNeedPassword) << wrong.toStdString();
  EXPECT_EQ(ExtractBytes(item, QStringLiteral("right")), TextBytes(20000));
}

TEST(ZipReader, WrongPasswordPassingTheCheckByteOnStoredDataFailsTheCrc) {
  // clNone stores the data uncompressed, so the garbage from the wrong key is never checked by a
  // decompressor. Only the CRC can catch it.
  TZipWriter writer(false, clNone, QStringLiteral("right"));
  AddBytes(writer, QStringLiteral("a"), TextBytes(2000));
  const QByteArray archive = BuildToBytes(writer);
  const auto reader = OpenBytes(archive);
  TZipReaderItem& item = *reader->GetItem(0);
  const QString wrong = CollidingPassword(archive, QStringLiteral("right"));
  ASSERT_FALSE(wrong.isEmpty());
  QBuffer sink;
  sink.open(QIODevice::WriteOnly);
  // With false as the last argument the CRC failure comes back as the erWrongCRC32 result; with
  // true the same failure is thrown as EZipReaderItem.
  EXPECT_EQ(item.ExtractToStream(&sink, wrong, false), erWrongCRC32);
  // Rewinds the sink so the second attempt writes over the bytes from the first.
  sink.seek(0);
  try {
    item.ExtractToStream(&sink, wrong, true);
    FAIL() << "no exception";
  } catch (const EZipReaderItem& e) {
    EXPECT_EQ(e.Message(),
              QStringLiteral("Ошибка извлечения данных элемента №0 \"a\".\r\nНеверная контрольная сумма."));
  }
}

struct MethodCase {
  uint16_t method;
  const char* message;
};

class ZipUnsupportedMethod : public ::testing::TestWithParam<MethodCase> {};

TEST_P(ZipUnsupportedMethod, IsNamedInTheError) {
  TZipWriter writer(clNone);
  AddBytes(writer, QStringLiteral("a"), Bytes("abc"));
  QByteArray archive = BuildToBytes(writer);
  // The only entry's local header starts at offset 0. Its central header is found by its
  // signature.
  const qsizetype central = archive.indexOf("PK\x01\x02");
  // The method is patched in both copies, at offset 10 of the central header and offset 8 of the
  // local header, so they agree. Only the low byte changes, which is enough for every method value
  // in the cases below.
  archive[central + 10] = char(GetParam().method);
  archive[8] = char(GetParam().method);
  const auto reader = OpenBytes(archive);
  QBuffer sink;
  sink.open(QIODevice::WriteOnly);
  try {
    reader->GetItem(0)->ExtractToStream(&sink, QString(), true);
    FAIL() << "no exception";
  } catch (const EZipReaderItem& e) {
    EXPECT_EQ(e.Message(), QString::fromUtf8(GetParam().message));
  }
}

// Methods 12 and 1 are named in the message; method 99 has no name and is shown as a number in
// parentheses.
INSTANTIATE_TEST_SUITE_P(
    Methods, ZipUnsupportedMethod,
    ::testing::Values(
        MethodCase{12,
                   "Ошибка извлечения данных элемента №0 \"a\".\r\nНе поддерживаемый алгоритм декомпрессии "
                   "\"BZIP2\""},
        MethodCase{1,
                   "Ошибка извлечения данных элемента №0 \"a\".\r\nНе поддерживаемый алгоритм декомпрессии "
                   "\"Shrunk\""},
        MethodCase{
            99,
            "Ошибка извлечения данных элемента №0 \"a\".\r\nНе поддерживаемый алгоритм декомпрессии (99)"}));

TEST(ZipReader, DefaultDuplicateActionRefusesUseNewFilePath) {
  TZipReader reader;
  try {
    // daUseNewFilePath is refused outside an OnDuplicate handler, and the default action only
    // takes effect outside one.
    reader.SetDefaultDuplicateAction(daUseNewFilePath);
    FAIL() << "no exception";
  } catch (const EZipReader& e) {
    EXPECT_EQ(e.Message(),
              QStringLiteral(
                  "Действие daUseNewFilePath можно назначать только в обработчике события OnDuplicate."));
  }
}

TEST(ZipReader, PasswordListIsSortedWithoutDuplicates) {
  TZipReader reader;
  reader.SetPasswordList({"b", "a", "b", "B"});
  // The sort is case-sensitive: "B" sorts before "a" and stays separate from "b", while the second
  // "b" is dropped.
  EXPECT_EQ(reader.PasswordList(), (QStringList{"B", "a", "b"}));
}

TEST(ZipReader, ExtractAllTriesThePasswordListThenAsks) {
  TZipWriter writer(false, clDefault, QStringLiteral("second"));
  AddBytes(writer, QStringLiteral("x/a.txt"), Bytes("one"));
  writer.SetUseUTF8String(true);
  const auto reader = OpenBytes(BuildToBytes(writer));
  QTemporaryDir dir;
  // "first" fails on the entry and "second" opens it, without any handler being asked.
  reader->SetPasswordList({"first", "second"});
  reader->ExtractAll(dir.path());
  EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("x/a.txt"))), Bytes("one"));

  // Each reader below gets a fresh archive built from the same writer, so no password list or
  // handler carries over from the one before.
  const auto asked = OpenBytes(BuildToBytes(writer));
  QStringList answers{"", "bad", "second"};
  int questions = 0;
  asked->SetOnPassword([&](TZipReader&, const QString& name, QString& password, bool&) {
    EXPECT_EQ(name, QStringLiteral("x/a.txt"));
    // Answers in turn: "", "bad", then "second". QStringList::value returns an empty string past
    // the end. Three questions are expected, and the password that worked is added to the list.
    password = answers.value(questions++);
  });
  asked->Check();
  EXPECT_EQ(questions, 3);
  EXPECT_TRUE(asked->PasswordList().contains(QStringLiteral("second")));

  const auto cancelled = OpenBytes(BuildToBytes(writer));
  // Setting cancel in the password handler aborts Check with EAbort.
  cancelled->SetOnPassword([](TZipReader&, const QString&, QString&, bool& cancel) { cancel = true; });
  EXPECT_THROW(cancelled->Check(), EAbort);

  // With no handler and no list there is nothing to try, so Check throws EWrongPasswordException.
  const auto unanswered = OpenBytes(BuildToBytes(writer));
  try {
    unanswered->Check();
    FAIL() << "no exception";
  } catch (const EWrongPasswordException& e) {
    EXPECT_EQ(e.Message(),
              QStringLiteral("Ошибка извлечения данных элемента №0 \"x/a.txt\".\r\nНеверный пароль."));
  }
}

TEST(ZipReader, CheckReportsACorruptEntryThroughOnException) {
  TZipWriter writer(clNone);
  AddBytes(writer, QStringLiteral("a"), Bytes("aaaa"));
  AddBytes(writer, QStringLiteral("b"), Bytes("bbbb"));
  QByteArray archive = BuildToBytes(writer);
  // The entry is stored uncompressed, so changing one byte of its data breaks only that entry's
  // CRC. Entry "b" stays intact.
  archive[30 + 1] = 'X';  // a data byte of entry "a"
  const auto reader = OpenBytes(archive);
  std::vector<int> failed;
  reader->SetOnException([&](TZipReader&, const Exception& e, int index, bool& handled) {
    EXPECT_EQ(e.ClassName(), QStringLiteral("EZipReaderItem"));
    failed.push_back(index);
    // Marking the exception handled lets Check go on to entry "b", so only index 0 is recorded.
    handled = true;
  });
  reader->Check();
  EXPECT_EQ(failed, std::vector<int>{0});
  // Without a handler, the same corruption is thrown out of Check.
  reader->SetOnException(nullptr);
  EXPECT_THROW(reader->Check(), EZipReaderItem);
}

TEST(ZipReader, MasksSelectEntries) {
  // Matching ignores letter case, and "*.*" also matches a name with no dot.
  EXPECT_TRUE(MatchesZipMask(QStringLiteral("dir/Data.XML"), QStringLiteral("*.xml")));
  EXPECT_TRUE(MatchesZipMask(QStringLiteral("noext"), QStringLiteral("*.*")));
  EXPECT_TRUE(MatchesZipMask(QStringLiteral("a1b"), QStringLiteral("a?b")));
  // "?" stands for exactly one character, so two characters between "a" and "b" do not match.
  EXPECT_FALSE(MatchesZipMask(QStringLiteral("a12b"), QStringLiteral("a?b")));
  EXPECT_FALSE(MatchesZipMask(QStringLiteral("data.txt"), QStringLiteral("*.xml")));
  // Several stars over a long run of "a" force the matcher to try many splits before it reaches
  // the final "b".
  EXPECT_TRUE(MatchesZipMask(QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaab"), QStringLiteral("*a*a*a*a*b")));
}

struct DuplicateCase {
  TDuplicateAction action;
  TExtractResult result;
  const char* content;
};

class ZipDuplicates : public ::testing::TestWithParam<DuplicateCase> {};

TEST_P(ZipDuplicates, ExistingTargetsFollowTheChosenAction) {
  const auto reader = OpenBytes(SimpleArchive());
  QTemporaryDir dir;
  const QString target = dir.filePath(QStringLiteral("Properties.txt"));
  WriteFile(target, Bytes("old"));
  TZipReaderItem& item = *reader->GetItem(0);
  item.SetOnDuplicate([&](TZipReaderItem&, QString& path, TDuplicateAction& action) {
    EXPECT_EQ(path, target);
    // The handler sees the existing target path with daSkip proposed by default.
    EXPECT_EQ(action, daSkip);
    action = GetParam().action;
    // Only daUseNewFilePath reads the changed path; the original target keeps "old".
    if (action == daUseNewFilePath) path = dir.filePath(QStringLiteral("renamed.txt"));
  });
  if (GetParam().action == daAbort) {
    // daAbort throws EAbort, so the result field of that case is never checked.
    EXPECT_THROW(item.Extract(dir.path(), QString()), EAbort);
  } else {
    EXPECT_EQ(item.Extract(dir.path(), QString()), GetParam().result);
  }
  EXPECT_EQ(ReadFile(target), QByteArray(GetParam().content));
  if (GetParam().action == daUseNewFilePath) {
    EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("renamed.txt"))), Bytes("DocType=1\r\n"));
  }
}

INSTANTIATE_TEST_SUITE_P(Actions, ZipDuplicates,
                         ::testing::Values(DuplicateCase{daSkip, erSkiped, "old"},
                                           DuplicateCase{daOverwrite, erDone, "DocType=1\r\n"},
                                           DuplicateCase{daUseNewFilePath, erDone, "old"},
                                           DuplicateCase{daAbort, erDone, "old"}));

TEST(ZipReader, ExtractedFilesGetTheStoredTimes) {
  TZipWriter writer;
  AddBytes(writer, QStringLiteral("a.txt"), Bytes("x"));
  const auto reader = OpenBytes(BuildToBytes(writer));
  QTemporaryDir dir;
  ASSERT_EQ(reader->GetItem(0)->Extract(dir.path(), QString()), erDone);
  const QDateTime written = QFileInfo(dir.filePath(QStringLiteral("a.txt"))).lastModified();
  // Both sides are cut to whole seconds, so a sub-second part in either time cannot fail the test.
  EXPECT_EQ(uint64_t(written.toMSecsSinceEpoch()) / 1000,
            (reader->GetItem(0)->Attributes().ftLastWriteTime - 116444736000000000ULL) / 10000000);
}

TEST(ZipReader, ProgressOfExtractAllEndsAtOneHundred) {
  const auto reader = OpenBytes(SimpleArchive());
  QTemporaryDir dir;
  int lastTotal = -1;
  int ends = 0;
  reader->SetOnProgress([&](const QString&, int percent, int total, bool&, TProgressState state) {
    if (state == psEnd) {
      ++ends;
      EXPECT_EQ(percent, 100);
    }
    lastTotal = total;
  });
  reader->ExtractAll(dir.path());
  // The test expects exactly two psEnd notifications during ExtractAll, each at 100 percent.
  EXPECT_EQ(ends, 2);
  EXPECT_EQ(lastTotal, 100);
  // ExtractAll creates the folder entry as a real directory.
  EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("folder"))).isDir());
}

}  // namespace
