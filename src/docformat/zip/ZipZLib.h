// Raw deflate (window bits -15) compression into a sink and inflation from a source, over zlib.
#pragma once

#include "docformat/zip/ZipConsts.h"

#include <QByteArray>

#include <zlib.h>

#include <cstdint>
#include <functional>

// zlib's result code as the text the system shows for it.
QString ZLibErrorMessage(int code);

// Receives compressed bytes; called once per full 64 KiB output buffer and for the rest at Finish().
using TZSink = std::function<void(const char* data, int64_t size)>;
// Fills up to size bytes and returns how many it gave; 0 means the source is exhausted.
using TZSource = std::function<int64_t(char* data, int64_t size)>;

class TZCompressionStream {
 public:
  TZCompressionStream(TZSink sink, int zlibLevel);
  ~TZCompressionStream();
  TZCompressionStream(const TZCompressionStream&) = delete;
  TZCompressionStream& operator=(const TZCompressionStream&) = delete;

  void Write(const char* data, int64_t size);
  // Ends the deflate stream and hands out the remaining bytes; no writes after it.
  void Finish();
  // Starts a new deflate stream into another sink, keeping zlib's state memory (one stream serves many
  // entries).
  void Reset(TZSink sink);

 private:
  void Deflate(int flush);

  TZSink FSink;
  z_stream FZStream{};
  QByteArray FBuffer;
};

class TZDecompressionStream {
 public:
  explicit TZDecompressionStream(TZSource source);
  ~TZDecompressionStream();
  TZDecompressionStream(const TZDecompressionStream&) = delete;
  TZDecompressionStream& operator=(const TZDecompressionStream&) = delete;

  // Inflates up to size bytes. Fewer come back only at the end of the deflate stream or when the source ran
  // dry first (then SourceExhausted() is true). Damaged data raises EZDecompressionError.
  int64_t Read(char* data, int64_t size);
  bool StreamEnded() const { return FStreamEnded; }
  bool SourceExhausted() const { return FSourceExhausted; }

 private:
  TZSource FSource;
  z_stream FZStream{};
  QByteArray FBuffer;
  bool FStreamEnded = false;
  bool FSourceExhausted = false;
};
