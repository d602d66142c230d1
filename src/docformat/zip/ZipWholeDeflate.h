// Raw deflate of a member held whole in memory, in one call, over libdeflate.
#pragma once

#include "docformat/zip/ZipConsts.h"

#include <QByteArray>

struct libdeflate_compressor;

class TWholeDeflater {
 public:
  explicit TWholeDeflater(TCompressionLevel level);
  ~TWholeDeflater();
  TWholeDeflater(const TWholeDeflater&) = delete;
  TWholeDeflater& operator=(const TWholeDeflater&) = delete;

  TCompressionLevel Level() const { return FLevel; }
  // The raw deflate stream of the whole input.
  QByteArray Deflate(const char* data, int64_t size);

 private:
  TCompressionLevel FLevel;
  libdeflate_compressor* FCompressor;
};

// libdeflate's level for an entry's level.
int LibdeflateLevel(TCompressionLevel level);
