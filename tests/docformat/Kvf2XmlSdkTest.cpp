/*
 * Tests the bridge to the decoder library libkvf2xml.so. LoadDecoder opens it from a folder and
 * looks up its entry points, ConvertDocument feeds a source stream through InitKVF, GetDataSize,
 * GetData and the release call, and FreeDecoder closes it. A fake decoder is built in folder
 * variants: one whole, the others each lacking one symbol. The whole variant takes a mode that
 * fails one step and counts its releases. Every failure is raised as EKVFXConvertError, whose
 * message names the failing step followed by the decoder's own text or the system's error.
 */
#include "docformat/Kvf2XmlSdk.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Modes of the fake decoder (tests/docformat/FakeDecoder.cpp).
enum FakeMode {
  // Each mode fails a later step than the one before: init with or without its own text, a zero
  // size, short data, or short data plus a failing release.
  kOk,
  kInitFailsWithText,
  kInitFailsSilently,
  kSizeZero,
  kShortData,
  kShortDataAndReleaseFails
};

QString FakeFolder(const char* variant) { return QStringLiteral(KV_FAKE_DECODERS "/") + variant; }

// Returns the message of the EKVFXConvertError that action raises, or "(no error)"; any other
// exception escapes to the test.
QString FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EKVFXConvertError& e) {
    EXPECT_EQ(e.ClassName(), "EKVFXConvertError");
    return e.Message();
  }
  return QStringLiteral("(no error)");
}

// Loads the whole fake through the bridge and reaches its control functions through the same loaded copy.
class FakeDecoder : public testing::Test {
 protected:
  // The control functions are looked up through the bridge's own handle, so modes set here reach
  // the very copy that ConvertDocument calls.
  void SetUp() override {
    FHandle = LoadDecoder(FakeFolder("whole"));
    FSetMode = reinterpret_cast<void (*)(int)>(dlsym(FHandle->_LibHandle, "FakeDecoderSetMode"));
    FReleases = reinterpret_cast<int (*)()>(dlsym(FHandle->_LibHandle, "FakeDecoderReleases"));
    ASSERT_TRUE(FSetMode && FReleases);
  }

  // Sets the mode, then converts a four-byte source.
  QString Convert(FakeMode mode, QByteArray& dest) {
    FSetMode(mode);
    QBuffer source;
    source.setData("body");
    source.open(QIODevice::ReadOnly);
    return FailureOf([&] { ConvertDocument(*FHandle, source, dest); });
  }

  PKVFInitHandle FHandle;
  void (*FSetMode)(int) = nullptr;
  int (*FReleases)() = nullptr;
};

TEST_F(FakeDecoder, ReplacesDestWithExactlyTheDecodedBytes) {
  QByteArray dest = "old content that is longer than the result of the conversion";
  EXPECT_EQ(Convert(kOk, dest), "(no error)");
  EXPECT_EQ(dest, QByteArray("<?xml version=\"1.0\"?>\r\n<Fake/>\r\n"));
  // A successful conversion releases its handle exactly once.
  EXPECT_EQ(FReleases(), 1);
}

TEST_F(FakeDecoder, AZeroByteBodyNeverReachesTheDecoder) {
  QBuffer empty;
  empty.open(QIODevice::ReadOnly);
  QByteArray dest = "kept";
  EXPECT_EQ(FailureOf([&] { ConvertDocument(*FHandle, empty, dest); }),
            "Документ не является коректным файлом kvf, так как имеет размер 0 байт");
  EXPECT_EQ(dest, "kept");
  EXPECT_EQ(FReleases(), 0);
}

TEST_F(FakeDecoder, ReadsTheSourceFromItsStart) {
  QBuffer source;
  source.setData("body");
  source.open(QIODevice::ReadOnly);
  // A source left at position 3 still converts.
  source.seek(3);
  QByteArray dest;
  EXPECT_EQ(FailureOf([&] { ConvertDocument(*FHandle, source, dest); }), "(no error)");
}

struct StepFailure {
  FakeMode mode;
  const char* message;
  int releases;
};

class FakeDecoderStep : public FakeDecoder, public testing::WithParamInterface<StepFailure> {};

TEST_P(FakeDecoderStep, FailsWithTheStepTextAndTheDecodersOwnText) {
  QByteArray dest = "kept";
  EXPECT_EQ(Convert(GetParam().mode, dest).toStdString(), GetParam().message);
  EXPECT_EQ(dest, "kept");
  // A failure in InitKVF leaves no handle to release, while later steps release once.
  EXPECT_EQ(FReleases(), GetParam().releases);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FakeDecoderStep,
    testing::Values(
        StepFailure{kInitFailsWithText, "Ошибка вызова InitKVF\r\nподдельный отказ", 0},
        // Without a decoder text the system error follows: errno and its text (no NT status on this system).
        StepFailure{kInitFailsSilently, "Ошибка вызова InitKVF\r\nКод ошибки: 5 - \"Input/output error\"", 0},
        StepFailure{kSizeZero, "Ошибка вызова GetDataSize\r\nподдельный отказ", 1},
        StepFailure{kShortData, "Ошибка вызова GetData\r\nподдельный отказ", 1},
        // A failed release replaces the failure under way.
        StepFailure{kShortDataAndReleaseFails, "Ошибка вызова _ReleaseKVFHandle\r\nподдельный отказ", 1}));

TEST(LoadDecoder, AMissingLibraryFailsWithTheLoadersText) {
  QTemporaryDir empty;
  const QString message = FailureOf([&] { LoadDecoder(empty.path()); });
  // The loader's own text follows the step text: code 2, with the path the library was sought at.
  EXPECT_EQ(message, "Ошибка загрузки библиотеки libkvf2xml.so\r\nКод ошибки: 2 - \"" + empty.path() +
                         "/libkvf2xml.so: cannot open shared object file: No such file or directory\"");
}

TEST(LoadDecoder, AFileThatIsNoLibraryFailsWithTheLoadersText) {
  QTemporaryDir dir;
  QFile file(dir.filePath("libkvf2xml.so"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(256, 'x'));
  file.close();
  EXPECT_EQ(FailureOf([&] { LoadDecoder(dir.path()); }),
            "Ошибка загрузки библиотеки libkvf2xml.so\r\nКод ошибки: 0 - \"" + file.fileName() +
                ": invalid ELF header\"");
}

struct MissingEntry {
  const char* symbol;
  const char* message;
};

class LoadDecoderWithout : public testing::TestWithParam<MissingEntry> {};

TEST_P(LoadDecoderWithout, NamesTheMissingEntryPoint) {
  const QString folder = FakeFolder(GetParam().symbol);
  // Each fake folder is named after the entry point it lacks, and the message gives the step text
  // and the loader's undefined symbol text.
  const QString expected = QStringLiteral("%1\r\nКод ошибки: 0 - \"%2/libkvf2xml.so: undefined symbol: %3\"")
                               .arg(GetParam().message, folder, GetParam().symbol);
  EXPECT_EQ(FailureOf([&] { LoadDecoder(folder + "/"); }).toStdString(), expected.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    EntryPoints, LoadDecoderWithout,
    testing::Values(MissingEntry{"InitKVF", "Ошибка инициализации функции InitKVF"},
                    MissingEntry{"GetDataSize", "Ошибка инициализации функции GetDataSize"},
                    MissingEntry{"GetData", "Ошибка инициализации функции GetData"},
                    MissingEntry{"ReleaseKVFHandle", "Ошибка инициализации функции ReleaseKVFHandle"},
                    MissingEntry{"GetLastExceptionText", "Ошибка инициализации функции GetLastException"}),
    [](const testing::TestParamInfo<MissingEntry>& info) { return std::string(info.param.symbol); });

// A library planted in the current directory is never the one loaded.
TEST(LoadDecoder, TakesTheLibraryFromTheProgramsFolderNotTheCurrentDirectory) {
  // The decoder folder is the folder of the running executable, found through /proc/self/exe.
  EXPECT_EQ(QDir(DecoderFolder()).canonicalPath(),
            QFileInfo(QFile::symLinkTarget("/proc/self/exe")).canonicalPath());
  QTemporaryDir planted;
  // The planted copy lacks GetData, so a handle with GetData shows the library came from the
  // program's folder.
  ASSERT_TRUE(QFile::copy(FakeFolder("GetData") + "/libkvf2xml.so", planted.filePath("libkvf2xml.so")));
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(planted.path()));
  const QString message = FailureOf([] {
    PKVFInitHandle handle = LoadDecoder(DecoderFolder());
    EXPECT_NE(handle->_GetData, nullptr);
    // FreeDecoder also clears the caller's handle.
    FreeDecoder(handle);
    EXPECT_EQ(handle, nullptr);
  });
  // The working directory is restored before the result is checked, so later tests run where they
  // started.
  QDir::setCurrent(previous);
  EXPECT_EQ(message, "(no error)");
}

}  // namespace
