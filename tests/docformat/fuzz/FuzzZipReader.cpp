// libFuzzer target: open any bytes as an archive, read every extra block, and test-extract every entry.
#include "docformat/zip/ZipReader.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

// Any exception from loading ends this input. Otherwise each entry is extracted into a
// TFakeStream, and an entry that reports erNeedPassword is tried once more with "secret".
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QBuffer archive;
  archive.setData(reinterpret_cast<const char*>(data), qsizetype(size));
  archive.open(QIODevice::ReadOnly);
  TZipReader reader;
  // Reading each block to its end drives the extra-block path for every block found.
  reader.SetOnLoadExData([](TZipReaderItem&, int, uint16_t, QBuffer& block) { block.readAll(); });
  try {
    reader.LoadFromStream(&archive);
  } catch (const Exception&) {
    return 0;
  }
  for (int i = 0; i < reader.Count(); ++i) {
    TFakeStream sink;
    // Exceptions are caught per entry, so one bad entry doesn't stop the rest from being
    // extracted.
    try {
      if (reader.GetItem(i)->ExtractToStream(&sink, QString(), false) == erNeedPassword)
        reader.GetItem(i)->ExtractToStream(&sink, QStringLiteral("secret"), false);
    } catch (const Exception&) {
    }
  }
  return 0;
}
