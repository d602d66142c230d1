/*
 * Tests the extraction report helpers: the duration text, report blocks built from a count list,
 * and the error log as text and as a saved file.
 */
#include "common/Error.h"
#include "convert/ExtractReport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct DurationCase {
  uint32_t milliseconds;
  QString text;
};

class Duration : public ::testing::TestWithParam<DurationCase> {};

// Seconds are truncated, so 59999 ms gives 59 s. Minutes and hours appear only once reached. Time
// wraps at a day: 90061000 ms is 25 h 1 min 1 s and shows as 1 h, and 86400000 ms shows 0 s.
TEST_P(Duration, ShowsHoursMinutesAndSecondsOfTheDay) {
  EXPECT_EQ(ExtractDurationText(GetParam().milliseconds), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Duration,
    ::testing::Values(DurationCase{0, "0 сек."}, DurationCase{5000, "5 сек."}, DurationCase{59999, "59 сек."},
                      DurationCase{60000, "1 мин. 0 сек."}, DurationCase{65000, "1 мин. 5 сек."},
                      DurationCase{3600000, "1 ч. 0 мин. 0 сек."},
                      DurationCase{90061000, "1 ч. 1 мин. 1 сек."}, DurationCase{86400000, "0 сек."}));

TEST(ExtractReport, BlocksOfTwoDatabases) {
  QString report;
  // The values are total items, files, errors, skipped, milliseconds and unpacked files; the
  // folder count is total minus files, 10 - 4 = 6. The error line is absent when errors are 0.
  BuildExtractReport(report, "Мои сметы", {10, 4, 0, 0, 5000, 4});
  EXPECT_EQ(report,
            "Отчет по распакове базы: Мои сметы\r\n\r\n"
            "Всего элементов: 10\r\n"
            "Из них папок: 6, файлов: 4\r\n"
            "Распаковано файлов: 4\r\n"
            "Времени затрачено: 5 сек.\r\n");
  const qsizetype firstLength = report.size();
  BuildExtractReport(report, "/data/x.kvd", {7, 5, 3, 0, 65000, 2});
  // A second call appends a separator of CRLF, 69 '=' and a blank line before the next block; 7 -
  // 5 gives 2 folders.
  EXPECT_EQ(report.mid(firstLength), "\r\n" + QString(69, '=') +
                                         "\r\n\r\n"
                                         "Отчет по распакове базы: /data/x.kvd\r\n\r\n"
                                         "Всего элементов: 7\r\n"
                                         "Из них папок: 2, файлов: 5\r\n"
                                         "Распаковано файлов: 2\r\n"
                                         "Ошибок распаковки: 3\r\n"
                                         "Времени затрачено: 1 мин. 5 сек.\r\n");
}

TEST(ExtractReport, SkippedDocumentsHaveTheirLineAndAreNotCountedAsUnpacked) {
  QString report;
  // The skipped line sits between the unpacked and error lines, and the unpacked count is the
  // sixth value as given.
  BuildExtractReport(report, "db", {5, 4, 1, 2, 0, 1});
  EXPECT_TRUE(report.contains(
      "Распаковано файлов: 1\r\nПропущено из-за нулевого размера: 2\r\nОшибок распаковки: 1\r\n"));
}

TEST(ExtractReport, AResumedRunSaysHowManyContainersItKept) {
  QString report;
  // A seventh value adds the "kept from last run" line right after the unpacked count.
  BuildExtractReport(report, "db", {5, 4, 0, 0, 0, 4, 3});
  EXPECT_TRUE(report.contains("Распаковано файлов: 4\r\nИз них сохранено с прошлого запуска: 3\r\nВремени"))
      << report.toStdString();
}

TEST(ErrorLog, EveryLineEndsInCrLfWithAnEmptyLineAfterEachBlock) {
  const std::vector<TErrorData> errors = {{"\\Папка\\Смета", "EKVFXConvertError: сбой"},
                                          {"\\b", "first\nsecond\r\nthird"}};
  const QString expected =
      "\\Папка\\Смета\r\nEKVFXConvertError: сбой\r\n\r\n"
      "\\b\r\nfirst\r\nsecond\r\nthird\r\n\r\n";
  // LF and CRLF inside a message both end up as CRLF, each block is followed by an empty line, and
  // no errors give empty text.
  EXPECT_EQ(ErrorLogText(errors), expected);
  EXPECT_EQ(ErrorLogText({}), "");

  QTemporaryDir dir;
  SaveErrorLog(errors, dir.filePath("log.txt"));
  QFile saved(dir.filePath("log.txt"));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  // The file holds exactly the UTF-8 bytes of the text, with no byte-order mark.
  EXPECT_EQ(saved.readAll(), expected.toUtf8());
  // A missing parent folder is not created; the save throws EFCreateError.
  EXPECT_THROW(SaveErrorLog(errors, dir.filePath("missing/log.txt")), EFCreateError);
}

}  // namespace
