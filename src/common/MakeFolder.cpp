/*
 * MakeFolder strips trailing slashes and passes the encoded path to MakeFolders. MakeFolders
 * recurses to the nearest existing ancestor, creates each level on the way back down, and returns
 * the first errno it meets.
 */
#include "common/MakeFolder.h"

#include "common/Error.h"

#include <QFile>

#include <sys/stat.h>
#include <cerrno>
#include <cstring>

namespace {

bool IsFolder(const QByteArray& path) {
  struct stat info {};
  return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// 0 or the errno of the mkdir that failed; parents first.
int MakeFolders(const QByteArray& path) {
  if (path.isEmpty() || IsFolder(path)) return 0;
  const qsizetype slash = path.lastIndexOf('/');
  if (slash > 0) {
    if (const int code = MakeFolders(path.left(slash))) return code;
  }
  if (::mkdir(path.constData(), 0777) == 0) return 0;
  if (errno != EEXIST) return errno;
  // EEXIST can also mean a plain file in the way, so only an actual folder counts as success.
  return IsFolder(path) ? 0 : ENOTDIR;  // a file in the way
}

}  // namespace

void MakeFolder(const QString& path) {
  QByteArray native = QFile::encodeName(path);
  while (native.size() > 1 && native.endsWith('/')) native.chop(1);
  if (const int code = MakeFolders(native)) {
    throw EOSError(QStringLiteral("Cannot create the folder \"%1\". %2")
                       .arg(path, QString::fromLocal8Bit(std::strerror(code))),
                   {.Operation = kOperationWriting, .Object = path, .SystemError = code});
  }
}
