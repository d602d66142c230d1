// The whole conversion through the real programs: kvd-make builds a database, kvd-convert converts it, and
// kvfx-info, unzip and xmllint judge what was written.
#include "ProcessRun.h"
#include "common/CodePage.h"
#include "common/XmlDom.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Every program run here is expected to end; one that hangs fails the test that ran it.
ProcessRun RunTool(const QString& program, const QStringList& arguments) {
  // The result is returned even when the program did not finish, so callers still read exitCode
  // and the output. The program name in the failure message tells which of the tools it was.
  const ProcessRun run = RunProcess(program, arguments);
  EXPECT_TRUE(run.finished) << program.toStdString();
  return run;
}

// A file that cannot be opened gives an empty QByteArray instead of failing the test. Tests
// compare this hash before and after runs to show kvd-convert never wrote to the source database.
QByteArray Md5Of(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex();
}

// KV_TEST_DATA_DIR is a string literal joined with "/cli/" at compile time. For example,
// Data("small.json") gives <data dir>/cli/small.json.
QString Data(const char* name) { return QStringLiteral(KV_TEST_DATA_DIR "/cli/") + name; }

class EndToEnd : public ::testing::Test {
 protected:
  // This runs once for all EndToEnd tests, so every TEST_F reads the same output tree and the same
  // first run. If kvd-make fails, the ASSERT returns early, leaving output empty and first
  // default-constructed.
  static void SetUpTestSuite() {
    // dir is made on the heap so it outlives each test and lasts until TearDownTestSuite deletes
    // it, which removes the whole tree.
    dir = new QTemporaryDir;
    database = dir->filePath("small.kvd");
    const ProcessRun made = RunTool(KVD_MAKE, {Data("small.json"), database});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    // The hash is taken before any conversion, so later comparisons show the database bytes are
    // unchanged by every kvd-convert run of the suite.
    sourceMd5 = Md5Of(database);
    // The output folder has a Cyrillic name, so every path the tests check carries non-ASCII
    // characters.
    output = dir->filePath("Сметы");
    // The error log goes beside the database, outside output, so it is not counted among the
    // written files. BrokenBodiesAreLoggedAndSkipped reads it.
    first = RunTool(KVD_CONVERT, {"--quiet", "--error-log", dir->filePath("log.txt"), database, output});
  }
  static void TearDownTestSuite() { delete dir; }

  // relative is a slash-separated path below output, such as "Стройка/Сети". It is joined without
  // any normalising.
  static QString Out(const QString& relative) { return output + '/' + relative; }
  static QDateTime Modified(const QString& relative) { return QFileInfo(Out(relative)).lastModified(); }
  // Each call replaces what the caller's doc held and returns its root. Each test reads one
  // element before asking for the next. A folder's descriptor is its .kvdata/config.xml.
  static XmlElement DescriptorRoot(XmlDocument& doc, const QString& folder) {
    doc = XmlDocument::FromFile(Out(folder + "/.kvdata/config.xml"));
    return doc.Root();
  }
  // The container's XML body in windows-1251, as text.
  static QString Body(const QString& relative) {
    // A failing kvfx-info is recorded, but its possibly empty output is still decoded and
    // returned, so the contains checks fail as well.
    const ProcessRun info = RunTool(KVFX_INFO, {"--xml", Out(relative)});
    EXPECT_EQ(info.exitCode, 0) << info.err.toStdString();
    return FromAnsi(info.out);
  }

  // These static members are shared by all tests of the suite and filled by SetUpTestSuite.
  static inline QTemporaryDir* dir = nullptr;
  static inline QString database;
  static inline QString output;
  static inline QByteArray sourceMd5;
  // This is the single conversion most tests inspect. ASecondRunNumbersTheCollidingContainers adds
  // containers to the same output. gtest runs tests in declaration order unless they are shuffled,
  // so that test comes after the ones that count containers.
  static inline ProcessRun first;
};

// These are the containers of the first run, relative to output. The report's 7 files, less the 2
// with broken bodies, give these 5.
const QStringList kContainers = {
    "Стройка/Этап 1/Очередь А/Корпус/Смета.kvfx", "Стройка/Этап 1/Очередь А/Корпус/Смета итог.kvfx",
    "Стройка/Этап 1/Очередь А/Корпус/Цель.kvfx", "Стройка/Сети/Смета сетей.kvfx", "Папка/Вторая/Ценник.kvfx"};

TEST_F(EndToEnd, WritesTheTreeReportsTheCountsAndLeavesTheSourceAlone) {
  // Exit code 1 marks a run that finished but could not unpack some documents. The
  // damaged-document and read-only tests expect the same code.
  EXPECT_EQ(first.exitCode, 1) << first.err.toStdString();  // two documents have broken bodies
  // Worked numbers: 15 elements are 8 folders plus 7 files, and 7 − 2 errors = 5 unpacked,
  // matching the five entries of kContainers. The expected text includes zero seconds taken, so it
  // assumes the small database converts in under a second.
  EXPECT_EQ(first.outText(), "Отчет по распакове базы: " + database +
                                 "\n\n"
                                 "Всего элементов: 15\n"
                                 "Из них папок: 8, файлов: 7\n"
                                 "Распаковано файлов: 5\n"
                                 "Ошибок распаковки: 2\n"
                                 "Времени затрачено: 0 сек.\n");
  QStringList written;
  // The search walks every subfolder. Both lists are sorted because QDirIterator gives no defined
  // order.
  QDirIterator it(output, {"*.kvfx"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) written << QDir(output).relativeFilePath(it.next());
  written.sort();
  QStringList expected = kContainers;
  expected.sort();
  EXPECT_EQ(written, expected);
  EXPECT_FALSE(QFileInfo::exists(Out("Стройка/Удалённая.kvfx")));
  // This is compared against the hash taken in SetUpTestSuite, before any conversion.
  EXPECT_EQ(Md5Of(database), sourceMd5);
}

TEST_F(EndToEnd, BrokenBodiesAreLoggedAndSkipped) {
  QFile log(dir->filePath("log.txt"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  // The log is decoded as UTF-8. Each entry is the item's path, then the exception line, then a
  // blank line, all ending in CRLF. startsWith proves the empty document is logged first.
  const QString text = QString::fromUtf8(log.readAll());
  EXPECT_TRUE(
      text.startsWith("/Стройка/Пустая\r\nEKVFXConvertError: Документ не является коректным файлом kvf, "
                      "так как имеет размер 0 байт\r\n\r\n"))
      << text.toStdString();
  // The second entry is only required to appear somewhere, not at a given position.
  EXPECT_TRUE(text.contains("/Стройка/Сломанная\r\nEKVFXConvertError: Ошибка вызова InitKVF\r\n"));
  EXPECT_FALSE(QFileInfo::exists(Out("Стройка/Пустая.kvfx")));
  EXPECT_FALSE(QFileInfo::exists(Out("Стройка/Сломанная.kvfx")));
}

TEST_F(EndToEnd, DescriptorsCarryTheConstructionContext) {
  XmlDocument doc;
  // StgName joins the stage and the sub-stage, for example "Этап 1" and "Очередь А" give "Этап 1,
  // Очередь А". ConName comes from the enclosing construction folder.
  XmlElement subStage = DescriptorRoot(doc, "Стройка/Этап 1/Очередь А");
  EXPECT_EQ(subStage.Name(), "VantorFolder");
  EXPECT_EQ(subStage.Attribute("ConName"), "Стройка");
  EXPECT_EQ(subStage.Attribute("StgName"), "Этап 1, Очередь А");
  XmlElement object = DescriptorRoot(doc, "Стройка/Этап 1/Очередь А/Корпус");
  EXPECT_EQ(object.Attribute("ObjName"), "Корпус");
  EXPECT_EQ(object.Attribute("Comment"), "A");
  EXPECT_EQ(object.Attribute("LocNum"), "7");
  // An object directly in the construction, after the stage's subtree, lies in no stage.
  XmlElement nets = DescriptorRoot(doc, "Стройка/Сети");
  EXPECT_EQ(nets.Attribute("ObjName"), "Сети");
  EXPECT_FALSE(nets.HasAttribute("StgName"));
  // The construction's own descriptor carries its RegNum.
  XmlElement construction = DescriptorRoot(doc, "Стройка");
  EXPECT_EQ(construction.Attribute("RegNum"), "С-1");
  XmlElement plain = DescriptorRoot(doc, "Папка");
  EXPECT_EQ(plain.Attribute("Comment"), "Старое");
  EXPECT_FALSE(
      plain.HasAttribute("ConName"));  // a plain folder takes nothing from the tree visited before it
}

// kvfx-info verifies each container's signature, and unzip -tq tests every archive member. Either
// failing names the container.
TEST_F(EndToEnd, ContainersAreSignedSoundArchivesWithPropertiesAndRetargetedLinks) {
  for (const QString& container : kContainers) {
    const ProcessRun info = RunTool(KVFX_INFO, {Out(container)});
    EXPECT_EQ(info.exitCode, 0) << container.toStdString() << info.err.toStdString();
    EXPECT_TRUE(info.outText().contains("Signature: verified")) << info.out.toStdString();
    EXPECT_EQ(RunTool("unzip", {"-tq", Out(container)}).exitCode, 0) << container.toStdString();
  }
  // Attribute values are XML-escaped. & becomes &amp;, and the comment's CR LF becomes &#13;&#10;,
  // so "A\r\nB" is written as A&#13;&#10;B. The document's LocNum 12 differs from the 7 in its
  // object folder's descriptor.
  const QString body = Body(kContainers[0]);
  EXPECT_TRUE(
      body.contains("<Properties LocNum=\"12\" RegNum=\"Р&amp;Н\" Object=\"Корпус\" Constr=\"Стройка\" "
                    "Stage=\"Этап 1, Очередь А\" Comment=\"A&#13;&#10;B\"/>"))
      << body.toStdString();
  // A link is rewritten to the absolute path of the target's container under output. The other
  // link keeps its raw identifier and is marked LinkState="Invalid".
  EXPECT_TRUE(body.contains("<DocLink Link=\"" + Out("Стройка/Этап 1/Очередь А/Корпус/Цель.kvfx") + "\"/>"));
  EXPECT_TRUE(body.contains("<DocLink Link=\"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFF\" LinkState=\"Invalid\"/>"));
  // A name changed by normalisation keeps the stored description; the network's document has no stage.
  EXPECT_TRUE(Body(kContainers[1]).contains("Description=\"Смета: итог\""));
  EXPECT_FALSE(Body(kContainers[3]).contains("Stage="));
  // unzip -p prints one member to stdout. Properties.txt holds CRLF-ended key=value lines with
  // DocType first.
  const ProcessRun props = RunTool("unzip", {"-p", Out(kContainers[0]), "Properties.txt"});
  EXPECT_TRUE(props.outText().startsWith("DocType=sdtLorva\r\nAttribs.LocNum=12\r\n"))
      << props.out.toStdString();
}

TEST_F(EndToEnd, BodiesAreWellFormedXml) {
  for (const QString& container : kContainers) {
    // Each container is unpacked into its own temporary folder, so Data.xml from one container
    // never overwrites another.
    QTemporaryDir unpacked;
    ASSERT_EQ(RunTool("unzip", {"-q", Out(container), "-d", unpacked.path()}).exitCode, 0);
    // With --noout, xmllint prints nothing for a good file and fails only on XML that is not well
    // formed.
    const ProcessRun lint = RunTool("xmllint", {"--noout", unpacked.filePath("Data.xml")});
    EXPECT_EQ(lint.exitCode, 0) << container.toStdString() << lint.err.toStdString();
  }
}

TEST_F(EndToEnd, FilesAndFoldersTakeTheLegacyDates) {
  // QDateTime(QDate, QTime) is local time, as is lastModified, so both sides are compared in the
  // same zone. Containers and folders each take their own stored time.
  EXPECT_EQ(Modified(kContainers[0]), QDateTime(QDate(2020, 5, 2), QTime(11, 30)));
  EXPECT_EQ(Modified("Стройка/Этап 1/Очередь А/Корпус"), QDateTime(QDate(2020, 5, 6), QTime(12, 0)));
  EXPECT_EQ(Modified("Стройка/Этап 1/Очередь А"), QDateTime(QDate(2020, 4, 5), QTime(11, 0)));
  EXPECT_EQ(Modified("Стройка"), QDateTime(QDate(2020, 2, 3), QTime(9, 0)));
  // The root has no dates of its own: the output folder keeps the time it was written.
  EXPECT_GT(QFileInfo(output).lastModified(), QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
}

// The second run exits 1 again because the two broken bodies fail again. Each colliding name gets
// " (1)", and a third run gives " (2)". The third run's exit code is not checked, only its effect.
TEST_F(EndToEnd, ASecondRunNumbersTheCollidingContainers) {
  const ProcessRun again = RunTool(KVD_CONVERT, {"--quiet", database, output});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_TRUE(QFileInfo::exists(Out("Стройка/Этап 1/Очередь А/Корпус/Смета (1).kvfx")));
  EXPECT_TRUE(QFileInfo::exists(Out("Папка/Вторая/Ценник (1).kvfx")));
  const ProcessRun third = RunTool(KVD_CONVERT, {"--quiet", database, output});
  EXPECT_TRUE(QFileInfo::exists(Out("Стройка/Этап 1/Очередь А/Корпус/Смета (2).kvfx")));
  EXPECT_EQ(Md5Of(database), sourceMd5);
}

TEST(EndToEndSource, AReadOnlySourceConvertsUnchanged) {
  QTemporaryDir dir;
  const QString database = dir.filePath("ro.kvd");
  ASSERT_EQ(RunTool(KVD_MAKE, {Data("small.json"), database}).exitCode, 0);
  // Mode 0444 makes the database read-only for its owner too. The conversion must still write its
  // containers and leave the bytes unchanged.
  ASSERT_EQ(::chmod(QFile::encodeName(database).constData(), 0444), 0);
  const QByteArray before = Md5Of(database);
  const ProcessRun run = RunTool(KVD_CONVERT, {"--quiet", database, dir.filePath("out")});
  EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
  EXPECT_TRUE(QFileInfo::exists(dir.filePath("out/Папка/Вторая/Ценник.kvfx")));
  EXPECT_EQ(Md5Of(database), before);
}

// The test's suffix comes from name through the lambda of INSTANTIATE_TEST_SUITE_P. errorText is
// UTF-8 and matched as part of stderr.
struct ExitCase {
  const char* name;
  QStringList arguments;
  int exitCode;
  const char* errorText;
};

class ExitCodes : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitCodes, TellWhatWentWrong) {
  const ProcessRun run = RunTool(KVD_CONVERT, GetParam().arguments);
  EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.err.toStdString();
  // contains lets errorText be only a piece of the message. Any wording around it is accepted.
  EXPECT_TRUE(run.errText().contains(QString::fromUtf8(GetParam().errorText))) << run.err.toStdString();
}

// Exit codes across the suite: 2 for a bad command line, 4 for a source that cannot be opened or
// read, 3 for names that do not fit, and 1 for partial failure.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExitCodes,
    ::testing::Values(
        ExitCase{"NoArguments", {}, 2, "expected SOURCE and DESTINATION"},
        ExitCase{"BadNames", {"--names=maybe", "a", "b"}, 2, "--names takes"},
        ExitCase{"MissingSource",
                 {"-q", "/nonexistent/x.kvd", "/tmp/never-written"},
                 4,
                 "KVDBaseOpenException: Не удается найти /nonexistent/x.kvd. (No such file or directory)"},
        ExitCase{"NotADatabase",
                 {"-q", KV_TEST_DATA_DIR "/cli/small.json", "/tmp/never-written"},
                 4,
                 "Файл " KV_TEST_DATA_DIR "/cli/small.json не является допустимым составным файлом."}),
    [](const auto& info) { return std::string(info.param.name); });

// A database another program has open is not read: the run fails naming the program, and writes nothing.
TEST(EndToEndSource, ADatabaseAnotherProgramHasOpenIsNotRead) {
  QTemporaryDir dir;
  const QString database = dir.filePath("held.kvd");
  ASSERT_EQ(RunTool(KVD_MAKE, {Data("small.json"), database}).exitCode, 0);
  const QByteArray before = Md5Of(database);
  // sleep's standard input is opened on the database, so a running process holds the file open
  // while kvd-convert runs.
  QProcess holder;
  holder.setStandardInputFile(database);
  holder.start("sleep", {"60"});
  ASSERT_TRUE(holder.waitForStarted());
  const qint64 pid = holder.processId();
  const ProcessRun run = RunTool(KVD_CONVERT, {"--quiet", database, dir.filePath("out")});
  // The holder is killed and reaped before the checks, so no child outlives the test whatever the
  // result.
  holder.kill();
  holder.waitForFinished();
  EXPECT_EQ(run.exitCode, 4) << run.err.toStdString();
  EXPECT_TRUE(run.errText().contains(QString("Доступ запрещен, так как файл открыт и заблокирован другим "
                                             "процессом. %1 (another program holds it open: \"sleep\" "
                                             "(process id %2))")
                                         .arg(database)
                                         .arg(pid)))
      << run.err.toStdString();
  // A held database stops the run before the destination folder is even created.
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("out")));
  EXPECT_EQ(Md5Of(database), before);
}

// A database damaged in one document: the rest is converted, the log names the document with the reason,
// the report counts it and the run ends with 1.
TEST(EndToEndSource, ADamagedDocumentIsLoggedAndCounted) {
  QTemporaryDir dir;
  const QString database = dir.filePath("damaged.kvd");
  QFile description(dir.filePath("damaged.json"));
  ASSERT_TRUE(description.open(QIODevice::WriteOnly));
  // The damaged document carries an id, and the log names it by that id, not its description. The
  // undamaged sibling must still be written.
  description.write(R"({"items": [{"kind": 1, "description": "Папка", "children": [
    {"kind": 6, "id": "444444444444444444444444444444", "description": "Повреждённая",
     "body": {"document": {"title": "T", "chapters": []}}, "damage": "truncate-properties"},
    {"kind": 6, "description": "Целая", "body": {"document": {"title": "T", "chapters": []}}}]}]})");
  description.close();
  ASSERT_EQ(RunTool(KVD_MAKE, {description.fileName(), database}).exitCode, 0);
  const QString log = dir.filePath("log.txt");
  const ProcessRun run = RunTool(KVD_CONVERT, {"--quiet", "--error-log", log, database, dir.filePath("out")});
  EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
  EXPECT_TRUE(QFileInfo::exists(dir.filePath("out/Папка/Целая.kvfx")));
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("out/Папка/Повреждённая.kvfx")));
  // Only the damaged document is counted as an unpacking error.
  EXPECT_TRUE(run.outText().contains("Ошибок распаковки: 1")) << run.out.toStdString();
  QFile logFile(log);
  ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
  const QString logText = QString::fromUtf8(logFile.readAll());
  EXPECT_TRUE(
      logText.startsWith("/Папка/444444444444444444444444444444\r\nKVDBaseException: Cannot read the "
                         "properties of the item"))
      << logText.toStdString();
}

TEST(EndToEndNames, TooLongNamesStopTheRunOrAreTrimmed) {
  QTemporaryDir dir;
  const QString database = dir.filePath("long.kvd");
  ASSERT_EQ(RunTool(KVD_MAKE, {Data("long-names.json"), database}).exitCode, 0);
  const QString out = dir.filePath("out");
  // Without --names, an over-long path stops the run with exit 3 before anything is written.
  const ProcessRun check = RunTool(KVD_CONVERT, {"--quiet", database, out});
  EXPECT_EQ(check.exitCode, 3);
  EXPECT_TRUE(check.errText().contains("Слишком большая длина пути.")) << check.err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(out));

  const ProcessRun trim = RunTool(KVD_CONVERT, {"--quiet", "--names=trim=20", database, out});
  EXPECT_EQ(trim.exitCode, 0) << trim.err.toStdString();
  // Words are dropped from the end until the path fits.
  const QStringList written = QDir(dir.filePath("out/Объект")).entryList({"*.kvfx"}, QDir::Files);
  ASSERT_EQ(written.size(), 1);
  // chopped(5) drops ".kvfx". The original is 7 × 41 characters with the last space trimmed, 286
  // characters, too long for one name. startsWith(name + ' ') proves the kept name is a shorter,
  // whole-word prefix.
  const QString name = written[0].chopped(5);
  const QString original = QString("Локальная смета на строительство объекта ").repeated(7).trimmed();
  EXPECT_TRUE(original.startsWith(name + ' ')) << name.toStdString();
  // The whole path must stay within 259 characters, and the file name within 255 UTF-8 bytes.
  // Cyrillic letters take 2 bytes each.
  EXPECT_LE(QDir(dir.filePath("out/Объект")).filePath(written[0]).size(), 259);
  EXPECT_LE(written[0].toUtf8().size(), 255);
}

// Folders of 321 and 202 characters (the second 384 bytes in UTF-8) above documents: trimming the
// documents alone cannot make their paths fit.
TEST(EndToEndNames, OverLongFoldersAreTrimmedSoThatEveryDocumentIsWritten) {
  QTemporaryDir dir;
  const QString database = dir.filePath("folders.kvd");
  ASSERT_EQ(RunTool(KVD_MAKE, {Data("long-folders.json"), database}).exitCode, 0);
  const QString out = dir.filePath("out");
  EXPECT_EQ(RunTool(KVD_CONVERT, {"--quiet", database, out}).exitCode, 3);

  // --names=trim is given without a value. stderr reports the two renamed folders, and stdout
  // shows all 3 documents unpacked with no error line.
  const ProcessRun trim = RunTool(KVD_CONVERT, {"--quiet", "--names=trim", database, out});
  EXPECT_EQ(trim.exitCode, 0) << trim.err.toStdString();
  EXPECT_TRUE(trim.errText().contains("Переименовано элементов: 2")) << trim.err.toStdString();
  EXPECT_TRUE(trim.outText().contains("Распаковано файлов: 3\n")) << trim.out.toStdString();
  EXPECT_FALSE(trim.outText().contains("Ошибок распаковки")) << trim.out.toStdString();
  QStringList written;
  QDirIterator it(out, {"*.kvfx"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) written << it.next();
  ASSERT_EQ(written.size(), 3);
  for (const QString& path : written) {
    EXPECT_EQ(RunTool("unzip", {"-tq", path}).exitCode, 0) << path.toStdString();
    // Every written path meets the same limits: 259 characters overall and 255 UTF-8 bytes per
    // component.
    EXPECT_LE(path.size(), 259) << path.toStdString();
    for (const QString& name : QDir(out).relativeFilePath(path).split('/'))
      EXPECT_LE(name.toUtf8().size(), 255);
  }
  // Whole words are dropped from the end of the outer folder's name.
  const QStringList top = QDir(out).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  ASSERT_EQ(top.size(), 1);
  const QString original = QString("Папка смет по строительству жилого дома номер ").repeated(7).trimmed();
  EXPECT_TRUE(original.startsWith(top[0] + ' ')) << top[0].toStdString();
}

// Below an output folder that leaves no room for any name, even trimmed names cannot fit.
TEST(EndToEndNames, NamesThatCannotFitEvenTrimmedStopTheRun) {
  QTemporaryDir dir;
  const QString database = dir.filePath("folders.kvd");
  ASSERT_EQ(RunTool(KVD_MAKE, {Data("long-folders.json"), database}).exitCode, 0);
  // The output folder's name alone is 240 characters, so the paths below it cannot fit even with
  // trimmed names. The run stops with 3 and creates nothing.
  const QString out = dir.filePath(QString(240, u'o'));
  const ProcessRun trim = RunTool(KVD_CONVERT, {"--quiet", "--names=trim=20", database, out});
  EXPECT_EQ(trim.exitCode, 3) << trim.err.toStdString();
  EXPECT_TRUE(trim.errText().contains("Names that do not fit even when trimmed:")) << trim.err.toStdString();
  EXPECT_TRUE(trim.errText().contains("Слишком большая длина пути.")) << trim.err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(out));
}

}  // namespace
