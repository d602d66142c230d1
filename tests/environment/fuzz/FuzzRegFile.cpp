// Feeds arbitrary bytes to the registry-file reader and asks the resulting hive the questions the
// application family asks. Any crash, hang, out-of-bounds access or leak stops the fuzzer.
#include "environment/RegFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TRegistryHive hive = TRegistryHive::Parse(QByteArrayView(data, static_cast<qsizetype>(size)));
  const QString key = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");
  if (const TRegValue* value = hive.Value(key, QStringLiteral("Personal"))) {
    const std::optional<QString> text = value->AsString();
    if (text && text->contains(QChar(0))) std::abort();  // a string read from the registry ends at its zero
  }
  return 0;
}
