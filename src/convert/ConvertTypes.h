// Item states, progress kinds, callbacks and the error class of the conversion engine.
#pragma once

#include "common/Error.h"

#include <QString>

#include <functional>

// What a progress report counts.
enum TProgressType {
  ptScan = 0,         // enumeration: number of entries found so far
  ptPathAnalize = 1,  // name analysis: item index + 1
  ptExtract = 2,      // extraction: item index
};

// Check state of an item: a combination of these flags; 0 means no problem.
enum TItemState : int {
  esPathTooLong = 1,
  esDuplicateName = 2,
  esEmptyName = 4,
  esErrorsBelow = 8,
};
inline constexpr int esOwnErrors = esPathTooLong | esDuplicateName | esEmptyName;

// One progress report, with everything a front end shows of it.
struct TProgress {
  TProgressType Phase = ptScan;
  // ptScan: entries found so far; ptPathAnalize: item index + 1; ptExtract: item index.
  int Done = 0;
  // Items in the model, the root included; 0 while the scan is still counting.
  int Total = 0;
  // ptExtract: the target path of the item being written.
  QString Path;
};
using TProgressEvent = std::function<void(const TProgress& progress)>;
// A status line for the user.
using TDialogNotifyEvent = std::function<void(const QString& msg)>;

// The database walk and the extraction announce a cache reset before every item i with
// i % kCacheResetInterval == kCacheResetInterval - 1. What it once bounded by replacing the database
// object, the walk now bounds all along: it frees every subtree it leaves.
inline constexpr int kCacheResetInterval = 999;

KV_DECLARE_EXCEPTION(EConvertException, Exception);
