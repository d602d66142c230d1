/*
 * TBufferedStream serves reads from one buffer window over a QIODevice: FPosition is a logical
 * cursor that Seek moves freely, and only Read touches the device, refilling the window from
 * FPosition when the cursor leaves it. The window covers FBuffStartPosition up to
 * FBuffStartPosition + FBuff.size(). TKVNode builds a tree in which each parent owns its children.
 */
#include "common/Classes.h"

#include "common/Error.h"

#include <QFile>

#include <algorithm>
#include <cstring>

TBufferedStream::TBufferedStream(QIODevice* stream, TStreamOwnership ownership)
    : FStream(stream), FOwnership(ownership) {}

TBufferedStream::TBufferedStream(const QString& fileName, QIODevice::OpenMode mode, qint64 bufferSize)
    : FStream(nullptr), FOwnership(TStreamOwnership::soOwned) {
  auto file = std::make_unique<QFile>(fileName);
  // The unique_ptr deletes the file when open fails, because a constructor that throws never runs
  // the destructor.
  if (!file->open(mode)) {
    throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file->errorString()));
  }
  FStream = file.release();
  SetBufferSize(bufferSize);
}

TBufferedStream::~TBufferedStream() {
  if (FOwnership == TStreamOwnership::soOwned) delete FStream;
}

void TBufferedStream::SetBufferSize(qint64 size) {
  if (size < 0) size = kSmallBufferSize;
  // An unchanged size keeps the loaded window; any other size drops it, so the next Read refills
  // at the new size.
  if (size == FBuffSize) return;
  FBuffSize = size;
  InvalidateBuffer();
}

bool TBufferedStream::InBuffer(qint64 position) const {
  return position >= FBuffStartPosition && position < FBuffStartPosition + FBuff.size();
}

bool TBufferedStream::Refill() {
  FBuff.resize(0);  // keeps the allocation for the next fill
  FBuffStartPosition = FPosition;
  // A zero buffer size or a failed seek leaves the buffer empty, so Read stops and returns only
  // what it had copied.
  if (FBuffSize == 0 || !FStream->seek(FPosition)) return false;
  FBuff.resize(FBuffSize);
  const qint64 got = FStream->read(FBuff.data(), FBuffSize);
  // read returns -1 on error; clamping to 0 turns that into an empty buffer, the same as end of
  // file.
  FBuff.resize(std::max<qint64>(got, 0));
  return !FBuff.isEmpty();
}

qint64 TBufferedStream::Read(char* data, qint64 count) {
  qint64 copied = 0;
  while (copied < count) {
    // Example: a 16384-byte window from 0, position 16000 and count 1000: 384 bytes come from the
    // window, then Refill loads from 16384 and the other 616 follow.
    if (!InBuffer(FPosition) && !Refill()) break;
    const qint64 offset = FPosition - FBuffStartPosition;
    const qint64 chunk = std::min(count - copied, FBuff.size() - offset);
    std::memcpy(data + copied, FBuff.constData() + offset, chunk);
    copied += chunk;
    FPosition += chunk;
  }
  return copied;
}

qint64 TBufferedStream::Write(const char*, qint64) {
  throw EStreamError(QStringLiteral("Stream is read-only"));
}

qint64 TBufferedStream::Seek(qint64 offset, TSeekOrigin origin) {
  switch (origin) {
    case TSeekOrigin::soBeginning:
      FPosition = offset;
      break;
    case TSeekOrigin::soCurrent:
      FPosition += offset;
      break;
    case TSeekOrigin::soEnd:
      FPosition = FStream->size() + offset;
      break;
  }
  if (!InBuffer(FPosition)) InvalidateBuffer();
  return FPosition;
}

void TBufferedStream::InvalidateBuffer() {
  FBuff.clear();
  FBuffStartPosition = 0;
}

TKVNode::TKVNode(QString caption, int tag, int data) : FCaption(std::move(caption)), FTag(tag), FData(data) {}

TKVNode* TKVNode::Add(QString caption, int tag, int data) {
  FItems.push_back(std::make_unique<TKVNode>(std::move(caption), tag, data));
  return FItems.back().get();
}
