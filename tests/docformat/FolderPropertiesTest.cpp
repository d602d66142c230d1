/*
 * Checks the folder descriptor: the file .kvdata/config.xml inside a folder, whose root attributes
 * hold the six TFolderProperties fields. Each test writes with WriteFolderProperties and reads
 * back through ReadFolderProperties, raw bytes, XmlDocument or xmllint, so an outside parser also
 * checks the format. Writing merges into an existing file: empty fields leave existing attributes
 * as they are, and foreign roots, attributes and children are kept.
 */
#include "ProcessRun.h"
#include "common/XmlDom.h"
#include "docformat/FolderProperties.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

namespace {

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  // A missing or unreadable file reads as empty bytes.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// xmllint, a parser nobody here wrote: empty when the file is not well-formed.
QString XmllintAttribute(const QString& path, const QString& name) {
  const ProcessRun xmllint =
      RunProcess(QStringLiteral("xmllint"),
                 {QStringLiteral("--xpath"), QStringLiteral("string(/*/@%1)").arg(name), path});
  if (xmllint.exitCode != 0) return QStringLiteral("<error>");
  QString value = xmllint.outText();
  if (value.endsWith(u'\n')) value.chop(1);  // xmllint ends its output with a line break
  return value;
}

bool XmllintAccepts(const QString& path) {
  return QProcess::execute(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path}) == 0;
}

// A record with the given fields set.
TFolderProperties With(std::initializer_list<std::pair<QString TFolderProperties::*, QString>> fields) {
  TFolderProperties p;
  for (const auto& [field, value] : fields) p.*field = value;
  return p;
}

class FolderDescriptor : public ::testing::Test {
 protected:
  // Members are initialised in this order, so dir exists before folder and file are taken from its
  // path; .kvdata is not created here, which leaves its creation to WriteFolderProperties.
  QTemporaryDir dir;
  QString folder = dir.path();
  QString file = folder + QStringLiteral("/.kvdata/config.xml");
};

TEST_F(FolderDescriptor, OnlyObjNameGivesOneAttributeAndNoEncodingDeclaration) {
  WriteFolderProperties(With({{&TFolderProperties::ObjName, QStringLiteral("Дом")}}), folder);
  // Empty fields give no attribute, and the text is stored as UTF-8 with no encoding declaration,
  // which xmllint reads by default.
  EXPECT_EQ(ReadAll(file), "<?xml version=\"1.0\"?>\n<VantorFolder ObjName=\"\xD0\x94\xD0\xBE\xD0\xBC\"/>\n");
  EXPECT_EQ(XmllintAttribute(file, QStringLiteral("ObjName")), "Дом");
}

TEST_F(FolderDescriptor, EmptyRecordGivesAnEmptyRoot) {
  WriteFolderProperties({}, folder);
  EXPECT_EQ(ReadAll(file), "<?xml version=\"1.0\"?>\n<VantorFolder/>\n");
}

TEST_F(FolderDescriptor, AttributesComeInTheirFileOrderAndReadBack) {
  // The fields are ObjName, ConName, StgName, Comment, RegNum and LocNum, but the file puts LocNum
  // before RegNum, so the written order is not the field order.
  const TFolderProperties all{"Объект", "Стройка", "Этап", "Комментарий", "РН-1", "Л-2"};
  WriteFolderProperties(all, folder);
  const QString text = QString::fromUtf8(ReadAll(file));
  EXPECT_TRUE(text.contains(
      "<VantorFolder ObjName=\"Объект\" ConName=\"Стройка\" StgName=\"Этап\" Comment=\"Комментарий\" "
      "LocNum=\"Л-2\" RegNum=\"РН-1\"/>"))
      << text.toStdString();
  TFolderProperties back;
  ReadFolderProperties(folder, back);
  EXPECT_EQ(back, all);
  EXPECT_TRUE(XmllintAccepts(file));
}

TEST_F(FolderDescriptor, AnEmptyValueKeepsTheValueAlreadyInTheFile) {
  WriteFolderProperties(With({{&TFolderProperties::Comment, QStringLiteral("первый")}}), folder);
  // The second write sets only ObjName, so the Comment from the first write must remain.
  WriteFolderProperties(With({{&TFolderProperties::ObjName, QStringLiteral("O")}}), folder);
  TFolderProperties back;
  ReadFolderProperties(folder, back);
  EXPECT_EQ(back, With({{&TFolderProperties::ObjName, "O"}, {&TFolderProperties::Comment, "первый"}}));
}

TEST_F(FolderDescriptor, SpecialCharactersAreEscapedAndComeBack) {
  // CR, LF and tab must come back through xmllint too, so they must be written in a form that
  // attribute normalisation does not turn into spaces.
  const QString value = QStringLiteral("A & B < C > \"D\" 'E'\r\nF\tG");
  WriteFolderProperties(With({{&TFolderProperties::Comment, value}}), folder);
  EXPECT_TRUE(XmllintAccepts(file));
  EXPECT_TRUE(ReadAll(file).contains("A &amp; B &lt; C"));
  TFolderProperties back;
  ReadFolderProperties(folder, back);
  EXPECT_EQ(back.Comment, value);
  EXPECT_EQ(XmllintAttribute(file, QStringLiteral("Comment")), value);
}

TEST_F(FolderDescriptor, BelAndOtherCharactersXmlCannotHoldAreDropped) {
  // These control characters and U+FFFE are not allowed in XML 1.0 and are removed; the literal is
  // split so that the \x01 escape does not absorb the c.
  WriteFolderProperties(With({{&TFolderProperties::ObjName, QStringLiteral("a\ab\x01"
                                                                           "c\x1F\uFFFE")},
                              {&TFolderProperties::ConName, QStringLiteral("\a\a")}}),
                        folder);
  EXPECT_TRUE(XmllintAccepts(file));
  TFolderProperties back;
  ReadFolderProperties(folder, back);
  EXPECT_EQ(back.ObjName, "abc");
  EXPECT_EQ(back.ConName, "");
  // A value that becomes empty after the removal is still written as an empty attribute, unlike a
  // field left empty in the record.
  EXPECT_TRUE(ReadAll(file).contains("ConName=\"\""));
}

TEST_F(FolderDescriptor, FolderWithoutDescriptorReadsEmpty) {
  // Reading a folder with no descriptor clears whatever the record held.
  TFolderProperties back = With({{&TFolderProperties::ObjName, "stale"}});
  ReadFolderProperties(folder, back);
  EXPECT_EQ(back, TFolderProperties());
}

TEST_F(FolderDescriptor, ExistingFileKeepsItsRootOtherAttributesAndChildren) {
  QDir(folder).mkdir(QStringLiteral(".kvdata"));
  WriteAll(file, "<?xml version=\"1.0\"?>\n<Other Extra=\"1\" ObjName=\"old\"><Child/></Other>\n");
  WriteFolderProperties(With({{&TFolderProperties::ObjName, QStringLiteral("new")},
                              {&TFolderProperties::RegNum, QStringLiteral("7")}}),
                        folder);
  const XmlDocument doc = XmlDocument::FromFile(file);
  EXPECT_EQ(doc.Root().Name(), "Other");
  EXPECT_EQ(doc.Root().Attribute(QStringLiteral("Extra")), "1");
  EXPECT_EQ(doc.Root().Attribute(QStringLiteral("ObjName")), "new");
  EXPECT_EQ(doc.Root().Attribute(QStringLiteral("RegNum")), "7");
  EXPECT_FALSE(doc.Root().FirstChildElement(QStringLiteral("Child")).IsNull());
}

TEST_F(FolderDescriptor, MalformedExistingFileRaisesAndStaysUnchanged) {
  QDir(folder).mkdir(QStringLiteral(".kvdata"));
  const QByteArray broken = "<VantorFolder ObjName=\"x\">";
  WriteAll(file, broken);
  // The parse error comes before anything is written, so the broken bytes stay as they were.
  EXPECT_THROW(WriteFolderProperties(With({{&TFolderProperties::ObjName, QStringLiteral("y")}}), folder),
               EDOMParseError);
  EXPECT_EQ(ReadAll(file), broken);
  TFolderProperties back;
  EXPECT_THROW(ReadFolderProperties(folder, back), EDOMParseError);
}

TEST_F(FolderDescriptor, MissingFolderRaisesAndCreatesNothing) {
  const QString missing = folder + QStringLiteral("/absent");
  // Neither the missing folder nor .kvdata inside it is created.
  EXPECT_THROW(WriteFolderProperties(With({{&TFolderProperties::ObjName, QStringLiteral("x")}}), missing),
               EXMLDocError);
  EXPECT_FALSE(QFile::exists(missing));
}

TEST(FolderDescriptorPath, JoinsWithOneSeparator) {
  // A trailing slash is not doubled.
  EXPECT_EQ(FolderPropertiesPath(QStringLiteral("/a/b/")), "/a/b/.kvdata/config.xml");
  EXPECT_EQ(FolderPropertiesPath(QStringLiteral("/a/b")), "/a/b/.kvdata/config.xml");
}

TEST(FolderDescriptorRecord, ClearEmptiesEveryField) {
  TFolderProperties p{"1", "2", "3", "4", "5", "6"};
  ClearFolderProperties(p);
  EXPECT_EQ(p, TFolderProperties());
}

}  // namespace
