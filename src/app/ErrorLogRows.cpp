/*
 * Flattens errors into list rows. For example, two errors, the first two lines long, give four
 * rows: the first line with its name and icon, the second line, an empty separator, then the
 * second error's first row.
 */
#include "app/ErrorLogRows.h"

#include "docformat/TextLines.h"

std::vector<TErrorLogRow> ErrorLogRows(const std::vector<TErrorData>& errors) {
  std::vector<TErrorLogRow> rows;
  for (size_t i = 0; i < errors.size(); ++i) {
    const QStringList lines = SplitLines(errors[i].ExceptionData);
    rows.push_back({errors[i].ErrorFile, lines.value(0), true});
    for (qsizetype line = 1; line < lines.size(); ++line) rows.push_back({QString(), lines[line], false});
    if (i + 1 < errors.size()) rows.push_back({});
  }
  return rows;
}
