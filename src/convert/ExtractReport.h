// The report block written after each database and the per-item error log. Both the wizard and the
// command-line converter produce them, so they live with the engine rather than with either front end.
#pragma once

#include "common/Error.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

struct TExtractCounts {
  int32_t TotalCount = 0;
  int32_t ExtractedFiles = 0;
  int32_t ExtractError = 0;
  int32_t ExtractSkipped = 0;
  uint32_t ExtractTime = 0;  // milliseconds
  // Containers that were written: the report's "unpacked" count is what is on disk, also when folders
  // failed, a document failed twice or a partly read body was still written.
  int32_t ExtractWritten = 0;
  // A resumed run only: the written containers that an earlier run had written already.
  std::optional<int32_t> Kept = std::nullopt;
};

// «1 ч. 1 мин. 1 сек.»: hours of the day, minutes and seconds; days and milliseconds are not shown.
QString ExtractDurationText(uint32_t milliseconds);

// Appends one database's block (lines end in CR LF), preceded by a separator when report is not empty.
void BuildExtractReport(QString& report, const QString& databaseName, const TExtractCounts& counts);

struct TErrorData {
  QString ErrorFile;
  QString ExceptionData;
  // What failed, as far as the module that raised it knew; its SystemError lets a front end tell a full or
  // read-only disk, which every further item will meet, from a fault of one item.
  TErrorContext Context = {};
};

// The saved log: per error its name, its description lines and one empty line, every line ended by CR LF.
QString ErrorLogText(const std::vector<TErrorData>& errors);

// Writes the log as UTF-8 (the file is for the person at this machine); raises EFCreateError on failure.
void SaveErrorLog(const std::vector<TErrorData>& errors, const QString& fileName);
