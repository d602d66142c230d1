#include "legacydb/StorageIO.h"

#include "cfb/Result.h"
#include "legacydb/KVStorage.h"

#include <QBuffer>

#include <cstring>

int ReadWholeStream(TKVStorageCursor* cursor, const QString& name, QByteArray& bytes) {
  bytes.clear();
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  return cursor->ReadStreamEx(name, &buffer, false);
}

int ReplaceStream(TKVStorageCursor* cursor, const QString& name, const QByteArray& bytes) {
  if (cursor->StreamExists(name)) {
    if (const int deleted = cursor->DeleteStream(name); deleted != 0) return deleted;
  }
  return cursor->WriteStream(name, bytes);
}

bool IsAccessDenied(int result) { return result == cfb::STG_E_ACCESSDENIED || result == cfb::E_ACCESSDENIED; }

namespace {

QString CodeText(int result) {
  return QStringLiteral(" (code 0x%1)").arg(QString::number(uint32_t(result), 16).toUpper());
}

}  // namespace

QString ResultText(int result) { return cfb::SysErrorMessage(result) + CodeText(result); }

QString OpenResultText(int result) {
  if (result == 1)
    return QStringLiteral("not a legacy database: the file is not a compound file") + CodeText(result);
  return ResultText(result);
}

namespace {

QString FailureReason(const cfb::OpenFailure& failure) {
  if (failure.systemError != 0) return QString::fromLocal8Bit(std::strerror(failure.systemError));
  if (!failure.damage.isEmpty()) return failure.damage;
  if (failure.result == cfb::STG_E_SHAREVIOLATION)
    return QStringLiteral("another program holds a lock on it");
  return {};
}

}  // namespace

QString OpenFailureText(const QString& path, const cfb::OpenFailure& failure) {
  // A file with the signature whose structure fails a check is damaged, whatever the check's code.
  const int result = failure.damage.isEmpty() ? failure.result : cfb::STG_E_DOCFILECORRUPT;
  QString text = cfb::SysErrorMessage(result, path);
  if (!text.contains(path)) text += u' ' + path;
  const QString reason = FailureReason(failure);
  return reason.isEmpty() ? text : text + QStringLiteral(" (") + reason + u')';
}
