// The check of the result from the final page: the link, the summary of an intact and of a damaged
// destination (the same kvd-convert --verify prints), the names the run used, several databases, and a
// check closed while it works.
#include "WizardFixture.h"

#include "ContainerEdit.h"
#include "ProcessRun.h"
#include "app/DlgVerify.h"
#include "app/Frm7.h"
#include "app/UrlLabel.h"
#include "convert/ItemModel.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMap>
#include <QPlainTextEdit>
#include <QTest>

#include <atomic>

namespace {

// Every file below root with its size and time of last change: what a check must leave as it was.
QMap<QString, QString> Files(const QString& root) {
  QMap<QString, QString> files;
  QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QFileInfo file(it.next());
    files.insert(file.filePath(),
                 QStringLiteral("%1 %2").arg(file.size()).arg(file.lastModified().toMSecsSinceEpoch()));
  }
  return files;
}

// The lines of a summary that name a fault.
QStringList Faults(const QString& summary) {
  QStringList faults;
  for (const QString& line : summary.split(u'\n'))
    if (line.startsWith(QStringLiteral("Отсутствует: ")) || line.startsWith(QStringLiteral("Отличается: ")))
      faults << line;
  return faults;
}

class VerifyTest : public WizardTest {
 protected:
  // The user database converted with every page's defaults, ending on the final page.
  void Convert() {
    Open();
    NextTo(5);
    StartAndWait();
    ASSERT_EQ(FWizard->currentPageNumber(), 7);
  }
  TKVUrlLabel* Link() const { return page<Tfrm7>()->KVUrlLabel2; }
  TdlgVerify* Window() const { return FWizard->findChild<TdlgVerify*>(); }
  // Clicks the link: the check's window opens at once and the check works as a job.
  TdlgVerify* ClickTheLink() {
    QTest::mouseClick(Link(), Qt::LeftButton);
    TdlgVerify* window = Window();
    EXPECT_NE(window, nullptr);
    EXPECT_TRUE(window && window->isVisible());
    return window;
  }
  // Clicks the link and lets the window work until the check has ended.
  TdlgVerify* CheckTheResult() {
    TdlgVerify* window = ClickTheLink();
    if (!window) return nullptr;
    QElapsedTimer waited;
    waited.start();
    while (!window->done() && !waited.hasExpired(120'000)) QTest::qWait(1);
    EXPECT_TRUE(window->done()) << "the check did not end";
    return window;
  }
  // What kvd-convert --verify says about the same database and destination.
  static ProcessRun VerifyFromTheCommandLine(const QString& database, const QString& destination) {
    return RunProcess(QStringLiteral(KVD_CONVERT),
                      {QStringLiteral("--quiet"), QStringLiteral("--verify"), database, destination});
  }
  void WaitUntilNoJobWorks() {
    QElapsedTimer waited;
    waited.start();
    while (FWizard->runInProgress() && !waited.hasExpired(120'000)) QTest::qWait(1);
    ASSERT_FALSE(FWizard->runInProgress());
  }
};

struct TDamageCase {
  const char* Name;
  bool Damage;  // delete "Смета 2" and change one character of "Смета 3"
  QStringList Faults;
};

class VerifyDamageTest : public VerifyTest, public ::testing::WithParamInterface<TDamageCase> {};

TEST_P(VerifyDamageTest, TheSummaryNamesWhatIsMissingOrDifferentAndIsTheCommandLines) {
  MakeDocumentsDatabase(UserDB(), QStringLiteral("Смета"), 3);
  Convert();
  EXPECT_TRUE(Link()->isVisible());
  EXPECT_EQ(Link()->text(), QStringLiteral("Проверить результат..."));
  EXPECT_FALSE(page<Tfrm7>()->KVUrlLabel1->isVisible());  // no errors
  const QString folder = Documents() + QStringLiteral("Стройка/Смета/");
  if (GetParam().Damage) {
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("Смета 2.kvfx")));
    ASSERT_TRUE(ChangeOneCharacter(folder + QStringLiteral("Смета 3.kvfx")));
  }
  const QMap<QString, QString> before = Files(Documents());

  TdlgVerify* window = CheckTheResult();
  ASSERT_TRUE(window && window->done());
  const QString summary = window->summary();
  EXPECT_EQ(window->memSummary->toPlainText(), summary);
  EXPECT_TRUE(summary.startsWith(QStringLiteral("Проверка результата: ") + QDir(Documents()).absolutePath() +
                                 QStringLiteral("\n\n")))
      << summary.toStdString();
  EXPECT_EQ(Faults(summary), GetParam().Faults) << summary.toStdString();
  const bool clean = GetParam().Faults.isEmpty();
  EXPECT_EQ(window->clean(), clean);
  if (clean) {
    EXPECT_TRUE(
        summary.contains(QStringLiteral("Документов: 3, совпадают: 3, отсутствуют: 0, отличаются: 0\n"
                                        "Папок: 2, совпадают: 2, отсутствуют: 0, отличаются: 0\n"
                                        "Лишних файлов (не ошибка): 0\n")))
        << summary.toStdString();
  }
  EXPECT_EQ(window->lblStatus->text(), clean ? QStringLiteral("Проверка завершена. Расхождений не найдено.")
                                             : QStringLiteral("Проверка завершена. Найдены расхождения."));
  EXPECT_EQ(window->btnClose->text(), QStringLiteral("Закрыть"));
  EXPECT_EQ(Files(Documents()), before);

  // One summary, whichever front end prints it; the wizard no longer holds the database.
  const ProcessRun cli = VerifyFromTheCommandLine(UserDB(), Documents());
  EXPECT_EQ(cli.exitCode, clean ? 0 : 1) << cli.errText().toStdString();
  EXPECT_EQ(cli.outText(), summary);

  QTest::mouseClick(window->btnClose, Qt::LeftButton);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(FWizard->currentPageNumber(), 7);
}

INSTANTIATE_TEST_SUITE_P(Destinations, VerifyDamageTest,
                         ::testing::Values(TDamageCase{"AsConverted", false, {}},
                                           TDamageCase{
                                               "OneDeletedOneChanged",
                                               true,
                                               {QStringLiteral("Отсутствует: Стройка/Смета/Смета 2.kvfx"),
                                                QStringLiteral("Отличается: Стройка/Смета/Смета 3.kvfx")}}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The names corrected during the run are the ones checked: a fresh scan would look for the long name.
TEST_F(VerifyTest, TheCheckUsesTheNamesTheRunUsed) {
  MakeDocumentsDatabase(UserDB(), QString(100, u'Ж'), 1);  // the document's path is far too long
  Open();
  FWizard->setNameCorrection([](QWidget*, TItemModel& model) {
    model.TrimNames(20, false);
    return 1;
  });
  NextTo(5);
  StartAndWait();
  ASSERT_EQ(FWizard->currentPageNumber(), 7);
  ASSERT_EQ(Containers(Documents()).size(), 1);
  ASSERT_LT(QFileInfo(Containers(Documents()).front()).fileName().size(), 100);

  TdlgVerify* window = CheckTheResult();
  ASSERT_TRUE(window && window->done());
  EXPECT_TRUE(window->clean()) << window->summary().toStdString();
  EXPECT_TRUE(window->summary().contains(QStringLiteral("Документов: 1, совпадают: 1, ")));
}

// Each database converted is checked against its own destination, in the order they ran.
TEST_F(VerifyTest, EveryConvertedDatabaseIsChecked) {
  OpenWithBothInstalledDatabases();
  FQuestions.answer(QStringLiteral("База"), true);
  NextTo(5);
  StartAndWait();
  ASSERT_EQ(FWizard->currentPageNumber(), 3);
  FQuestions.answer(QStringLiteral("Папка"), true);
  NextTo(5);
  StartAndWait();
  ASSERT_EQ(FWizard->currentPageNumber(), 7);

  TdlgVerify* window = CheckTheResult();
  ASSERT_TRUE(window && window->done());
  const QString summary = window->summary();
  EXPECT_EQ(summary.count(QStringLiteral("Проверка результата: ")), 2) << summary.toStdString();
  const qsizetype first = summary.indexOf(QStringLiteral("Документов: 4, совпадают: 4, "));
  const qsizetype second = summary.indexOf(QStringLiteral("Документов: 1, совпадают: 1, "));
  EXPECT_GE(first, 0) << summary.toStdString();
  EXPECT_GT(second, first) << summary.toStdString();
  EXPECT_TRUE(Faults(summary).isEmpty()) << summary.toStdString();
}

// A database that is gone since the conversion: the check says it could not be made and why.
TEST_F(VerifyTest, ACheckThatCannotReadTheDatabaseSaysWhy) {
  MakeDocumentsDatabase(UserDB(), QStringLiteral("Смета"), 1);
  Convert();
  ASSERT_TRUE(QFile::rename(UserDB(), UserDB() + QStringLiteral(".moved")));
  TdlgVerify* window = CheckTheResult();
  ASSERT_TRUE(window && window->done());
  EXPECT_FALSE(window->clean());
  EXPECT_TRUE(window->summary().startsWith(
      QStringLiteral("Проверка результата не выполнена:\nKVDBaseOpenException: ")))
      << window->summary().toStdString();
  EXPECT_EQ(window->lblStatus->text(), QStringLiteral("Проверка завершена с ошибкой."));
  EXPECT_EQ(window->btnClose->text(), QStringLiteral("Закрыть"));
}

// Closing the window stops the check; the job ends on its own, and the link checks again afterwards.
TEST_F(VerifyTest, ClosingTheWindowStopsTheCheckAndTheLinkWorksAgain) {
  MakeDocumentsDatabase(UserDB(), QStringLiteral("Смета"), 3);
  std::atomic<bool> checking = false;
  Open();
  HoldAt([&checking](const TProgress& progress) { return checking && progress.Phase == ptExtract; });
  NextTo(5);
  StartAndWait();
  ASSERT_EQ(FWizard->currentPageNumber(), 7);
  const QMap<QString, QString> before = Files(Documents());

  checking = true;
  TdlgVerify* window = ClickTheLink();
  ASSERT_NE(window, nullptr);
  WaitUntilHeld();
  EXPECT_EQ(window->btnClose->text(), QStringLiteral("Отмена"));
  QTest::mouseClick(window->btnClose, Qt::LeftButton);
  EXPECT_FALSE(window->isVisible());  // at once, while the engine is still held
  EXPECT_TRUE(FWizard->runInProgress());
  Release();
  WaitUntilNoJobWorks();

  TdlgVerify* again = CheckTheResult();
  ASSERT_TRUE(again && again->done());
  EXPECT_TRUE(again->clean()) << again->summary().toStdString();
  EXPECT_EQ(Files(Documents()), before);
}

// A link that is there only after a run that extracted.
enum class TNoExtraction { neScanCancelled, neCorrectionCancelled, neOpenFailed };

class NoExtractionTest : public VerifyTest, public ::testing::WithParamInterface<TNoExtraction> {};

TEST_P(NoExtractionTest, TheLinkIsAbsent) {
  switch (GetParam()) {
    case TNoExtraction::neScanCancelled:
      MakeDocumentsDatabase(UserDB(), QStringLiteral("Смета"), 3);
      Open();
      FQuestions.answer(QStringLiteral("Остановить работу мастера распаковки?"), true);
      HoldAt(ptScan);
      NextTo(5);
      Next();
      WaitUntilHeld();
      Click(FWizard->btnCancel);
      Release();
      WaitForTheRun();
      break;
    case TNoExtraction::neCorrectionCancelled:
      MakeDocumentsDatabase(UserDB(), QString(100, u'Ж'), 1);
      Open();
      FWizard->setNameCorrection([](QWidget*, TItemModel&) { return 2; });
      NextTo(5);
      StartAndWait();
      break;
    case TNoExtraction::neOpenFailed:
      WriteBytes(UserDB(), 4096);  // not a compound file
      Open();
      FQuestions.answer(QStringLiteral("Ошибка открытия базы:"), false);
      NextTo(5);
      StartAndWait();
      break;
  }
  ASSERT_EQ(FWizard->currentPageNumber(), 7);
  EXPECT_EQ(page<Tfrm7>()->lblTitle->text(), QStringLiteral("Ошибка распаковки данных"));
  EXPECT_FALSE(Link()->isVisible());
  emit Link()->clicked();  // even when clicked: there is no run to check
  EXPECT_EQ(Window(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Runs, NoExtractionTest,
                         ::testing::Values(TNoExtraction::neScanCancelled,
                                           TNoExtraction::neCorrectionCancelled,
                                           TNoExtraction::neOpenFailed));

}  // namespace
