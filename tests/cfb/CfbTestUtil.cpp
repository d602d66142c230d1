// Helpers for compound-file tests.
#include "cfb/CfbTestUtil.h"

#include "ProcessRun.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace cfb;

namespace cfbtest {

namespace {

// A storage prints size 0 and an empty hash, so every line has four tab-separated fields with the
// path last. The two-argument arg fills %2 and %3 in one pass, so a path containing "%" text is
// not substituted again.
QString Line(const QString& path, const QByteArray* bytes) {
  if (!bytes) return QStringLiteral("D\t0\t\t") + path;
  return QStringLiteral("F\t%1\t%2\t%3")
      .arg(bytes->size())
      .arg(QString::fromLatin1(QCryptographicHash::hash(*bytes, QCryptographicHash::Sha256).toHex()), path);
}

// Sorting by the fourth field, the path, makes dumps comparable whatever order each reader walks
// the tree in. The text always ends with a newline, even when there are no lines.
QString SortedText(QStringList lines) {
  std::sort(lines.begin(), lines.end(),
            [](const QString& a, const QString& b) { return a.section(u'\t', 3) < b.section(u'\t', 3); });
  return lines.join(u'\n') + u'\n';
}

// Returns the storage at the end of parts, creating missing ones when create is set; for empty
// parts it returns null, which callers treat as the root itself. It also returns null after a
// failed step. current owns only the deepest storage opened so far, and the one before it is
// released when it is replaced.
std::unique_ptr<Storage> OpenPath(Storage& root, const QStringList& parts, bool create) {
  std::unique_ptr<Storage> current;
  Storage* at = &root;
  for (const QString& part : parts) {
    std::unique_ptr<Storage> next;
    HResult hr = at->OpenStorage(part, STGM_READWRITE, next);
    if (hr != S_OK && create) hr = at->CreateStorage(part, STGM_READWRITE, next);
    EXPECT_EQ(hr, S_OK) << part.toStdString();
    if (hr != S_OK) return nullptr;
    current = std::move(next);
    at = current.get();
  }
  return current;
}

}  // namespace

QByteArray Bytes(qsizetype size, uint32_t seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  // The seed is spread by a multiply and one is added, so seed 0 starts from x = 1 instead of the
  // all-zero state, which an xorshift never leaves.
  uint32_t x = seed * 2654435761u + 1;
  for (qsizetype i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Each xorshift step yields one byte: the low eight bits of the state.
    bytes[i] = char(x);
  }
  return bytes;
}

void WriteItems(Storage& root, const std::vector<Item>& items) {
  for (const Item& item : items) {
    // For "a/b/", SkipEmptyParts drops the trailing empty piece, giving ["a", "b"]; last is "b",
    // the parent "a" is opened or created, and the trailing slash still marks "b" as a storage.
    QStringList parts = item.path.split(u'/', Qt::SkipEmptyParts);
    const QString last = parts.takeLast();
    std::unique_ptr<Storage> parent = OpenPath(root, parts, true);
    Storage& at = parent ? *parent : root;
    if (item.path.endsWith(u'/')) {
      std::unique_ptr<Storage> created;
      // ASSERT in a void helper returns only from WriteItems; the calling test goes on.
      ASSERT_EQ(at.CreateStorage(last, STGM_READWRITE, created), S_OK) << item.path.toStdString();
      continue;
    }
    std::unique_ptr<Stream> stream;
    ASSERT_EQ(at.CreateStream(last, STGM_READWRITE | STGM_CREATE, stream), S_OK) << item.path.toStdString();
    ASSERT_EQ(stream->Write(item.bytes.constData(), size_t(item.bytes.size()), nullptr), S_OK);
  }
}

QString ExpectedDump(const std::vector<Item>& items) {
  QStringList lines;
  for (const Item& item : items) {
    const bool storage = item.path.endsWith(u'/');
    // The trailing slash is chopped so that storage paths match how the readers print them.
    lines << Line(storage ? item.path.chopped(1) : item.path, storage ? nullptr : &item.bytes);
  }
  return SortedText(lines);
}

QString DumpWithOurs(const QString& file) {
  std::unique_ptr<Storage> root;
  const HResult hr = OpenStorageFile(file, STGM_READ | STGM_SHARE_DENY_WRITE, root);
  // On failure the dump is an error text, so a comparison with an expected dump fails and shows
  // why; the result code is printed in hexadecimal.
  if (hr != S_OK) return QStringLiteral("open failed %1").arg(uint32_t(hr), 8, 16);
  QStringList lines;
  // An explicit stack of (storage, path prefix) pairs walks the tree depth first without
  // recursion. Each storage is dropped at the end of its iteration, while its children, already
  // opened, stay on the stack.
  std::vector<std::pair<std::unique_ptr<Storage>, QString>> pending;
  pending.emplace_back(std::move(root), QString());
  while (!pending.empty()) {
    auto [storage, prefix] = std::move(pending.back());
    pending.pop_back();
    std::vector<ElementInfo> elements;
    if (storage->Enumerate(elements) != S_OK) return QStringLiteral("enumerate failed");
    for (const ElementInfo& e : elements) {
      const QString path = prefix.isEmpty() ? e.name : prefix + u'/' + e.name;
      // Every element that is not a stream is listed as a storage and descended into.
      if (e.type != ObjectType::Stream) {
        lines << Line(path, nullptr);
        std::unique_ptr<Storage> child;
        if (storage->OpenStorage(e.name, STGM_READ, child) != S_OK)
          return QStringLiteral("open storage failed");
        pending.emplace_back(std::move(child), path);
        continue;
      }
      std::unique_ptr<Stream> stream;
      if (storage->OpenStream(e.name, STGM_READ, stream) != S_OK) return QStringLiteral("open stream failed");
      // Each stream is read whole in one call, and a short read counts as a failure.
      QByteArray bytes(qsizetype(stream->Size()), '\0');
      size_t got = 0;
      if (stream->Read(bytes.data(), size_t(bytes.size()), &got) != S_OK || got != size_t(bytes.size()))
        return QStringLiteral("read failed: ") + path;
      lines << Line(path, &bytes);
    }
  }
  return SortedText(lines);
}

QString DumpWithOlefile(const QString& file) {
  const ProcessRun olefile =
      RunProcess(QStringLiteral(KV_OLEFILE_PYTHON), {QStringLiteral(KV_OLEFILE_DUMP), file});
  // olefile's output is returned unchanged, so it is compared as printed by the dump script.
  if (olefile.exitCode != 0) return QStringLiteral("olefile failed: ") + olefile.errText();
  return olefile.outText();
}

QString DumpWithGsf(const QString& file) {
  const ProcessRun listing = RunProcess(QStringLiteral(KV_GSF), {QStringLiteral("list"), file});
  if (listing.exitCode != 0) return QStringLiteral("gsf list failed");
  QStringList lines;
  for (const QByteArray& raw : listing.out.split('\n')) {
    // "f        <size> <path>" or "d        <size> <path>"; the root shows as "*root*".
    const QString line = QString::fromUtf8(raw).trimmed();
    // For "f        100 small", rest becomes "100 small" and the section from field 1 gives
    // "small"; taking everything after the first space keeps paths that contain spaces.
    if (line.size() < 2 || (line[0] != u'f' && line[0] != u'd') || line[1] != u' ') continue;
    const QString rest = line.mid(1).trimmed();
    const QString path = rest.section(u' ', 1).trimmed();
    // The root is skipped because the other dumps do not list it.
    if (path == QStringLiteral("*root*")) continue;
    if (line[0] == u'd') {
      lines << Line(path, nullptr);
      continue;
    }
    // Each stream's bytes come from a separate "gsf cat" run, so the hash covers what gsf itself
    // reads.
    const ProcessRun cat = RunProcess(QStringLiteral(KV_GSF), {QStringLiteral("cat"), file, path});
    if (cat.exitCode != 0) return QStringLiteral("gsf cat failed: ") + path;
    lines << Line(path, &cat.out);
  }
  return SortedText(lines);
}

QString CfbToolPath() { return QStringLiteral(KV_CFB_TOOL); }

}  // namespace cfbtest
