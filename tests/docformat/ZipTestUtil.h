// Helpers of the ZIP tests: build archives in memory, extract entries; outside tools run through RunProcess.
#pragma once

#include "ProcessRun.h"
#include "docformat/zip/ZipReader.h"
#include "docformat/zip/ZipWriter.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

QByteArray Bytes(const char* text);
QByteArray RandomBytes(int size, unsigned seed);
QByteArray TextBytes(int size);  // compressible XML-like text
int AddBytes(TZipWriter& writer, const QString& name, const QByteArray& data);
QByteArray BuildToBytes(TZipWriter& writer, TBuildZipResult expected = brDone);
// Loads an archive held in memory; the returned reader keeps its own copy of the bytes alive.
std::shared_ptr<TZipReader> OpenBytes(const QByteArray& archive);
// Extracts one entry with CRC check; fails the test unless the result is erDone.
QByteArray ExtractBytes(TZipReaderItem& item, const QString& password = QString());
void WriteFile(const QString& path, const QByteArray& data);
QByteArray ReadFile(const QString& path);
bool HaveTool(const QString& program);
// Every file and folder below root (hidden ones too), as sorted relative paths.
QStringList FilesBelow(const QString& root);
QString KzipPath();
