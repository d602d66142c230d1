// Helpers of the ZIP tests.
#include "docformat/ZipTestUtil.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <random>

namespace {

// A reader together with the buffer it reads.
struct OpenedArchive {
  // Members are destroyed in reverse order, so the reader goes before the buffer it reads.
  QBuffer buffer;
  TZipReader reader;
};

}  // namespace

QByteArray Bytes(const char* text) { return QByteArray(text); }

QByteArray RandomBytes(int size, unsigned seed) {
  std::mt19937 random(seed);
  QByteArray data(size, Qt::Uninitialized);
  // char() keeps the low 8 bits of each 32-bit draw.
  for (char& c : data) c = char(random());
  return data;
}

QByteArray TextBytes(int size) {
  QByteArray data;
  // Lines are appended until the size is reached, then cut to the exact size. Repeated markup
  // makes the text compress well.
  for (int i = 0; data.size() < size; ++i)
    data += "<Item Id=\"" + QByteArray::number(i) + "\" Name=\"Позиция " + QByteArray::number(i * 7 % 1000) +
            "\" Price=\"" + QByteArray::number(i * 3.25) + "\"/>\r\n";
  data.truncate(size);
  return data;
}

int AddBytes(TZipWriter& writer, const QString& name, const QByteArray& data) {
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  return writer.AddStream(name, &buffer);
}

QByteArray BuildToBytes(TZipWriter& writer, TBuildZipResult expected) {
  QBuffer buffer;
  buffer.open(QIODevice::ReadWrite);
  // EXPECT rather than ASSERT, because the function must still return the bytes.
  EXPECT_EQ(writer.BuildZip(&buffer), expected);
  return buffer.data();
}

std::shared_ptr<TZipReader> OpenBytes(const QByteArray& archive) {
  auto opened = std::make_shared<OpenedArchive>();
  opened->buffer.setData(archive);
  opened->buffer.open(QIODevice::ReadOnly);
  opened->reader.LoadFromStream(&opened->buffer);
  // Aliasing constructor: the pointer refers to the reader but owns the whole OpenedArchive, so
  // the buffer lives as long as the reader.
  return std::shared_ptr<TZipReader>(opened, &opened->reader);
}

QByteArray ExtractBytes(TZipReaderItem& item, const QString& password) {
  QBuffer out;
  out.open(QIODevice::ReadWrite);
  EXPECT_EQ(item.ExtractToStream(&out, password, true), erDone) << item.FileName().toStdString();
  return out.data();
}

void WriteFile(const QString& path, const QByteArray& data) {
  QFile file(path);
  // On failure the ASSERT returns from this void function before anything is written.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(data);
}

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  // A missing file reads as "<missing>", so a comparison fails with a readable value.
  if (!file.open(QIODevice::ReadOnly)) return QByteArray("<missing>");
  return file.readAll();
}

bool HaveTool(const QString& program) { return !QStandardPaths::findExecutable(program).isEmpty(); }

QString KzipPath() { return QStringLiteral(KZIP_PATH); }

QStringList FilesBelow(const QString& root) {
  QStringList files;
  // Folders are listed too, so empty directories count in comparisons.
  QDirIterator it(root, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) files << QDir(root).relativeFilePath(it.next());
  // Sorting makes the list independent of directory iteration order.
  files.sort();
  return files;
}
