// The container's body is re-serialised from the decoder's bytes without a tree and signed over them.
// Every document of a database is saved twice, with a fixed clock and the same random draws: as the
// conversion saves it, and by signing the parsed tree and serialising it again. The two containers must be
// equal byte for byte.
#include "TestDatabase.h"
#include "common/Clock.h"
#include "common/PlainXml.h"
#include "convert/DocumentXmlRewrite.h"
#include "docformat/KVFXStorage.h"
#include "docformat/Kvf2XmlSdk.h"
#include "legacydb/KvDBase.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kOrgName = QStringLiteral("Конвертер");

// The body path as it was: sign the tree, then serialise the whole document again.
class TTreeSignedKVFX : public TKVFX {
 public:
  TTreeSignedKVFX() : TKVFX(kOrgName, 0) {}

 protected:
  QByteArray GetDataStream(bool& Compressed) override {
    TXmlSign::Sign({GetSignType(), kOrgName, 0}, XmlDocument(), {});
    Compressed = true;
    return XmlDocument().ToBytes();
  }
};

// The body goes in as the conversion gives it (SetXmlBytes) or as a parsed tree.
QByteArray Saved(TKVFX& container, const QByteArray& xml, const TKvDocCommonPropertiesAttribs& attribs,
                 bool asBytes) {
  TKvDocCommonProperties properties;
  properties.Attribs = attribs;
  container.SetProperties(properties);
  if (asBytes) {
    container.SetXmlBytes(xml);
  } else {
    container.XmlDocument() = XmlDocument::FromBytes(xml);
  }
  TXmlSign::FixLettersForTesting(20240506);
  QBuffer out;
  out.open(QIODevice::WriteOnly);
  container.SaveToStream(&out);
  return out.data();
}

// Decodes and rewrites every document as the extraction does, and saves it both ways instead of writing.
class TTwoPathConvert {
 public:
  TTwoPathConvert(const QString& source, const QString& destination) : Session(source, destination) {
    Session.Callbacks().WriteDocument =
        [this](TKVDBaseDocument& item, const std::optional<QByteArray>& body, const QString& parentComment,
               const QString& stageText, const QString& constructionName, const QString& objectName,
               int) { WriteBothWays(item, body, parentComment, stageText, constructionName, objectName); };
  }
  TConversionSession Session;
  int Compared = 0;
  int Plain = 0;  // documents whose bytes went round the tree
  QStringList Different;

 private:
  void WriteBothWays(TKVDBaseDocument& item, const std::optional<QByteArray>& body,
                     const QString& parentComment, const QString& stageText, const QString& constructionName,
                     const QString& objectName) {
    if (!body || body->isEmpty()) return;
    QByteArray bytes = *body;
    QBuffer source(&bytes);
    source.open(QIODevice::ReadOnly);
    QByteArray xml;
    ConvertDocument(*FDecoder, source, xml);
    const TKvDocCommonPropertiesAttribs attribs{
        item.Property().IndNum,
        item.Property().RegNum,
        objectName,
        constructionName,
        stageText,
        item.Property().FDescription,
        parentComment + QStringLiteral("\r\n") + item.Property().Comment};
    RewriteDocumentXml(xml, attribs, [](const QString&) { return std::optional<QString>(); });
    TKVFX current(kOrgName, 0);
    TTreeSignedKVFX before;
    if (Saved(current, xml, attribs, true) != Saved(before, xml, attribs, false))
      Different << item.Property().FDescription;
    ++Compared;
    if (ReserialisePlainXml(xml)) ++Plain;
  }

 private:
  PKVFInitHandle FDecoder = LoadDecoder(DecoderFolder());
};

QJsonObject Estimate(const QString& name, int positions) {
  QJsonArray list;
  for (int p = 0; p < positions; ++p) {
    list.append(
        QJsonObject{{"code", QStringLiteral("ФЕР%1-%2").arg(p % 47).arg(p)},
                    {"name", QStringLiteral("Работа %1 \t по разделу «%2» & <прочее>  ").arg(p).arg(name)},
                    {"unit", "м3"},
                    {"qty", 1.25 + p},
                    {"price", 100.0 + p * 3}});
  }
  const QJsonObject chapter{{"name", QStringLiteral("Раздел ") + name}, {"positions", list}};
  return {{"title", name}, {"chapters", QJsonArray{chapter}}};
}

// The benchmark's shape, from the smallest to the largest estimate.
QByteArray BenchmarkShapedDatabase() {
  QJsonArray documents;
  const std::pair<const char*, int> estimates[] = {
      {"Смета малая", 20}, {"Смета средняя", 400}, {"Смета большая", 2000}, {"Смета № 4 «&»", 60}};
  for (const auto& [name, positions] : estimates) {
    const QString description = QString::fromUtf8(name);
    documents.append(QJsonObject{{"kind", "lorva"},
                                 {"description", description},
                                 {"comment", QStringLiteral("Строка 1\r\nСтрока 2 &")},
                                 {"body", QJsonObject{{"document", Estimate(description, positions)}}}});
  }
  const QJsonObject object{{"kind", "object"}, {"description", "Корпус"}, {"children", documents}};
  const QJsonObject construction{
      {"kind", "construction"}, {"description", "Стройка"}, {"children", QJsonArray{object}}};
  return QJsonDocument(QJsonObject{{"items", QJsonArray{construction}}}).toJson();
}

QByteArray SampleDatabase() {
  QFile file(QStringLiteral(KV_SAMPLE_JSON));
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read the sample description");
  return file.readAll();
}

// Items outside the recycle bin whose body is described as a document; the others are raw bytes that may
// not decode.
int DescribedDocuments(const QJsonValue& node) {
  if (node[QStringLiteral("deleted")].toBool()) return 0;
  int count = node[QStringLiteral("body")][QStringLiteral("document")].isObject() ? 1 : 0;
  for (const QJsonValue child : node[QStringLiteral("children")].toArray())
    count += DescribedDocuments(child);
  for (const QJsonValue child : node[QStringLiteral("items")].toArray()) count += DescribedDocuments(child);
  return count;
}

struct TDatabaseCase {
  const char* Name;
  QByteArray (*Json)();
};

class SignedBody : public ::testing::TestWithParam<TDatabaseCase> {
 protected:
  void SetUp() override { FixClockForTesting(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 10))); }
  void TearDown() override {
    FixClockForTesting({});
    TXmlSign::FixLettersForTesting(std::nullopt);
  }
};

TEST_P(SignedBody, ContainersEqualTheTreeSignedOnes) {
  QTemporaryDir output;
  TTwoPathConvert convert(NewDatabasePath(), output.path() + "/out");
  const QByteArray json = GetParam().Json();
  TConversionSession& session = convert.Session;
  MakeDatabaseFromJson(json, session.DBasePath());
  ASSERT_TRUE(session.Scan()) << session.FailureText().toStdString();
  session.CheckNames();  // the sample holds names to correct; their documents are compared all the same
  // The sample also holds bodies the decoder refuses; they are reported and skipped as in a conversion.
  session.Callbacks().ItemFailed = [](const TErrorData&) { return true; };
  ASSERT_TRUE(session.Extract()) << session.FailureText().toStdString();
  EXPECT_GE(convert.Compared, DescribedDocuments(QJsonDocument::fromJson(json).object()));
  EXPECT_GT(convert.Compared, 0);
  EXPECT_EQ(convert.Plain, convert.Compared);  // else some containers were compared with themselves
  EXPECT_EQ(convert.Different.join(u", ").toStdString(), "");
}

INSTANTIATE_TEST_SUITE_P(Databases, SignedBody,
                         ::testing::Values(TDatabaseCase{"sample", SampleDatabase},
                                           TDatabaseCase{"benchmark", BenchmarkShapedDatabase}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
