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

// The engine sets Stop to false before every call; the callee sets it to ask the engine to stop.
using TProgressEvent = std::function<void(TProgressType progressType, int counter, bool& stop)>;
// A status line for the user.
using TDialogNotifyEvent = std::function<void(const QString& msg)>;
// A failure of one item; true counts it and goes on, false aborts.
using TExceptionEvent = std::function<bool(const QString& fileName, const QString& msg)>;

KV_DECLARE_EXCEPTION(EConvertException, Exception);
