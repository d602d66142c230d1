// Errors that every further item would meet as well: a full, read-only, vanished or closed destination, or
// one that cannot be made.
#pragma once

#include <QString>

// True when the system error code (an errno) met while writing under destination means that no further
// file can be written there either, so converting the remaining items only repeats the error.
bool IsDestinationWide(int code, const QString& destination);

// The message that ends such a run: the destination and the system's reason.
QString DestinationFailureText(int code, const QString& destination);
