/*
 * Tests the TEA block cipher and its file envelope, then TKVSettings, which stores its ini text
 * inside that envelope. SettingsTest gives each test a fresh temporary directory and a settings
 * path inside it, plus helpers to read or plant the raw file bytes. The settings tests open,
 * change and destroy a TKVSettings object in an inner scope, then reopen the same path to check
 * what was actually written.
 */
#include "legacydb/KvSettings.h"
#include "legacydb/TEACrypt.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class SettingsTest : public testing::Test {
 protected:
  QString Path() const { return FDir.filePath(QStringLiteral("settings.ini")); }
  // Returns the literal "missing" when the file cannot be opened, so an absent file never compares
  // equal to an empty one.
  QByteArray FileBytes() const {
    QFile file(Path());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("missing");
  }
  void WriteFile(const QByteArray& bytes) const {
    QFile file(Path());
    // An ASSERT inside a void helper ends only this helper, not the calling test.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  QTemporaryDir FDir;
};

TEST(TEACryptTest, PublishedReferenceVector) {
  // Zero key and zero block: the reference implementation gives 41EA3A0A 94BAA940.
  uint32_t block[2] = {0, 0};
  TEAEncryptBlock(block, {0, 0, 0, 0});
  EXPECT_EQ(block[0], 0x41EA3A0Au);
  EXPECT_EQ(block[1], 0x94BAA940u);
  // Decrypting with the same key must restore both words to zero.
  TEADecryptBlock(block, {0, 0, 0, 0});
  EXPECT_EQ(block[0], 0u);
  EXPECT_EQ(block[1], 0u);
}

TEST(TEACryptTest, EnvelopeShapeAndRoundTrip) {
  // For every size the envelope starts with ETA, is at least 27 bytes long, holds whole 8-byte
  // blocks after its first 21 bytes, and has a value of at most 8 in byte 3.
  for (int size : {0, 1, 3, 7, 8, 100}) {
    const QByteArray text(size, 'k');
    const QByteArray envelope = TEAEncryptEnvelope(text);
    EXPECT_TRUE(envelope.startsWith("ETA"));
    EXPECT_GE(envelope.size(), 27);
    EXPECT_EQ((envelope.size() - 21) % 8, 0);
    EXPECT_LE(uint8_t(envelope[3]), 8);
    // A run of eight plain bytes in the ciphertext would be a one in 2^64 chance.
    if (size >= 8) {
      EXPECT_FALSE(envelope.contains(text)) << size;
    }
    EXPECT_EQ(TEADecryptEnvelope(envelope), text) << size;
  }
  EXPECT_NE(TEAEncryptEnvelope("same"), TEAEncryptEnvelope("same"));  // fresh session key per file
}

// Flipping one bit at any position, or cutting at any length, must make decryption return no value
// at all rather than wrong text.
TEST(TEACryptTest, EveryDamagedEnvelopeIsRefused) {
  const QByteArray envelope = TEAEncryptEnvelope("[main]\r\nAObject=x\r\n");
  for (qsizetype at = 0; at < envelope.size(); ++at) {
    QByteArray damaged = envelope;
    damaged[at] = char(damaged[at] ^ 0x10);
    EXPECT_FALSE(TEADecryptEnvelope(damaged).has_value()) << at;
  }
  for (qsizetype cut = 0; cut < envelope.size(); ++cut)
    EXPECT_FALSE(TEADecryptEnvelope(envelope.left(cut)).has_value()) << cut;
}

// A path with no file yields the defaults: storage base type, ports 21285 and 21286, no users or
// groups, local base on, auto update off, and an empty admin password that verifies.
TEST_F(SettingsTest, EmptyFileGivesTheDefaults) {
  TKVSettings settings(Path());
  EXPECT_EQ(settings.BaseType(), btStorage);
  EXPECT_EQ(settings.DBasePath(), QString());
  EXPECT_EQ(settings.ListenerPort(), 21285);
  EXPECT_EQ(settings.ServerPort(), 21286);
  EXPECT_EQ(settings.GetUserCount(), 0);
  EXPECT_EQ(settings.GetGroupCount(), 0);
  EXPECT_TRUE(settings.UseLocalDBase());
  EXPECT_FALSE(settings.AutoUpdate());
  EXPECT_EQ(settings.GetByIndex(3), QStringLiteral("SYSDBA"));
  EXPECT_TRUE(settings.GetByIndex(6).endsWith(QDir::separator()));
  EXPECT_TRUE(settings.VerifyAdminPass(QString()));
  EXPECT_TRUE(QFile::exists(Path()));  // created empty
}

// Without auto update a setter changes the value in memory only, and the file stays as the
// constructor left it, empty.
TEST_F(SettingsTest, WithoutAutoUpdateSettingThePathLeavesTheFileEmpty) {
  TKVSettings settings(Path());
  settings.SetByIndex(1, QStringLiteral("/data/UserDB.kvd"));
  EXPECT_EQ(settings.DBasePath(), QStringLiteral("/data/UserDB.kvd"));
  EXPECT_EQ(FileBytes(), QByteArray());
}

// The inner scope destroys the first object before the file is read, so the stored bytes are
// checked only after it is gone: they must be an envelope with no readable key names.
TEST_F(SettingsTest, AutoUpdateSavesAndTheFileReadsBack) {
  {
    TKVSettings settings(Path());
    settings.SetAutoUpdate(true);
    settings.SetByIndex(1, QStringLiteral("/data/Базы/UserDB.kvd"));
    settings.SetIntegerByIndex(1, 4000);
    settings.SetDBaseType(btFBNet);
    settings.SetShortStringByIndex(0, QStringLiteral("secret"));
    const int group = settings.AddGroup(QStringLiteral("Сметчики"), AccessBit(acRead));
    const int user = settings.AddUser(QStringLiteral("Иванов"), QStringLiteral("pw"), AccessBit(acWrite));
    TGroupSet groups;
    // Membership is a bit set indexed by the group's ID, not by its position in the group list.
    groups.set(size_t(settings.GetGroup(group)->ID()));
    settings.GetUser(user)->SetGroups(groups);
  }
  const QByteArray stored = FileBytes();
  EXPECT_TRUE(stored.startsWith("ETA"));
  EXPECT_FALSE(stored.contains("AObject"));
  TKVSettings settings(Path());
  EXPECT_EQ(settings.DBasePath(), QStringLiteral("/data/Базы/UserDB.kvd"));
  EXPECT_EQ(settings.ServerPort(), 4000);
  EXPECT_EQ(settings.BaseType(), btFBNet);
  EXPECT_TRUE(settings.VerifyAdminPass(QStringLiteral("secret")));
  EXPECT_FALSE(settings.VerifyAdminPass(QString()));
  ASSERT_EQ(settings.GetUserCount(), 1);
  TKVUsers* user = settings.GetUser(0);
  EXPECT_EQ(user->Nick(), QStringLiteral("Иванов"));
  EXPECT_EQ(user->Password(), QStringLiteral("pw"));
  EXPECT_EQ(user->Permission(), AccessBit(acWrite));
  // Each user gets a 30-character identifier at index 1, which GetUserByID maps back to list index
  // 0.
  EXPECT_EQ(user->GetByIndex(1).size(), 30);
  EXPECT_EQ(settings.GetUserByID(user->GetByIndex(1)), 0);
  // The user is in group 1, the ID the only group received, and not in group 2.
  EXPECT_TRUE(settings.GetUserInGroups(0, 1));
  EXPECT_FALSE(settings.GetUserInGroups(0, 2));
  EXPECT_EQ(settings.GetGroup(0)->Name(), QStringLiteral("Сметчики"));
}

// Plain ini text without the envelope is refused by the constructor itself with
// KVMemIniFileException.
TEST_F(SettingsTest, DamagedFileIsWrongFormat) {
  WriteFile("[main]\r\nAObject=plain text is not accepted\r\n");
  try {
    TKVSettings settings(Path());
    FAIL() << "no exception";
  } catch (const KVMemIniFileException& e) {
    EXPECT_EQ(e.ClassNameAndMessage(), QStringLiteral("KVMemIniFileException: Wrong format."));
  }
}

// With empty lists, GetUser(0) and GetGroup(0) return null, but an index past a non-empty list
// throws Out of bounds. Nicknames clash regardless of case, and an unknown ID gives -1.
TEST_F(SettingsTest, UserAndGroupIndexes) {
  TKVSettings settings(Path());
  EXPECT_EQ(settings.GetUser(0), nullptr);
  EXPECT_EQ(settings.GetGroup(0), nullptr);
  settings.AddUser(QStringLiteral("a"), QString(), 0);
  settings.AddUser(QStringLiteral("b"), QString(), 0);
  try {
    settings.GetUser(5);
    FAIL() << "no exception";
  } catch (const KVSettingsException& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Out of bounds."));
  }
  EXPECT_THROW(settings.AddUser(QStringLiteral("A"), QString(), 0), KVSettingsException);
  EXPECT_EQ(settings.GetUserByID(SmallString(QStringLiteral("nobody"))), -1);
}

// Group numbers start at 1; after list index 2 is deleted, number 3 is free and is taken before 5.
// Group names are also compared without case.
TEST_F(SettingsTest, NewGroupTakesTheSmallestFreeNumber) {
  TKVSettings settings(Path());
  for (const char* name : {"g1", "g2", "g3", "g4"}) settings.AddGroup(QString::fromLatin1(name), 0);
  settings.DelGroup(2);  // numbers 1, 2 and 4 remain
  const int added = settings.AddGroup(QStringLiteral("g5"), 0);
  EXPECT_EQ(settings.GetGroup(added)->ID(), 3);
  EXPECT_THROW(settings.AddGroup(QStringLiteral("G1"), 0), KVSettingsException);
}

// UpdateData writes the file; after the first user is deleted and the file written again, only one
// user is left, so the decrypted text must not still hold a LockalUser1 section.
TEST_F(SettingsTest, DeletedUsersLeaveNoStaleSections) {
  {
    TKVSettings settings(Path());
    settings.AddUser(QStringLiteral("a"), QString(), 0);
    settings.AddUser(QStringLiteral("b"), QString(), 0);
    settings.UpdateData();
    settings.DelUser(0);
    settings.UpdateData();
  }
  const std::optional<QByteArray> text = TEADecryptEnvelope(FileBytes());
  ASSERT_TRUE(text.has_value());
  EXPECT_FALSE(text->contains("LockalUser1"));
  TKVSettings settings(Path());
  ASSERT_EQ(settings.GetUserCount(), 1);
  EXPECT_EQ(settings.GetUser(0)->Nick(), QStringLiteral("b"));
}

}  // namespace
