// One entry of the ZIP writer: its name, source, password, level and attributes.
#include "docformat/zip/ZipFileSystem.h"
#include "docformat/zip/ZipWriter.h"

namespace {
// SetFileName refuses names of 260 characters or more.
constexpr int kMaxFileNameLength = 260;
}

TZipWriterItem::TZipWriterItem(TZipWriter* owner) : FOwner(owner) {}

// While the owner is building, every setter below returns without change or error; an item with no
// owner is never locked.
bool TZipWriterItem::Locked() const { return FOwner != nullptr && FOwner->FBuildState; }

void TZipWriterItem::SetComment(const QString& value) {
  if (!Locked()) FComment = value;
}

void TZipWriterItem::SetFilePath(const QString& value) {
  if (Locked()) return;
  // A path whose attributes cannot be read is ignored. A readable one takes over the attributes
  // and size and drops any in-memory data.
  const std::optional<TFileAttributeData> attributes = ReadFileAttributes(value);
  if (!attributes) return;
  FFilePath = value;
  FAttributes = *attributes;
  FSize = int64_t(attributes->nFileSize);
  FData.reset();
}

void TZipWriterItem::SetFileName(const QString& value) {
  if (Locked()) return;
  if (value.size() >= kMaxFileNameLength) throw EZipWriterItem(QStringLiteral("Слишком длинный путь."));
  FFileName = value;
}

void TZipWriterItem::SetPassword(const QString& value) {
  if (!Locked()) FPassword = value;
}

void TZipWriterItem::SetCompressionLevel(TCompressionLevel value) {
  if (!Locked()) FCmpLevel = value;
}

void TZipWriterItem::SetNeedDescriptor(bool value) {
  if (!Locked()) FNeedDescriptor = value;
}

void TZipWriterItem::ChangeAttributes(const TFileAttributeData& value) {
  if (!Locked()) FAttributes = value;
}

void TZipWriterItem::SetUseUTF8String(bool value) {
  if (!Locked()) FUseUTF8String = value;
}

void TZipWriterItem::ChangeDataStream(QIODevice* Value) {
  if (Locked() || Value == nullptr || Value->size() == 0) return;
  Value->seek(0);
  ChangeData(Value->readAll());
}

void TZipWriterItem::ChangeData(const QByteArray& value) {
  // Empty data is ignored, so no item can be given zero bytes this way; otherwise the data
  // replaces the file path.
  if (Locked() || value.isEmpty()) return;
  FData = value;
  FSize = value.size();
  FFilePath.clear();
}

bool TZipWriterItem::IsFolder() const {
  // A name ending in '/' makes a folder even without the directory attribute.
  return (FAttributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || FFileName.endsWith(u'/');
}
