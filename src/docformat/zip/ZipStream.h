// Stream helpers of the ZIP layer over QIODevice: exact reads, checked writes, resizing, and the window
// over one entry's bytes in an archive.
#pragma once

#include "docformat/zip/ZipCrypt.h"

#include <QIODevice>

#include <cstdint>
#include <optional>

// Reads until size bytes arrived or the device has no more; returns the count read.
int64_t ReadFully(QIODevice& stream, char* data, int64_t size);
// Writes all bytes or raises EStreamError with the device's own error text.
void WriteAll(QIODevice& stream, const char* data, int64_t size);
inline void WriteAll(QIODevice& stream, const QByteArray& bytes) {
  WriteAll(stream, bytes.constData(), bytes.size());
}
// Seeks without going past the end; false when the position lies outside the stream.
bool SeekWithin(QIODevice& stream, int64_t position);
// Cuts or extends a file, atomic file or memory stream; other devices raise EStreamError.
void SetStreamSize(QIODevice& stream, int64_t size);

// Reads at most Limit bytes of an archive from a start position, decrypting when keys are given.
class TZipEntryWindow {
 public:
  TZipEntryWindow(QIODevice& archive, int64_t limit, TZipCryptKeys* keys)
      : FArchive(archive), FRemaining(limit), FKeys(keys) {}

  int64_t Read(char* data, int64_t size);
  int64_t Remaining() const { return FRemaining; }

 private:
  QIODevice& FArchive;
  int64_t FRemaining;
  TZipCryptKeys* FKeys;
};
