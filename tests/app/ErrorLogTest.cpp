/*
 * Checks how error descriptions become log rows and how the error-log dialog shows and saves them.
 * ErrorLogRows gets table-driven cases, and the dialog is driven through TFakeQuestions. That fake
 * chooses the save path and collects reported failures, so no real file dialog or message box
 * opens.
 */
#include "FakeQuestions.h"

#include "app/DlgErrorLog.h"
#include "app/ErrorLogRows.h"

#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

using TRows = std::vector<TErrorLogRow>;

// One splitter case: Name becomes the test's suffix, so it must be a valid gtest name, and Rows is
// the exact expected output.
struct TRowsCase {
  const char* Name;
  std::vector<TErrorData> Errors;
  TRows Rows;
};

class ErrorLogRowsTest : public ::testing::TestWithParam<TRowsCase> {};

TEST_P(ErrorLogRowsTest, SplitEveryDescriptionIntoRows) {
  EXPECT_EQ(ErrorLogRows(GetParam().Errors), GetParam().Rows);
}

// The cases show the rules. Each of CRLF, lone LF and lone CR ends a line. A trailing break adds
// no empty row. An empty description still gives one row. Only the first row of an error carries
// its name and true. One empty row goes between errors, but none after the last.
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorLogRowsTest,
    ::testing::Values(TRowsCase{"none", {}, {}},
                      TRowsCase{"threeLines",
                                {{"Смета 1", "EKVFXConvertError: строка 1\r\nстрока 2\nстрока 3\r\n"}},
                                {{"Смета 1", "EKVFXConvertError: строка 1", true},
                                 {"", "строка 2", false},
                                 {"", "строка 3", false}}},
                      TRowsCase{"loneCrAndEmpty",
                                {{"А", "one\rtwo"}, {"Б", ""}},
                                {{"А", "one", true}, {"", "two", false}, {"", "", false}, {"Б", "", true}}},
                      TRowsCase{"twoErrorsOneSeparator",
                                {{"А", "x"}, {"Б", "y"}, {"В", "z"}},
                                {{"А", "x", true}, {}, {"Б", "y", true}, {}, {"В", "z", true}}}),
    [](const auto& info) { return std::string(info.param.Name); });

class ErrorLogDialogTest : public ::testing::Test {
 protected:
  std::vector<TErrorData> FErrors{{"Смета 1", "EZipWriter: нет места\r\nна диске"},
                                  {"Смета 2", "строка 1\nстрока 2"}};
  TFakeQuestions FQuestions;
  // FQuestions is declared before FDialog, so it is built before the dialog is given a reference
  // to it.
  TdlgErrorLog FDialog{nullptr, FQuestions};
  // The temporary folder and everything saved into it go away with the fixture.
  QTemporaryDir FDir;
};

TEST_F(ErrorLogDialogTest, ListsTheRowsInTwoColumnsWithTheIconOnFirstRows) {
  FDialog.fillErrors(FErrors);
  EXPECT_EQ(FDialog.windowTitle(), QStringLiteral("Подробный лог ошибок"));
  EXPECT_EQ(FDialog.lvErrors->headerItem()->text(0), QStringLiteral("Наименование"));
  EXPECT_EQ(FDialog.lvErrors->headerItem()->text(1), QStringLiteral("Описание"));
  EXPECT_EQ(FDialog.lvErrors->columnWidth(0), 250);
  EXPECT_EQ(FDialog.Button1->text(), QStringLiteral("Закрыть"));
  EXPECT_TRUE(FDialog.Button1->isDefault());
  EXPECT_EQ(FDialog.Button2->text(), QStringLiteral("Сохранить в файл..."));
  // Two errors of two lines each plus the one separator row give five rows.
  ASSERT_EQ(FDialog.lvErrors->topLevelItemCount(), 5);
  const QStringList names{"Смета 1", "", "", "Смета 2", ""};
  const QStringList descriptions{"EZipWriter: нет места", "на диске", "", "строка 1", "строка 2"};
  for (int row = 0; row < 5; ++row) {
    const QTreeWidgetItem* item = FDialog.lvErrors->topLevelItem(row);
    EXPECT_EQ(item->text(0), names[row]) << row;
    EXPECT_EQ(item->text(1), descriptions[row]) << row;
    // Only rows 0 and 3, the first row of each error, carry an icon.
    EXPECT_EQ(!item->icon(0).isNull(), row == 0 || row == 3) << row;
  }
}

TEST_F(ErrorLogDialogTest, SavesEveryLineEndedByCrLfInUtf8) {
  FDialog.fillErrors(FErrors);
  FQuestions.LogFile = FDir.filePath("log.txt");
  FDialog.Button2->click();
  QFile file(FQuestions.LogFile);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Each error is written as its name, then each description line, then a blank line, even after
  // the last error.
  EXPECT_EQ(file.readAll(), QStringLiteral("Смета 1\r\nEZipWriter: нет места\r\nна диске\r\n\r\n"
                                           "Смета 2\r\nстрока 1\r\nстрока 2\r\n\r\n")
                                .toUtf8());
  EXPECT_TRUE(FQuestions.Errors.isEmpty());
}

TEST_F(ErrorLogDialogTest, CancelledSaveWritesNothingAndAFailedOneIsReported) {
  FDialog.fillErrors(FErrors);
  // LogFile is still empty here, so the fake save dialog answers with an empty path.
  FDialog.Button2->click();  // the save dialog answers nothing
  EXPECT_TRUE(QDir(FDir.path()).isEmpty());
  // The folder does not exist, so opening the file fails and the dialog must report it through
  // showError.
  FQuestions.LogFile = FDir.filePath("missing/folder/log.txt");
  FDialog.Button2->click();
  ASSERT_EQ(FQuestions.Errors.size(), 1);
  EXPECT_FALSE(QFile::exists(FQuestions.LogFile));
  EXPECT_EQ(FDialog.lvErrors->topLevelItemCount(), 5);
}

}  // namespace
