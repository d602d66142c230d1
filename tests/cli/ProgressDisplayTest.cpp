// The terminal progress bar: its line at given widths and times, and how often a fake clock lets it redraw.
#include "cli/ProgressDisplay.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The numbers bear out the sample's last field as elapsed milliseconds. For example, 450 of 1000
// after 90000 ms is 5.0/с, and the remaining 550 at 5.0/с take 110 s, shown as 1:50.
struct LineCase {
  const char* label;
  TProgressSample sample;
  int width;
  const char* expected;
};

class ProgressLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(ProgressLines, ShowWhatFitsTheWidth) {
  const QString line = ProgressLine(GetParam().sample, GetParam().width);
  EXPECT_EQ(line.toStdString(), GetParam().expected);
  // Each line is strictly shorter than the width. At width 12, the cut line "Распаковка " is 11
  // characters.
  EXPECT_LT(line.size(), GetParam().width);
}

const QString kExtract = QStringLiteral("Распаковка");

// As the width shrinks, the bar goes first, then the time left, then the rate. The hours case: 10
// in 10 s is 1.0/с, and 99990 left give 27:46:30. With total 0 only the count and rate show: 1234
// in 2 s is 617/с.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressLines,
    ::testing::Values(
        LineCase{"start",
                 {kExtract, 0, 1000, 0},
                 60,
                 "Распаковка   0% [..............] 0/1000 --/с осталось --:--"},
        LineCase{"tooEarlyForARate",
                 {kExtract, 3, 1000, 400},
                 60,
                 "Распаковка   0% [..............] 3/1000 --/с осталось --:--"},
        LineCase{"middle",
                 {kExtract, 450, 1000, 90000},
                 60,
                 "Распаковка  45% [#####.......] 450/1000 5.0/с осталось 1:50"},
        LineCase{"fastAndWide",
                 {kExtract, 500, 1000, 4000},
                 80,
                 "Распаковка  50% [################................] 500/1000 125/с осталось 0:04"},
        LineCase{"hoursLeft",
                 {kExtract, 10, 100000, 10000},
                 70,
                 "Распаковка   0% [.................] 10/100000 1.0/с осталось 27:46:30"},
        LineCase{"done",
                 {kExtract, 1000, 1000, 8000},
                 60,
                 "Распаковка 100% [###########] 1000/1000 125/с осталось 0:00"},
        LineCase{"narrowDropsTheBar",
                 {kExtract, 450, 1000, 90000},
                 50,
                 "Распаковка  45% 450/1000 5.0/с осталось 1:50"},
        LineCase{"narrowerDropsTimeLeft", {kExtract, 450, 1000, 90000}, 35, "Распаковка  45% 450/1000 5.0/с"},
        LineCase{"narrowestKeepsTheCounts", {kExtract, 450, 1000, 90000}, 30, "Распаковка  45% 450/1000"},
        LineCase{"tinyIsCut", {kExtract, 450, 1000, 90000}, 12, "Распаковка "},
        LineCase{"unknownTotalCounts",
                 {QStringLiteral("Чтение базы"), 1234, 0, 2000},
                 60,
                 "Чтение базы: 1234 617/с"}),
    [](const auto& info) { return std::string(info.param.label); });

// A display writing into memory, with a clock the test moves.
class FakeTerminal : public ::testing::Test {
 protected:
  // open_memstream gives a FILE* that writes into a growing buffer. FBuffer and FSize are updated
  // only on fflush or fclose, so Written flushes first. Each test calls Close before TearDown
  // frees the buffer.
  void SetUp() override { FFile = open_memstream(&FBuffer, &FSize); }
  void TearDown() override { std::free(FBuffer); }

  TProgressDisplay Display(TProgressDisplay::TMode mode = TProgressDisplay::TMode::pmTerminal) {
    // The terminal reports a fixed width of 70. The clock lambda captures this, so it returns
    // whatever FNow the test has set by the time of each call.
    return TProgressDisplay(mode, FFile, TTerminal{[] { return 70; }, [this] { return FNow; }});
  }
  QString Written() {
    std::fflush(FFile);
    return QString::fromLocal8Bit(FBuffer, qsizetype(FSize));
  }
  // The lines as the terminal ends up showing them: each \r starts the line again.
  QStringList Redraws() {
    // Each \r starts a redraw, and \x1b[K, which erases to the end of the line, is removed so only
    // the text is compared.
    QStringList draws = Written().split(u'\r', Qt::SkipEmptyParts);
    for (QString& draw : draws) draw = draw.remove(QStringLiteral("\x1b[K"));
    return draws;
  }
  void Close() { std::fclose(FFile); }

  std::FILE* FFile = nullptr;
  char* FBuffer = nullptr;
  size_t FSize = 0;
  int64_t FNow = 0;
};

TEST_F(FakeTerminal, RedrawsAtMostTenTimesASecondAndAlwaysShowsTheEnd) {
  TProgressDisplay display = Display();
  for (int done = 0; done <= 2000; ++done) {
    // Calls run from 0 to 2000 with FNow 0 to 2000 ms. Draws come at the first call and about
    // every 100 ms, about 20, plus the final one. The final rate is 2000 in 2 s, which is 1000/с.
    display.Progress(kExtract, done, 2000);
    FNow += 1;  // 2,000 items in two seconds
  }
  display.Finish();
  const QStringList draws = Redraws();
  // The first item, then one per 100 ms, then the last item.
  EXPECT_GE(draws.size(), 20);
  EXPECT_LE(draws.size(), 22);
  EXPECT_TRUE(draws.last().startsWith(QStringLiteral("Распаковка 100% [#"))) << draws.last().toStdString();
  EXPECT_TRUE(draws.last().endsWith(QStringLiteral("] 2000/2000 1000/с осталось 0:00\n")))
      << draws.last().toStdString();
  Close();
}

TEST_F(FakeTerminal, AStatusTextGoesAboveTheBarWhichShowsTheStateItHeldBack) {
  TProgressDisplay display = Display();
  display.Progress(QStringLiteral("Анализ имен"), 1, 10);
  FNow = 600;
  display.Progress(QStringLiteral("Анализ имен"), 2, 10);
  FNow = 650;
  // At 650 ms, 3/10 is held back. After the Status line, Finish draws it: 3 in 0.65 s is about
  // 4.6/с, and 7 left take about 1.5 s, shown as 0:02. Draws 0 and 1 are 1/10 at 0 ms and 2/10 at
  // 600 ms.
  display.Progress(QStringLiteral("Анализ имен"), 3, 10);  // within 100 ms of the last redraw
  EXPECT_FALSE(Written().contains(QStringLiteral(" 3/10")));
  display.Status(QStringLiteral("Сброс кэша..."));
  display.Finish();
  const QStringList draws = Redraws();
  ASSERT_EQ(draws.size(), 4);
  EXPECT_EQ(draws[2], QStringLiteral("Сброс кэша...\n"));
  EXPECT_EQ(draws[3].toStdString(),
            "Анализ имен  30% [#######..................] 3/10 4.6/с осталось 0:02\n");
  Close();
}

TEST_F(FakeTerminal, APlainLogGetsALinePerTenthAndNoBar) {
  TProgressDisplay display = Display(TProgressDisplay::TMode::pmPlain);
  // Plain mode writes a newline-ended line for the first item and at each tenth: 1, 10, 20 … 100,
  // eleven lines with no \r and no bar.
  for (int done = 1; done <= 100; ++done) display.Progress(kExtract, done, 100);
  display.Finish();
  QStringList expected{QStringLiteral("Распаковка: 1/100")};
  for (int tenth = 1; tenth <= 10; ++tenth) expected << QStringLiteral("Распаковка: %1/100").arg(tenth * 10);
  EXPECT_EQ(Written().split(u'\n', Qt::SkipEmptyParts), expected);
  Close();
}

}  // namespace
