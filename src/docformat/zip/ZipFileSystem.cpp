// File-system services of the ZIP layer on a POSIX system.
#include "docformat/zip/ZipFileSystem.h"

#include "common/Clock.h"

#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace {

constexpr int64_t kFileTimeOfUnixEpoch = 116444736000000000LL;  // 1970-01-01 in 100 ns units since 1601
constexpr int64_t kFileTimeTicksPerMs = 10000;

// Splits milliseconds into whole seconds and nanoseconds. C++ division truncates toward zero, so
// negative times need a fix-up to keep the nanosecond part in the 0 to 999999999 range that
// timespec requires.
timespec ToTimespec(const QDateTime& time) {
  const int64_t ms = time.toMSecsSinceEpoch();
  int64_t seconds = ms / 1000;
  int64_t rest = ms % 1000;
  // Example: -1500 ms first gives seconds -1 and rest -500. The correction turns that into -2
  // seconds plus 500000000 ns.
  if (rest < 0) {
    rest += 1000;
    --seconds;
  }
  return timespec{time_t(seconds), long(rest * 1000000)};
}

// utimensat takes the access time first, then the modification time. AT_FDCWD resolves a relative
// path against the current folder, and flag 0 follows a final symbolic link.
void SetTimes(const QString& path, const timespec& access, const timespec& write) {
  const timespec times[2] = {access, write};
  utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

}  // namespace

// FILETIME counts 100 ns ticks, so milliseconds are multiplied by 10000 and shifted by the epoch
// offset; the Unix epoch itself yields exactly kFileTimeOfUnixEpoch. An invalid input gives 0, and
// instants before the FILETIME origin clamp to 0 instead of wrapping.
uint64_t DateTimeToFileTime(const QDateTime& time) {
  if (!time.isValid()) return 0;
  const int64_t value = time.toMSecsSinceEpoch() * kFileTimeTicksPerMs + kFileTimeOfUnixEpoch;
  return value < 0 ? 0 : uint64_t(value);
}

// This is the inverse of DateTimeToFileTime. Ticks finer than a millisecond are dropped by
// truncating division, and the result is marked UTC.
QDateTime FileTimeToDateTime(uint64_t fileTime) {
  const int64_t ms = (int64_t(fileTime) - kFileTimeOfUnixEpoch) / kFileTimeTicksPerMs;
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

uint64_t CurrentFileTime() { return DateTimeToFileTime(CurrentDateTime().toUTC()); }

// Packs the date as (year-1980)<<9 | month<<5 | day and the time as hour<<11 | minute<<5 |
// second/2, so odd seconds lose one second. For example, 10:30:15 packs as 20480 + 960 + 7 =
// 21447.
uint32_t FileTimeToDosDateTime(uint64_t fileTime) {
  QDateTime local = FileTimeToDateTime(fileTime).toLocalTime();
  const QDate date = local.date();
  // Years before the format's range give its lowest date with time 0. Years past the 7-bit year
  // field give its highest date at 23:59:58.
  if (date.year() < 1980) return uint32_t((0u << 9 | 1u << 5 | 1u) << 16);
  if (date.year() > 2107) return uint32_t((127u << 9 | 12u << 5 | 31u) << 16 | (23u << 11 | 59u << 5 | 29u));
  const QTime time = local.time();
  const uint32_t dosDate = uint32_t((date.year() - 1980) << 9 | date.month() << 5 | date.day());
  const uint32_t dosTime = uint32_t(time.hour() << 11 | time.minute() << 5 | time.second() / 2);
  return dosDate << 16 | dosTime;
}

// A zero date has month 0 and day 0, which makes the QDate and therefore the QDateTime invalid.
// ApplyFileTime then leaves the file untouched.
QDateTime DosDateTimeToDateTime(uint16_t date, uint16_t time) {
  const QDate day(1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F);
  const QTime moment((time >> 11) & 0x1F, (time >> 5) & 0x3F, (time & 0x1F) * 2);
  return QDateTime(day, moment);  // invalid when the fields are out of range
}

std::optional<TFileAttributeData> ReadFileAttributes(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) return std::nullopt;
  TFileAttributeData data;
  // Folders carry only the directory bit and files the archive bit. Anything the current user
  // cannot write also gets the read-only bit.
  data.dwFileAttributes = info.isDir() ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (!info.isWritable()) data.dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
  const QDateTime written = info.lastModified();
  data.ftLastWriteTime = DateTimeToFileTime(written);
  data.ftLastAccessTime = DateTimeToFileTime(info.lastRead());
  // Not every Linux file system keeps a birth time; the last write is the closest stand-in.
  const QDateTime born = info.birthTime();
  data.ftCreationTime = DateTimeToFileTime(born.isValid() ? born : written);
  // Folders always report size 0.
  data.nFileSize = info.isDir() ? 0 : uint64_t(info.size());
  return data;
}

void ApplyFileAttributes(const QString& path, const TFileAttributeData& attributes) {
  const QDateTime write = FileTimeToDateTime(attributes.ftLastWriteTime);
  const QDateTime access =
      attributes.ftLastAccessTime != 0 ? FileTimeToDateTime(attributes.ftLastAccessTime) : write;
  SetTimes(path, ToTimespec(access), ToTimespec(write));
  // A set read-only bit only removes write permissions. A clear bit leaves the permissions as they
  // are.
  if (attributes.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
    QFile::setPermissions(path, QFile::permissions(path) & ~(QFile::WriteOwner | QFile::WriteUser |
                                                             QFile::WriteGroup | QFile::WriteOther));
  }
}

void ApplyFileTime(const QString& path, const QDateTime& lastWrite) {
  // Otherwise the access and write times both take the given value.
  if (!lastWrite.isValid()) return;
  const timespec when = ToTimespec(lastWrite);
  SetTimes(path, when, when);
}

void SetNormalAttributes(const QString& path) {
  // Adds only owner write permission; group and other bits are unchanged.
  QFile::setPermissions(path, QFile::permissions(path) | QFile::WriteOwner | QFile::WriteUser);
}

namespace {

// The topmost folder above path on the same device: where its file system is mounted.
QString MountPointOf(const QString& path, dev_t device) {
  QString mount = QFileInfo(path).canonicalFilePath();  // a symbolic link's parent is not the mount's
  // Walks up one parent at a time. It stops when the parent equals the folder itself (the root),
  // cannot be stat-ed, or lies on another device. With /home mounted separately, /home/u/x stops
  // at /home.
  for (;;) {
    const QString parent = QFileInfo(mount).absolutePath();
    struct stat status {};
    if (parent == mount || ::stat(QFile::encodeName(parent).constData(), &status) != 0 ||
        status.st_dev != device)
      return mount;
    mount = parent;
  }
}

}  // namespace

std::optional<TFreeSpace> QueryFreeSpace(const QString& folder, QString& reason) {
  const QByteArray name = QFile::encodeName(folder);
  struct statvfs space {};
  struct stat status {};
  // statvfs supplies the space and stat the device number for the mount walk. If either fails,
  // reason receives the strerror text.
  if (::statvfs(name.constData(), &space) != 0 || ::stat(name.constData(), &status) != 0) {
    reason = QString::fromLocal8Bit(std::strerror(errno));
    return std::nullopt;
  }
  // f_bavail counts blocks free to unprivileged users, in units of f_frsize. The product is capped
  // at the int64_t maximum.
  const uint64_t available = uint64_t(space.f_bavail) * space.f_frsize;
  return TFreeSpace{MountPointOf(folder, status.st_dev),
                    int64_t(std::min<uint64_t>(available, uint64_t(std::numeric_limits<int64_t>::max())))};
}
