/*
 * Sets a file's or directory's times through a descriptor opened on the existing path.
 * OpenExisting chooses read-only directory access or write-only file access. FileDescriptor closes
 * the descriptor on every exit. futimens then sets the access time to now and the write time from
 * the given date.
 */
#include "convert/FileTimes.h"

#include "common/Error.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace {

timespec ToTimespec(const QDateTime& moment) {
  const qint64 ms = moment.toMSecsSinceEpoch();
  // Rounds toward minus infinity so the sub-second part stays in 0..999 ms. For example, -1500 ms
  // gives seconds -2 and 500 ms, that is 500000000 ns.
  const qint64 seconds = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
  return {static_cast<time_t>(seconds), static_cast<long>((ms - seconds * 1000) * 1000000)};
}

// Closes the descriptor on every way out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : FFd(fd) {}
  ~FileDescriptor() {
    if (FFd >= 0) ::close(FFd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return FFd; }

 private:
  int FFd;
};

int OpenExisting(const QByteArray& path) {
  struct stat info {};
  if (::stat(path.constData(), &info) != 0) return -1;
  const int flags = S_ISDIR(info.st_mode) ? O_RDONLY | O_DIRECTORY : O_WRONLY;
  return ::open(path.constData(), flags | O_CLOEXEC);
}

}  // namespace

bool SetFileTimes(const QString& path, const QDateTime& lastWrite) {
  const FileDescriptor fd(OpenExisting(QFile::encodeName(path)));
  // A path that cannot be stat'ed or opened is reported as false rather than raised.
  if (fd.Get() < 0) return false;
  timespec times[2];
  times[0].tv_nsec = UTIME_NOW;
  times[0].tv_sec = 0;
  if (lastWrite.isValid()) {
    times[1] = ToTimespec(lastWrite);
  } else {
    times[1].tv_sec = 0;
    // UTIME_OMIT keeps the modification time and UTIME_NOW uses the current time; tv_sec is
    // ignored for both.
    times[1].tv_nsec = UTIME_OMIT;
  }
  if (::futimens(fd.Get(), times) != 0) {
    const int code = errno;
    throw EOSError(QStringLiteral("Cannot set the times of \"%1\". %2")
                       .arg(path, QString::fromLocal8Bit(std::strerror(code))),
                   {.Operation = kOperationWriting, .Object = path, .SystemError = code});
  }
  return true;
}
