/*
 * Checks TConversionSession, which opens a database, scans it into an item model, settles item
 * names and extracts documents into an output folder, reporting through callbacks. The fixture
 * builds a fresh database from JSON for each session and wires the callbacks to its own fields.
 * Progress reports drive the stop request, notices are collected, and a replaceable function
 * answers the name question. Tests cover a full Run with its failure and stop outcomes, the steps
 * called one by one, reopening a closed source for a verification pass, and the answers to a name
 * check that fails.
 */
#include "TestDatabase.h"

#include "common/Error.h"
#include "convert/ConversionSession.h"
#include "legacydb/KvDBase.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

namespace {

using TNamesAnswer = TConversionSession::TNamesAnswer;
using TOutcome = TConversionSession::TOutcome;

// A good estimate and one with an empty body, which fails.
const QByteArray kTwoDocuments =
    R"({"items": [{"kind": "construction", "description": "Стройка", "children": [
  {"kind": "object", "description": "Корпус", "children": [
    {"kind": "lorva", "description": "Смета", "body": {"document": {"title": "С", "chapters": []}}},
    {"kind": "lorva", "description": "Пустая", "body": {"empty": true}}]}]}]})";

class ConversionSessionTest : public testing::Test {
 protected:
  // A session over a fresh database built from json (none when json is empty).
  std::unique_ptr<TConversionSession> Session(const QByteArray& json) {
    const QString database = NewDatabasePath();
    if (!json.isEmpty()) MakeDatabaseFromJson(json, database);
    TConversionSession::TCallbacks callbacks;
    // Every report asks for a stop in the phase StopIn and withdraws the request in the others.
    callbacks.Progress = [this](const TProgress& progress) { Stop = progress.Phase == StopIn; };
    callbacks.StopRequested = &Stop;
    callbacks.Notify = [this](const QString& text) { Notices << text; };
    callbacks.NamesNeedFixing = [this](TItemModel& model) {
      ++NameQuestions;
      return Answer(model);
    };
    return std::make_unique<TConversionSession>(database, Out(), std::move(callbacks));
  }
  QString Out() const { return output.path() + QStringLiteral("/out"); }

  QTemporaryDir output;
  int StopIn = -1;
  std::atomic<bool> Stop = false;
  QStringList Notices;
  int NameQuestions = 0;
  // The default answer cancels, so a test that expects no name question would end with
  // soNamesCancelled if one were asked.
  std::function<TNamesAnswer(TItemModel&)> Answer = [](TItemModel&) { return TNamesAnswer::naCancel; };
};

TEST_F(ConversionSessionTest, ExtractsListsFailedItemsAndReports) {
  const auto session = Session(kTwoDocuments);
  EXPECT_EQ(session->Run(), TOutcome::soExtracted);
  EXPECT_EQ(NameQuestions, 0);
  ASSERT_EQ(session->Errors().size(), 1u);
  EXPECT_EQ(session->Errors()[0].ErrorFile, QStringLiteral("/Стройка/Корпус/Пустая"));
  EXPECT_TRUE(session->Errors()[0].ExceptionData.startsWith(QStringLiteral("EKVFXConvertError: ")));
  EXPECT_TRUE(QFileInfo::exists(Out() + QStringLiteral("/Стройка/Корпус/Смета.kvfx")));
  EXPECT_TRUE(Notices.contains(QStringLiteral("Подключение к источнику данных")));
  QString report;
  session->AppendReport(report, QStringLiteral("UserDB.kvd"));
  QString expected;
  // The expected counts for the report; ExtractTime is taken from the session because it cannot be
  // predicted.
  BuildExtractReport(expected, QStringLiteral("UserDB.kvd"), {5, 2, 1, 0, session->Counts().ExtractTime, 1});
  EXPECT_EQ(report, expected);
}

TEST_F(ConversionSessionTest, AnItemFailureRefusedByTheFrontEndEndsTheExtraction) {
  // This session serves only to get a fresh database path; it is replaced below by one whose only
  // callback is ItemFailed.
  auto session = Session({});
  const QString database = session->DBasePath();
  MakeDatabaseFromJson(kTwoDocuments, database);
  int failures = 0;
  TConversionSession::TCallbacks callbacks;
  callbacks.ItemFailed = [&](const TErrorData& error) {
    ++failures;
    EXPECT_EQ(error.ErrorFile, QStringLiteral("/Стройка/Корпус/Пустая"));
    // Returning false refuses to continue, which ends the extraction at the first failed item.
    return false;
  };
  session = std::make_unique<TConversionSession>(database, Out(), std::move(callbacks));
  EXPECT_EQ(session->Run(), TOutcome::soExtractFailed);
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(session->Errors().size(), 1u);
  EXPECT_TRUE(session->FailureText().startsWith(QStringLiteral("EKVFXConvertError: ")));
}

TEST_F(ConversionSessionTest, AMissingDatabaseIsAScanFailureWithTheEnginesReason) {
  const auto session = Session({});
  EXPECT_EQ(session->Run(), TOutcome::soScanFailed);
  QString reason;
  try {
    // Opening the same missing path directly gives the engine's own message to compare with the
    // session's failure text.
    TKVDBase(true, kClientLocal).OpenPath(session->DBasePath(), true);
  } catch (...) {
    reason = DescribeCurrentException();
  }
  EXPECT_TRUE(reason.startsWith(QStringLiteral("KVDBaseOpenException: "))) << reason.toStdString();
  EXPECT_EQ(session->FailureText(), reason);
  EXPECT_EQ(NameQuestions, 0);
  // A scan failure creates no output folder.
  EXPECT_FALSE(QFileInfo::exists(Out()));
}

TEST_F(ConversionSessionTest, StopsDuringTheScanAndTheExtraction) {
  StopIn = ptPathAnalize;
  EXPECT_EQ(Session(kTwoDocuments)->Run(), TOutcome::soScanStopped);
  StopIn = ptExtract;
  const auto session = Session(kTwoDocuments);
  // A stop during extraction comes back as an extract failure with a stop text, while a stop in
  // the scan has its own outcome.
  EXPECT_EQ(session->Run(), TOutcome::soExtractFailed);
  EXPECT_EQ(session->FailureText(), QStringLiteral("Операция извлечения прервана пользователем.\r\n"));
}

TEST_F(ConversionSessionTest, TheStepsOneByOneDoWhatRunDoes) {
  const auto session = Session(kTwoDocuments);
  ASSERT_TRUE(session->Scan());
  EXPECT_TRUE(session->DBaseOpened());
  EXPECT_FALSE(QFileInfo::exists(Out()));
  const int total = session->Model().TotalCount();
  // A real rescan here would be asked to stop and return false, so the true result and the
  // unchanged count show that the open database is reused.
  StopIn = ptPathAnalize;  // an opened database is not scanned again
  EXPECT_TRUE(session->Scan());
  EXPECT_EQ(session->Model().TotalCount(), total);
  StopIn = -1;
  EXPECT_TRUE(session->SettleNames());
  EXPECT_EQ(NameQuestions, 0);
  EXPECT_TRUE(session->Extract());
  EXPECT_TRUE(session->FailureText().isEmpty());
  ASSERT_EQ(session->Errors().size(), 1u);
  EXPECT_TRUE(QFileInfo::exists(Out() + QStringLiteral("/Стройка/Корпус/Смета.kvfx")));
}

// A front end that keeps the session after the extraction does not keep the file; a check of the result
// opens it again and compares with the names the session has.
TEST_F(ConversionSessionTest, AClosedSourceIsOpenedAgainByTheNextExtract) {
  const auto session = Session(kTwoDocuments);
  ASSERT_EQ(session->Run(), TOutcome::soExtracted);
  const auto openElsewhere = [&] {
    try {
      TKVDBase(true, kClientLocal).OpenPath(session->DBasePath(), true);
      return true;
    } catch (...) {
      return false;
    }
  };
  // After Run the session still holds the database open, so another open fails until CloseSource.
  EXPECT_FALSE(openElsewhere());
  session->CloseSource();
  EXPECT_FALSE(session->DBaseOpened());
  // CheckNames does not reopen the source: it returns false, and the file stays free, as the next
  // line checks.
  EXPECT_FALSE(session->CheckNames());
  EXPECT_TRUE(openElsewhere());

  QStringList checked;
  // In verify mode Extract compares the existing output with the source and reports each item
  // through ItemChecked; only the matches are collected.
  session->Callbacks().Mode = TExtraction::TMode::emVerify;
  session->Callbacks().ItemChecked = [&](int, const QString& path, const TItemCheck& check) {
    if (check.State == TItemCheck::icMatches) checked << QDir(Out()).relativeFilePath(path);
  };
  EXPECT_TRUE(session->Extract());
  EXPECT_TRUE(session->DBaseOpened());
  EXPECT_EQ(checked, (QStringList{"Стройка/.kvdata/config.xml", "Стройка/Корпус/.kvdata/config.xml",
                                  "Стройка/Корпус/Смета.kvfx"}));
  ASSERT_EQ(session->Errors().size(), 1u);  // the empty body, once
  EXPECT_EQ(session->Errors()[0].ErrorFile, QStringLiteral("/Стройка/Корпус/Пустая"));
}

TEST_F(ConversionSessionTest, TheScanStepTellsAStopFromAFailure) {
  StopIn = ptPathAnalize;
  const auto stopped = Session(kTwoDocuments);
  EXPECT_FALSE(stopped->Scan());
  // An empty FailureText is how a caller tells a stopped scan from a failed one.
  EXPECT_TRUE(stopped->FailureText().isEmpty());
  StopIn = -1;
  const auto failed = Session({});
  EXPECT_FALSE(failed->Scan());
  EXPECT_FALSE(failed->FailureText().isEmpty());
}

TEST_F(ConversionSessionTest, TheExtractStepGivesTheReasonOfAStop) {
  const auto session = Session(kTwoDocuments);
  ASSERT_TRUE(session->Scan());
  StopIn = ptExtract;
  EXPECT_FALSE(session->Extract());
  EXPECT_EQ(session->FailureText(), QStringLiteral("Операция извлечения прервана пользователем.\r\n"));
}

// A document name that makes its path too long below any output folder.
const QByteArray kTooLong =
    R"({"items": [{"kind": "construction", "description": "С", "children": [
  {"kind": "object", "description": "К", "children": [{"kind": "lorva", "description": ")" +
    QByteArray(300, 'a') + R"(", "body": {"document": {"title": "С", "chapters": []}}}]}]}]})";

struct TNamesCase {
  const char* Name;
  std::vector<TNamesAnswer> Answers;  // one per question; the last repeats
  TOutcome Outcome;
  int Questions;
};

class SessionNames : public ConversionSessionTest, public testing::WithParamInterface<TNamesCase> {};

TEST_P(SessionNames, AsksWhileTheCheckFails) {
  const TNamesCase& c = GetParam();
  Answer = [&](TItemModel& model) {
    // The model handed to the question already marks item 3 as having a path too long.
    EXPECT_EQ(model.GetItemState(3), esPathTooLong);
    // NameQuestions is incremented before this call, so the first question reads Answers[0], and
    // past the end the last answer repeats.
    const TNamesAnswer answer = c.Answers[std::min<size_t>(NameQuestions - 1, c.Answers.size() - 1)];
    // On the second question the names are trimmed, so the next check passes and RecheckUntilFixed
    // stops at two questions.
    if (answer == TNamesAnswer::naRecheck && NameQuestions == 2) model.TrimNames(20, false);
    return answer;
  };
  const auto session = Session(kTooLong);
  EXPECT_EQ(session->Run(), c.Outcome);
  EXPECT_EQ(NameQuestions, c.Questions);
}

// Cancel ends the run after one question, Proceed extracts despite the long path, and Recheck
// keeps asking until the trimmed names pass.
INSTANTIATE_TEST_SUITE_P(
    Answers, SessionNames,
    testing::Values(TNamesCase{"Cancel", {TNamesAnswer::naCancel}, TOutcome::soNamesCancelled, 1},
                    TNamesCase{"Proceed", {TNamesAnswer::naProceed}, TOutcome::soExtracted, 1},
                    TNamesCase{"RecheckUntilFixed", {TNamesAnswer::naRecheck}, TOutcome::soExtracted, 2}),
    [](const testing::TestParamInfo<TNamesCase>& info) { return std::string(info.param.Name); });

}  // namespace
