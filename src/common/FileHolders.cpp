/*
 * FindFileHolders stats the target file, then walks each numeric entry under the process root,
 * skipping self, and reads every fd symlink of that process. A process is recorded once, at its
 * first descriptor that matches by canonical path or by device and inode. Directories that cannot
 * be read yield no names, so processes of other users are passed over without an error.
 */
#include "common/FileHolders.h"

#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace {

// The names in a directory, none when it cannot be read (a process that ended, one of another user).
std::vector<QByteArray> DirectoryNames(const QByteArray& dir) {
  std::vector<QByteArray> names;
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dir.constData()), ::closedir);
  if (!listing) return names;
  while (const dirent* entry = ::readdir(listing.get())) {
    const QByteArray name(entry->d_name);
    if (name != "." && name != "..") names.push_back(name);
  }
  return names;
}

QByteArray LinkTarget(const QByteArray& link) {
  QByteArray target(4096, '\0');
  // readlink writes no terminator, so the returned length cuts the text; -1 or 0 gives an empty
  // result.
  const ssize_t length = ::readlink(link.constData(), target.data(), size_t(target.size()));
  return length > 0 ? target.left(length) : QByteArray();
}

bool IsProcessID(const QByteArray& name) {
  return !name.isEmpty() &&
         std::all_of(name.cbegin(), name.cend(), [](char c) { return c >= '0' && c <= '9'; });
}

QString ProgramOf(const QByteArray& process) {
  QFile comm(QFile::decodeName(process + "/comm"));
  if (comm.open(QIODevice::ReadOnly)) {
    const QString name = QString::fromLocal8Bit(comm.readAll()).trimmed();
    if (!name.isEmpty()) return name;
  }
  // When comm is missing or empty, the name falls back to the file name of the executable's link
  // target.
  return QFileInfo(QFile::decodeName(LinkTarget(process + "/exe"))).fileName();
}

}  // namespace

std::vector<TFileHolder> FindFileHolders(const QString& path, const QString& procRoot, long long self) {
  std::vector<TFileHolder> holders;
  struct stat file {};
  const QByteArray encoded = QFile::encodeName(path);
  if (::stat(encoded.constData(), &file) != 0) return holders;
  const QByteArray canonical = QFile::encodeName(QFileInfo(path).canonicalFilePath());
  // A negative self means this process, so the caller is never listed as a holder of its own file.
  if (self < 0) self = ::getpid();
  const QByteArray root = QFile::encodeName(procRoot);
  for (const QByteArray& name : DirectoryNames(root)) {
    if (!IsProcessID(name) || name.toLongLong() == self) continue;
    const QByteArray process = root + '/' + name;
    for (const QByteArray& fd : DirectoryNames(process + "/fd")) {
      const QByteArray link = process + "/fd/" + fd;
      const QByteArray target = LinkTarget(link);
      // Pipes, sockets and the like are not files; a path may differ and still be the same file.
      bool same = !canonical.isEmpty() && target == canonical;
      struct stat opened {};
      // stat on the fd link follows it to the open file, so a file reached by another path or hard
      // link still compares equal; targets that do not start with '/', such as pipes and sockets,
      // are skipped.
      if (!same && target.startsWith('/') && ::stat(link.constData(), &opened) == 0)
        same = opened.st_dev == file.st_dev && opened.st_ino == file.st_ino;
      if (same) {
        holders.push_back({name.toLongLong(), ProgramOf(process)});
        break;
      }
    }
  }
  std::sort(holders.begin(), holders.end(),
            [](const TFileHolder& a, const TFileHolder& b) { return a.ProcessID < b.ProcessID; });
  return holders;
}
