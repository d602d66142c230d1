#include "cli/DestinationFailure.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>
#include <cerrno>
#include <cstring>

bool IsDestinationWide(int code, const QString& destination) {
  switch (code) {
    case ENOSPC:
    case EDQUOT:
    case EROFS:
      return true;
    case ENOENT:   // only when the destination itself is gone; a missing subfolder is one item's fault
    case ENOTDIR:  // a file where the destination or a folder above it should be
      return !QFileInfo(destination).isDir();
    case EACCES:
    case EPERM:  // only when the destination itself refuses new entries
      return ::access(QFile::encodeName(destination).constData(), W_OK | X_OK) != 0;
    default:
      return false;
  }
}

QString DestinationFailureText(int code, const QString& destination) {
  return QStringLiteral(
             "The destination \"%1\" cannot take more files: %2. The conversion stops here; the "
             "files written before are whole.")
      .arg(destination, QString::fromLocal8Bit(std::strerror(code)));
}
