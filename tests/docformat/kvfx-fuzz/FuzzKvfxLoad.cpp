// libFuzzer entry: any bytes as a document container, through the full load and the fast property reader.
#include "docformat/KVFXStorage.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);

  TKVFX kvfx;
  kvfx.PasswordList() = {QStringLiteral("secret")};
  kvfx.SetSilentMode(true);  // every failure must end as a recorded result, never as a crash or a throw
  kvfx.LoadFromStream(&buffer);

  buffer.seek(0);
  try {
    TKVFX::FastGetXmlProperty(&buffer);
  } catch (const Exception&) {
  }
  return 0;
}
