// Real archives nobody here wrote: Go's archive/zip test data and CPython's zipfile test archives, taken
// from their Debian packages at test time. kzip must list, test and extract each as Python's zipfile does,
// or refuse it with a clear error where the archive is broken.
#include "docformat/ZipTestUtil.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Lists and extracts an archive the way Python's zipfile reads it. Names without the UTF-8 flag are decoded
// as this system does (IBM866; UTF-8 when a Unix archiver stored valid UTF-8), so the trees compare by name.
const char* const kPythonOracle = R"(
import json, os, sys, zipfile
def name_of(info):
    if info.flag_bits & 0x800:
        return info.filename
    raw = info.filename.encode('cp437')
    if info.create_system == 3:
        try:
            return raw.decode('utf-8')
        except UnicodeDecodeError:
            pass
    return raw.decode('cp866')
def read(path, out):
    result = {'ok': True, 'entries': []}
    try:
        with zipfile.ZipFile(path) as z:
            bad = z.testzip()
            if bad is not None:
                raise zipfile.BadZipFile('bad CRC in ' + bad)
            for info in z.infolist():
                name = name_of(info)
                result['entries'].append({'name': name, 'size': info.file_size, 'crc': '%08x' % info.CRC})
                target = os.path.join(out, name)
                if info.is_dir():
                    os.makedirs(target, exist_ok=True)
                    continue
                os.makedirs(os.path.dirname(target) or out, exist_ok=True)
                with open(target, 'wb') as f:
                    f.write(z.read(info))
    except Exception as e:
        result = {'ok': False, 'error': '%s: %s' % (type(e).__name__, e)}
    return result
args = sys.argv[1:]
print(json.dumps([read(args[i], args[i + 1]) for i in range(0, len(args), 2)]))
)";

// The archives CPython's zipfile tests hold as byte strings in test_zipfile.py. The system's own "test"
// package (Debian's python3 ships one without the test modules) is already a regular package, which a path
// put first in sys.path does not replace, so the fetched folder joins that package's path instead.
const char* const kPythonEmbedded = R"(
import sys
import test
test.__path__.insert(0, sys.argv[1] + '/test')
from test import test_zipfile as t
for name in ['StoredBadCrcTests', 'DeflateBadCrcTests', 'Bzip2BadCrcTests', 'LzmaBadCrcTests']:
    with open(sys.argv[2] + '/' + name + '.zip', 'wb') as f:
        f.write(getattr(t, name).zip_with_bad_crc)
)";

class ThirdPartyArchives : public ::testing::Test {
 protected:
  // The packages are fetched once per build tree and kept below it. Tests run side by side under ctest -j,
  // each in a process of its own: a lock lets one fetch while the others wait, and the fetch fills a
  // temporary folder that is renamed into place whole, so a completed cache is never changed or removed.
  static void SetUpTestSuite() {
    const QString cache = QStringLiteral(KV_BINARY_DIR "/zip-third-party");
    QLockFile lock(cache + QStringLiteral(".lock"));
    lock.setStaleLockTime(0);  // a slow download is no stale lock; a dead holder's lock is still taken over
    if (!lock.lock()) {
      FProblem = QStringLiteral("cannot lock ") + lock.fileName();
      return;
    }
    if (!QFileInfo::exists(cache + QStringLiteral("/complete"))) {
      QTemporaryDir fetch(QStringLiteral(KV_BINARY_DIR "/zip-third-party-XXXXXX"));
      FProblem = Fetch(fetch.path());
      if (!FProblem.isEmpty()) return;
      QDir(cache).removeRecursively();  // only an unfinished folder left by an older build can be here
      if (!QDir().rename(fetch.path(), cache)) {
        FProblem = QStringLiteral("cannot rename ") + fetch.path() + QStringLiteral(" to ") + cache;
        return;
      }
      fetch.setAutoRemove(false);
    }
    FRoot = cache;
    FPython = FRoot + QStringLiteral("/unpacked/usr/lib/python3.11");
  }

  static QString Fetch(const QString& root) {
    const ProcessRun download =
        RunProcess(QStringLiteral("apt-get"), {"download", "golang-1.19-src", "libpython3.11-testsuite"},
                   {.workingDir = root});
    if (download.exitCode != 0) return QStringLiteral("apt-get download failed: ") + download.errText();
    for (const QString& deb : QDir(root).entryList({"*.deb"})) {
      if (RunProcess(QStringLiteral("dpkg-deb"), {"-x", deb, "unpacked"}, {.workingDir = root}).exitCode != 0)
        return QStringLiteral("dpkg-deb -x failed on ") + deb;
      QFile::remove(root + u'/' + deb);
    }
    QDir().mkpath(root + QStringLiteral("/embedded"));
    const ProcessRun embedded =
        RunProcess(QStringLiteral("python3"),
                   {"-c", kPythonEmbedded, root + QStringLiteral("/unpacked/usr/lib/python3.11"),
                    root + QStringLiteral("/embedded")});
    if (embedded.exitCode != 0) return embedded.errText();
    WriteFile(root + QStringLiteral("/complete"), Bytes("ok"));
    return QString();
  }

  void SetUp() override {
    if (!FProblem.isEmpty()) GTEST_SKIP() << FProblem.toStdString();
  }

  static QString GoData(const char* name) {
    return FRoot + QStringLiteral("/unpacked/usr/share/go-1.19/src/archive/zip/testdata/") + name;
  }

  static QString FRoot;
  static QString FProblem;
  static QString FPython;
};

QString ThirdPartyArchives::FRoot;
QString ThirdPartyArchives::FProblem;
QString ThirdPartyArchives::FPython;

// Python's reading of each archive, extracting archive i below root/i.
QJsonArray PythonReads(const QStringList& archives, const QString& root) {
  QStringList arguments{"-c", kPythonOracle};
  for (qsizetype i = 0; i < archives.size(); ++i)
    arguments << archives[i] << root + u'/' + QString::number(i);
  const ProcessRun oracle = RunProcess(QStringLiteral("python3"), arguments);
  EXPECT_EQ(oracle.exitCode, 0) << oracle.err.constData();
  return QJsonDocument::fromJson(oracle.out).array();
}

void ExpectLikePython(const QString& archive, const QJsonObject& result, const QString& expected,
                      const QString& actual);

// kzip's list, test and extract agree with Python on every archive.
void ExpectLikePython(const QStringList& archives) {
  QTemporaryDir work;
  const QJsonArray results = PythonReads(archives, work.filePath(QStringLiteral("python")));
  ASSERT_EQ(results.size(), archives.size());
  for (qsizetype i = 0; i < archives.size(); ++i)
    ExpectLikePython(archives[i], results[i].toObject(), work.filePath(QStringLiteral("python/%1").arg(i)),
                     work.filePath(QStringLiteral("kzip/%1").arg(i)));
}

void ExpectLikePython(const QString& archive, const QJsonObject& result, const QString& expected,
                      const QString& actual) {
  SCOPED_TRACE(archive.toStdString());
  ASSERT_TRUE(result.value(QStringLiteral("ok")).toBool()) << QJsonDocument(result).toJson().constData();
  const ProcessRun listed = RunProcess(KzipPath(), {"list", archive});
  ASSERT_EQ(listed.exitCode, 0) << listed.err.constData();
  QStringList expectedLines;
  for (const QJsonValue& entry : result.value(QStringLiteral("entries")).toArray()) {
    const QJsonObject e = entry.toObject();
    expectedLines << QStringLiteral("%1 %2 %3")
                         .arg(qint64(e.value(QStringLiteral("size")).toDouble()), 12)
                         .arg(e.value(QStringLiteral("crc")).toString(),
                              e.value(QStringLiteral("name")).toString());
  }
  QStringList actualLines;
  for (const QString& line : QString::fromLocal8Bit(listed.out).split(u'\n', Qt::SkipEmptyParts)) {
    // "METHOD SIZE COMPRESSED CRC NAME": drop the method and the compressed size, which Python does not give.
    const QString rest = line.mid(8);
    actualLines << rest.left(12) + u' ' + rest.mid(26);
  }
  EXPECT_EQ(actualLines, expectedLines);

  const ProcessRun tested = RunProcess(KzipPath(), {"test", archive});
  EXPECT_EQ(tested.exitCode, 0) << tested.err.constData();
  const ProcessRun extracted = RunProcess(KzipPath(), {"extract", archive, actual});
  EXPECT_EQ(extracted.exitCode, 0) << extracted.err.constData();
  const QStringList files = FilesBelow(expected);
  EXPECT_EQ(FilesBelow(actual), files);
  for (const QString& file : files) {
    if (!QFileInfo(expected + u'/' + file).isFile()) continue;
    EXPECT_EQ(ReadFile(actual + u'/' + file), ReadFile(expected + u'/' + file)) << file.toStdString();
  }
}

// kzip refuses the archive with the given message part, and Python refuses it too.
void ExpectRefused(const QString& archive, const QString& messagePart, const QString& command = "test") {
  SCOPED_TRACE(archive.toStdString());
  QTemporaryDir work;
  const QJsonArray oracle = PythonReads({archive}, work.path());
  EXPECT_FALSE(oracle.at(0).toObject().value(QStringLiteral("ok")).toBool());
  const ProcessRun kzip = RunProcess(KzipPath(), {command, archive});
  EXPECT_EQ(kzip.exitCode, 1);
  EXPECT_TRUE(QString::fromLocal8Bit(kzip.err).contains(messagePart)) << kzip.err.constData();
}

TEST_F(ThirdPartyArchives, GoTestDataReadsLikePython) {
  const char* const readable[] = {"crc32-not-streamed.zip",
                                  "dd.zip",
                                  "go-with-datadesc-sig.zip",
                                  "readme.zip",
                                  "subdir.zip",
                                  "symlink.zip",
                                  "test-prefix.zip",
                                  "test-trailing-junk.zip",
                                  "test.zip",
                                  "time-22738.zip",
                                  "time-7zip.zip",
                                  "time-go.zip",
                                  "time-infozip.zip",
                                  "time-osx.zip",
                                  "time-win7.zip",
                                  "time-winrar.zip",
                                  "time-winzip.zip",
                                  "unix.zip",
                                  "utf8-7zip.zip",
                                  "utf8-infozip.zip",
                                  "utf8-osx.zip",
                                  "utf8-winrar.zip",
                                  "utf8-winzip.zip",
                                  "winxp.zip",
                                  "zip64-2.zip",
                                  "zip64.zip"};
  QStringList archives;
  for (const char* name : readable) archives << GoData(name);
  ExpectLikePython(archives);
}

TEST_F(ThirdPartyArchives, GoTestDataWithAWrongDirectorySizeIsReadThroughItsOffset) {
  // Python finds the directory through the size and fails; the offset is right, and Go reads it too.
  const ProcessRun tested = RunProcess(KzipPath(), {"test", GoData("test-baddirsz.zip")});
  EXPECT_EQ(tested.exitCode, 0) << tested.err.constData();
  EXPECT_EQ(tested.out, Bytes("2 entries OK\n"));
}

TEST_F(ThirdPartyArchives, GoTestDataWithAFileAndAFolderOfOneNameListsButCannotExtract) {
  // "a/b" is a file and "a/b/" a folder: Python's extractall fails on it as well.
  const QString archive = GoData("dupdir.zip");
  const ProcessRun listed = RunProcess(KzipPath(), {"list", archive});
  EXPECT_EQ(listed.out, Bytes("Store              0            0 00000000 a/\n"
                              "Store              0            0 00000000 a/b\n"
                              "Store              0            0 00000000 a/b/\n"
                              "Store              0            0 00000000 a/b/c\n"));
  EXPECT_EQ(RunProcess(KzipPath(), {"test", archive}).exitCode, 0);
  QTemporaryDir dir;
  const ProcessRun extracted = RunProcess(KzipPath(), {"extract", archive, dir.path()});
  EXPECT_EQ(extracted.exitCode, 1);
  EXPECT_TRUE(extracted.err.contains("Cannot create folder")) << extracted.err.constData();
}

TEST_F(ThirdPartyArchives, GoTestDataThatIsNoArchiveIsRefused) {
  ExpectRefused(GoData("readme.notzip"), QStringLiteral("Не найдена сигнатура END_OF_CENTRAL_DIR_SIGNATURE."),
                "list");
}

TEST_F(ThirdPartyArchives, CPythonArchivesReadLikePython) {
  QStringList archives;
  for (const char* name : {"test/zipdir.zip", "test/zip_cp437_header.zip", "test/ziptestdata/exe_with_zip",
                           "test/ziptestdata/exe_with_z64", "test/test_importlib/zipdata01/ziptestdata.zip",
                           "test/test_importlib/zipdata02/ziptestdata.zip",
                           "test/test_importlib/namespace_pkgs/missing_directory.zip",
                           "test/test_importlib/namespace_pkgs/nested_portion1.zip",
                           "test/test_importlib/namespace_pkgs/top_level_portion1.zip"})
    archives << FPython + u'/' + QString::fromLatin1(name);
  ExpectLikePython(archives);
}

TEST_F(ThirdPartyArchives, CPythonBadArchivesAreRefusedWithTheReason) {
  const QString embedded = FRoot + QStringLiteral("/embedded/");
  ExpectRefused(embedded + "StoredBadCrcTests.zip", QStringLiteral("Неверная контрольная сумма."));
  ExpectRefused(embedded + "DeflateBadCrcTests.zip", QStringLiteral("Неверная контрольная сумма."));
  // Python reads these two methods; this system supports stored and deflated entries only.
  const ProcessRun bzip2 = RunProcess(KzipPath(), {"test", embedded + "Bzip2BadCrcTests.zip"});
  EXPECT_TRUE(QString::fromLocal8Bit(bzip2.err).contains(
      QStringLiteral("Не поддерживаемый алгоритм декомпрессии \"BZIP2\"")))
      << bzip2.err.constData();
  const ProcessRun lzma = RunProcess(KzipPath(), {"test", embedded + "LzmaBadCrcTests.zip"});
  EXPECT_TRUE(QString::fromLocal8Bit(lzma.err).contains(
      QStringLiteral("Не поддерживаемый алгоритм декомпрессии (14)")))
      << lzma.err.constData();
}

}  // namespace
