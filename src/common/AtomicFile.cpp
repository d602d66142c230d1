#include "common/AtomicFile.h"

#include "common/Error.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

constexpr int kNameAttempts = 100;
constexpr mode_t kFileMode = 0666;  // the umask makes it the usual permissions

std::mutex gMutex;
TAtomicFile::TFaultHook gFaultHook;

// Held through the cleaning of a folder, so that no other thread makes a temporary file there meanwhile:
// where times are coarse (exFAT through FUSE keeps whole seconds) a temporary made just now can look older
// than this process's first write.
std::mutex gCleaningMutex;
// Hashes of the folders cleaned, of their paths case-folded: a conversion writes into every folder of the
// tree, and the paths themselves would cost hundreds of bytes each. A file system that ignores case reaches
// one folder by several spellings, and a second cleaning could take this process's own temporaries for
// leftovers. Two folders sharing a hash (or differing only in case) leave the second's leftovers in place,
// which is harmless.
std::unordered_set<size_t> gCleanedFolders;

// How a new-only file gets its name on a file system: the first way there that worked. The strongest
// come first; a way refused as unsupported is skipped on later commits.
enum class TNamingWay : uint8_t { Unknown, RenameNoReplace, Link, CheckedRename };
// By device: what a file system offers holds for every folder on it, and a conversion writes into hundreds
// of folders of one destination. A device number a later mount reuses at worst costs a refused call (the
// next way is then taken and remembered) or leaves the checked rename in use there.
std::unordered_map<dev_t, TNamingWay> gNamingWays;

TNamingWay KnownNamingWay(dev_t device) {
  const std::lock_guard lock(gMutex);
  const auto found = gNamingWays.find(device);
  return found == gNamingWays.end() ? TNamingWay::Unknown : found->second;
}

void RememberNamingWay(dev_t device, TNamingWay way) {
  const std::lock_guard lock(gMutex);
  gNamingWays[device] = way;
}

int InjectedFault(TAtomicFile::TStep step, const QString& path) {
  const std::lock_guard lock(gMutex);
  return gFaultHook ? gFaultHook(step, path) : 0;
}

// Makes the call of a naming step, or takes the errno the test seam injects instead: 0 or the errno.
template <typename TCall>
int Attempt(TAtomicFile::TStep step, const QString& path, TCall call) {
  if (const int injected = InjectedFault(step, path)) return injected;
  return call() == 0 ? 0 : errno;
}

bool IsOneOf(int code, std::initializer_list<int> codes) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// The answers of a file system that has no such rename or no hard links (ENOTSUP is EOPNOTSUPP on Linux,
// not everywhere).
bool NoRenameNoReplace(int code) { return IsOneOf(code, {EINVAL, ENOSYS, EOPNOTSUPP, ENOTSUP}); }
bool NoHardLinks(int code) { return IsOneOf(code, {EPERM, EOPNOTSUPP, ENOTSUP, EXDEV}); }

// 0 when nothing is at path (the file system compares names by its own rules, ignoring case where it
// does), else EEXIST or the errno of the look-up.
int NameFree(const QByteArray& path) {
  struct stat info {};
  if (::lstat(path.constData(), &info) == 0) return EEXIST;
  return errno == ENOENT ? 0 : errno;
}

QString SystemMessage(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

QByteArray TempName(const QByteArray& folder, const QString& targetName) {
  const QString name = QStringLiteral(".%1.%2.kvd-tmp")
                           .arg(targetName.left(40))
                           .arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0'));
  return folder + '/' + QFile::encodeName(name);
}

bool IsOurLeftoverName(const char* name) {
  static const QRegularExpression pattern(QStringLiteral(R"(^\..*\.[0-9a-f]{8}\.kvd-tmp$)"),
                                          QRegularExpression::DotMatchesEverythingOption);
  return pattern.match(QFile::decodeName(name)).hasMatch();
}

// When this process first wrote a file: temporaries modified before it belong to earlier processes.
timespec FirstWrite() {
  static const timespec moment = [] {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
  }();
  return moment;
}

bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Named temporaries survive a killed process; the next process writing into the folder removes them.
void RemoveLeftoversOnce(const QByteArray& folder) {
  const timespec start = FirstWrite();
  const std::lock_guard lock(gCleaningMutex);
  if (!gCleanedFolders.insert(qHash(QFile::decodeName(folder).toCaseFolded())).second) return;
  DIR* dir = ::opendir(folder.constData());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsOurLeftoverName(entry->d_name)) continue;
    struct stat info {};
    if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(info.st_mode) && Before(info.st_mtim, start)) ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace

qint64 TAtomicFileDevice::writeData(const char* data, qint64 length) {
  if (FError != 0) return -1;
  if (const int injected = InjectedFault(TAtomicFile::TStep::Write, FPath)) return Failed(injected);
  qint64 done = 0;
  while (done < length) {
    const ssize_t n = ::pwrite(FFd, data + done, size_t(length - done), off_t(pos() + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Failed(n < 0 ? errno : ENOSPC);
    done += n;
  }
  FSize = std::max(FSize, pos() + length);
  return length;
}

bool TAtomicFileDevice::Resize(qint64 size) {
  if (FError != 0) return false;
  // The ZIP writer cuts its stream to where it starts, here the empty new file. Cutting a file to the size
  // it has changes nothing, but on ext4 a cut to zero makes the close write the file out at once (its
  // guard for files rewritten in place), on the thread that commits the containers in scan order.
  if (size == FSize) return true;
  if (::ftruncate(FFd, off_t(size)) != 0) {
    Failed(errno);
    return false;
  }
  FSize = size;
  if (pos() > size) seek(size);
  return true;
}

qint64 TAtomicFileDevice::Failed(int code) {
  FError = code;
  setErrorString(SystemMessage(code));
  return -1;
}

void TAtomicFile::SetFaultHookForTests(TFaultHook hook) {
  const std::lock_guard lock(gMutex);
  gFaultHook = std::move(hook);
  gNamingWays.clear();
}

TAtomicFile::TAtomicFile(QString path, TTargetPolicy policy)
    : FPath(std::move(path)), FTarget(QFile::encodeName(FPath)), FPolicy(policy) {}

TAtomicFile::~TAtomicFile() {
  if (!FCommitted) Discard();
}

void TAtomicFile::Retarget(QString path) {
  FPath = std::move(path);
  FTarget = QFile::encodeName(FPath);
}

TAtomicFileDevice& TAtomicFile::Device() { return *FDevice; }

QString TAtomicFile::ErrorString() const {
  return FErrno ? SystemMessage(FErrno) : QStringLiteral("The file was not written.");
}

bool TAtomicFile::Open() {
  const QByteArray folder = QFile::encodeName(QFileInfo(FPath).path());
  RemoveLeftoversOnce(folder);
  if (!OpenUnnamed(folder) && (FErrno != 0 || !OpenNamed(folder))) return false;
  FDevice = std::make_unique<TAtomicFileDevice>(FFd, FErrno, FPath);
  FDevice->open(QIODevice::WriteOnly | QIODevice::Unbuffered);
  return true;
}

bool TAtomicFile::OpenUnnamed(const QByteArray& folder) {
  const int injected = InjectedFault(TStep::OpenUnnamed, FPath);
  if (injected == 0) FFd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, kFileMode);
  if (FFd >= 0) return true;
  // These say the file system (or kernel) has no unnamed files; anything else is a real failure.
  const int code = injected ? injected : errno;
  if (code != EOPNOTSUPP && code != EISDIR && code != EINVAL && code != ENOSYS) Fail(code);
  return false;
}

bool TAtomicFile::OpenNamed(const QByteArray& folder) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const QByteArray name = TempName(folder, QFileInfo(FPath).fileName());
    FFd = ::open(name.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, kFileMode);
    if (FFd >= 0) {
      FTempName = name;
      struct stat info {};
      if (::fstat(FFd, &info) != 0) return Fail(errno);
      FFileSystem = info.st_dev;
      return true;
    }
    if (errno != EEXIST) return Fail(errno);
  }
  return Fail(EEXIST);
}

bool TAtomicFile::Commit() {
  if (FFd < 0 || FCommitted) return false;
  if (FErrno != 0) return Fail(FErrno);
  if (const int injected = InjectedFault(TStep::Commit, FPath)) return Fail(injected);
  if (FTempName.isEmpty()) return LinkUnnamed();
  if (::close(std::exchange(FFd, -1)) != 0) return Fail(errno);
  return LinkNamed();
}

// The descriptor must stay open for the link, so the close is checked after it and undoes the link.
bool TAtomicFile::LinkUnnamed() {
  int code = LinkFd(FTarget);
  if (code == 0) {
    if (::close(std::exchange(FFd, -1)) == 0) return FCommitted = true;
    code = errno;
    ::unlink(FTarget.constData());
    return Fail(code);
  }
  if (code != EEXIST || FPolicy == TTargetPolicy::MustBeNew) return Fail(code);
  // The target exists and is to be replaced: give the file a temporary name, then rename it over.
  const QByteArray folder = QFile::encodeName(QFileInfo(FPath).path());
  do {
    FTempName = TempName(folder, QFileInfo(FPath).fileName());
  } while ((code = LinkFd(FTempName)) == EEXIST);
  if (code != 0) {
    FTempName.clear();
    return Fail(code);
  }
  if (::close(std::exchange(FFd, -1)) != 0) return Fail(errno);
  return LinkNamed();
}

int TAtomicFile::RenameOntoTarget() const {
  return Attempt(TStep::Rename, FPath,
                 [this] { return ::rename(FTempName.constData(), FTarget.constData()); });
}

// Links the open unnamed file at name: through /proc, or by the descriptor itself where /proc is absent.
// Answers 0 or the errno.
int TAtomicFile::LinkFd(const QByteArray& name) const {
  if (const int injected = InjectedFault(TStep::Link, FPath)) return injected;
  const QByteArray self = "/proc/self/fd/" + QByteArray::number(FFd);
  if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0) return 0;
  const int code = errno;
  if (code != ENOENT || ::access("/proc/self/fd", F_OK) == 0) return code;
  return ::linkat(FFd, "", AT_FDCWD, name.constData(), AT_EMPTY_PATH) == 0 ? 0 : errno;
}

bool TAtomicFile::LinkNamed() {
  const int code = FPolicy == TTargetPolicy::Replace ? RenameOntoTarget() : NameNew();
  if (code != 0) return Fail(code);
  FTempName.clear();
  FCommitted = true;
  return true;
}

// Names the named temporary file without replacing anything, the strongest way its file system offers
// first; answers 0 or the errno.
int TAtomicFile::NameNew() {
  const TNamingWay known = KnownNamingWay(FFileSystem);
  int code = 0;
  if (known <= TNamingWay::RenameNoReplace) {
    code = Attempt(TStep::RenameNoReplace, FPath, [this] {
      return ::renameat2(AT_FDCWD, FTempName.constData(), AT_FDCWD, FTarget.constData(), RENAME_NOREPLACE);
    });
    if (code == 0) RememberNamingWay(FFileSystem, TNamingWay::RenameNoReplace);
    if (!NoRenameNoReplace(code)) return code;
  }
  if (known <= TNamingWay::Link) {
    code = Attempt(TStep::Link, FPath, [this] { return ::link(FTempName.constData(), FTarget.constData()); });
    if (code == 0) {
      ::unlink(FTempName.constData());
      RememberNamingWay(FFileSystem, TNamingWay::Link);
    }
    if (!NoHardLinks(code)) return code;
  }
  code = NameFree(FTarget);
  if (code == 0) code = RenameOntoTarget();
  if (code == 0) RememberNamingWay(FFileSystem, TNamingWay::CheckedRename);
  return code;
}

bool TAtomicFile::Fail(int code) {
  if (FErrno == 0) FErrno = code;
  Discard();
  return false;
}

void TAtomicFile::Discard() {
  if (FDevice) FDevice->close();
  if (FFd >= 0) ::close(std::exchange(FFd, -1));
  if (!FTempName.isEmpty()) ::unlink(FTempName.constData());
  FTempName.clear();
}

void RaiseFileError(const QString& format, const QString& path, const TAtomicFile& file) {
  throw EFCreateError(format.arg(path, file.ErrorString()),
                      {.Operation = kOperationWriting, .Object = path, .SystemError = file.SystemError()});
}

void WriteFileAtomically(const QString& path, QByteArrayView bytes, TTargetPolicy policy) {
  TAtomicFile file(path, policy);
  if (!file.Open() || file.Device().write(bytes.data(), bytes.size()) != bytes.size() || !file.Commit())
    RaiseFileError(QStringLiteral("Cannot create file \"%1\". %2"), path, file);
}
