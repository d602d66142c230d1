// kzip: create, list, test and extract ZIP archives with the project's own writer and reader.
#include "common/ProgramVersion.h"
#include "docformat/zip/ZipReader.h"
#include "docformat/zip/ZipWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <optional>

namespace {

const char* const kUsage =
    "usage: kzip create ARCHIVE [--level N] [--store] [--password P] [--descriptor] [--utf8] [--comment "
    "TEXT] "
    "FILE...\n"
    "       kzip list ARCHIVE\n"
    "       kzip test ARCHIVE [--password P]\n"
    "       kzip extract ARCHIVE DIR [--password P]\n";

// Holds the parsed command line. The command's positional arguments begin with the archive name,
// and every option is accepted with every command.
struct Options {
  QString command;
  QStringList positional;
  std::optional<int> level;
  bool store = false;
  QString password;
  bool descriptor = false;
  bool utf8 = false;
  QString comment;
};

class UsageError : public std::exception {};

// Anything after the command that is not a known option becomes positional, in order, so options
// and names may mix. The value lambda moves i past an option's value and raises UsageError when
// that value is missing. With fewer than three arguments no command can have an archive, so that
// is a usage error at once.
Options ParseOptions(int argc, char** argv) {
  if (argc < 3) throw UsageError();
  Options options;
  options.command = QString::fromLocal8Bit(argv[1]);
  for (int i = 2; i < argc; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    const auto value = [&]() {
      if (i + 1 >= argc) throw UsageError();
      return QString::fromLocal8Bit(argv[++i]);
    };
    if (arg == QStringLiteral("--level")) {
      bool ok = false;
      options.level = value().toInt(&ok);
      if (!ok || *options.level < 0 || *options.level > 9) throw UsageError();
    } else if (arg == QStringLiteral("--store")) {
      options.store = true;
    } else if (arg == QStringLiteral("--password")) {
      options.password = value();
    } else if (arg == QStringLiteral("--descriptor")) {
      options.descriptor = true;
    } else if (arg == QStringLiteral("--utf8")) {
      options.utf8 = true;
    } else if (arg == QStringLiteral("--comment")) {
      options.comment = value();
    } else {
      options.positional << arg;
    }
  }
  return options;
}

// --store or --level 0 means no compression, and no level at all means the default. Levels 1 to 9
// count up from clLevel1, so --level 6 gives clLevel1 + 5.
TCompressionLevel LevelOf(const Options& options) {
  if (options.store || options.level == 0) return clNone;
  if (!options.level) return clDefault;
  return TCompressionLevel(int(clLevel1) + *options.level - 1);
}

// Converts to the local 8-bit encoding for the console.
void Print(FILE* out, const QString& text) { std::fputs(text.toLocal8Bit().constData(), out); }

// Entry names are paths relative to the current folder; files outside it cannot be named that way.
QString EntryName(const QString& path) {
  const QString relative = QDir::current().relativeFilePath(QFileInfo(path).absoluteFilePath());
  if (relative.startsWith(QStringLiteral("..")) || QDir::isAbsolutePath(relative))
    throw Exception(QStringLiteral("%1 lies outside the current folder").arg(path));
  return relative;
}

// Needs the archive plus at least one file or folder. A missing input stops the command before
// anything is written. A folder is added with the "*.*" mask and the flag true.
int Create(const Options& options) {
  if (options.positional.size() < 2) throw UsageError();
  TZipWriter writer(options.descriptor, LevelOf(options), options.password);
  writer.SetUseUTF8String(options.utf8);
  writer.SetComment(options.comment);
  writer.SetAlwaysAddEmptyFolder(true);
  for (const QString& path : options.positional.mid(1)) {
    const QFileInfo info(path);
    if (!info.exists()) throw Exception(QStringLiteral("%1: no such file or folder").arg(path));
    const QString name = EntryName(path);
    if (info.isDir()) {
      writer.AddFolder(name, path, QStringLiteral("*.*"), true);
    } else {
      writer.AddFile(path, name);
    }
  }
  // Prints each exception the writer reports during BuildZip and leaves the action argument as it
  // was passed.
  writer.SetOnException([](TZipWriter&, const Exception& e, int, TExceptionAction&, QString&, QBuffer&) {
    Print(stderr, QStringLiteral("kzip: %1\n").arg(e.ClassNameAndMessage()));
  });
  const TBuildZipResult result = writer.BuildZip(options.positional[0]);
  if (result == brDone) return 0;
  // Anything but brDone exits with 1. A partial build and a build that wrote nothing get different
  // messages.
  Print(stderr, result == brPartialBuild ? QStringLiteral("kzip: some entries were left out\n")
                                         : QStringLiteral("kzip: no archive was written\n"));
  return 1;
}

QString MethodName(uint16_t method) {
  if (method == ZIP_METHOD_STORE) return QStringLiteral("Store");
  if (method == ZIP_METHOD_DEFLATE) return QStringLiteral("Deflate");
  return QString::number(method);
}

// Prints one line per entry: the method left-aligned in 7 columns, then the uncompressed and
// compressed sizes right-aligned in 12, then the CRC as 8 lower-case hex digits padded with zeros
// (0x1A2B becomes 00001a2b), then the name.
int List(const Options& options) {
  if (options.positional.size() != 1) throw UsageError();
  TZipReader reader;
  reader.LoadFromFile(options.positional[0]);
  for (int i = 0; i < reader.Count(); ++i) {
    const TZipReaderItem& item = *reader.GetItem(i);
    Print(stdout, QStringLiteral("%1 %2 %3 %4 %5\n")
                      .arg(MethodName(item.CompressionMethod()), -7)
                      .arg(item.UncompressedSize(), 12)
                      .arg(item.CompressedSize(), 12)
                      .arg(item.Crc32(), 8, 16, QChar(u'0'))
                      .arg(item.FileName()));
  }
  return 0;
}

void PreparePasswords(TZipReader& reader, const Options& options) {
  // Passwords are added before LoadFromFile. An empty --password value is never added.
  if (!options.password.isEmpty()) reader.AddPassword(options.password);
}

int Test(const Options& options) {
  if (options.positional.size() != 1) throw UsageError();
  TZipReader reader;
  PreparePasswords(reader, options);
  reader.LoadFromFile(options.positional[0]);
  // The entry count is printed only when Check returns without throwing.
  reader.Check();
  Print(stdout, QStringLiteral("%1 entries OK\n").arg(reader.Count()));
  return 0;
}

int Extract(const Options& options) {
  if (options.positional.size() != 2) throw UsageError();
  TZipReader reader;
  PreparePasswords(reader, options);
  // The duplicate action is set to daOverwrite before loading. mkpath creates the destination and
  // any missing parents, and succeeds if they already exist.
  reader.SetDefaultDuplicateAction(daOverwrite);
  reader.LoadFromFile(options.positional[0]);
  QDir().mkpath(options.positional[1]);
  reader.ExtractAll(options.positional[1]);
  return 0;
}

}  // namespace

// Exit codes are 0 on success, 1 when a command fails or is cancelled, and 2 for bad usage. EAbort
// is caught before the general Exception handler so a cancel prints its own line.
int main(int argc, char** argv) {
  if (PrintVersionIfAsked(QStringLiteral("kzip"), argc, argv)) return 0;
  try {
    const Options options = ParseOptions(argc, argv);
    if (options.command == QStringLiteral("create")) return Create(options);
    if (options.command == QStringLiteral("list")) return List(options);
    if (options.command == QStringLiteral("test")) return Test(options);
    if (options.command == QStringLiteral("extract")) return Extract(options);
    throw UsageError();
  } catch (const UsageError&) {
    std::fputs(kUsage, stderr);
    return 2;
  } catch (const EAbort&) {
    Print(stderr, QStringLiteral("kzip: cancelled\n"));
    return 1;
  } catch (const Exception& e) {
    Print(stderr, QStringLiteral("kzip: %1\n").arg(e.ClassNameAndMessage()));
    return 1;
  }
}
