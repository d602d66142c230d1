// Stream helpers of the ZIP layer.
#include "docformat/zip/ZipStream.h"

#include "common/AtomicFile.h"
#include "common/Error.h"

#include <QBuffer>
#include <QFileDevice>

#include <algorithm>

// Loops because a device may return fewer bytes than asked for. A return of 0 or an error ends the
// loop, so the caller sees a short count.
int64_t ReadFully(QIODevice& stream, char* data, int64_t size) {
  int64_t total = 0;
  while (total < size) {
    const qint64 got = stream.read(data + total, size - total);
    if (got <= 0) break;
    total += got;
  }
  return total;
}

// A write of 0 bytes counts as a failure too, so the loop cannot spin forever.
void WriteAll(QIODevice& stream, const char* data, int64_t size) {
  int64_t total = 0;
  while (total < size) {
    const qint64 done = stream.write(data + total, size - total);
    if (done <= 0) throw EStreamError(stream.errorString());
    total += done;
  }
}

bool SeekWithin(QIODevice& stream, int64_t position) {
  // A position equal to size() is allowed, which is the end of the stream.
  if (position < 0 || position > stream.size()) return false;
  return stream.seek(position);
}

void SetStreamSize(QIODevice& stream, int64_t size) {
  if (auto* file = qobject_cast<QFileDevice*>(&stream)) {
    if (!file->resize(size)) throw EStreamError(file->errorString());
    return;
  }
  if (auto* atomic = dynamic_cast<TAtomicFileDevice*>(&stream)) {
    if (!atomic->Resize(size)) throw EStreamError(atomic->errorString());
    return;
  }
  if (auto* buffer = qobject_cast<QBuffer*>(&stream)) {
    // The position is clamped so that shrinking a buffer does not leave the cursor past its new
    // end.
    const qint64 position = std::min<qint64>(buffer->pos(), size);
    buffer->buffer().resize(size, '\0');
    buffer->seek(position);
    return;
  }
  throw EStreamError(QStringLiteral("Stream size cannot be changed"));
}

// Never reads past the window, and decrypts exactly the bytes it got, keeping the key state in
// step with the stream. Once the window is used up, it returns 0.
int64_t TZipEntryWindow::Read(char* data, int64_t size) {
  const int64_t got = ReadFully(FArchive, data, std::min(size, FRemaining));
  FRemaining -= got;
  if (FKeys != nullptr) FKeys->Decrypt(data, got);
  return got;
}
