// kvfx-info: shows what a document container holds and whether its signature verifies.
#include "common/CodePage.h"
#include "common/ProgramVersion.h"
#include "docformat/KVFXStorage.h"
#include "docformat/TextLines.h"
#include "docformat/zip/ZipReader.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QStringList>

#include <cmath>
#include <cstdio>

namespace {

const char* const kUsage = "usage: kvfx-info [--xml] [--password P]... CONTAINER...\n";

// Writes the UTF-8 bytes of the text whatever the console locale is. Err does the same for stderr.
void Out(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

void Err(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

// The whole part counts days from 1899-12-30 and the fraction is the time of day, rounded to
// milliseconds. For example, 43831.5 prints as 2020-01-01 12:00:00. Using floor keeps the fraction
// non-negative, so -0.25 prints as 1899-12-29 18:00:00. Values that are not finite or lie beyond
// ±3e6 days are printed as raw numbers.
QString DateText(double days) {
  if (!std::isfinite(days) || std::fabs(days) > 3e6) return QStringLiteral("(invalid date %1)").arg(days);
  const double whole = std::floor(days);
  const QDateTime moment(QDate(1899, 12, 30).addDays(qint64(whole)),
                         QTime(0, 0).addMSecs(int(std::llround((days - whole) * 86400000.0) % 86400000)));
  return moment.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString KindText(TSignType type) {
  switch (type) {
    case stLorva:
      return QStringLiteral("application");
    case stAltum:
      return QStringLiteral("maker");
    default:
      return QStringLiteral("none");
  }
}

// The stored body, extracted without verifying anything; empty when it cannot be read.
QByteArray RawBody(QByteArray container, const QStringList& passwords) {
  QBuffer source(&container);
  source.open(QIODevice::ReadOnly);
  TZipReader reader;
  reader.LoadFromStream(&source);
  const int index = reader.GetElementIndex(TKVFX::kDataName);
  if (index < 0) return {};
  for (const QString& password : QStringList{QString()} + passwords) {
    QBuffer body;
    body.open(QIODevice::WriteOnly);
    if (reader.GetItem(index)->ExtractToStream(&body, password, true) == erDone) return body.data();
  }
  return {};
}

// A failure to read or decode the properties becomes one "unreadable" line, so the authors and
// signature are still shown.
void ShowProperties(QByteArray container) {
  QBuffer source(&container);
  source.open(QIODevice::ReadOnly);
  try {
    const QByteArray text = TKVFX::FastGetXmlPropertyStream(&source);
    Out(QStringLiteral("Properties:\n"));
    for (const QString& line : SplitLines(DecodeDocPropertiesText(text)))
      Out(QStringLiteral("  %1\n").arg(line));
    TKvDocCommonProperties properties;
    LoadDocPropertiesFromStream(properties, text);
    Out(QStringLiteral("Revision: %1\n").arg(properties.KVFXData.Revision));
  } catch (const Exception& e) {
    Out(QStringLiteral("Properties: unreadable (%1)\n").arg(e.ClassNameAndMessage()));
  }
}

// Authors are numbered from 1, and each line shows the dongle id, the quoted organisation and the
// change date.
void ShowAuthors(const TKVFX& kvfx) {
  Out(QStringLiteral("Authors: %1\n").arg(kvfx.AuthorListCount()));
  for (int i = 0; i < kvfx.AuthorListCount(); ++i) {
    const TKVFXAuthorData author = kvfx.AuthorData(i);
    Out(QStringLiteral("  %1. %2 \"%3\" %4\n")
            .arg(i + 1)
            .arg(author.DongleID)
            .arg(author.OrgName, DateText(author.DateChange)));
  }
}

// A verified signature and a broken one both print the signer's details and differ only in the
// first word. rcWrongSign is shown as "not signed", and every other result as "not checked".
void ShowSignature(const TKVFX& kvfx) {
  const TSign& signer = kvfx.SignData().SignData;
  switch (kvfx.SilentResult().ResultCode) {
    case rcDone:
    case rcSignBroken: {
      const bool verified = kvfx.SilentResult().ResultCode == rcDone;
      Out(QStringLiteral("Signature: %1, %2 kind, signer \"%3\" %4\n")
              .arg(verified ? QStringLiteral("verified") : QStringLiteral("broken"),
                   KindText(signer.SignType), signer.OrgName)
              .arg(signer.DongleID));
      break;
    }
    case rcWrongSign:
      Out(QStringLiteral("Signature: not signed\n"));
      break;
    default:
      Out(QStringLiteral("Signature: not checked\n"));
  }
}

// Shows one container; true when it loads and its signature verifies.
bool Inspect(const QString& path, const QStringList& passwords, bool xml) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    Err(QStringLiteral("%1: %2\n").arg(path, file.errorString()));
    return false;
  }
  QByteArray container = file.readAll();
  QBuffer source(&container);
  source.open(QIODevice::ReadOnly);
  TKVFX kvfx;
  kvfx.PasswordList() = passwords;
  kvfx.SetSilentMode(true);
  kvfx.LoadFromStream(&source);

  QByteArray body;
  // An exception from the raw extraction leaves the body empty, so the report still completes.
  try {
    body = RawBody(container, passwords);
  } catch (const Exception&) {
    // the load's own result says why
  }
  if (xml) {
    // In --xml mode only the raw body bytes go to stdout, with no separator between containers.
    // Error lines go to stderr and stay out of that stream.
    std::fwrite(body.constData(), 1, size_t(body.size()), stdout);
  } else {
    Out(QStringLiteral("File: %1\n").arg(path));
    ShowProperties(container);
    ShowAuthors(kvfx);
    ShowSignature(kvfx);
    Out(QStringLiteral("XML body: %1 bytes\n").arg(body.size()));
  }
  const TSilentResult& result = kvfx.SilentResult();
  if (result.ResultCode == rcDone) return true;
  Err(QStringLiteral("%1: %2\n").arg(path, result.Description));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (PrintVersionIfAsked(QStringLiteral("kvfx-info"), argc, argv)) return 0;
  bool xml = false;
  QStringList passwords, paths;
  for (int i = 1; i < argc; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    if (arg == QStringLiteral("--xml")) {
      xml = true;
    } else if (arg == QStringLiteral("--password") && i + 1 < argc) {
      passwords << QString::fromLocal8Bit(argv[++i]);
    } else if (arg.startsWith(u'-') && arg.size() > 1) {
      std::fputs(kUsage, stderr);
      return 2;
    } else {
      paths << arg;
    }
  }
  if (paths.isEmpty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  bool allGood = true;
  for (const QString& path : paths) {
    if (!xml && path != paths.front()) Out(QStringLiteral("\n"));
    // Inspect is called before allGood is tested, so every container is inspected even after a
    // failure. The exit code is 1 if any of them failed.
    allGood = Inspect(path, passwords, xml) && allGood;
  }
  return allGood ? 0 : 1;
}
