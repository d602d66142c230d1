// Opens arbitrary bytes as a compound file, walks the whole tree and reads every stream. When everything
// reads, the tree is copied into a new file, committed and read back, which must give the same tree and
// bytes. Any crash, hang, out-of-bounds access or leak stops the fuzzer; so does a broken round trip.
#include "cfb/CompoundFile.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

using namespace cfb;

namespace {

// Every element as "type size path hash" lines; false when anything failed to open or read.
bool Walk(Storage& root, QByteArray& summary) {
  struct Frame {
    std::unique_ptr<Storage> owned;
    Storage* storage;
    QString path;
  };
  std::vector<Frame> stack;
  stack.push_back({nullptr, &root, QString()});
  bool whole = true;
  while (!stack.empty()) {
    Frame frame = std::move(stack.back());
    stack.pop_back();
    std::vector<ElementInfo> elements;
    if (frame.storage->Enumerate(elements) != S_OK) std::abort();  // an open storage always enumerates
    for (const ElementInfo& e : elements) {
      const QString path = frame.path + u'/' + e.name;
      if (e.type != ObjectType::Stream) {
        std::unique_ptr<Storage> child;
        if (frame.storage->OpenStorage(e.name, STGM_READ, child) != S_OK) {
          whole = false;  // a name twice under one storage can hide the second element
          continue;
        }
        summary += "D " + path.toUtf8() + "\n";
        Storage* raw = child.get();
        stack.push_back({std::move(child), raw, path});
        continue;
      }
      std::unique_ptr<Stream> stream;
      if (frame.storage->OpenStream(e.name, STGM_READ, stream) != S_OK) {
        whole = false;
        continue;
      }
      QCryptographicHash hash(QCryptographicHash::Sha1);
      uint64_t total = 0;
      char buffer[4096];
      for (;;) {
        size_t got = 0;
        const HResult hr = stream->Read(buffer, sizeof buffer, &got);
        if (got > sizeof buffer) std::abort();
        hash.addData(QByteArrayView(buffer, qsizetype(got)));
        total += got;
        if (hr != S_OK) {
          whole = false;
          break;
        }
        if (got == 0) break;
      }
      if (whole && total != e.size) std::abort();  // a stream read without error has its whole size
      summary += "F " + QByteArray::number(qulonglong(total)) + " " + path.toUtf8() + " " +
                 hash.result().toHex() + "\n";
    }
  }
  return whole;
}

void RoundTrip(Storage& root, const QByteArray& summary) {
  static const QString copyPath = QDir(qEnvironmentVariable("CFB_FUZZ_DIR", QDir::tempPath()))
                                      .filePath(QStringLiteral("cfb-fuzz-%1.cfb").arg(::getpid()));
  {
    std::unique_ptr<Storage> copy;
    if (CreateStorageFile(copyPath, STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, copy) != S_OK)
      std::abort();
    if (root.CopyTo(*copy) != S_OK || copy->Commit() != S_OK) std::abort();
  }
  std::unique_ptr<Storage> reread;
  if (OpenStorageFile(copyPath, STGM_READ | STGM_SHARE_EXCLUSIVE, reread) != S_OK) std::abort();
  QByteArray again;
  if (!Walk(*reread, again) || again != summary) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = ::memfd_create("cfb-fuzz", 0);
  if (fd < 0 || ::write(fd, data, size) != ssize_t(size)) std::abort();
  {
    std::unique_ptr<Storage> root;
    const QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);
    if (OpenStorageFile(path, STGM_READ | STGM_SHARE_DENY_NONE, root) == S_OK) {
      QByteArray summary;
      if (Walk(*root, summary)) RoundTrip(*root, summary);
    }
  }
  ::close(fd);
  return 0;
}
