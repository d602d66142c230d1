// The zlib streams of the ZIP layer: 64 KiB buffers, raw deflate, zlib codes turned into exceptions.
#include "docformat/zip/ZipZLib.h"

#include <algorithm>
#include <limits>

namespace {

constexpr int kWindowBits = -15;  // raw deflate: ZIP carries no zlib header
constexpr int kMemLevel = 8;

template <class E>
void CheckZLib(int code) {
  // Only negative codes throw; positive ones such as Z_STREAM_END or Z_NEED_DICT pass back to the
  // caller.
  if (code < 0) throw E(ZLibErrorMessage(code), code);
}

uInt ChunkOf(int64_t size) {
  // zlib's avail fields are uInt, so one call takes at most INT_MAX bytes; a 5 GiB write is fed in
  // three chunks.
  return static_cast<uInt>(std::min<int64_t>(size, std::numeric_limits<int>::max()));
}

}  // namespace

QString ZLibErrorMessage(int code) {
  switch (code) {
    case Z_NEED_DICT:
      return QStringLiteral("Need dictionary");
    case Z_STREAM_END:
      return QStringLiteral("Stream end");
    case Z_OK:
      return QStringLiteral("OK");
    case Z_ERRNO:
      return QStringLiteral("File error");
    case Z_STREAM_ERROR:
      return QStringLiteral("Stream error");
    case Z_DATA_ERROR:
      return QStringLiteral("Data error");
    case Z_MEM_ERROR:
      return QStringLiteral("Insufficient memory");
    case Z_BUF_ERROR:
      return QStringLiteral("Buffer error");
    case Z_VERSION_ERROR:
      return QStringLiteral("Incompatible version");
    default:
      return QStringLiteral("zlib error %1").arg(code);
  }
}

TZCompressionStream::TZCompressionStream(TZSink sink, int zlibLevel)
    : FSink(std::move(sink)), FBuffer(ZIP_ZLIB_BUFFER_SIZE, Qt::Uninitialized) {
  CheckZLib<EZCompressionError>(
      deflateInit2(&FZStream, zlibLevel, Z_DEFLATED, kWindowBits, kMemLevel, Z_DEFAULT_STRATEGY));
  // The output buffer is bound once here and rebound to its start after each flush.
  FZStream.next_out = reinterpret_cast<Bytef*>(FBuffer.data());
  FZStream.avail_out = uInt(FBuffer.size());
}

TZCompressionStream::~TZCompressionStream() { deflateEnd(&FZStream); }

void TZCompressionStream::Reset(TZSink sink) {
  // Any bytes still in the output buffer are dropped by the rebind below, so the previous stream
  // must have been finished first.
  FSink = std::move(sink);
  CheckZLib<EZCompressionError>(deflateReset(&FZStream));
  FZStream.next_out = reinterpret_cast<Bytef*>(FBuffer.data());
  FZStream.avail_out = uInt(FBuffer.size());
}

void TZCompressionStream::Write(const char* data, int64_t size) {
  while (size > 0) {
    const uInt chunk = ChunkOf(size);
    FZStream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    FZStream.avail_in = chunk;
    while (FZStream.avail_in > 0) Deflate(Z_NO_FLUSH);
    data += chunk;
    size -= chunk;
  }
}

// With no input left, Z_FINISH repeats until Z_STREAM_END. The buffer goes to the sink when full,
// and at the end with only its used part: 1000 bytes when avail_out is the buffer size minus 1000.
void TZCompressionStream::Finish() {
  FZStream.next_in = nullptr;
  FZStream.avail_in = 0;
  int code;
  do {
    code = deflate(&FZStream, Z_FINISH);
    CheckZLib<EZCompressionError>(code);
    if (FZStream.avail_out == 0 || code == Z_STREAM_END) {
      FSink(FBuffer.constData(), FBuffer.size() - FZStream.avail_out);
      FZStream.next_out = reinterpret_cast<Bytef*>(FBuffer.data());
      FZStream.avail_out = uInt(FBuffer.size());
    }
  } while (code != Z_STREAM_END);
}

// Only full buffers are handed out here; a partly filled one waits for the next call or for
// Finish.
void TZCompressionStream::Deflate(int flush) {
  CheckZLib<EZCompressionError>(deflate(&FZStream, flush));
  if (FZStream.avail_out == 0) {
    FSink(FBuffer.constData(), FBuffer.size());
    FZStream.next_out = reinterpret_cast<Bytef*>(FBuffer.data());
    FZStream.avail_out = uInt(FBuffer.size());
  }
}

TZDecompressionStream::TZDecompressionStream(TZSource source)
    : FSource(std::move(source)), FBuffer(ZIP_ZLIB_BUFFER_SIZE, Qt::Uninitialized) {
  CheckZLib<EZDecompressionError>(inflateInit2(&FZStream, kWindowBits));
}

TZDecompressionStream::~TZDecompressionStream() { inflateEnd(&FZStream); }

int64_t TZDecompressionStream::Read(char* data, int64_t size) {
  int64_t produced = 0;
  while (produced < size && !FStreamEnded) {
    // New input goes into the same buffer only after zlib has used everything it had, so unread
    // source bytes are never overwritten.
    if (FZStream.avail_in == 0) {
      const int64_t got = FSource(FBuffer.data(), FBuffer.size());
      if (got <= 0) {
        FSourceExhausted = true;
        break;
      }
      FZStream.next_in = reinterpret_cast<Bytef*>(FBuffer.data());
      FZStream.avail_in = uInt(got);
    }
    const uInt want = ChunkOf(size - produced);
    FZStream.next_out = reinterpret_cast<Bytef*>(data + produced);
    FZStream.avail_out = want;
    const int code = inflate(&FZStream, Z_NO_FLUSH);
    produced += want - FZStream.avail_out;
    if (code == Z_STREAM_END) FStreamEnded = true;
    // ZIP gives no preset dictionary, so a stream that asks for one is reported as damaged data.
    if (code == Z_NEED_DICT) throw EZDecompressionError(ZLibErrorMessage(Z_DATA_ERROR), Z_DATA_ERROR);
    // Z_BUF_ERROR only says no progress was possible; more input follows in the next round.
    if (code != Z_BUF_ERROR) CheckZLib<EZDecompressionError>(code);
  }
  return produced;
}
