// The rows the error-log dialog lists: per error its name and first description line, one row per further
// line, and an empty row between errors.
#pragma once

#include "convert/ExtractReport.h"

#include <QString>

#include <vector>

struct TErrorLogRow {
  QString Name;
  QString Description;
  bool Icon = false;  // only the first row of an error shows the icon

  bool operator==(const TErrorLogRow&) const = default;
};

std::vector<TErrorLogRow> ErrorLogRows(const std::vector<TErrorData>& errors);
