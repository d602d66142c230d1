// The baseline of the conversion benchmark: the decoder's XML for the same bodies, deflated raw with zlib
// into one file per document, one stream per document at level 6 on one thread. Decoding is done before the
// clocks start; only deflating and writing count.
//
//   convert-bench-zlib BODY_DIR OUT_DIR COUNT
// Document i uses body file i modulo the number of *.body files in BODY_DIR (in name order). Prints the
// wall seconds, the processor seconds and the bytes of XML deflated.
#include "docformat/Kvf2XmlSdk.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <zlib.h>

#include <cstdio>
#include <ctime>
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
  QElapsedTimer timer;
  timer.start();
  const std::clock_t cpuStart = std::clock();
  qint64 xmlBytes = 0;
  for (int i = 0; i < count; ++i) {
    QFile out(QStringLiteral("%1/%2.deflate").arg(outDir).arg(i));
    if (!out.open(QIODevice::WriteOnly)) return 1;
    const QByteArray& xml = xmls[size_t(i) % xmls.size()];
    out.write(RawDeflate(xml));
    xmlBytes += xml.size();
  }
  const double cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  std::printf("%.3f %.3f %lld\n", timer.nsecsElapsed() / 1e9, cpu, static_cast<long long>(xmlBytes));
  FreeDecoder(decoder);
  return 0;
}
