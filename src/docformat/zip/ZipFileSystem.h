// The file-system services the ZIP layer needs: attribute data, file times, MS-DOS date and time.
#pragma once

#include "docformat/zip/ZipConsts.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

uint64_t DateTimeToFileTime(const QDateTime& time);
QDateTime FileTimeToDateTime(uint64_t fileTime);
uint64_t CurrentFileTime();

// FILETIME (UTC) → local MS-DOS date and time: time in the low word, date in the high word. Times before
// 1980 become 1 January 1980, the earliest the format holds.
uint32_t FileTimeToDosDateTime(uint64_t fileTime);
QDateTime DosDateTimeToDateTime(uint16_t date, uint16_t time);

// Attribute word (directory, read-only, archive), times and size of an existing file or folder.
std::optional<TFileAttributeData> ReadFileAttributes(const QString& path);
// Applies the read-only bit and the last-write and last-access times (Linux keeps no creation time).
void ApplyFileAttributes(const QString& path, const TFileAttributeData& attributes);
void ApplyFileTime(const QString& path, const QDateTime& lastWrite);
// The space an unprivileged user may still fill on the file system that holds folder, and the folder where
// that file system is mounted (the drive a message names). Asked of the file system itself (statvfs), so it
// also answers in a chroot whose mount table does not describe the root.
struct TFreeSpace {
  QString MountPoint;
  int64_t BytesAvailable = 0;
};
// Fails with the system's reason when the file system cannot be asked.
std::optional<TFreeSpace> QueryFreeSpace(const QString& folder, QString& reason);
// Makes a file writable again, the "normal" attributes before it is overwritten or deleted.
void SetNormalAttributes(const QString& path);
