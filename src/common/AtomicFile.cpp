#include "common/AtomicFile.h"

#include "common/Error.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
constexpr int kNameAttempts = 100;
}

TAtomicFile::TAtomicFile(QString path) : FPath(std::move(path)) {}

TAtomicFile::~TAtomicFile() {
  if (FCommitted || FTemp.fileName().isEmpty()) return;
  FTemp.close();
  FTemp.remove();
}

bool TAtomicFile::Open() {
  const QFileInfo target(FPath);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const QString name = QStringLiteral(".%1.%2.tmp")
                             .arg(target.fileName().left(40))
                             .arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0'));
    FTemp.setFileName(target.dir().filePath(name));
    // NewOnly: created exclusively, with the usual permissions after the umask.
    if (FTemp.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return true;
    if (FTemp.error() != QFileDevice::OpenError || !FTemp.exists()) break;
  }
  FTemp.setFileName(QString());
  return false;
}

bool TAtomicFile::Commit() {
  if (!FTemp.isOpen()) return false;
  if (!FTemp.flush() || FTemp.error() != QFileDevice::NoError) return false;
  FTemp.close();
  if (std::rename(QFile::encodeName(FTemp.fileName()).constData(), QFile::encodeName(FPath).constData()) !=
      0) {
    FError = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  FCommitted = true;
  return true;
}

void WriteFileAtomically(const QString& path, QByteArrayView bytes) {
  TAtomicFile file(path);
  if (!file.Open() || file.File().write(bytes.data(), bytes.size()) != bytes.size() || !file.Commit()) {
    throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, file.ErrorString()));
  }
}
