// A read-only buffered stream and the caption tree node.
#pragma once

#include <QIODevice>
#include <QString>

#include <memory>
#include <vector>

enum class TStreamOwnership { soReference, soOwned };
enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// Reads a stream through one large buffer; seeks only move a logical position.
class TBufferedStream {
 public:
  static constexpr qint64 kDefaultBufferSize = 0x100000;
  static constexpr qint64 kSmallBufferSize = 0x4000;

  TBufferedStream(QIODevice* stream, TStreamOwnership ownership);
  // Opens the file as an owned stream; raises EFOpenError when it cannot be opened.
  TBufferedStream(const QString& fileName, QIODevice::OpenMode mode, qint64 bufferSize);
  ~TBufferedStream();
  TBufferedStream(const TBufferedStream&) = delete;
  TBufferedStream& operator=(const TBufferedStream&) = delete;

  void SetBufferSize(qint64 size);  // negative: the small default
  qint64 Read(char* data, qint64 count);
  qint64 Write(const char* data, qint64 count);  // always raises EStreamError
  qint64 Seek(qint64 offset, TSeekOrigin origin);
  void InvalidateBuffer();

  qint64 Position() const { return FPosition; }
  qint64 Size() const { return FStream->size(); }

 private:
  bool Refill();
  bool InBuffer(qint64 position) const;

  QIODevice* FStream;
  TStreamOwnership FOwnership;
  qint64 FPosition = 0;
  QByteArray FBuff;
  qint64 FBuffStartPosition = 0;
  qint64 FBuffSize = kDefaultBufferSize;
};

// A node of a caption tree; children die with their parent.
class TKVNode {
 public:
  explicit TKVNode(QString caption = {}, int tag = 0, int data = 0);

  TKVNode* Add(QString caption, int tag = 0, int data = 0);
  int Count() const { return static_cast<int>(FItems.size()); }
  TKVNode* Items(int index) const { return FItems.at(index).get(); }

  QString FCaption;
  int FTag;
  int FData;

 private:
  std::vector<std::unique_ptr<TKVNode>> FItems;
};
