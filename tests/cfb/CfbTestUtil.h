// Helpers for compound-file tests: building trees with our engine, and dumping a file's tree as our
// engine, olefile and gsf see it, in one comparable text form.
#pragma once

#include "cfb/CompoundFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace cfbtest {

// A storage (path ending in "/") or a stream with its bytes; paths use "/".
struct Item {
  QString path;
  QByteArray bytes;
};

// Deterministic pseudo-random bytes.
QByteArray Bytes(qsizetype size, uint32_t seed);

// Creates the storages and streams of items below root (parents first in the list).
void WriteItems(cfb::Storage& root, const std::vector<Item>& items);

// One line per element, sorted by path: "D\t0\t\tpath" or "F\tsize\tsha256\tpath".
QString ExpectedDump(const std::vector<Item>& items);
QString DumpWithOurs(const QString& file);
QString DumpWithOlefile(const QString& file);
QString DumpWithGsf(const QString& file);

QString CfbToolPath();

}  // namespace cfbtest
