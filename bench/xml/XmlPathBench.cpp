// xml-path-bench [POSITIONS]: the steps a document's XML takes from the decoder to the container, on one
// estimate (default 15,000 positions, a few MB of XML): the byte-level rewrite, the tree round trip it
// replaces (parse, serialise), the one-pass re-serialiser and, for scale, zlib deflate at level 6.
#include "BenchUtil.h"
#include "bodywriter/BodyWriter.h"
#include "common/PlainXml.h"
#include "common/XmlDom.h"
#include "convert/DocumentXmlRewrite.h"
#include "docformat/Kvf2XmlSdk.h"

#include <QBuffer>
#include <QJsonArray>

#include <zlib.h>

#include <cstdio>
#include <cstdlib>

namespace {

QJsonObject Estimate(int positions) {
  QJsonArray list;
  for (int p = 0; p < positions; ++p) {
    list.append(QJsonObject{
        {"code", QStringLiteral("ФЕР01-%1").arg(p)},
        {"name", QStringLiteral("Работа %1 по разделу, с материалами заказчика & <прочее>").arg(p)},
        {"unit", "м3"},
        {"qty", 0.5 + p},
        {"price", 99.9 + p}});
  }
  return {{"title", "Смета"},
          {"chapters", QJsonArray{QJsonObject{{"name", "Раздел 1"}, {"positions", list}}}}};
}

QByteArray Deflated(const QByteArray& input) {
  // compressBound gives the largest size deflate can produce for this input, so one compress2 call
  // always has room for its output.
  uLongf size = compressBound(uLong(input.size()));
  QByteArray output(qsizetype(size), '\0');
  // Level 6 is zlib's default level; compress2 overwrites size with the length it actually wrote.
  compress2(reinterpret_cast<Bytef*>(output.data()), &size, reinterpret_cast<const Bytef*>(input.constData()),
            uLong(input.size()), 6);
  // Cuts the buffer from its worst-case size down to the bytes that compress2 actually wrote.
  output.truncate(qsizetype(size));
  return output;
}

}  // namespace

int main(int argc, char** argv) {
  const int positions = argc > 1 ? std::atoi(argv[1]) : 15000;
  QByteArray body = BuildLegacyBody(Estimate(positions));
  PKVFInitHandle decoder = LoadDecoder(DecoderFolder());
  QBuffer source(&body);
  source.open(QIODevice::ReadOnly);
  QByteArray decoded;
  // The body is decoded once, outside any timing. decoded stays untouched and is the input that
  // every rewrite run starts from.
  ConvertDocument(*decoder, source, decoded);
  QByteArray xml = decoded;
  const double rewrite = BestOf(5, [&] {
    // Each run starts again from the decoded bytes, so every timed rewrite sees the same input
    // rather than its own earlier output.
    xml = decoded;
    RewriteDocumentXml(xml, {}, [](const QString&) { return std::optional<QString>(); });
  });
  QByteArray tree, plain, deflated;
  // The round trip and the one-pass step read xml as the last rewrite run left it, so both work on
  // rewritten XML and their outputs can be compared byte for byte.
  const double roundTrip = BestOf(5, [&] { tree = XmlDocument::FromBytes(xml).ToBytes(); });
  // A failed re-serialise yields an empty array, which then differs from the tree output and makes
  // the run exit with 1.
  const double onePass = BestOf(5, [&] { plain = ReserialisePlainXml(xml).value_or(QByteArray()); });
  // Deflate compresses the one-pass output. Its time is the divisor of the last column.
  const double deflate = BestOf(5, [&] { deflated = Deflated(plain); });
  // Every MB/s figure is taken against the size of the rewritten XML, whichever step is being
  // timed.
  const double mb = double(xml.size()) / 1e6;
  std::printf("%d positions, XML %.1f MB; one pass %s the tree round trip\n", positions, mb,
              plain == tree ? "equals" : "DIFFERS FROM");
  for (const auto& [what, ms] :
       {std::pair{"rewrite (bytes)", rewrite}, std::pair{"parse + serialise", roundTrip},
        std::pair{"one-pass re-serialise", onePass}, std::pair{"zlib deflate level 6", deflate}})
    std::printf("%-24s %8.1f ms %8.1f MB/s %7.2fx of deflate\n", what, ms, mb / (ms / 1000), ms / deflate);
  return plain == tree ? 0 : 1;
}
