// The baseline of the conversion benchmark: the decoder's XML for the same bodies, deflated raw with zlib
// into one file per document, one stream per document at level 6 on one thread. Decoding is done before the
// clocks start; only deflating and writing count. Then the floor: the same documents deflated and
// CRC-checked whole as the ZIP writer does (libdeflate at the writer's default level) on both cores.
//
//   convert-bench-zlib BODY_DIR OUT_DIR COUNT
// Document i uses body file i modulo the number of *.body files in BODY_DIR (in name order). Prints the
// wall and processor seconds of zlib, the bytes of XML deflated, then the wall and processor seconds of the
// floor.
#include "docformat/Kvf2XmlSdk.h"
#include "docformat/zip/ZipCrc32.h"
#include "docformat/zip/ZipWholeDeflate.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <optional>
#include <thread>
#include <vector>

namespace {

QByteArray RawDeflate(const QByteArray& input) {
  z_stream stream{};
  deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  QByteArray output(static_cast<qsizetype>(deflateBound(&stream, input.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = reinterpret_cast<Bytef*>(output.data());
  stream.avail_out = static_cast<uInt>(output.size());
  deflate(&stream, Z_FINISH);
  output.resize(static_cast<qsizetype>(stream.total_out));
  deflateEnd(&stream);
  return output;
}

struct Timing {
  double wall;
  double cpu;
};

// Wall and processor seconds (of every thread) of work, which returns false on failure.
template <class Work>
std::optional<Timing> Timed(Work work) {
  QElapsedTimer timer;
  timer.start();
  const std::clock_t cpuStart = std::clock();
  if (!work()) return std::nullopt;
  return Timing{timer.nsecsElapsed() / 1e9, double(std::clock() - cpuStart) / CLOCKS_PER_SEC};
}

bool WriteFile(const QString& path, const QByteArray& data) {
  QFile out(path);
  return out.open(QIODevice::WriteOnly) && out.write(data) == data.size();
}

// Documents taken in turn by two threads, each with its own compressor.
bool FloorDeflate(const std::vector<QByteArray>& xmls, const QString& outDir, int count) {
  std::atomic<int> next{0};
  std::atomic<bool> ok{true};
  auto worker = [&] {
    TWholeDeflater deflater(clDefault);
    for (int i; (i = next++) < count;) {
      const QByteArray& xml = xmls[size_t(i) % xmls.size()];
      const uint32_t crc = Crc32Of(xml.constData(), size_t(xml.size()));
      QByteArray packed = deflater.Deflate(xml.constData(), xml.size());
      packed.append(reinterpret_cast<const char*>(&crc), sizeof crc);
      if (!WriteFile(QStringLiteral("%1/floor-%2.deflate").arg(outDir).arg(i), packed)) ok = false;
    }
  };
  std::thread second(worker);
  worker();
  second.join();
  return ok;
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 4) {
    std::fprintf(stderr, "usage: convert-bench-zlib BODY_DIR OUT_DIR COUNT\n");
    return 2;
  }
  const QDir bodies(args[1]);
  const QString outDir = args[2];
  const int count = args[3].toInt();
  PKVFInitHandle decoder = LoadDecoder(DecoderFolder());
  std::vector<QByteArray> xmls;
  for (const QString& name : bodies.entryList({"*.body"}, QDir::Files, QDir::Name)) {
    QFile file(bodies.filePath(name));
    if (!file.open(QIODevice::ReadOnly)) return 1;
    QBuffer body;
    body.setData(file.readAll());
    body.open(QIODevice::ReadOnly);
    QByteArray xml;
    ConvertDocument(*decoder, body, xml);
    xmls.push_back(xml);
  }
  if (xmls.empty()) return 1;
  QDir().mkpath(outDir);
  qint64 xmlBytes = 0;
  const std::optional<Timing> zlib = Timed([&] {
    for (int i = 0; i < count; ++i) {
      const QByteArray& xml = xmls[size_t(i) % xmls.size()];
      if (!WriteFile(QStringLiteral("%1/%2.deflate").arg(outDir).arg(i), RawDeflate(xml))) return false;
      xmlBytes += xml.size();
    }
    return true;
  });
  const std::optional<Timing> floor = Timed([&] { return FloorDeflate(xmls, outDir, count); });
  FreeDecoder(decoder);
  if (!zlib || !floor) return 1;
  std::printf("%.3f %.3f %lld %.3f %.3f\n", zlib->wall, zlib->cpu, static_cast<long long>(xmlBytes),
              floor->wall, floor->cpu);
  return 0;
}
