// cfb-bench [MEGABYTES]: builds a folder tree of about MEGABYTES MB in 5,000 files (2,000 of them under the
// 4,096-byte cutoff) in nested folders, packs it with `gsf createole`, then reads every stream fully with
// our engine, with `gsf cat` and with olefile, side by side, and prints the times and the ratios.
#include "BenchUtil.h"
#include "cfb/CompoundFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>

using namespace cfb;

namespace {

constexpr int kStreams = 5000;
constexpr int kSmall = 2000;

struct Tree {
  QStringList paths;  // relative, "/" separated
  qint64 bytes = 0;
};

Tree MakeTree(const QString& root, qint64 megabytes) {
  Tree tree;
  std::mt19937 random(42);
  const qint64 largeAverage = (megabytes << 20) / (kStreams - kSmall);
  QByteArray block(8 << 20, Qt::Uninitialized);
  for (char& c : block) c = char(random());
  for (int i = 0; i < kStreams; ++i) {
    const qint64 size =
        i < kSmall ? qint64(random() % 4096)
                   : std::min<qint64>(block.size(), 4096 + qint64(random() % (2 * largeAverage - 4096)));
    const QString folder = QStringLiteral("Folder%1/Sub%2").arg(i % 40, 2, 10, QChar(u'0')).arg(i % 7);
    const QString path = folder + QStringLiteral("/Stream%1").arg(i, 4, 10, QChar(u'0'));
    QDir().mkpath(root + u'/' + folder);
    QFile file(root + u'/' + path);
    if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(file.fileName()));
    file.write(block.constData() + (i * 4099) % (block.size() - size), size);
    tree.paths << path;
    tree.bytes += size;
  }
  return tree;
}

// Walks the whole file and reads every stream to its end, as cfb-tool cat would.
qint64 ReadAllWithOurs(const QString& file) {
  std::unique_ptr<Storage> root;
  if (OpenStorageFile(file, STGM_READ | STGM_SHARE_DENY_WRITE, root) != S_OK) qFatal("open failed");
  std::vector<std::unique_ptr<Storage>> pending;
  pending.push_back(std::move(root));
  std::string buffer(1 << 20, '\0');
  qint64 total = 0;
  while (!pending.empty()) {
    std::unique_ptr<Storage> storage = std::move(pending.back());
    pending.pop_back();
    std::vector<ElementInfo> elements;
    storage->Enumerate(elements);
    for (const ElementInfo& e : elements) {
      if (e.type != ObjectType::Stream) {
        std::unique_ptr<Storage> child;
        if (storage->OpenStorage(e.name, STGM_READ, child) == S_OK) pending.push_back(std::move(child));
        continue;
      }
      std::unique_ptr<Stream> stream;
      if (storage->OpenStream(e.name, STGM_READ, stream) != S_OK) qFatal("stream failed");
      for (size_t got = 1; got > 0;) {
        if (stream->Read(buffer.data(), buffer.size(), &got) != S_OK) qFatal("read failed");
        total += qint64(got);
      }
    }
  }
  return total;
}

qint64 ReadAllWithGsf(const QString& file, const QString& top, const QStringList& paths) {
  qint64 total = 0;
  // Many streams per run: gsf cat takes several names, so process start-up is not what is measured.
  for (qsizetype first = 0; first < paths.size(); first += 1000) {
    QStringList arguments{QStringLiteral("cat"), file};
    for (const QString& path : paths.mid(first, 1000)) arguments << top + u'/' + path;
    QProcess gsf;
    gsf.start(QStringLiteral("gsf"), arguments);
    gsf.closeWriteChannel();
    while (gsf.waitForReadyRead(-1)) total += gsf.readAllStandardOutput().size();
    gsf.waitForFinished(-1);
    total += gsf.readAllStandardOutput().size();
  }
  return total;
}

qint64 ReadAllWithOlefile(const QString& file) {
  QProcess python;
  python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(KV_OLEFILE_READ_ALL), file});
  python.waitForFinished(-1);
  return python.readAllStandardOutput().trimmed().split(' ').value(1).toLongLong();
}

// Seconds of the best of `runs` reads; a read that does not return every byte is reported.
template <typename F>
double BestSeconds(int runs, qint64 expected, const char* who, F read) {
  return BestOf(runs,
                [&] {
                  const qint64 bytes = read();
                  if (bytes != expected)
                    std::fprintf(stderr, "%s read %lld bytes, expected %lld\n", who, qint64(bytes), expected);
                }) /
         1000;
}

}  // namespace

int main(int argc, char** argv) {
  const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 200;
  QTemporaryDir work;
  const QString top = QStringLiteral("tree");
  std::printf("building a tree of about %lld MB in %d files...\n", megabytes, kStreams);
  const Tree tree = MakeTree(work.filePath(top), megabytes);
  const QString file = work.filePath(QStringLiteral("bench.cfb"));
  QProcess gsf;
  gsf.start(QStringLiteral("gsf"), {QStringLiteral("createole"), file, work.filePath(top)});
  gsf.waitForFinished(-1);
  if (gsf.exitCode() != 0) qFatal("gsf createole failed");
  std::printf("compound file: %lld bytes, %d streams, %lld bytes of stream data (made by gsf createole)\n",
              qint64(QFileInfo(file).size()), kStreams, tree.bytes);

  ReadAllWithOurs(file);  // warms the page cache for everyone
  const double ours = BestSeconds(3, tree.bytes, "ours", [&] { return ReadAllWithOurs(file); });
  const double gsfTime =
      BestSeconds(3, tree.bytes, "gsf", [&] { return ReadAllWithGsf(file, top, tree.paths); });
  const double olefile = BestSeconds(1, tree.bytes, "olefile", [&] { return ReadAllWithOlefile(file); });
  std::printf("read every stream fully (best of 3; olefile 1 run):\n");
  std::printf("  ours     %8.3f s\n  gsf cat  %8.3f s\n  olefile  %8.3f s\n", ours, gsfTime, olefile);
  std::printf("ours / olefile: %.3f\n", ours / olefile);
  std::printf("ours / gsf:     %.3f\n", ours / gsfTime);
  return 0;
}
