// kvf-body DESCRIPTION.json BODY: writes the legacy document body that a JSON document description makes.
#include "bodywriter/BodyWriter.h"
#include "common/ProgramVersion.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>

#include <cstdio>

namespace {

// Prefixes the program name and returns 1, so callers can write return Fail(...) from main.
int Fail(const QString& text) {
  std::fprintf(stderr, "kvf-body: %s\n", qPrintable(text));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (PrintVersionIfAsked(QStringLiteral("kvf-body"), argc, argv)) return 0;
  // Wrong usage exits with 2, while every other failure exits with 1.
  if (argc != 3) {
    std::fprintf(stderr, "usage: kvf-body DESCRIPTION.json BODY\n");
    return 2;
  }
  const QString inputName = QString::fromLocal8Bit(argv[1]);
  QFile input(inputName);
  if (!input.open(QIODevice::ReadOnly)) return Fail(inputName + ": " + input.errorString());
  QJsonParseError parseError;
  const QJsonDocument json = QJsonDocument::fromJson(input.readAll(), &parseError);
  // Malformed JSON is reported with its byte offset, since no JSON path exists yet.
  if (parseError.error != QJsonParseError::NoError) {
    return Fail(QStringLiteral("%1: offset %2: %3")
                    .arg(inputName)
                    .arg(parseError.offset)
                    .arg(parseError.errorString()));
  }
  // An array or scalar parses without error but is not a description.
  if (!json.isObject()) return Fail(inputName + ": the description must be a JSON object");

  QByteArray body;
  try {
    body = BuildLegacyBody(json.object());
  } catch (const EBodyDescription& e) {
    return Fail(inputName + ": " + e.Message());
  }
  // QSaveFile replaces the target only on commit, so a failed write leaves BODY as it was;
  // description faults return before the output is even opened.
  QSaveFile output(QString::fromLocal8Bit(argv[2]));
  if (!output.open(QIODevice::WriteOnly) || output.write(body) != body.size() || !output.commit()) {
    return Fail(output.fileName() + ": " + output.errorString());
  }
  return 0;
}
