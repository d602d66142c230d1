// decoder-bench [POSITIONS]: times the body writer and the decoder (through the bridge, as the conversion
// calls it) on one large estimate, side by side with two references over the same bytes: zlib's CRC-32 of
// the body (one pass over memory) and xmllint reading the XML the decoder made.
#include "BenchUtil.h"
#include "bodywriter/BodyWriter.h"
#include "docformat/Kvf2XmlSdk.h"

#include <QBuffer>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>

#include <zlib.h>

#include <cstdio>

namespace {

constexpr int kNameWidth = 34;  // the widest step name of the table

QJsonObject LargeEstimate(int positions) {
  QJsonArray chapters;
  const int perChapter = 500;
  for (int c = 0; c * perChapter < positions; ++c) {
    QJsonArray items;
    for (int p = 0; p < perChapter && c * perChapter + p < positions; ++p) {
      items.append(QJsonObject{
          {"code", QStringLiteral("ФЕР%1-%2").arg(c).arg(p)},
          {"name", QStringLiteral("Разработка грунта с погрузкой в автомобили, позиция %1").arg(p)},
          {"unit", "1000 м3"},
          {"qty", 1.25 + p},
          {"price", 1200.1 + c}});
    }
    chapters.append(
        QJsonObject{{"name", QStringLiteral("Раздел %1. Земляные работы").arg(c + 1)}, {"positions", items}});
  }
  return {{"title", "Локальная смета"}, {"chapters", chapters}};
}

}  // namespace

int main(int argc, char** argv) {
  const int positions = argc > 1 ? std::atoi(argv[1]) : 200000;
  const QJsonObject description = LargeEstimate(positions);

  QByteArray body;
  const double writeMs = BestOf(3, [&] { body = BuildLegacyBody(description); });

  PKVFInitHandle decoder = LoadDecoder(DecoderFolder());
  QByteArray xml;
  const double decodeMs = BestOf(3, [&] {
    QBuffer source(&body);
    source.open(QIODevice::ReadOnly);
    ConvertDocument(*decoder, source, xml);
  });

  uLong crc = 0;
  const double crcMs = BestOf(
      3, [&] { crc = crc32_z(0L, reinterpret_cast<const Bytef*>(body.constData()), size_t(body.size())); });

  QTemporaryDir dir;
  QFile file(dir.filePath("doc.xml"));
  if (!file.open(QIODevice::WriteOnly) || file.write(xml) != xml.size()) return 1;
  file.close();
  const double xmllintMs = BestOf(3, [&] {
    QProcess xmllint;
    xmllint.start("xmllint", {"--noout", file.fileName()});
    xmllint.waitForFinished(-1);
  });

  const double bodyMb = body.size() / 1e6, xmlMb = xml.size() / 1e6;
  std::printf("%d positions: body %.1f MB, XML %.1f MB (crc %08lx)\n", positions, bodyMb, xmlMb, crc);
  std::printf("%-34s %12s %13s %9s\n", "", "time", "throughput", "vs decode");
  Row(kNameWidth, "write body (JSON -> body)", writeMs, bodyMb, decodeMs);
  Row(kNameWidth, "decode (InitKVF + GetData)", decodeMs, bodyMb, decodeMs);
  Row(kNameWidth, "reference: zlib crc32 of body", crcMs, bodyMb, decodeMs);
  Row(kNameWidth, "reference: xmllint --noout of XML", xmllintMs, xmlMb, decodeMs);
  return 0;
}
