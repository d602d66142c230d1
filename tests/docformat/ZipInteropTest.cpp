// Archives we write pass unzip, 7z and Python's zipfile; archives they write are read by kzip.
#include "common/CodePage.h"
#include "docformat/ZipTestUtil.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Checks every CRC with testzip, then prints name, read length and CRC per file, plus the comment
// decoded as cp866. The password arrives as cp1251 bytes.
const char* const kPythonCheck = R"(
import sys, zipfile
path, password = sys.argv[1], sys.argv[2].encode('cp1251')
with zipfile.ZipFile(path) as z:
    if password:
        z.setpassword(password)
    bad = z.testzip()
    if bad is not None:
        sys.exit('bad entry ' + bad)
    for info in z.infolist():
        if not info.is_dir():
            sys.stdout.write('%s %d %08x\n' % (info.filename, len(z.read(info)), info.CRC))
    sys.stdout.write('comment=%s\n' % z.comment.decode('cp866'))
)";

// Bit 0x800 is the UTF-8 flag. For other names, Python's cp437 decoding is undone to get the raw
// bytes, which are then read as cp866.
const char* const kPythonExtract = R"(
import os, sys, zipfile
path, password, out = sys.argv[1], sys.argv[2].encode('cp1251'), sys.argv[3]
with zipfile.ZipFile(path) as z:
    for info in z.infolist():
        name = info.filename
        if not info.flag_bits & 0x800:
            name = name.encode('cp437').decode('cp866')
        target = os.path.join(out, name)
        if info.is_dir():
            os.makedirs(target, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, 'wb') as f:
            f.write(z.read(info, pwd=password or None))
)";

// unzip passes without a warning: entries with UTF-8 names declare the Unix host, so it takes their names
// as they are and finds the local and central names equal.
void ExpectUnzipClean(const ProcessRun& result) {
  // stdout and stderr together, so a warning on either stream fails the check.
  const QString out = QString::fromUtf8(result.out + result.err);
  EXPECT_EQ(result.exitCode, 0) << out.toStdString();
  EXPECT_FALSE(out.contains(QStringLiteral("mismatching"))) << out.toStdString();
  EXPECT_FALSE(out.contains(QStringLiteral("warning"), Qt::CaseInsensitive)) << out.toStdString();
}

// options go to "kzip create"; password is empty for unencrypted cases and is passed on to every
// reader.
struct KzipCase {
  const char* label;
  QStringList options;
  const char* password;
};

class KzipWrites : public ::testing::TestWithParam<KzipCase> {};

// A small tree with text, random bytes, an empty file, an empty folder and Cyrillic names.
void MakeTree(const QString& root) {
  QDir().mkpath(root + QStringLiteral("/tree/Сметы/пусто"));
  WriteFile(root + QStringLiteral("/tree/Data.xml"), TextBytes(150000));
  WriteFile(root + QStringLiteral("/tree/random.bin"), RandomBytes(100000, 9));
  WriteFile(root + QStringLiteral("/tree/empty.txt"), QByteArray());
  WriteFile(root + QStringLiteral("/tree/Сметы/Смета №1.txt"), Bytes("Итого: 100\r\n"));
}

void ExpectSameTree(const QString& expectedRoot, const QString& actualRoot) {
  // Compares the relative listings first, so folders, including the empty one, are checked only
  // here.
  const QStringList files = FilesBelow(expectedRoot);
  EXPECT_EQ(FilesBelow(actualRoot), files);
  for (const QString& file : files) {
    // Only regular files have contents to compare.
    if (!QFileInfo(expectedRoot + u'/' + file).isFile()) continue;
    EXPECT_EQ(ReadFile(actualRoot + u'/' + file), ReadFile(expectedRoot + u'/' + file)) << file.toStdString();
  }
}

TEST_P(KzipWrites, ArchivesPassUnzipSevenZipAndPython) {
  QTemporaryDir dir;
  MakeTree(dir.path());
  const QString archive = dir.filePath(QStringLiteral("out.zip"));
  const ProcessRun created =
      RunProcess(KzipPath(), QStringList{"create", archive} + GetParam().options + QStringList{"tree"},
                 {.workingDir = dir.path()});
  ASSERT_EQ(created.exitCode, 0) << created.err.constData();
  const QString password = QString::fromUtf8(GetParam().password);
  const QByteArray ansiPassword = ToAnsi(password);

  const ProcessRun python = RunProcess(QStringLiteral("python3"), {"-c", kPythonCheck, archive, password});
  EXPECT_EQ(python.exitCode, 0) << python.err.constData();
  // Matches the script's "name length CRC" line for the 150000-byte file.
  EXPECT_TRUE(python.out.contains("tree/Data.xml 150000")) << python.out.constData();

  if (HaveTool(QStringLiteral("7z"))) {
    // -p with an empty password still gives 7z a password, so it does not stop to prompt.
    const ProcessRun seven = RunProcess(QStringLiteral("7z"), {"t", "-p" + password, archive});
    EXPECT_EQ(seven.exitCode, 0) << seven.out.constData();
    EXPECT_TRUE(seven.out.contains("Everything is Ok")) << seven.out.constData();
  }
  // unzip takes the password as bytes; ASCII passwords only, so the command line stays unambiguous.
  QStringList unzipArgs{"-t", archive};
  if (!password.isEmpty()) unzipArgs = QStringList{"-t", "-P", password, archive};
  const ProcessRun tested = RunProcess(QStringLiteral("unzip"), unzipArgs);
  ExpectUnzipClean(tested);

  // Python extracts every case; names without the UTF-8 flag are IBM866, which Python reads as cp437.
  const QString pythonOut = dir.filePath(QStringLiteral("python-out"));
  const ProcessRun pythonExtract =
      RunProcess(QStringLiteral("python3"), {"-c", kPythonExtract, archive, password, pythonOut});
  EXPECT_EQ(pythonExtract.exitCode, 0) << pythonExtract.err.constData();
  ExpectSameTree(dir.filePath(QStringLiteral("tree")), pythonOut + QStringLiteral("/tree"));
  // unzip turns DOS names into Latin-1, so only UTF-8 names come out byte-identical there.
  if (GetParam().options.contains(QStringLiteral("--utf8"))) {
    const QString unpacked = dir.filePath(QStringLiteral("unzip-out"));
    QStringList extractArgs{"-q", archive, "-d", unpacked};
    if (!password.isEmpty()) extractArgs = QStringList{"-q", "-P", password, archive, "-d", unpacked};
    ExpectUnzipClean(RunProcess(QStringLiteral("unzip"), extractArgs));
    ExpectSameTree(dir.filePath(QStringLiteral("tree")), unpacked + QStringLiteral("/tree"));
  }

  const QString ours = dir.filePath(QStringLiteral("kzip-out"));
  QStringList ourArgs{"extract", archive, ours};
  // kzip must read back its own archive in every case, including those that unzip skips.
  if (!password.isEmpty()) ourArgs << "--password" << password;
  const ProcessRun back = RunProcess(KzipPath(), ourArgs);
  EXPECT_EQ(back.exitCode, 0) << back.err.constData();
  ExpectSameTree(dir.filePath(QStringLiteral("tree")), ours + QStringLiteral("/tree"));
}

// Cover store and deflate levels, data descriptors, UTF-8 names, a Cyrillic comment and encryption
// combined with these.
INSTANTIATE_TEST_SUITE_P(
    Options, KzipWrites,
    ::testing::Values(KzipCase{"deflated", {}, ""}, KzipCase{"stored", {"--store"}, ""},
                      KzipCase{"level1", {"--level", "1"}, ""}, KzipCase{"level9", {"--level", "9"}, ""},
                      KzipCase{"descriptor", {"--descriptor"}, ""}, KzipCase{"utf8", {"--utf8"}, ""},
                      KzipCase{"comment", {"--comment", "Архив смет"}, ""},
                      KzipCase{"encrypted", {"--password", "secret"}, "secret"},
                      KzipCase{"encryptedDescriptor", {"--password", "secret", "--descriptor"}, "secret"},
                      KzipCase{"encryptedStored", {"--password", "s3", "--store", "--utf8"}, "s3"}),
    [](const auto& info) { return std::string(info.param.label); });

// kzip's listing and extraction of an archive an outside tool made.
void ExpectKzipReads(const QString& archive, const QString& expectedRoot, const QString& workDir,
                     const QString& password = QString()) {
  // Lists, tests and extracts with kzip. An ASSERT failure here returns only from this helper, and
  // the calling test goes on.
  const ProcessRun listed = RunProcess(KzipPath(), {"list", archive});
  ASSERT_EQ(listed.exitCode, 0) << listed.err.constData();
  EXPECT_TRUE(listed.out.contains("tree/Data.xml")) << listed.out.constData();
  QStringList testArgs{"test", archive};
  if (!password.isEmpty()) testArgs << "--password" << password;
  const ProcessRun tested = RunProcess(KzipPath(), testArgs);
  EXPECT_EQ(tested.exitCode, 0) << tested.err.constData();
  const QString out = workDir + QStringLiteral("/kzip-out");
  QStringList extractArgs{"extract", archive, out};
  if (!password.isEmpty()) extractArgs << "--password" << password;
  const ProcessRun extracted = RunProcess(KzipPath(), extractArgs);
  EXPECT_EQ(extracted.exitCode, 0) << extracted.err.constData();
  ExpectSameTree(expectedRoot, out + QStringLiteral("/tree"));
}

class InfoZipWrites : public ::testing::TestWithParam<QStringList> {};

TEST_P(InfoZipWrites, KzipListsTestsAndExtracts) {
  if (!HaveTool(QStringLiteral("zip"))) GTEST_SKIP() << "Info-ZIP zip is not installed";
  QTemporaryDir dir;
  MakeTree(dir.path());
  const ProcessRun made = RunProcess(QStringLiteral("zip"),
                                     QStringList{"-q", "-r"} + GetParam() + QStringList{"made.zip", "tree"},
                                     {.workingDir = dir.path()});
  ASSERT_EQ(made.exitCode, 0) << made.err.constData();
  // The password is the element after -P. For {"-P", "pw", "-fz", "-0"}, p is 0 and the password
  // is "pw".
  const qsizetype p = GetParam().indexOf(QStringLiteral("-P"));
  ExpectKzipReads(dir.filePath(QStringLiteral("made.zip")), dir.filePath(QStringLiteral("tree")), dir.path(),
                  p >= 0 ? GetParam()[p + 1] : QString());
}

// Test names from the options: "-P secret" becomes "P_secret".
std::string OptionsName(const ::testing::TestParamInfo<QStringList>& info) {
  // Joining, dropping '-' and turning '=' into '_' keeps test names to letters, digits and
  // underscores. {"-mx=9"} gives "mx_9".
  if (info.param.isEmpty()) return "defaults";
  QString name = info.param.join(u'_');
  name.remove(u'-');
  name.replace(u'=', u'_');
  return name.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Options, InfoZipWrites,
                         ::testing::Values(QStringList{}, QStringList{"-0"}, QStringList{"-9"},
                                           QStringList{"-P", "secret"}, QStringList{"-fz"},
                                           QStringList{"-fd"}, QStringList{"-P", "pw", "-fz", "-0"}),
                         OptionsName);

// The comment mode puts the end-record signature bytes inside the comment, so a reader must not
// take them for the real end record. The zip64 mode forces ZIP64 extras on small files.
const char* const kPythonWrite = R"(
import os, sys, zipfile
out, mode = sys.argv[1], sys.argv[2]
method = zipfile.ZIP_STORED if mode == 'stored' else zipfile.ZIP_DEFLATED
with zipfile.ZipFile(out, 'w', method, allowZip64=True) as z:
    if mode == 'comment':
        z.comment = 'PK\x05\x06 inside'.encode()
    for base, dirs, files in os.walk('tree'):
        z.write(base)
        for f in files:
            path = os.path.join(base, f)
            if mode == 'zip64':
                with open(path, 'rb') as src, z.open(path, 'w', force_zip64=True) as dst:
                    dst.write(src.read())
            else:
                z.write(path)
)";

class PythonWrites : public ::testing::TestWithParam<const char*> {};

TEST_P(PythonWrites, KzipListsTestsAndExtracts) {
  QTemporaryDir dir;
  MakeTree(dir.path());
  const ProcessRun made = RunProcess(QStringLiteral("python3"), {"-c", kPythonWrite, "made.zip", GetParam()},
                                     {.workingDir = dir.path()});
  ASSERT_EQ(made.exitCode, 0) << made.err.constData();
  ExpectKzipReads(dir.filePath(QStringLiteral("made.zip")), dir.filePath(QStringLiteral("tree")), dir.path());
}

INSTANTIATE_TEST_SUITE_P(Modes, PythonWrites, ::testing::Values("deflated", "stored", "zip64", "comment"));

class SevenZipWrites : public ::testing::TestWithParam<QStringList> {};

TEST_P(SevenZipWrites, KzipListsTestsAndExtracts) {
  if (!HaveTool(QStringLiteral("7z"))) GTEST_SKIP() << "7z is not installed";
  QTemporaryDir dir;
  MakeTree(dir.path());
  const ProcessRun made = RunProcess(
      QStringLiteral("7z"), QStringList{"a", "-tzip", "-bd"} + GetParam() + QStringList{"made.zip", "tree"},
      {.workingDir = dir.path()});
  ASSERT_EQ(made.exitCode, 0) << made.out.constData();
  // 7z takes the password joined to -p, so only that single option is searched.
  const qsizetype p = GetParam().indexOf(QStringLiteral("-psecret"));
  ExpectKzipReads(dir.filePath(QStringLiteral("made.zip")), dir.filePath(QStringLiteral("tree")), dir.path(),
                  p >= 0 ? QStringLiteral("secret") : QString());
}

INSTANTIATE_TEST_SUITE_P(Options, SevenZipWrites,
                         ::testing::Values(QStringList{}, QStringList{"-mx=0"}, QStringList{"-mx=9"},
                                           QStringList{"-psecret"}, QStringList{"-mcu=on"}),
                         OptionsName);

TEST(ZipInterop, SixtyFiveThousandFiveHundredThirtySixEntriesPassTheOracles) {
  QTemporaryDir dir;
  TZipWriter writer(clNone);
  // i / 1000 spreads the entries over folders d0 to d65; entry 65535 lands in d65 and holds its
  // own number as text.
  for (int i = 0; i < 65536; ++i)
    AddBytes(writer, QStringLiteral("d%1/f%2").arg(i / 1000).arg(i), QByteArray::number(i));
  const QString archive = dir.filePath(QStringLiteral("many.zip"));
  // 65536 entries exceed the 16-bit count, so the file must carry ZIP64 end records that every
  // outside tool has to follow.
  ASSERT_EQ(writer.BuildZip(archive), brDone);
  const ProcessRun python = RunProcess(
      QStringLiteral("python3"),
      {"-c",
       "import sys,zipfile\nz=zipfile.ZipFile(sys.argv[1])\nassert z.testzip() is None\nn=z.namelist()\n"
       "assert len(n)==65536, len(n)\nassert z.read('d65/f65535')==b'65535'\nprint('ok')",
       archive});
  EXPECT_EQ(python.exitCode, 0) << python.err.constData();
  const ProcessRun unzip = RunProcess(QStringLiteral("unzip"), {"-tqq", archive});
  EXPECT_EQ(unzip.exitCode, 0) << unzip.out.constData() << unzip.err.constData();
  if (HaveTool(QStringLiteral("7z"))) {
    const ProcessRun seven = RunProcess(QStringLiteral("7z"), {"t", archive});
    // 7z prints a file total, which must show all 65536 entries.
    EXPECT_TRUE(seven.out.contains("Files: 65536")) << seven.out.right(400).constData();
  }
}

}  // namespace
