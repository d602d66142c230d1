// Whole-member deflate: libdeflate keeps no stream state and needs the input at once, which every member we
// build from memory has.
#include "docformat/zip/ZipWholeDeflate.h"

#include "docformat/zip/ZipZLib.h"

#include <libdeflate.h>

namespace {

// For the default level: the lowest libdeflate level whose output on our documents' XML is not larger than
// zlib's at its default (6); levels 1 to 4 come out about 2 % larger, 5 about 14 % smaller at 1.5 to 2 times
// zlib's speed (bench/README.md).
constexpr int kDefaultLevel = 5;

}  // namespace

int LibdeflateLevel(TCompressionLevel level) { return level == clDefault ? kDefaultLevel : ZLibLevel(level); }

TWholeDeflater::TWholeDeflater(TCompressionLevel level)
    : FLevel(level), FCompressor(libdeflate_alloc_compressor(LibdeflateLevel(level))) {
  if (FCompressor == nullptr) throw EZCompressionError(ZLibErrorMessage(Z_MEM_ERROR), Z_MEM_ERROR);
}

TWholeDeflater::~TWholeDeflater() { libdeflate_free_compressor(FCompressor); }

QByteArray TWholeDeflater::Deflate(const char* data, int64_t size) {
  // The bound is only reserved: untouched pages of a large block cost no memory.
  QByteArray output(qsizetype(libdeflate_deflate_compress_bound(FCompressor, size_t(size))),
                    Qt::Uninitialized);
  const size_t written =
      libdeflate_deflate_compress(FCompressor, data, size_t(size), output.data(), size_t(output.size()));
  if (written == 0) throw EZCompressionError(ZLibErrorMessage(Z_BUF_ERROR), Z_BUF_ERROR);
  output.truncate(qsizetype(written));
  return output;
}
