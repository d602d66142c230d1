// kvd-convert --verify and --resume through the real programs: kvd-make builds a database, kvd-convert
// converts it once without interruption; the copies of that destination are damaged and checked or resumed.
// What a container holds is read by unzip and kvfx-info, not by the code under test.
#include "ContainerEdit.h"
#include "KvdMake.h"
#include "ProcessRun.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

ProcessRun RunTool(const QString& program, const QStringList& arguments) {
  const ProcessRun run = RunProcess(program, arguments);
  EXPECT_TRUE(run.finished) << program.toStdString();
  return run;
}

QByteArray Estimate(int seed) {
  return QStringLiteral(
             R"({"title": "Смета %1", "chapters": [{"name": "Раздел", "positions": [
                {"code": "ФЕР-%1", "name": "Работа", "unit": "м3", "qty": 1.5, "price": %1}]}]})")
      .arg(seed)
      .toUtf8();
}

QByteArray Document(const QString& name, int seed) {
  return R"({"kind": "lorva", "description": ")" + name.toUtf8() + R"(", "body": {"document": )" +
         Estimate(seed) + "}}";
}

// Two objects, and two documents of one name in one of them: the second becomes "Смета 1 (1)" or the like.
QByteArray Description() {
  QByteArray first, second;
  for (int i = 0; i < 5; ++i) first += Document(QStringLiteral("Смета %1").arg(i), i) + ",";
  first += Document(QStringLiteral("Смета 1"), 9);
  for (int i = 0; i < 3; ++i) second += (i ? "," : "") + Document(QStringLiteral("Опись %1").arg(i), 20 + i);
  return R"({"items": [{"kind": "construction", "description": "Стройка", "regnum": "С-1", "children": [
      {"kind": "object", "description": "Корпус", "comment": "К", "children": [)" +
         first + R"(]},
      {"kind": "object", "description": "Склад", "children": [)" +
         second + "]}]}]}";
}

// Every file under root by its relative path: a container as its properties and its body without the
// signature attribute (whose letters and date differ from one saving to the next), anything else as is.
QMap<QString, QByteArray> Snapshot(const QString& root) {
  static const QRegularExpression sign(QStringLiteral(" VantorSign=\"[^\"]*\""));
  QMap<QString, QByteArray> files;
  QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QByteArray content;
    if (path.endsWith(".kvfx")) {
      const ProcessRun properties = RunTool("unzip", {"-p", path, "Properties.txt"});
      const ProcessRun body = RunTool(KVFX_INFO, {"--xml", path});
      EXPECT_EQ(body.exitCode, 0) << path.toStdString() << body.err.toStdString();
      content = properties.out + "\n" + QString::fromLatin1(body.out).remove(sign).toLatin1();
    } else {
      QFile file(path);
      if (file.open(QIODevice::ReadOnly)) content = file.readAll();
    }
    files.insert(QDir(root).relativeFilePath(path), content);
  }
  return files;
}

bool CopyTree(const QString& from, const QString& to) {
  return RunTool("cp", {"-r", from, to}).exitCode == 0;
}

// The lines of the verification that name a fault.
QStringList Faults(const QString& output) {
  QStringList faults;
  for (const QString& line : output.split('\n'))
    if (line.startsWith("Отсутствует: ") || line.startsWith("Отличается: ")) faults << line;
  return faults;
}

class VerifyResume : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new QTemporaryDir;
    database = dir->filePath("db.kvd");
    ASSERT_TRUE(MakeDatabaseFromDescription(Description(), database));
    whole = dir->filePath("whole");
    const ProcessRun run = RunTool(KVD_CONVERT, {"--quiet", database, whole});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    wholeFiles = Snapshot(whole);
  }
  static void TearDownTestSuite() { delete dir; }

  // A copy of the uninterrupted conversion's destination.
  QString CopyOfWhole(const QString& name) {
    const QString copy = dir->filePath(name);
    EXPECT_TRUE(CopyTree(whole, copy));
    return copy;
  }

  static inline QTemporaryDir* dir = nullptr;
  static inline QString database;
  static inline QString whole;
  static inline QMap<QString, QByteArray> wholeFiles;
};

const QString kDeleted = "Стройка/Корпус/Смета 2.kvfx";
const QString kChanged = "Стройка/Склад/Опись 1.kvfx";

TEST_F(VerifyResume, TheWholeConversionMatchesAndNothingIsWritten) {
  ASSERT_EQ(wholeFiles.size(), 12);  // nine containers and three descriptors
  const ProcessRun verify = RunTool(KVD_CONVERT, {"--quiet", "--verify", database, whole});
  EXPECT_EQ(verify.exitCode, 0) << verify.out.toStdString() << verify.err.toStdString();
  EXPECT_TRUE(
      verify.outText().contains("Документов: 9, совпадают: 9, отсутствуют: 0, отличаются: 0\n"
                                "Папок: 3, совпадают: 3, отсутствуют: 0, отличаются: 0\n"
                                "Лишних файлов (не ошибка): 0\n"))
      << verify.out.toStdString();
  EXPECT_EQ(Snapshot(whole), wholeFiles);

  // An empty destination: everything is missing, and the folder is not made.
  const QString none = dir->filePath("none");
  const ProcessRun empty = RunTool(KVD_CONVERT, {"--quiet", "--verify", database, none});
  EXPECT_EQ(empty.exitCode, 1);
  EXPECT_EQ(Faults(empty.outText()).size(), 12);
  EXPECT_FALSE(QFileInfo::exists(none));
}

TEST_F(VerifyResume, ADeletedAndAChangedContainerAreNamedAndNothingElse) {
  const QString copy = CopyOfWhole("damaged");
  ASSERT_TRUE(QFile::remove(copy + '/' + kDeleted));
  ASSERT_TRUE(ChangeOneCharacter(copy + '/' + kChanged));
  const auto body = [](const QString& root) {
    return RunTool("unzip", {"-p", root + '/' + kChanged, "Data.xml"}).out;
  };
  ASSERT_NE(body(copy), body(whole));
  QFile extra(copy + "/заметки.txt");
  ASSERT_TRUE(extra.open(QIODevice::WriteOnly));
  extra.close();

  const ProcessRun verify = RunTool(KVD_CONVERT, {"--quiet", "--verify", database, copy});
  EXPECT_EQ(verify.exitCode, 1);
  const QString output = verify.outText();
  QStringList faults = Faults(output);
  faults.sort();
  EXPECT_EQ(faults, QStringList({"Отличается: " + kChanged, "Отсутствует: " + kDeleted}))
      << output.toStdString();
  EXPECT_TRUE(output.contains("Документов: 9, совпадают: 7, отсутствуют: 1, отличаются: 1\n"));
  EXPECT_TRUE(output.contains("Лишних файлов (не ошибка): 1\n"));
  EXPECT_TRUE(output.contains("Лишний файл: заметки.txt\n"));
}

// A conversion cut short, as a kill leaves it: containers missing, one that does not verify, a descriptor
// missing. Resuming gives the uninterrupted conversion's destination and keeps what was sound.
TEST_F(VerifyResume, ResumingEndsWhereAnUninterruptedConversionEnds) {
  struct TCase {
    QStringList Removed;
    QString Corrupted;  // cut to half its size
    int Kept;
  };
  const QStringList containers = {kDeleted, "Стройка/Склад/Опись 2.kvfx"};
  for (const TCase& c : {TCase{containers, kChanged, 6}, TCase{QStringList(wholeFiles.keys()), QString(), 0},
                         TCase{{"Стройка/Склад/.kvdata/config.xml"}, QString(), 9}}) {
    SCOPED_TRACE(c.Removed.join(", ").toStdString());
    const QString copy = CopyOfWhole(QStringLiteral("resumed%1").arg(c.Kept));
    for (const QString& path : c.Removed) ASSERT_TRUE(QFile::remove(copy + '/' + path));
    if (!c.Corrupted.isEmpty()) {
      QFile file(copy + '/' + c.Corrupted);
      ASSERT_TRUE(file.resize(file.size() / 2));
    }
    const ProcessRun resume = RunTool(KVD_CONVERT, {"--quiet", "--resume", database, copy});
    EXPECT_EQ(resume.exitCode, 0) << resume.err.toStdString();
    EXPECT_TRUE(resume.outText().contains(
        QStringLiteral("Распаковано файлов: 9\nИз них сохранено с прошлого запуска: %1\n").arg(c.Kept)))
        << resume.out.toStdString();
    EXPECT_EQ(
        resume.errText().contains("Заменен контейнер, не прошедший проверку: " + copy + '/' + c.Corrupted),
        !c.Corrupted.isEmpty())
        << resume.err.toStdString();
    EXPECT_EQ(Snapshot(copy), wholeFiles);  // the same files, no second copy " (1)"
  }
}

TEST_F(VerifyResume, AnOrdinaryConversionHasNoKeptLine) {
  const ProcessRun run = RunTool(KVD_CONVERT, {"--quiet", database, dir->filePath("plain")});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_FALSE(run.outText().contains("сохранено")) << run.out.toStdString();
}

}  // namespace
