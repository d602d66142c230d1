// cfb-tool: lists, prints and builds compound files with our engine.
//   cfb-tool list FILE            every storage (D) and stream (F): type, size, path from the root with "/"
//   cfb-tool cat FILE PATH        one stream's bytes to standard output
//   cfb-tool pack DIR FILE [--v4] a new compound file holding DIR's tree (folders become storages)
#include "cfb/CompoundFile.h"
#include "common/ProgramVersion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <string>
#include <vector>

using namespace cfb;

namespace {

// Prints the HResult in hex together with its system message text.
int Fail(const QString& what, HResult hr) {
  std::fprintf(stderr, "cfb-tool: %s: 0x%08X %s\n", qPrintable(what), static_cast<uint32_t>(hr),
               qPrintable(SysErrorMessage(hr, what)));
  return 1;
}

int Usage() {
  std::fputs("usage: cfb-tool list FILE | cat FILE PATH | pack DIR FILE [--v4]\n", stderr);
  return 2;
}

// Depth-first in enumeration order, with an explicit stack of open storages: trees can be deep.
int List(std::unique_ptr<Storage> root) {
  // One frame per open storage: its path, its enumerated children and the index of the next child
  // to print. The storage stays open while its subtree is listed.
  struct Frame {
    std::unique_ptr<Storage> storage;
    QString path;
    std::vector<ElementInfo> elements;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  stack.push_back({std::move(root), QString(), {}, 0});
  if (HResult hr = stack.back().storage->Enumerate(stack.back().elements); hr != S_OK) return Fail("/", hr);
  while (!stack.empty()) {
    // Re-fetched on each turn of the loop because push_back can move the vector's elements.
    Frame& frame = stack.back();
    if (frame.next == frame.elements.size()) {
      stack.pop_back();
      continue;
    }
    // Advanced before any descent, so returning to this frame continues with the next sibling.
    const ElementInfo& e = frame.elements[frame.next++];
    const QString path = frame.path.isEmpty() ? e.name : frame.path + u'/' + e.name;
    const bool isStream = e.type == ObjectType::Stream;
    std::printf("%c\t%llu\t%s\n", isStream ? 'F' : 'D', static_cast<unsigned long long>(e.size),
                path.toUtf8().constData());
    if (isStream) continue;
    Frame child{nullptr, path, {}, 0};
    HResult hr = frame.storage->OpenStorage(e.name, STGM_READ, child.storage);
    if (hr == S_OK) hr = child.storage->Enumerate(child.elements);
    // The first storage that cannot be opened or enumerated ends the listing with an error.
    if (hr != S_OK) return Fail(path, hr);
    stack.push_back(std::move(child));
  }
  // A failed flush of standard output turns into exit code 1.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int Cat(std::unique_ptr<Storage> storage, const QString& path) {
  // With SkipEmptyParts, "/a//b" means "a/b". The last part names the stream, and the earlier
  // parts name storages opened one inside another.
  QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
  if (parts.isEmpty()) return Fail(path, STG_E_FILENOTFOUND);
  const QString streamName = parts.takeLast();
  for (const QString& part : parts) {
    std::unique_ptr<Storage> child;
    if (HResult hr = storage->OpenStorage(part, STGM_READ, child); hr != S_OK) return Fail(path, hr);
    // Each step replaces storage with the child just opened.
    storage = std::move(child);
  }
  std::unique_ptr<Stream> stream;
  if (HResult hr = storage->OpenStream(streamName, STGM_READ, stream); hr != S_OK) return Fail(path, hr);
  // Copies the stream in 1 MiB chunks.
  std::string buffer(1 << 20, '\0');
  for (;;) {
    size_t got = 0;
    const HResult hr = stream->Read(buffer.data(), buffer.size(), &got);
    // Bytes are written out before hr is checked, so data read up to an error still reaches
    // standard output; a read of 0 bytes ends the loop.
    if (got > 0 && std::fwrite(buffer.data(), 1, got, stdout) != got) return 1;
    if (hr != S_OK) return Fail(path, hr);
    if (got == 0) break;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// Recurses once per directory level and includes hidden entries. A file that cannot be opened is
// reported as STG_E_FILENOTFOUND, and the first failure stops packing.
HResult PackDirectory(const QString& dir, Storage& storage) {
  const QFileInfoList entries =
      QDir(dir).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
  for (const QFileInfo& entry : entries) {
    if (entry.isDir()) {
      std::unique_ptr<Storage> child;
      HResult hr = storage.CreateStorage(entry.fileName(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, child);
      if (hr == S_OK) hr = PackDirectory(entry.filePath(), *child);
      if (hr != S_OK) return hr;
      continue;
    }
    QFile file(entry.filePath());
    if (!file.open(QIODevice::ReadOnly)) return STG_E_FILENOTFOUND;
    const QByteArray bytes = file.readAll();
    std::unique_ptr<Stream> stream;
    HResult hr = storage.CreateStream(entry.fileName(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, stream);
    if (hr == S_OK) hr = stream->Write(bytes.constData(), size_t(bytes.size()), nullptr);
    if (hr != S_OK) return hr;
  }
  return S_OK;
}

int Pack(const QString& dir, const QString& file, int version) {
  std::unique_ptr<Storage> root;
  // STGM_CREATE replaces any existing file; version is 3, or 4 when --v4 is given.
  HResult hr = CreateStorageFile(file, STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, root, version);
  if (hr == S_OK) hr = PackDirectory(dir, *root);
  // Commit writes the built tree to the file; without it nothing is stored.
  if (hr == S_OK) hr = root->Commit();
  return hr == S_OK ? 0 : Fail(file, hr);
}

}  // namespace

int main(int argc, char** argv) {
  if (PrintVersionIfAsked(QStringLiteral("cfb-tool"), argc, argv)) return 0;
  std::vector<QString> args;
  for (int i = 1; i < argc; ++i) args.push_back(QString::fromLocal8Bit(argv[i]));
  // pack accepts 3 or 4 arguments; a fourth argument other than --v4 still builds version 3.
  if (args.size() >= 3 && args[0] == u"pack" && args.size() <= 4)
    return Pack(args[1], args[2], args.size() == 4 && args[3] == u"--v4" ? 4 : 3);
  const bool list = args.size() == 2 && args[0] == u"list";
  const bool cat = args.size() == 3 && args[0] == u"cat";
  if (!list && !cat) return Usage();
  std::unique_ptr<Storage> root;
  // list and cat open read-only and deny writers while reading.
  if (HResult hr = OpenStorageFile(args[1], STGM_READ | STGM_SHARE_DENY_WRITE, root); hr != S_OK)
    return Fail(args[1], hr);
  return list ? List(std::move(root)) : Cat(std::move(root), args[2]);
}
