// Writing a file under a temporary name in its folder and giving it its name only when every write and the
// close succeeded, so that a crash, a full disk or a failure never leaves a partly written file under the
// target name, and no temporary file either.
#pragma once

#include <QIODevice>
#include <QString>

#include <sys/types.h>
#include <functional>
#include <memory>

// The open temporary file of a TAtomicFile: unbuffered writes at its position straight to the system; the
// first failure sticks, so nothing after it can look written.
class TAtomicFileDevice : public QIODevice {
 public:
  TAtomicFileDevice(int fd, int& error, const QString& path) : FFd(fd), FError(error), FPath(path) {}
  bool isSequential() const override { return false; }
  qint64 size() const override { return FSize; }
  // Cuts or extends the file (the ZIP writer drops an entry it could not finish).
  bool Resize(qint64 size);

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 length) override;

 private:
  qint64 Failed(int code);

  int FFd;
  int& FError;
  const QString& FPath;  // the file's target name, for the fault hook
  qint64 FSize = 0;
};

// What happens when the target name exists at the moment of committing. Containers are written under a
// name found free beforehand and must never replace another file (a clash fails with "File exists");
// descriptors, logs and settings replace the old file in one step.
enum class TTargetPolicy { Replace, MustBeNew };

// Where the file system offers unnamed temporary files (O_TMPFILE), the data goes into one and is linked
// at the target name only at the commit, so a killed process leaves nothing. Elsewhere a hidden named
// temporary file ".<name>.<8 hex digits>.kvd-tmp" is used; the first file written into a folder in a
// process removes such leftovers of earlier processes (only that pattern, only files older than this
// process's first write).
//
// A new-only file is named by a rename that refuses an existing name, else by a hard link (which refuses one
// as well). Where the file system has neither (exFAT through FUSE, some network shares) it is renamed after
// checking that the name is free: the file system answers the check by its own rules, so on one that
// ignores case a name differing only in case counts as taken. That check and the rename are two steps, so
// a writer creating the name between them would lose its file; our destinations have no other writer, and
// the conversion picks free names itself. Which way works is learnt by the first commit on each file system
// (device) of the process and remembered, so one refused call is spent per file system, not per file.
//
// Unlike QSaveFile it does not sync each file to disk: a conversion writes thousands of small files, and a
// sync apiece costs far more than the writing; what the rename or link guarantees is enough against a
// dying process (not against a power cut before the kernel wrote its cache).
class TAtomicFile {
 public:
  explicit TAtomicFile(QString path, TTargetPolicy policy = TTargetPolicy::Replace);
  ~TAtomicFile();  // an uncommitted temporary file is removed
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;

  bool Open();
  // The open temporary file: unbuffered, every write reaches the system at once and fails at once.
  TAtomicFileDevice& Device();
  // Closes the temporary file and gives it the target name; false (and no file at the target name, no
  // temporary file) on any failure, also of an earlier write.
  bool Commit();
  // Changes the name the commit gives, for a name chosen only after the data was written; it must lie in
  // the same folder as the first.
  void Retarget(QString path);
  // Changes what the commit does with an existing target (a resumed conversion replaces a container that
  // failed its check).
  void SetPolicy(TTargetPolicy policy) { FPolicy = policy; }
  const QString& Path() const { return FPath; }
  // The system's reason for the first failure, and its errno (0 when nothing failed).
  QString ErrorString() const;
  int SystemError() const { return FErrno; }
  bool Failed() const { return FErrno != 0; }

  // Test seam: called with the step and the target name before the unnamed temporary file is opened,
  // before every write, before the commit and before each call that names the file (from any thread, one
  // call at a time); a non-zero answer is taken as that step's errno and the call is not made (EOPNOTSUPP at
  // OpenUnnamed makes it use a named temporary file, EINVAL at RenameNoReplace and EPERM at Link act as a
  // file system without them). Setting a hook also forgets the ways of naming learnt so far, so that
  // refusals end with the hook. An empty function (the default) injects nothing.
  enum class TStep { OpenUnnamed, Write, Commit, RenameNoReplace, Link, Rename };
  using TFaultHook = std::function<int(TStep, const QString& path)>;
  static void SetFaultHookForTests(TFaultHook hook);

 private:
  bool OpenUnnamed(const QByteArray& folder);
  bool OpenNamed(const QByteArray& folder);
  bool LinkUnnamed();
  bool LinkNamed();
  int NameNew();
  int RenameOntoTarget() const;
  int LinkFd(const QByteArray& name) const;
  bool Fail(int code);
  void Discard();

  QString FPath;
  QByteArray FTarget;
  TTargetPolicy FPolicy;
  std::unique_ptr<TAtomicFileDevice> FDevice;
  int FFd = -1;
  QByteArray FTempName;   // empty for an unnamed temporary file
  dev_t FFileSystem = 0;  // the device of a named temporary file
  int FErrno = 0;
  bool FCommitted = false;
};

// Raises EFCreateError with format filled with path and the file's system reason, carrying its errno, with
// "writing" and path as its context.
[[noreturn]] void RaiseFileError(const QString& format, const QString& path, const TAtomicFile& file);

// Writes bytes to path through a TAtomicFile; raises EFCreateError with the system's message and errno.
void WriteFileAtomically(const QString& path, QByteArrayView bytes,
                         TTargetPolicy policy = TTargetPolicy::Replace);
