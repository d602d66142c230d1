// Archives about 200 MB of mixed files with kzip and with Info-ZIP's zip -6, and deflates the same bytes
// with raw zlib in memory; prints the three times side by side and the ratios.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <zlib.h>

#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr int kFiles = 2000;
constexpr int kAverageSize = 100 * 1024;

QByteArray XmlText(int size, std::mt19937& random) {
  QByteArray text;
  // The extra room is for the last row, which may run past size before the truncation cuts it
  // back.
  text.reserve(size + 200);
  for (int row = 0; text.size() < size; ++row)
    text += "  <Position Code=\"ФЕР" + QByteArray::number(random() % 50) + "-" +
            QByteArray::number(row % 997) + "\" Caption=\"Работы по позиции " +
            QByteArray::number(random() % 100000) + "\" Quantity=\"" +
            QByteArray::number(double(random() % 100000) / 1000) + "\" Units=\"м3\"/>\r\n";
  text.truncate(size);
  return text;
}

QByteArray RandomBytes(int size, std::mt19937& random) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (char& c : bytes) c = char(random());
  return bytes;
}

// Writes the input tree and returns every file's bytes for the in-memory run.
std::vector<QByteArray> MakeInput(const QString& root) {
  // A fixed seed makes every run generate the same file sizes and contents, so timings from
  // different runs compare the same input.
  std::mt19937 random(2026);
  std::vector<QByteArray> contents;
  for (int i = 0; i < kFiles; ++i) {
    // Sizes run from 51,200 to 153,599 bytes, about 100 KiB on average. Over 2000 files that comes
    // to roughly 200 MB in total.
    const int size = kAverageSize / 2 + int(random() % kAverageSize);
    // A hundred files go to each folder, part0 to part19, so the archivers have to recurse into
    // subfolders.
    const QString folder = root + QStringLiteral("/input/part%1").arg(i / 100);
    QDir().mkpath(folder);
    // Every fourth file (i % 4 == 0) holds random bytes, 500 of the 2000, which barely compress.
    // The other files are repetitive text.
    const bool text = i % 4 != 0;
    QByteArray data = text ? XmlText(size, random) : RandomBytes(size, random);
    QFile file(folder + QStringLiteral("/file%1%2").arg(i).arg(text ? ".xml" : ".bin"));
    // A short write would leave the archivers and the in-memory run with different inputs, so the
    // benchmark stops.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) qFatal("cannot write input");
    contents.push_back(std::move(data));
  }
  return contents;
}

struct Times {
  double wall = 0;
  double cpu = 0;  // user + system: steadier than wall time on a shared machine
};

// With RUSAGE_CHILDREN the usage covers only children that have been waited for. The caller takes
// the difference of two readings.
double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

Times TimeProcess(const QString& program, const QStringList& arguments, const QString& workDir) {
  QProcess process;
  process.setWorkingDirectory(workDir);
  // The reading is taken before the child starts. After waitForFinished the child has been reaped,
  // so the difference is that one child's processor time.
  const double cpuBefore = CpuSeconds(RUSAGE_CHILDREN);
  QElapsedTimer timer;
  timer.start();
  process.start(program, arguments);
  // A timeout or a nonzero exit stops the whole benchmark, so no ratio is ever printed for a
  // failed archive.
  if (!process.waitForFinished(-1) || process.exitCode() != 0)
    qFatal("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
  return {double(timer.nsecsElapsed()) / 1e9, CpuSeconds(RUSAGE_CHILDREN) - cpuBefore};
}

// Raw deflate at zlib's default level, window bits -15, as the archive entries are compressed.
Times TimeRawZlib(const std::vector<QByteArray>& contents, qint64& compressed) {
  const double cpuBefore = CpuSeconds(RUSAGE_SELF);
  QElapsedTimer timer;
  timer.start();
  compressed = 0;
  // One 64 KiB output buffer is reused for every file. Only the byte counts are kept, never the
  // compressed data.
  std::vector<unsigned char> out(1 << 16);
  for (const QByteArray& data : contents) {
    // Each file gets a fresh stream, so each one is compressed separately.
    z_stream stream{};
    // Window bits of -15 give raw deflate with no zlib header or checksum.
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // zlib's next_in is non-const, but deflate only reads the input.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    int code;
    do {
      stream.next_out = out.data();
      stream.avail_out = uInt(out.size());
      code = deflate(&stream, Z_FINISH);
      compressed += qint64(out.size() - stream.avail_out);
    } while (code == Z_OK);
    deflateEnd(&stream);
  }
  return {double(timer.nsecsElapsed()) / 1e9, CpuSeconds(RUSAGE_SELF) - cpuBefore};
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  const std::vector<QByteArray> contents = MakeInput(dir.path());
  qint64 total = 0;
  for (const QByteArray& data : contents) total += data.size();
  std::printf("input: %d files, %.1f MB (3/4 XML-like text, 1/4 random bytes)\n", kFiles,
              double(total) / 1e6);

  // KZIP_PATH comes from the build. The working directory is the temporary folder, so the relative
  // "input" and the archive names resolve there.
  const Times kzip = TimeProcess(QStringLiteral(KZIP_PATH), {"create", "kzip.zip", "input"}, dir.path());
  const Times zip = TimeProcess(QStringLiteral("zip"), {"-6", "-q", "-r", "zip.zip", "input"}, dir.path());
  qint64 zlibSize = 0;
  const Times zlib = TimeRawZlib(contents, zlibSize);
  // The archive sizes are read only after both tools have finished.
  const qint64 kzipSize = QFileInfo(dir.filePath(QStringLiteral("kzip.zip"))).size();
  const qint64 zipSize = QFileInfo(dir.filePath(QStringLiteral("zip.zip"))).size();

  std::printf("%-22s %10s %10s %14s\n", "", "wall s", "cpu s", "output bytes");
  std::printf("%-22s %10.3f %10.3f %14lld\n", "kzip create (default)", kzip.wall, kzip.cpu, kzipSize);
  std::printf("%-22s %10.3f %10.3f %14lld\n", "Info-ZIP zip -6", zip.wall, zip.cpu, zipSize);
  std::printf("%-22s %10.3f %10.3f %14lld\n", "raw zlib in memory", zlib.wall, zlib.cpu, zlibSize);
  // The targets are printed for the reader only. main returns 0 whatever the ratios are.
  std::printf("ratio kzip / zip -6:    wall %.3f, cpu %.3f (target at most 1.05)\n", kzip.wall / zip.wall,
              kzip.cpu / zip.cpu);
  std::printf("ratio kzip / raw zlib:  wall %.3f, cpu %.3f (target at most 1.10)\n", kzip.wall / zlib.wall,
              kzip.cpu / zlib.cpu);
  return 0;
}
