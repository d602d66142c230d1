/*
 * Formats a database's report block and the error log as text with CR LF line ends.
 * BuildExtractReport appends to one report that is shared across databases. ErrorLogText produces
 * what SaveErrorLog writes through WriteFileAtomically.
 */
#include "convert/ExtractReport.h"

#include "common/AtomicFile.h"
#include "docformat/TextLines.h"

namespace {

const QString kCrLf = QStringLiteral("\r\n");

void AppendReportLine(QString& report, const QString& text) { report += text + kCrLf; }

}  // namespace

QString ExtractDurationText(uint32_t milliseconds) {
  const uint32_t totalSeconds = milliseconds / 1000;
  // For 3725000 ms: 3725 s gives s = 5, m = 2 and h = 1. Hours wrap at 24, so whole days are
  // dropped.
  const uint32_t s = totalSeconds % 60;
  const uint32_t m = totalSeconds / 60 % 60;
  const uint32_t h = totalSeconds / 3600 % 24;
  QString text = QStringLiteral("%1 сек.").arg(s);
  // Minutes are shown, even as 0, whenever hours are.
  if (m > 0 || h > 0) text.prepend(QStringLiteral("%1 мин. ").arg(m));
  if (h > 0) text.prepend(QStringLiteral("%1 ч. ").arg(h));
  return text;
}

void BuildExtractReport(QString& report, const QString& databaseName, const TExtractCounts& counts) {
  // AppendReportLine adds one more CR LF, so the rule of 69 '=' signs gets an empty line after it,
  // and one before it when the report already ends in CR LF.
  if (!report.isEmpty()) AppendReportLine(report, kCrLf + QString(69, u'=') + kCrLf);
  const int32_t n = counts.TotalCount;
  const int32_t f = counts.ExtractedFiles;
  const int32_t e = counts.ExtractError;
  const int32_t skipped = counts.ExtractSkipped;
  AppendReportLine(report, QStringLiteral("Отчет по распакове базы: ") + databaseName + kCrLf);
  AppendReportLine(report, QStringLiteral("Всего элементов: %1").arg(n));
  // Every item not counted as an extracted file is shown as a folder.
  AppendReportLine(report, QStringLiteral("Из них папок: %1, файлов: %2").arg(n - f).arg(f));
  AppendReportLine(report, QStringLiteral("Распаковано файлов: %1").arg(counts.ExtractWritten));
  if (counts.Kept)
    AppendReportLine(report, QStringLiteral("Из них сохранено с прошлого запуска: %1").arg(*counts.Kept));
  if (skipped > 0)
    AppendReportLine(report, QStringLiteral("Пропущено из-за нулевого размера: %1").arg(skipped));
  if (e > 0) AppendReportLine(report, QStringLiteral("Ошибок распаковки: %1").arg(e));
  AppendReportLine(report, QStringLiteral("Времени затрачено: ") + ExtractDurationText(counts.ExtractTime));
}

QString ErrorLogText(const std::vector<TErrorData>& errors) {
  QString blocks;
  for (const TErrorData& error : errors)
    blocks += error.ErrorFile + kCrLf + error.ExceptionData + kCrLf + kCrLf;
  QString text;
  // Every line that SplitLines yields is re-ended with CR LF, whatever break the error
  // descriptions held.
  for (const QString& line : SplitLines(blocks)) text += line + kCrLf;
  return text;
}

void SaveErrorLog(const std::vector<TErrorData>& errors, const QString& fileName) {
  WriteFileAtomically(fileName, ErrorLogText(errors).toUtf8());
}
