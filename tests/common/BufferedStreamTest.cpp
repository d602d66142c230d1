/*
 * Tests TBufferedStream, which serves reads from a small buffer and refills it from a device only
 * when needed, by counting refills on an in-memory device. It also checks a stream that opens and
 * owns its own file, and the TKVNode tree.
 */
#include "common/Classes.h"
#include "common/Error.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Counts how often the buffered stream goes back to the underlying device.
class CountingBuffer : public QBuffer {
 public:
  int reads = 0;

 protected:
  // Each call is one refill by the stream, so the tests can tell buffer hits from device reads.
  qint64 readData(char* data, qint64 maxSize) override {
    ++reads;
    return QBuffer::readData(data, maxSize);
  }
};

class BufferedStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device.setData("0123456789");
    device.open(QIODevice::ReadOnly);
    stream.SetBufferSize(4);
  }
  QByteArray Read(qint64 count) {
    QByteArray out(count, '\0');
    // Shrinks to what the stream gave, so a read cut short at the end shows as a shorter result.
    out.resize(stream.Read(out.data(), count));
    return out;
  }
  CountingBuffer device;
  // Declared after device so the device exists first and outlives the stream that only refers to
  // it.
  TBufferedStream stream{&device, TStreamOwnership::soReference};
};

TEST_F(BufferedStreamTest, ReadsAcrossRefillsAndStopsAtTheEnd) {
  EXPECT_EQ(Read(10), "0123456789");
  // Ten bytes through a four-byte buffer take refills of 4, 4 and 2.
  EXPECT_EQ(device.reads, 3);
  stream.Seek(7, TSeekOrigin::soBeginning);
  EXPECT_EQ(Read(10), "789");
  EXPECT_EQ(Read(1), "");
}

TEST_F(BufferedStreamTest, SeekInsideTheBufferDoesNotRefill) {
  EXPECT_EQ(Read(3), "012");
  EXPECT_EQ(device.reads, 1);
  // From position 3 back to 1, still within the buffered "0123".
  stream.Seek(-2, TSeekOrigin::soCurrent);
  EXPECT_EQ(Read(2), "12");
  EXPECT_EQ(device.reads, 1);
  // Position 9 lies past the buffered "0123", so the next read refills.
  EXPECT_EQ(stream.Seek(-1, TSeekOrigin::soEnd), 9);
  EXPECT_EQ(Read(1), "9");
  EXPECT_EQ(device.reads, 2);
}

TEST_F(BufferedStreamTest, ChangedCapacityEmptiesTheBuffer) {
  Read(1);
  stream.SetBufferSize(-1);  // the small default
  stream.Seek(0, TSeekOrigin::soBeginning);
  EXPECT_EQ(Read(10), "0123456789");
  // A single refill after the change gives all ten bytes.
  EXPECT_EQ(device.reads, 2);
}

TEST_F(BufferedStreamTest, WriteIsRefused) {
  try {
    stream.Write("x", 1);
    FAIL() << "Write must raise";
  } catch (const EStreamError& e) {
    EXPECT_EQ(e.Message(), "Stream is read-only");
  }
}

TEST(BufferedStreamFile, OwnsItsFileAndReportsOpenFailures) {
  QTemporaryDir dir;
  const QString path = dir.filePath("data.bin");
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(100000, 'x'));
  }
  // A 1000-byte buffer; the 200000-byte request ends at the file's 100000 bytes.
  TBufferedStream stream(path, QIODevice::ReadOnly, 1000);
  QByteArray all(200000, '\0');
  EXPECT_EQ(stream.Read(all.data(), all.size()), 100000);
  EXPECT_THROW(TBufferedStream(dir.filePath("missing"), QIODevice::ReadOnly, 10), EFOpenError);
}

TEST(KVNode, OwnsItsChildren) {
  TKVNode root(QStringLiteral("root"));
  TKVNode* child = root.Add(QStringLiteral("child"), 1, 2);
  child->Add(QStringLiteral("grandchild"));
  ASSERT_EQ(root.Count(), 1);
  EXPECT_EQ(root.Items(0)->FCaption, "child");
  EXPECT_EQ(root.Items(0)->FData, 2);
  EXPECT_EQ(root.Items(0)->Items(0)->FCaption, "grandchild");
}

}  // namespace
