// The wall clock that saved files are stamped with. Tests fix it, so that two saves of the same document
// compare equal byte for byte.
#pragma once

#include <QDateTime>

QDateTime CurrentDateTime();  // local time
// Every later CurrentDateTime() returns at; an invalid time gives the real clock back.
void FixClockForTesting(const QDateTime& at);
