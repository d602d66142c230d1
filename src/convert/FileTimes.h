// Giving written files and directories the dates of their legacy items.
#pragma once

#include <QDateTime>
#include <QString>

// Opens an existing file (for writing) or directory and sets its last access time to now and its last write
// time to lastWrite; an invalid lastWrite (an unknown legacy date) leaves the write time alone. Linux keeps
// no settable creation time. Returns false when the path cannot be opened; raises EOSError when it can be
// opened but the times cannot be set.
bool SetFileTimes(const QString& path, const QDateTime& lastWrite);
