// kvfx-bench [POSITIONS]: times saving and loading one large document container, and the signature's part
// in it, side by side with references over the same XML bytes: zlib deflating them in memory, Info-ZIP's
// zip packing them and xmllint parsing them.
#include "BenchUtil.h"
#include "common/CodePage.h"
#include "docformat/KVFXStorage.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <zlib.h>

#include <cstdio>

namespace {

constexpr int kNameWidth = 40;  // the widest step name of the table

// Builds one XML text with `positions` Position elements grouped 500 to a Chapter, and returns the
// bytes ToAnsi makes of it, which are what every step below times.
QByteArray LargeDocument(int positions) {
  QString text =
      QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Document Generator=\"Vantor\">\n");
  for (int p = 0; p < positions; ++p) {
    // Opens a chapter at positions 0, 500, 1000 and so on, numbered from 1.
    if (p % 500 == 0)
      text += QStringLiteral(" <Chapter Name=\"Раздел %1. Земляные работы\">\n").arg(p / 500 + 1);
    text += QStringLiteral(
                "  <Position Code=\"ФЕР01-%1\" Unit=\"1000 м3\" Qty=\"%2\">Разработка грунта с погрузкой "
                "в автомобили, позиция %1</Position>\n")
                .arg(p)
                .arg(1.25 + p);
    // Closes a chapter after its 500th position or after the last one. With 1,200 positions,
    // chapters close after 499, 999 and 1199; with 1,000 both tests hold at 999, but the line adds
    // only one close tag.
    if (p % 500 == 499 || p + 1 == positions) text += QStringLiteral(" </Chapter>\n");
  }
  text += QStringLiteral("</Document>\n");
  return ToAnsi(text);
}

}  // namespace

int main(int argc, char** argv) {
  const int positions = argc > 1 ? std::atoi(argv[1]) : 200000;
  const QByteArray xml = LargeDocument(positions);
  const double mb = xml.size() / 1e6;
  QTemporaryDir dir;
  const QString xmlPath = dir.filePath(QStringLiteral("Data.xml"));
  {
    QFile file(xmlPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(xml) != xml.size()) return 1;
  }

  QByteArray container;
  // Each save run also parses the XML with FromBytes, so the table reports save minus the
  // separately timed parse.
  const double save = BestOf(3, [&] {
    TKVFX kvfx(QStringLiteral("kvd_converter"), 0);
    kvfx.XmlDocument() = XmlDocument::FromBytes(xml);
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    kvfx.SaveToStream(&out);
    container = out.data();
  });
  // Parse alone, timed only so that it can be subtracted from the save.
  const double parse = BestOf(3, [&] { XmlDocument::FromBytes(xml); });
  // Parsed once outside the clock and shared by the sign, canonical-form and serialise timings.
  XmlDocument document = XmlDocument::FromBytes(xml);
  const double sign = BestOf(3, [&] {
    TXmlSign::Sign({stLorva, QStringLiteral("kvd_converter"), 0}, document, {});
  });
  const double canonical = BestOf(3, [&] { TXmlSign::CanonicalForm(document); });
  const double serialise = BestOf(3, [&] { document.ToBytes(); });
  // Loads the container kept from the last save run.
  const double load = BestOf(3, [&] {
    QBuffer in(&container);
    in.open(QIODevice::ReadOnly);
    TKVFX kvfx;
    kvfx.LoadFromStream(&in);
  });
  const double deflate = BestOf(3, [&] {
    // compressBound is zlib's worst case for the output; compress2 then shrinks size to the bytes
    // actually written, and the result is dropped.
    uLongf size = compressBound(uLong(xml.size()));
    QByteArray out(qsizetype(size), '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(xml.constData()),
              uLong(xml.size()), Z_DEFAULT_COMPRESSION);
  });
  const double infoZip = BestOf(3, [&] {
    // Without this removal, zip would update the archive left by the previous run instead of
    // writing a new one.
    QFile::remove(dir.filePath(QStringLiteral("a.zip")));
    QProcess::execute(QStringLiteral("zip"),
                      {QStringLiteral("-q"), QStringLiteral("-j"), dir.filePath("a.zip"), xmlPath});
  });
  const double xmllint = BestOf(3, [&] {
    QProcess::execute(QStringLiteral("xmllint"), {QStringLiteral("--noout"), xmlPath});
  });

  std::printf("%d positions, XML %.1f MB (windows-1251), container %.1f MB; best of 3, ratio to the save\n",
              positions, mb, container.size() / 1e6);
  // Every ratio divides by save minus parse, so this row always shows 1.00x.
  Row(kNameWidth, "TKVFX save (parse excluded, sign, zip)", save - parse, mb, save - parse);
  Row(kNameWidth, "  of which TXmlSign::Sign", sign, mb, save - parse);
  Row(kNameWidth, "    of which canonical form", canonical, mb, save - parse);
  Row(kNameWidth, "  XmlDocument serialise", serialise, mb, save - parse);
  Row(kNameWidth, "TKVFX load (unzip, parse, verify)", load, mb, save - parse);
  Row(kNameWidth, "XmlDocument parse", parse, mb, save - parse);
  Row(kNameWidth, "zlib compress2 in memory (reference)", deflate, mb, save - parse);
  Row(kNameWidth, "Info-ZIP zip -q (outside, with start-up)", infoZip, mb, save - parse);
  Row(kNameWidth, "xmllint --noout (outside, with start-up)", xmllint, mb, save - parse);
  return 0;
}
