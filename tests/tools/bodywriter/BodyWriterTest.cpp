/*
 * Tests the JSON-to-body writer in three ways. A table of bad descriptions maps each to the exact
 * fault message with its JSON path. Good bodies are read back field by field, with their checksum
 * compared against Python's zlib run as a separate process. The built kvf-body program is run on
 * files, and its output, exit code and standard error are checked against the in-process result.
 * The helpers FaultOf, ReadHead, OracleChecksum and RunTool hold the steps these tests share.
 */
#include "bodywriter/BodyWriter.h"

#include "common/ByteReader.h"

#include <QFile>
#include <QTemporaryDir>

#include "JsonText.h"
#include "ProcessRun.h"

#include <gtest/gtest.h>

namespace {

// Returns the message of the EBodyDescription that BuildLegacyBody throws and also checks its
// class name. An accepted description yields "(no error)", so the test fails by comparing readable
// strings instead of aborting; exceptions of other types still escape.
QString FaultOf(const char* json) {
  try {
    BuildLegacyBody(JsonObjectOf(json));
  } catch (const EBodyDescription& e) {
    EXPECT_EQ(e.ClassName(), "EBodyDescription");
    return e.Message();
  }
  return QStringLiteral("(no error)");
}

struct FaultCase {
  const char* json;
  const char* message;
};

// gtest calls this to name each parameter in failure output, so a failing case is identified by
// its expected message.
void PrintTo(const FaultCase& fault, std::ostream* os) { *os << fault.message; }

class BodyWriterFault : public testing::TestWithParam<FaultCase> {};

TEST_P(BodyWriterFault, NamesThePathOfTheFault) {
  EXPECT_EQ(FaultOf(GetParam().json).toStdString(), GetParam().message);
}

// A valid position, spliced into the raw strings below by adjacent-literal concatenation so that
// cases with several positions stay short.
#define POSITION R"({"name": "n", "qty": 1, "price": 1})"

// Notable cases: "links" are numbered from 0, so the lower-case second link faults as links[1]. An
// emoji given as a surrogate pair is reported as one code point, U+1F600. U+0098 is rejected as a
// control character before any encoding is tried. qty 1e300 × price 1e10 overflows to infinity and
// fails the position check. Two prices of 6e13 are 6e15 kopecks each and pass alone, but their sum
// of 1.2e16 exceeds 2^53 and so exceeds the limit that AddAmount's comment bounds by 2^53.
INSTANTIATE_TEST_SUITE_P(
    Descriptions, BodyWriterFault,
    testing::Values(
        FaultCase{R"({"chapters": []})", "title: is required"},
        FaultCase{R"({"title": 5, "chapters": []})", "title: must be a string"},
        FaultCase{R"({"title": "t"})", "chapters: is required"},
        FaultCase{R"({"title": "t", "chapters": {}})", "chapters: must be an array"},
        FaultCase{R"({"title": "t", "chapters": [1]})", "chapters[0]: must be an object"},
        FaultCase{R"({"title": "t", "chapters": [{"positions": []}]})", "chapters[0].name: is required"},
        FaultCase{R"({"title": "t", "chapters": [{"name": "c", "positions": 3}]})",
                  "chapters[0].positions: must be an array"},
        FaultCase{R"({"title": "t", "chapters": [{"name": "c", "positions": [)" POSITION "," POSITION
                  R"(, {"name": "n", "qty": "2", "price": 1}]}]})",
                  "chapters[0].positions[2].qty: must be a number"},
        FaultCase{
            R"({"title": "t", "chapters": [{"name": "c"}, {"name": "d", "positions": [{"name": "n", "qty": 1}]}]})",
            "chapters[1].positions[0].price: is required"},
        FaultCase{
            R"({"title": "t", "chapters": [{"name": "c", "positions": [{"name": "n", "qty": 1, "price": 1,
                  "quantity": 2}]}]})",
            "chapters[0].positions[0].quantity: unknown field"},
        FaultCase{R"({"title": "t", "chapters": [], "autor": "x"})", "autor: unknown field"},
        FaultCase{
            R"({"title": "t", "chapters": [{"name": "c", "positions": [{"name": 1, "qty": 1, "price": 1}]}]})",
            "chapters[0].positions[0].name: must be a string"},
        FaultCase{R"({"title": "t", "kind": 5, "chapters": []})", "kind: must be an integer from 6 to 11"},
        FaultCase{R"({"title": "t", "kind": 6.5, "chapters": []})", "kind: must be an integer from 6 to 11"},
        FaultCase{R"({"title": "t", "kind": "6", "chapters": []})", "kind: must be an integer from 6 to 11"},
        FaultCase{R"({"title": "t", "chapters": [], "links": "0123456789ABCDEF0123456789ABCD"})",
                  "links: must be an array"},
        FaultCase{R"({"title": "t", "chapters": [], "links": ["0123456789ABCDEF0123456789ABCD",
                  "0123456789abcdef0123456789abcd"]})",
                  "links[1]: must be 30 upper-case hexadecimal digits"},
        FaultCase{R"({"title": "t", "chapters": [], "links": ["0123456789ABCDEF0123456789ABC"]})",
                  "links[0]: must be 30 upper-case hexadecimal digits"},
        FaultCase{R"({"title": "t", "chapters": [], "links": [12]})",
                  "links[0]: must be 30 upper-case hexadecimal digits"},
        FaultCase{R"({"title": "Смета 中", "chapters": []})",
                  "title: character U+4E2D cannot be written in windows-1251"},
        FaultCase{R"({"title": "Смета \ud83d\ude00", "chapters": []})",
                  "title: character U+1F600 cannot be written in windows-1251"},
        FaultCase{R"({"title": "t", "chapters": [{"name": "c", "positions": [{"name": "a\u0001", "qty": 1,
                  "price": 1}]}]})",
                  "chapters[0].positions[0].name: control character U+0001 is not allowed"},
        FaultCase{R"({"title": "\u0098", "chapters": []})", "title: control character U+0098 is not allowed"},
        FaultCase{R"({"title": "t", "chapters": [{"name": "c", "positions": [{"name": "n", "qty": 1e300,
                  "price": 1e10}]}]})",
                  "chapters[0].positions[0]: amount qty × price is out of range"},
        FaultCase{R"({"title": "t", "chapters": [{"name": "c", "positions": [{"name": "n", "qty": 1,
                  "price": 6e13}, {"name": "n", "qty": 1, "price": 6e13}]}]})",
                  "chapters[0]: total is out of range"},
        FaultCase{R"({"title": "t", "chapters": [{"name": "c", "positions": [{"name": "n", "qty": 1,
                  "price": 6e13}]}, {"name": "d", "positions": [{"name": "n", "qty": 1, "price": 6e13}]}]})",
                  "chapters: total is out of range"}));

// A minimal reader of the header and the document-level fields, written from the format description.
struct BodyHead {
  std::string magic;
  // Both are 16-bit; the header is magic 4, version 2, kind 2, size 4 and checksum 4 bytes, which
  // puts the checksum at offset 12.
  uint16_t version, kind;
  // size is the length of the whole body, and checksum is the value that Seal stores at bytes 12
  // to 16.
  uint32_t size, checksum;
  std::string title;
  uint32_t chapterCount;
};

// Reads the fields in the order the writer emits them; r.Ok() turns false if any read runs past
// the end, which the EXPECT catches.
BodyHead ReadHead(const QByteArray& body) {
  ByteReader r(body.constData(), body.size());
  BodyHead head;
  head.magic = std::string(r.Bytes(4));
  head.version = r.U16();
  head.kind = r.U16();
  head.size = r.U32();
  head.checksum = r.U32();
  // The title is length-prefixed: a U32 byte count followed by that many bytes.
  head.title = std::string(r.Bytes(r.U32()));
  head.chapterCount = r.U32();
  EXPECT_TRUE(r.Ok());
  return head;
}

// The checksum as Python's zlib computes it: CRC-32 of the body with the checksum field zeroed.
uint32_t OracleChecksum(const QByteArray& body) {
  // The body goes through a file because it is binary; the directory and file are removed when dir
  // goes out of scope.
  QTemporaryDir dir;
  QFile file(dir.filePath("body"));
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(body);
  file.close();
  // Zeroing bytes 12 to 16 mirrors how the checksum is taken over the body with its own field
  // blank.
  const ProcessRun python = RunProcess("python3", {"-c",
                                                   "import sys, zlib\n"
                                                   "d = bytearray(open(sys.argv[1], 'rb').read())\n"
                                                   "d[12:16] = bytes(4)\n"
                                                   "print(zlib.crc32(d))\n",
                                                   file.fileName()});
  EXPECT_TRUE(python.finished);
  // trimmed drops the newline that print adds; toUInt yields 0 on unparsable output, which would
  // then mismatch.
  return python.out.trimmed().toUInt();
}

TEST(BodyWriter, WritesTheHeaderTitleInWindows1251AndAChecksumThatZlibAgreesWith) {
  const QByteArray body = BuildLegacyBody(JsonObjectOf(R"({"title": "Смета", "kind": 9, "chapters": [
      {"name": "Глава", "positions": [{"code": "ФЕР01", "name": "Грунт", "unit": "м3", "qty": 2.5,
       "price": 1200.1}]}], "links": ["0123456789ABCDEF0123456789ABCD"]})"));
  const BodyHead head = ReadHead(body);
  EXPECT_EQ(head.magic, "KVBD");
  EXPECT_EQ(head.version, 1);
  EXPECT_EQ(head.kind, 9);
  EXPECT_EQ(head.size, uint32_t(body.size()));
  // The expected windows-1251 bytes of the title, written one byte per character with no length
  // prefix, since ReadHead has already consumed the length.
  EXPECT_EQ(head.title, "\xD1\xEC\xE5\xF2\xE0");
  EXPECT_EQ(head.chapterCount, 1u);
  EXPECT_EQ(head.checksum, OracleChecksum(body));
  // A little-endian link count of 1 followed by the 30 link characters. The size of 34 is passed
  // explicitly because the literal contains NUL bytes.
  const QByteArray linkCountAndLink(
      "\x01\0\0\0"
      "0123456789ABCDEF0123456789ABCD",
      34);
  EXPECT_TRUE(body.endsWith(linkCountAndLink));
  // 2.5 × 1200.1 = 3000.25 roubles: the document total, just before the link count, is 300025 kopecks.
  const QByteArray total = body.mid(body.size() - 30 - 4 - 8, 8);
  EXPECT_EQ(ByteReader(total.constData(), 8).I64(), 300025);
}

TEST(BodyWriter, DefaultsToKindSixAndAcceptsAnEmptyDocument) {
  const QByteArray body = BuildLegacyBody(JsonObjectOf(R"({"title": "", "chapters": []})"));
  const BodyHead head = ReadHead(body);
  EXPECT_EQ(head.kind, 6);
  EXPECT_EQ(head.title, "");
  EXPECT_EQ(head.chapterCount, 0u);
  // 16 header bytes + 4 title length + 4 chapter count + 8 document total + 4 link count = 36
  // bytes for an empty document.
  EXPECT_EQ(body.size(), 16 + 4 + 4 + 8 + 4);
}

// Runs the built executable (path from KVF_BODY_TOOL) on a temporary input and returns the bytes
// of its output file, or an empty array when none was written; exitCode and errors are
// out-parameters.
QByteArray RunTool(const QString& json, int& exitCode, QString& errors) {
  QTemporaryDir dir;
  QFile input(dir.filePath("doc.json"));
  EXPECT_TRUE(input.open(QIODevice::WriteOnly));
  input.write(json.toUtf8());
  input.close();
  const ProcessRun tool = RunProcess(KVF_BODY_TOOL, {input.fileName(), dir.filePath("doc.body")});
  EXPECT_TRUE(tool.finished);
  exitCode = tool.exitCode;
  errors = tool.errText();
  QFile output(dir.filePath("doc.body"));
  return output.open(QIODevice::ReadOnly) ? output.readAll() : QByteArray();
}

TEST(KvfBodyTool, WritesTheBodyOfADescriptionFile) {
  const char* json = R"({"title": "Смета", "chapters": [{"name": "Глава", "positions": [)" POSITION "]}]}";
  int exitCode = -1;
  QString errors;
  EXPECT_EQ(RunTool(json, exitCode, errors), BuildLegacyBody(JsonObjectOf(json)));
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(errors, "");
}

TEST(KvfBodyTool, ReportsTheFaultAndWritesNothing) {
  int exitCode = -1;
  QString errors;
  EXPECT_EQ(RunTool(R"({"title": "t", "chapters": [{"name": 1}]})", exitCode, errors), QByteArray());
  EXPECT_EQ(exitCode, 1);
  // The tool prefixes its name and the full temporary path, so only the end of the message is
  // checked.
  EXPECT_TRUE(errors.endsWith("doc.json: chapters[0].name: must be a string\n")) << errors.toStdString();

  // Truncated JSON takes the parser-error path, which reports a byte offset instead of a JSON
  // path.
  EXPECT_EQ(RunTool(R"({"title": )", exitCode, errors), QByteArray());
  EXPECT_EQ(exitCode, 1);
  EXPECT_TRUE(errors.contains("doc.json: offset ")) << errors.toStdString();
}

}  // namespace
