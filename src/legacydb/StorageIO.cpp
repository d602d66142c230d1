/*
 * Wraps storage-cursor stream calls so whole streams move to and from memory, and turns result
 * codes into message text that ends with the code in hex.
 */
#include "legacydb/StorageIO.h"

#include "cfb/Result.h"
#include "legacydb/KVStorage.h"

#include <QBuffer>

int ReadWholeStream(TKVStorageCursor* cursor, const QString& name, QByteArray& bytes) {
  bytes.clear();
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // The buffer writes straight into bytes, which was cleared first, so the result holds only what
  // this read delivered.
  return cursor->ReadStreamEx(name, &buffer, false);
}

int ReplaceStream(TKVStorageCursor* cursor, const QString& name, const QByteArray& bytes) {
  if (cursor->StreamExists(name)) {
    // Deleting first keeps a shorter new stream from leaving the old one's tail; a failed delete
    // is returned and nothing is written.
    if (const int deleted = cursor->DeleteStream(name); deleted != 0) return deleted;
  }
  return cursor->WriteStream(name, bytes);
}

bool IsAccessDenied(int result) { return result == cfb::STG_E_ACCESSDENIED || result == cfb::E_ACCESSDENIED; }

namespace {

QString CodeText(int result) {
  // The code is shown as unsigned upper-case hex, so result 1 gives " (code 0x1)".
  return QStringLiteral(" (code 0x%1)").arg(QString::number(uint32_t(result), 16).toUpper());
}

}  // namespace

QString ResultText(int result) { return cfb::SysErrorMessage(result) + CodeText(result); }

QString OpenResultText(int result) {
  if (result == 1)
    return QStringLiteral("not a legacy database: the file is not a compound file") + CodeText(result);
  return ResultText(result);
}
