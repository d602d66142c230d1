// Containers checked with tools nobody here wrote (Info-ZIP unzip, 7-Zip, xmllint, Python's zipfile), and
// kvfx-info driven on containers those tools rewrote.
#include "ProcessRun.h"
#include "docformat/FolderProperties.h"
#include "docformat/KVFXStorage.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs the Python helper script whose path is compiled in as KV_KVFX_ORACLE. The first argument
// picks its mode: layout, rewrite or drop-block in these tests. The tests treat exit code 0 as
// success.
ProcessRun Oracle(const QStringList& arguments) {
  return RunProcess(QStringLiteral("python3"), QStringList{QStringLiteral(KV_KVFX_ORACLE)} + arguments);
}

// Runs the kvfx-info tool whose path is compiled in as KV_KVFX_INFO. The tests expect exit 0 for a
// readable, verified container, 1 for a broken or unreadable one, and 2 when no file is given.
ProcessRun KvfxInfo(const QStringList& arguments) {
  return RunProcess(QStringLiteral(KV_KVFX_INFO), arguments);
}

class OutsideTools : public ::testing::Test {
 protected:
  // Builds one container in the temporary folder and returns its path. The author is "ООО Смета"
  // with number 4242, the comment has two lines joined by CR LF, and the body is a small Cyrillic
  // document. An empty password leaves the body unencrypted, which the plain cases below rely on.
  QString Save(const QString& name, const QString& password = {}) {
    TKVFX kvfx(QStringLiteral("ООО Смета"), 4242);
    kvfx.XmlDocument() = XmlDocument::FromBytes(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Document Name=\"Смета\"><T>Земляные "
        "работы</T></Document>\n");
    kvfx.Properties().Attribs.ObjName = QStringLiteral("Объект");
    kvfx.Properties().Attribs.Comment = QStringLiteral("строка 1\r\nстрока 2");
    kvfx.SetRootPassword(password);
    const QString path = dir.filePath(name);
    kvfx.SaveToFile(path);
    return path;
  }
  QString Path(const QString& name) const { return dir.filePath(name); }

  // Belongs to the fixture, so each test starts from a fresh folder and can reuse names like
  // a.kvfx.
  QTemporaryDir dir;
};

TEST_F(OutsideTools, InfoZipListsPropertiesStoredThenDataDeflatedWithBlocksInTheDirectory) {
  // unzip -Z -v is zipinfo's verbose mode, which lists each central directory entry with its extra
  // blocks.
  const ProcessRun listing =
      RunProcess(QStringLiteral("unzip"), {QStringLiteral("-Z"), QStringLiteral("-v"), Save("a.kvfx")});
  ASSERT_EQ(listing.exitCode, 0) << listing.err.toStdString();
  const QString text = listing.outText();
  // The pattern requires this order: Properties.txt is entry 1, stored, unencrypted, with block
  // 0x000a before 0x4832. Data.xml is entry 2, deflated and unencrypted.
  const QRegularExpression order(
      "Central directory entry #1:.*Properties\\.txt.*compression method:\\s+none \\(stored\\).*"
      "file security status:\\s+not encrypted.*ID 0x000a.*ID 0x4832.*"
      "Central directory entry #2:.*Data\\.xml.*compression method:\\s+deflated.*file security "
      "status:\\s+not "
      "encrypted",
      QRegularExpression::DotMatchesEverythingOption);
  EXPECT_TRUE(order.match(text).hasMatch()) << text.toStdString();
  // Exactly one 0x4832 block appears in the whole listing, so Data.xml must not carry one.
  EXPECT_EQ(text.count(QStringLiteral("ID 0x4832")), 1);
}

TEST_F(OutsideTools, ZipfileSeesTheLayoutAndNoLocalExtraFields) {
  const ProcessRun plain = Oracle({QStringLiteral("layout"), Save("a.kvfx")});
  EXPECT_EQ(plain.exitCode, 0) << plain.err.toStdString();
  // The --encrypted flag tells the helper that this copy's body is password protected.
  const ProcessRun locked =
      Oracle({QStringLiteral("layout"), Save("b.kvfx", "пароль1"), QStringLiteral("--encrypted")});
  EXPECT_EQ(locked.exitCode, 0) << locked.err.toStdString();
}

TEST_F(OutsideTools, UnzipAnd7zTestPlainAndEncryptedContainers) {
  const QString plain = Save("a.kvfx"), locked = Save("b.kvfx", "secret");
  EXPECT_EQ(RunProcess(QStringLiteral("unzip"), {QStringLiteral("-t"), plain}).exitCode, 0);
  EXPECT_EQ(RunProcess(QStringLiteral("unzip"), {QStringLiteral("-t"), QStringLiteral("-Psecret"), locked})
                .exitCode,
            0);
  // A wrong password must make unzip fail, which shows the password is checked against the data.
  EXPECT_NE(
      RunProcess(QStringLiteral("unzip"), {QStringLiteral("-t"), QStringLiteral("-Pwrong"), locked}).exitCode,
      0);
  EXPECT_EQ(RunProcess(QStringLiteral("7z"), {QStringLiteral("t"), plain}).exitCode, 0);
  EXPECT_EQ(
      RunProcess(QStringLiteral("7z"), {QStringLiteral("t"), QStringLiteral("-psecret"), locked}).exitCode,
      0);
}

TEST_F(OutsideTools, XmllintAcceptsTheBodyAndFolderDescriptors) {
  // unzip -p writes the entry to standard output. The bytes are saved to a file so that xmllint
  // can be given a path.
  const ProcessRun body =
      RunProcess(QStringLiteral("unzip"), {QStringLiteral("-p"), Save("a.kvfx"), QStringLiteral("Data.xml")});
  ASSERT_EQ(body.exitCode, 0);
  QFile file(Path("Data.xml"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(body.out);
  file.close();
  EXPECT_EQ(RunProcess(QStringLiteral("xmllint"), {QStringLiteral("--noout"), Path("Data.xml")}).exitCode, 0);

  // The name holds the markup characters &, < and >, and the comment holds CR LF and control code
  // 0x02. xmllint must still accept the config.xml written from them.
  TFolderProperties folder;
  folder.ObjName = QStringLiteral("Объект & <1>");
  folder.Comment = QStringLiteral("a\r\nb\x02");
  WriteFolderProperties(folder, dir.path());
  EXPECT_EQ(
      RunProcess(QStringLiteral("xmllint"), {QStringLiteral("--noout"), Path(".kvdata/config.xml")}).exitCode,
      0);
}

TEST_F(OutsideTools, KvfxInfoShowsAVerifiedContainer) {
  const ProcessRun info = KvfxInfo({Save("a.kvfx")});
  EXPECT_EQ(info.exitCode, 0) << info.err.toStdString();
  const QString text = info.outText();
  // kvfx-info prints the comment's CR and LF as #13#10, so "строка 1\r\nстрока 2" appears as
  // "строка 1#13#10строка 2".
  EXPECT_TRUE(text.contains("  Attribs.ObjName=Объект\n  Attribs.Comment=строка 1#13#10строка 2\n"))
      << text.toStdString();
  EXPECT_TRUE(text.contains("\nRevision: 1\n"));
  // The saving time differs on each run, so only its date-time shape is matched after the author
  // number and name.
  EXPECT_TRUE(QRegularExpression(
                  "\nAuthors: 1\n  1\\. 4242 \"ООО Смета\" \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\n")
                  .match(text)
                  .hasMatch())
      << text.toStdString();
  EXPECT_TRUE(text.contains("Signature: verified, application kind, signer \"ООО Смета\" 4242\n"));
  EXPECT_TRUE(QRegularExpression("XML body: \\d+ bytes").match(text).hasMatch());

  // With --xml the tool prints the body itself, which must match byte for byte what unzip extracts
  // as Data.xml.
  const ProcessRun xml = KvfxInfo({QStringLiteral("--xml"), Path("a.kvfx")});
  EXPECT_EQ(xml.exitCode, 0);
  EXPECT_EQ(xml.out, RunProcess(QStringLiteral("unzip"),
                                {QStringLiteral("-p"), Path("a.kvfx"), QStringLiteral("Data.xml")})
                         .out);
}

TEST_F(OutsideTools, KvfxInfoReadsAContainerRewrittenByZipfile) {
  // The same entries and extra blocks written by another implementation, with its local extra fields.
  const ProcessRun rewrite =
      Oracle({QStringLiteral("rewrite"), Save("a.kvfx"), Path("b.kvfx"), "<T>", "<T>"});
  // Replacing "<T>" with itself leaves body and signature as they were. Any failure here therefore
  // comes from the helper's layout, not from the content.
  ASSERT_EQ(rewrite.exitCode, 0) << rewrite.err.toStdString();
  const ProcessRun info = KvfxInfo({Path("b.kvfx")});
  EXPECT_EQ(info.exitCode, 0) << info.err.toStdString();
  EXPECT_TRUE(info.out.contains("Attribs.ObjName=Объект")) << info.out.toStdString();
  EXPECT_TRUE(info.out.contains("Signature: verified"));
}

// One edit to the saved body. name labels the test instance, and the rewrite mode replaces from
// with to.
struct TamperCase {
  const char* name;
  const char* from;
  const char* to;
};

class KvfxInfoTamper : public OutsideTools, public ::testing::WithParamInterface<TamperCase> {};

TEST_P(KvfxInfoTamper, ChangedBodyIsReportedBroken) {
  // The edit lands after signing while the author data stays intact. kvfx-info still names the
  // signer, reports the signature broken, exits 1 and prints one error line for the file.
  ASSERT_EQ(
      Oracle({QStringLiteral("rewrite"), Save("a.kvfx"), Path("b.kvfx"), GetParam().from, GetParam().to})
          .exitCode,
      0);
  const ProcessRun info = KvfxInfo({Path("b.kvfx")});
  EXPECT_EQ(info.exitCode, 1);
  EXPECT_TRUE(info.out.contains("Signature: broken, application kind, signer \"ООО Смета\" 4242"))
      << info.out.toStdString();
  EXPECT_EQ(info.errText(), Path("b.kvfx") + ": Цифровая подпись не верна\n");
}

INSTANTIATE_TEST_SUITE_P(Edits, KvfxInfoTamper,
                         ::testing::Values(TamperCase{"Attribute", "Name=\"Смета\"", "Name=\"Сметы\""},
                                           TamperCase{"Text", "Земляные", "Замляные"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OutsideTools, KvfxInfoFailsWithoutTheAuthorBlockOrTheFile) {
  // drop-block removes the 0x4832 extra block. Without it kvfx-info reports a format error with
  // code 1.
  ASSERT_EQ(
      Oracle({QStringLiteral("drop-block"), Save("a.kvfx"), Path("b.kvfx"), QStringLiteral("4832")}).exitCode,
      0);
  const ProcessRun noAuthors = KvfxInfo({Path("b.kvfx")});
  EXPECT_EQ(noAuthors.exitCode, 1);
  EXPECT_EQ(noAuthors.errText(), Path("b.kvfx") + ": Неверный формат KVFX файла. Код ошибки: 1\n");

  // A good file does not mask a missing one: the exit code is still 1, and the error line starts
  // with the missing path.
  const ProcessRun both = KvfxInfo({Path("a.kvfx"), Path("missing.kvfx")});
  EXPECT_EQ(both.exitCode, 1);
  EXPECT_TRUE(both.err.startsWith(Path("missing.kvfx").toUtf8() + ": ")) << both.err.toStdString();
  // No file arguments is a usage error, exit code 2.
  EXPECT_EQ(KvfxInfo({}).exitCode, 2);
}

TEST_F(OutsideTools, KvfxInfoNeedsThePasswordOfAnEncryptedBody) {
  const QString locked = Save("a.kvfx", "secret");
  // Without a password the encrypted body cannot be read and the tool exits 1. With --password it
  // reads the body, and the properties show Crypted=True.
  const ProcessRun without = KvfxInfo({locked});
  EXPECT_EQ(without.exitCode, 1);
  EXPECT_TRUE(without.errText().endsWith(": Для доступа к данным необходим пароль.\n"));
  const ProcessRun with = KvfxInfo({QStringLiteral("--password"), QStringLiteral("secret"), locked});
  EXPECT_EQ(with.exitCode, 0) << with.err.toStdString();
  EXPECT_TRUE(with.out.contains("Crypted=True"));
}

}  // namespace
