// The progress page: databases converted one after the other, the questions on the way, Cancel, and the
// final and error pages.
#include "WizardFixture.h"

#include "DestinationCheck.h"
#include "app/DlgErrorLog.h"
#include "app/ElidedLabel.h"
#include "app/Frm2.h"
#include "app/Frm3.h"
#include "app/Frm4.h"
#include "app/Frm6.h"
#include "app/Frm7.h"
#include "app/UrlLabel.h"
#include "convert/ItemModel.h"
#include "docformat/KVFXStorage.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

namespace {

const QString kStop = QStringLiteral("Остановить работу мастера распаковки?");
const QString kCancelled = QStringLiteral("Распаковка отменена пользователем.");
const QString kExtractionStopped = QStringLiteral("Операция извлечения прервана пользователем.");

class RunTest : public WizardTest {
 protected:
  // The report as the log box shows it, line by line, without the duration lines.
  QStringList ShownReport() const {
    // toPlainText separates lines with '\n', so blank report lines and the trailing line end
    // become empty strings. That is why the expected lists below contain "" entries, including a
    // last one.
    QStringList lines = page<Tfrm7>()->memReport->toPlainText().split(u'\n');
    // Duration lines change from run to run, so every line with that prefix is dropped before
    // comparing. The full text from extractResultReport still keeps them.
    lines.removeIf(
        [](const QString& line) { return line.startsWith(QStringLiteral("Времени затрачено: ")); });
    return lines;
  }
  QString Title() const { return page<Tfrm7>()->lblTitle->text(); }
  // Starts the run from the summary page; it returns when the run has left page 6 and ended.
  void Start() {
    // NextTo(5) walks forward to the summary page from wherever the wizard stands. In the
    // two-database test the second Start begins on page 3.
    NextTo(5);
    StartAndWait();
  }

  // Null whenever page 6 is not the current page. Callers therefore test it before calling through
  // it.
  Tfrm6* ProgressPage() const { return qobject_cast<Tfrm6*>(FWizard->currentPage()); }
  // Lets the window work until the progress page shows what matches.
  void WaitForProgressPage(const std::function<bool(const Tfrm6&)>& shows) {
    // Polls in 1 ms waits so that the event loop keeps running and page 6 can repaint its labels.
    // After 60 s it stops waiting.
    QElapsedTimer waited;
    waited.start();
    while (!(ProgressPage() && shows(*ProgressPage())) && !waited.hasExpired(60'000)) QTest::qWait(1);
    // Checked once more because the loop also ends on the timeout. A page that never matched fails
    // here instead of hanging the suite.
    ASSERT_TRUE(ProgressPage() && shows(*ProgressPage()));
  }
};

TEST_F(RunTest, ConvertsTheChosenDatabaseAndReportsIt) {
  // Three documents give the counts in the report: 6 items, of them 3 folders and 3 files, with
  // all three unpacked under Стройка/Смета.
  MakeDocumentsDatabase(UserDB(), QStringLiteral("Смета"), 3);
  Open();
  Start();
  ASSERT_EQ(FWizard->currentPageNumber(), 7);
  EXPECT_EQ(Title(), QStringLiteral("Данные успешно перенесены."));
  EXPECT_FALSE(FWizard->btnNext->isVisible());
  EXPECT_FALSE(FWizard->btnPrevios->isVisible());
  EXPECT_EQ(FWizard->btnCancel->text(), QStringLiteral("Закрыть"));
  EXPECT_EQ(ShownReport(), (QStringList{"Отчет по распакове базы: Мои сметы", "", "Всего элементов: 6",
                                        "Из них папок: 3, файлов: 3", "Распаковано файлов: 3", ""}));
  // The log box hides the duration, but the full report keeps it as its last line, ending in CRLF.
  EXPECT_TRUE(FWizard->extractResultReport().endsWith(QStringLiteral(" сек.\r\n")));
  EXPECT_FALSE(page<Tfrm7>()->KVUrlLabel1->isVisible());
  EXPECT_EQ(Containers(Documents()), (QStringList{"Стройка/Смета/Смета 1.kvfx", "Стройка/Смета/Смета 2.kvfx",
                                                  "Стройка/Смета/Смета 3.kvfx"}));
  // A single database leads to no question at all.
  EXPECT_TRUE(FQuestions.Asked.empty());
}

TEST_F(RunTest, TwoDatabasesOneAfterTheOtherWithTheContinueQuestion) {
  OpenWithBothInstalledDatabases();
  // The answer is registered before Start. When the first database is finished, the continue
  // question names the one still to do.
  FQuestions.answer(QStringLiteral("База"), true);
  Start();
  ASSERT_EQ(FQuestions.Asked.size(), 1u);
  EXPECT_EQ(FQuestions.Asked[0].Text, QStringLiteral("База \"Общие сметы\" распакована успешно.\r\n"
                                                     "Продолжить распаковку базы \"Мои сметы\"?"));
  EXPECT_TRUE(FQuestions.Asked[0].YesIsDefault);
  // Yes does not go straight on. It returns to page 3 with Previous disabled, and the second
  // database needs its own Start.
  ASSERT_EQ(FWizard->currentPageNumber(), 3);
  EXPECT_FALSE(FWizard->btnPrevios->isEnabled());
  EXPECT_TRUE(FWizard->btnNext->isVisible());
  // The destination now holds the first database: the overwrite question comes, and Yes goes on.
  FQuestions.answer(QStringLiteral("Папка"), true);
  Start();
  ASSERT_EQ(FWizard->currentPageNumber(), 7);
  // The two reports are joined by a line of 69 '=' with an empty line on each side. Each report
  // keeps its own counts.
  EXPECT_EQ(ShownReport(),
            (QStringList{"Отчет по распакове базы: Общие сметы", "", "Всего элементов: 7",
                         "Из них папок: 3, файлов: 4", "Распаковано файлов: 4", "", QString(69, u'='), "",
                         "Отчет по распакове базы: Мои сметы", "", "Всего элементов: 4",
                         "Из них папок: 3, файлов: 1", "Распаковано файлов: 1", ""}));
  // Four containers come from the first database and one from the second.
  EXPECT_EQ(Containers(Documents()).size(), 5);
}

TEST_F(RunTest, NoToTheContinueQuestionEndsWithTheFinishedDatabaseOnly) {
  OpenWithBothInstalledDatabases();
  FQuestions.answer(QStringLiteral("База"), false);
  Start();
  ASSERT_EQ(FWizard->currentPageNumber(), 7);
  EXPECT_EQ(Title(), QStringLiteral("Данные успешно перенесены."));
  EXPECT_EQ(ShownReport().first(), QStringLiteral("Отчет по распакове базы: Общие сметы"));
  EXPECT_FALSE(FWizard->extractResultReport().contains(QStringLiteral("Мои сметы")));
  // Only the first database's four containers exist, because No ended the run before the second
  // database began.
  EXPECT_EQ(Containers(Documents()).size(), 4);
}

TEST_F(RunTest, CancelDuringTheScanEndsOnTheErrorPage) {
  MakeDocumentsDatabase(UserDB(), QStringLiteral("Смета"), 3);
  Open();
  FQuestions.answer(kStop, true);
  NextTo(5);
  // The run is held at the scan phase until Release, so the Cancel click falls inside it.
  HoldAt(ptScan);
  Click(FWizard->btnNext);
  WaitUntilHeld();
  Click(FWizard->btnCancel);
  // The window does not wait for the engine: the answer is shown at once.
  ASSERT_EQ(FWizard->currentPageNumber(), 7);
  // Released only after page 7 is up. WaitForTheRun then lets the engine finish before the
  // destination is checked.
  Release();
  WaitForTheRun();
  // The stop question is the only one asked.
  ASSERT_EQ(FQuestions.Asked.size(), 1u);
  EXPECT_EQ(Title(), QStringLiteral("Ошибка распаковки данных"));
  EXPECT_EQ(page<Tfrm7>()->memReport->toPlainText(), kCancelled);
  EXPECT_FALSE(page<Tfrm7>()->KVUrlLabel1->isVisible());
  // Cancel came before extraction, so nothing reaches the destination.
  EXPECT_TRUE(Containers(Documents()).isEmpty());
}

TEST_F(RunTest, TheNameAnalysisKeepsTheWindowAliveAndCancelStopsIt) {
  MakeDocumentsDatabase(UserDB(), QStringLiteral("Смета"), 3);
  Open();
  FQuestions.answer(kStop, true);
  NextTo(5);
  HoldAt(ptPathAnalize);
  Click(FWizard->btnNext);
  WaitUntilHeld();
  // The progress label reaching the name-analysis text shows that page 6 keeps updating while the
  // engine sits in that phase.
  WaitForProgressPage([](const Tfrm6& page) {
    return page.lblProgress->text().startsWith(QStringLiteral("Анализ имен документов ("));
  });
  Click(FWizard->btnCancel);
  ASSERT_EQ(FWizard->currentPageNumber(), 7);
  Release();
  WaitForTheRun();
  EXPECT_EQ(page<Tfrm7>()->memReport->toPlainText(), kCancelled);
  EXPECT_TRUE(Containers(Documents()).isEmpty());
}

TEST_F(RunTest, CancelAnsweredNoChangesNothing) {
  MakeDocumentsDatabase(UserDB(), QStringLiteral("Смета"), 3);
  Open();
  FQuestions.answer(kStop, false);
  NextTo(5);
  HoldAt(ptScan);
  Click(FWizard->btnNext);
  WaitUntilHeld();
  Click(FWizard->btnCancel);
  // No leaves page 6 in place, and after Release the run completes as if Cancel had never been
  // clicked.
  EXPECT_EQ(FWizard->currentPageNumber(), 6);
  Release();
  WaitForTheRun();
  ASSERT_EQ(FWizard->currentPageNumber(), 7);
  EXPECT_EQ(FQuestions.Asked.size(), 1u);
  EXPECT_EQ(Title(), QStringLiteral("Данные успешно перенесены."));
  EXPECT_EQ(Containers(Documents()).size(), 3);
}

// The job ends while the stop question is open: what follows it waits for the answer.
TEST_F(RunTest, AJobThatEndsWhileTheStopQuestionIsOpenIsAnsweredAfterIt) {
  MakeDocumentsDatabase(UserDB(), QStringLiteral("Смета"), 3);
  Open();
  FQuestions.answer(kStop, false);
  NextTo(5);
  // WhileAsking runs while the stop question is open. It spins the event loop until the run is
  // over, so the job's end arrives behind the question.
  FQuestions.WhileAsking = [this](const QString&) {
    // The extraction ends behind the open question.
    while (FWizard->runInProgress()) QTest::qWait(1);
    // Still page 6: the finished job is not acted on until the question is answered.
    EXPECT_EQ(FWizard->currentPageNumber(), 6);
  };
  HoldAt(ptExtract);
  Click(FWizard->btnNext);
  WaitUntilHeld();
  // Released before Cancel so that extraction can finish while the question is open.
  Release();
  Click(FWizard->btnCancel);
  WaitForTheRun();
  ASSERT_EQ(FWizard->currentPageNumber(), 7);
  EXPECT_EQ(Title(), QStringLiteral("Данные успешно перенесены."));
  EXPECT_EQ(Containers(Documents()).size(), 3);
}

TEST_F(RunTest, CancelDuringTheExtractionEndsOnTheErrorPageWithTheEnginesReport) {
  // Thirty documents keep extraction busy when Cancel comes, so fewer than 30 containers are
  // written.
  MakeDocumentsDatabase(UserDB(), QStringLiteral("Смета"), 30);
  Open();
  FQuestions.answer(kStop, true);
  NextTo(5);
  HoldAt(ptExtract);
  Click(FWizard->btnNext);
  WaitUntilHeld();
  // Cancel is clicked only once the status label shows extraction under way. This makes the
  // engine's own stop report the expected text.
  WaitForProgressPage(
      [](const Tfrm6& page) { return page.lblStatus->text() == QStringLiteral("Идет распаковка данных."); });
  Click(FWizard->btnCancel);
  ASSERT_EQ(FWizard->currentPageNumber(), 7);
  Release();
  WaitForTheRun();
  EXPECT_EQ(Title(), QStringLiteral("Ошибка распаковки данных"));
  // Here the engine's report, followed by a single newline, replaces the cancelled text.
  EXPECT_EQ(page<Tfrm7>()->memReport->toPlainText(), kExtractionStopped + QStringLiteral("\n"));
  // Some containers may already be complete, so only an upper bound holds.
  EXPECT_LT(Containers(Documents()).size(), 30);
}

// One estimate large enough to keep the engine busy: Cancel answered while it is written shows the end
// at once, and what the engine still finishes afterwards is whole.
TEST_F(RunTest, CancelDuringALongDocumentAnswersAtOnceAndLeavesWholeContainers) {
  MakeDocumentsDatabase(UserDB(), QStringLiteral("Смета"), 3, 0, 60'000);
  Open();
  FQuestions.answer(kStop, true);
  NextTo(5);
  HoldAt([](const TProgress& progress) {
    return progress.Phase == ptExtract && progress.Path.endsWith(QStringLiteral("Смета 3"));
  });
  Click(FWizard->btnNext);
  WaitUntilHeld();
  Release();  // the engine goes into the long document
  Click(FWizard->btnCancel);
  // Page 7 and the engine's report appear before the run has ended; WaitForTheRun comes only
  // afterwards.
  ASSERT_EQ(FWizard->currentPageNumber(), 7);
  EXPECT_EQ(page<Tfrm7>()->memReport->toPlainText(), kExtractionStopped + QStringLiteral("\n"));
  WaitForTheRun();
  // Whatever the engine completed after Cancel must consist of whole files. Each container must
  // also load with a verified signature.
  ExpectOnlyWholeFiles(CheckDestination(Documents()));
  for (const QString& container : Containers(Documents())) {
    TKVFX reader;
    reader.LoadFromFile(Documents() + container);
    EXPECT_EQ(reader.SignData().Result, vsSignVerified) << container.toStdString();
  }
}

// Cancel answered just before the first check of the names, which runs to its end on the engine's
// thread: the window shows the end at once and nothing is written.
TEST_F(RunTest, CancelBeforeTheNameCheckAnswersAtOnceAndWritesNothing) {
  // Three hundred documents make the name analysis and the check after it long enough to cancel.
  MakeDocumentsDatabase(UserDB(), QStringLiteral("Смета"), 300);
  Open();
  FQuestions.answer(kStop, true);
  NextTo(5);
  // Held at the last step of name analysis, where Done equals Total, just before the name check.
  HoldAt([](const TProgress& progress) {
    return progress.Phase == ptPathAnalize && progress.Done == progress.Total;
  });
  Click(FWizard->btnNext);
  WaitUntilHeld();
  Click(FWizard->btnCancel);
  ASSERT_EQ(FWizard->currentPageNumber(), 7);
  EXPECT_EQ(page<Tfrm7>()->memReport->toPlainText(), kCancelled);
  Release();
  WaitForTheRun();
  // Not even the top folder of the tree exists, so the check wrote nothing.
  EXPECT_FALSE(QFileInfo::exists(Documents() + QStringLiteral("Стройка")));
}

// The user database holds 4096 bytes that are not a compound file. Opening it fails and raises the
// open-error question.
class OpenErrorTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    WriteBytes(UserDB(), 4096);  // not a compound file
  }
  // Text of the first question asked, which is the open-error question in these tests.
  QString Question() const { return FQuestions.Asked.at(0).Text; }
};

TEST_F(OpenErrorTest, YesReturnsToTheSourcePageAndTheNextStartUsesTheNewChoice) {
  Open();
  FQuestions.answer(QStringLiteral("Ошибка открытия базы:"), true);
  Start();
  ASSERT_EQ(FQuestions.Asked.size(), 1u);
  EXPECT_TRUE(Question().startsWith(QStringLiteral("Ошибка открытия базы:\r\n")));
  EXPECT_TRUE(Question().endsWith(QStringLiteral("\r\nВыбрать другую базу?")));
  // Longer than the heading plus the ending alone, so the error text between them is not empty.
  EXPECT_GT(Question().size(), QStringLiteral("Ошибка открытия базы:\r\n\r\nВыбрать другую базу?").size());
  EXPECT_TRUE(FQuestions.Asked[0].YesIsDefault);
  // Yes returns to page 2, the source page.
  ASSERT_EQ(FWizard->currentPageNumber(), 2);

  const QString other = C(QStringLiteral("/elsewhere/Другая.kvd"));
  MakeDocumentsDatabase(other, QStringLiteral("Другая"), 2);
  // Choosing the custom file there makes the next Start use it. The report then names the database
  // by its path.
  page<Tfrm2>()->rbCustomDataDB->setChecked(true);
  page<Tfrm2>()->edCustomDataDB->setText(other);
  Start();
  ASSERT_EQ(FWizard->currentPageNumber(), 7);
  EXPECT_EQ(ShownReport().first(), QStringLiteral("Отчет по распакове базы: ") + other);
  EXPECT_EQ(Containers(Documents()).size(), 2);
}

TEST_F(OpenErrorTest, NoShowsTheErrorOnTheErrorPage) {
  Open();
  FQuestions.answer(QStringLiteral("Ошибка открытия базы:"), false);
  Start();
  ASSERT_EQ(FWizard->currentPageNumber(), 7);
  EXPECT_EQ(Title(), QStringLiteral("Ошибка распаковки данных"));
  // The error text is cut out of the question using the lengths of its heading and ending. Its
  // CRLFs are then turned into '\n', as the log box shows them.
  const QString report = Question()
                             .mid(QStringLiteral("Ошибка открытия базы:\r\n").size())
                             .chopped(QStringLiteral("\r\nВыбрать другую базу?").size());
  EXPECT_EQ(page<Tfrm7>()->memReport->toPlainText(), QString(report).replace(QStringLiteral("\r\n"), "\n"));
}

TEST_F(RunTest, ItemErrorsShowTheLinkAndTheErrorLog) {
  // The fourth argument makes two of the three documents fail, leaving one unpacked.
  MakeDocumentsDatabase(UserDB(), QStringLiteral("Смета"), 3, 2);
  Open();
  Start();
  ASSERT_EQ(FWizard->currentPageNumber(), 7);
  EXPECT_EQ(Title(), QStringLiteral("Данные успешно перенесены."));
  ASSERT_EQ(FWizard->errors().size(), 2u);
  EXPECT_TRUE(ShownReport().contains(QStringLiteral("Ошибок распаковки: 2")));
  EXPECT_TRUE(ShownReport().contains(QStringLiteral("Распаковано файлов: 1")));
  TKVUrlLabel* link = page<Tfrm7>()->KVUrlLabel1;
  ASSERT_TRUE(link->isVisible());
  // Stays -1 if no error log was the modal widget when the timer fired, so the final check fails.
  int rows = -1;
  // Queued before the click, the timer fires inside the dialog's modal loop. It reads the row
  // count and closes the dialog with Button1.
  QTimer::singleShot(0, FWizard.get(), [&rows] {
    auto* log = qobject_cast<TdlgErrorLog*>(QApplication::activeModalWidget());
    if (!log) return;
    rows = log->lvErrors->topLevelItemCount();
    log->Button1->click();
  });
  emit link->clicked();
  // Two errors of at least one line each, plus one separator, give at least 3 rows.
  EXPECT_GE(rows, 3);  // two errors, at least one line each, one separator
}

// A document the scan cannot read reaches the error log and the report's errors; the others are written.
TEST_F(RunTest, ADocumentTheScanCannotReadIsInTheErrorLog) {
  // One document is made unreadable to the scan. It is Смета 1, so only Смета 2 and Смета 3 are
  // written.
  MakeDocumentsDatabase(UserDB(), QStringLiteral("Смета"), 3, 1, 1, QStringLiteral("truncate-properties"));
  Open();
  Start();
  ASSERT_EQ(FWizard->currentPageNumber(), 7);
  ASSERT_EQ(FWizard->errors().size(), 1u);
  const TErrorData& error = FWizard->errors().front();
  // The error names the item's path inside the database, with a leading '/', not a file in the
  // destination.
  EXPECT_TRUE(error.ErrorFile.startsWith(QStringLiteral("/Стройка/Смета/"))) << error.ErrorFile.toStdString();
  EXPECT_TRUE(error.ExceptionData.startsWith(
      QStringLiteral("KVDBaseException: Cannot read the properties of the item")))
      << error.ExceptionData.toStdString();
  EXPECT_TRUE(ShownReport().contains(QStringLiteral("Ошибок распаковки: 1")));
  EXPECT_TRUE(ShownReport().contains(QStringLiteral("Распаковано файлов: 2")));
  EXPECT_EQ(Containers(Documents()), (QStringList{QStringLiteral("Стройка/Смета/Смета 2.kvfx"),
                                                  QStringLiteral("Стройка/Смета/Смета 3.kvfx")}));
  EXPECT_TRUE(page<Tfrm7>()->KVUrlLabel1->isVisible());
}

// Result is what the hook returns on its first call; later calls return 2. Trim shortens the names
// on the first call. Calls and Succeeds are the expected call count and outcome.
struct TCorrectionCase {
  const char* Name;
  int Result;
  bool Trim;
  int Calls;
  bool Succeeds;
};

class NameCorrectionTest : public RunTest, public ::testing::WithParamInterface<TCorrectionCase> {};

TEST_P(NameCorrectionTest, TheHookDecidesWhatFollowsAFailedCheck) {
  MakeDocumentsDatabase(UserDB(), QString(100, u'Ж'), 1);  // the document's path is far too long
  Open();
  int calls = 0;
  // The hook receives an owner widget and the model of items. Its return value decides what
  // follows the failed check.
  FWizard->setNameCorrection([&calls](QWidget* owner, TItemModel& model) {
    EXPECT_NE(owner, nullptr);
    // Trimming to 20 characters makes the path short enough, so the repeated check passes and no
    // second call comes.
    if (GetParam().Trim && calls == 0) model.TrimNames(20, false);
    ++calls;
    // Any later call returns 2, which the Cancel case shows ends the run with the cancelled
    // report.
    return calls == 1 ? GetParam().Result : 2;
  });
  Start();
  EXPECT_EQ(calls, GetParam().Calls);
  ASSERT_EQ(FWizard->currentPageNumber(), 7);
  if (GetParam().Succeeds) {
    EXPECT_EQ(Title(), QStringLiteral("Данные успешно перенесены."));
  } else {
    EXPECT_EQ(Title(), QStringLiteral("Ошибка распаковки данных"));
    EXPECT_EQ(page<Tfrm7>()->memReport->toPlainText(), kCancelled);
  }
}

// Result 1 with trimming passes after one call. Result 1 without trimming fails again, and the
// second call's 2 cancels. Result 5 goes on and succeeds. Result 2 cancels at once.
INSTANTIATE_TEST_SUITE_P(Results, NameCorrectionTest,
                         ::testing::Values(TCorrectionCase{"CheckAgainAfterTrimming", 1, true, 1, true},
                                           TCorrectionCase{"CheckAgainUntilCancelled", 1, false, 2, false},
                                           TCorrectionCase{"Skip", 5, false, 1, true},
                                           TCorrectionCase{"Cancel", 2, false, 1, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

class OpenDestinationTest : public RunTest, public ::testing::WithParamInterface<bool> {};

TEST_P(OpenDestinationTest, ClosingOpensTheDestinationOnlyWhenChosen) {
  MakeDocumentsDatabase(UserDB(), QStringLiteral("Смета"), 1);
  Open();
  NextTo(4);
  page<Tfrm4>()->cbOpenFolder->setChecked(GetParam());
  Start();
  ASSERT_EQ(FWizard->currentPageNumber(), 7);
  // Closing on page 7 hides the wizard without asking anything or opening a folder yet.
  Click(FWizard->btnCancel);
  EXPECT_FALSE(FWizard->isVisible());
  EXPECT_TRUE(FQuestions.Asked.empty());
  EXPECT_TRUE(FQuestions.OpenedFolders.isEmpty());
  // The folder opens only when the wizard is destroyed, and only if the option was checked.
  FWizard.reset();
  EXPECT_EQ(FQuestions.OpenedFolders, GetParam() ? QStringList{Documents()} : QStringList());
}

TEST_P(OpenDestinationTest, AlsoAfterTheErrorPage) {
  // Ten bytes cannot be opened as a database, so the run ends on the error page after No.
  WriteBytes(UserDB(), 10);
  Open();
  NextTo(4);
  page<Tfrm4>()->cbOpenFolder->setChecked(GetParam());
  FQuestions.answer(QStringLiteral("Ошибка открытия базы:"), false);
  Start();
  ASSERT_EQ(FWizard->currentPageNumber(), 7);
  FWizard.reset();
  EXPECT_EQ(FQuestions.OpenedFolders, GetParam() ? QStringList{Documents()} : QStringList());
}

INSTANTIATE_TEST_SUITE_P(Option, OpenDestinationTest, ::testing::Bool());

}  // namespace
