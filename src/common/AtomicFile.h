// Writing a file under a temporary name in its folder and renaming it into place, so that a crash, a full
// disk or a failure never leaves a partly written file under the target name.
#pragma once

#include <QFile>
#include <QString>

// Unlike QSaveFile it does not sync each file to disk: a conversion writes thousands of small files, and a
// sync apiece costs far more than the writing; what the rename guarantees is enough against a dying process.
class TAtomicFile {
 public:
  explicit TAtomicFile(QString path);
  ~TAtomicFile();  // an uncommitted temporary file is removed
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;

  bool Open();
  QFile& File() { return FTemp; }
  // Closes the temporary file and renames it over the target; false (and nothing renamed) on any failure.
  bool Commit();
  QString ErrorString() const { return FError.isEmpty() ? FTemp.errorString() : FError; }

 private:
  QString FPath;
  QFile FTemp;
  QString FError;
  bool FCommitted = false;
};

// Writes bytes to path through a TAtomicFile; raises EFCreateError with the system's message on failure.
void WriteFileAtomically(const QString& path, QByteArrayView bytes);
