// One whole headless conversion: scan, name check, extraction, report and error log.
#pragma once

#include "cli/ConvertOptions.h"

#include <QTextStream>

#include <atomic>

// Exit codes of kvd-convert.
enum TConvertExit {
  ceDone = 0,
  ceItemsFailed = 1,
  ceUsage = 2,
  ceNamesNeedFixing = 3,
  ceFailed = 4,
};

// Runs the conversion the options describe. The report goes to out, errors and progress to err; a set
// stopRequested stops the run at the next item, as Cancel does in the wizard.
int RunConversion(const TConvertOptions& options, QTextStream& out, QTextStream& err,
                  const std::atomic<bool>& stopRequested);
