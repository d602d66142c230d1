/*
 * Turns kvd-convert's argument list into TConvertOptions and holds the usage text.
 * ParseConvertOptions walks the arguments once. Flags set booleans, options with a value take
 * "--name=value" or "--name value" through TakeValue, any other argument starting with '-' is an
 * error, and the rest are positional. After the walk it checks combinations: --help, --version and
 * --locations take no positional arguments, --verify and --resume exclude each other, and
 * otherwise exactly SOURCE and DESTINATION are required. A usage error returns no options and the
 * reason in error.
 */
#include "cli/ConvertOptions.h"

namespace {

// Inclusive bounds for the N of trim=N.
constexpr int kMinTrim = 10;
constexpr int kMaxTrim = 255;

// A bare "trim" leaves TrimLength at 0, meaning no length of its own; "trim=N" sets it. For
// example, "trim=40" sets 40, while "trim=5" and an empty "trim=" fail the check. A repeated
// --names keeps the last mode given.
bool ParseNames(const QString& value, TConvertOptions& options, QString& error) {
  if (value == u"check") {
    options.Names = TNamesMode::nmCheck;
  } else if (value == u"skip") {
    options.Names = TNamesMode::nmSkip;
  } else if (value == u"trim" || value.startsWith(u"trim=")) {
    options.Names = TNamesMode::nmTrim;
    if (value.size() > 4) {
      bool ok = false;
      options.TrimLength = value.mid(5).toInt(&ok);
      if (!ok || options.TrimLength < kMinTrim || options.TrimLength > kMaxTrim) {
        error =
            QStringLiteral("--names=trim=N: N must be a number from %1 to %2").arg(kMinTrim).arg(kMaxTrim);
        return false;
      }
    }
  } else {
    error = QStringLiteral("--names takes check, skip or trim[=N], not \"%1\"").arg(value);
    return false;
  }
  return true;
}

// "--name=value" or "--name value"; advances i past a separate value.
bool TakeValue(const QStringList& arguments, qsizetype& i, const QString& name, QString& value,
               QString& error) {
  const QString& argument = arguments[i];
  // Otherwise the next argument is the value, even one starting with '-', so "--error-log --quiet"
  // saves the log to a file named "--quiet".
  if (argument.startsWith(name + u'=')) {
    value = argument.mid(name.size() + 1);
    return true;
  }
  if (i + 1 >= arguments.size()) {
    error = name + QStringLiteral(" needs a value");
    return false;
  }
  value = arguments[++i];
  return true;
}

// Matches the exact name or name=..., so "--namesx" is not taken as --names.
bool IsOption(const QString& argument, const QString& name) {
  return argument == name || argument.startsWith(name + u'=');
}

}  // namespace

std::optional<TConvertOptions> ParseConvertOptions(const QStringList& arguments, QString& error) {
  TConvertOptions options;
  QStringList positional;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    QString value;
    // Flags may repeat harmlessly; for options with a value, the last value wins.
    if (argument == u"--help" || argument == u"-h") {
      options.Help = true;
    } else if (argument == u"--version") {
      options.Version = true;
    } else if (argument == u"--quiet" || argument == u"-q") {
      options.Quiet = true;
    } else if (argument == u"--verify") {
      options.Verify = true;
    } else if (argument == u"--resume") {
      options.Resume = true;
    } else if (argument == u"--locations") {
      options.Locations = true;
    } else if (IsOption(argument, QStringLiteral("--names"))) {
      if (!TakeValue(arguments, i, QStringLiteral("--names"), value, error) ||
          !ParseNames(value, options, error)) {
        return std::nullopt;
      }
    } else if (IsOption(argument, QStringLiteral("--error-log"))) {
      if (!TakeValue(arguments, i, QStringLiteral("--error-log"), options.ErrorLog, error))
        return std::nullopt;
    } else if (IsOption(argument, QStringLiteral("--decoder-dir"))) {
      if (!TakeValue(arguments, i, QStringLiteral("--decoder-dir"), options.DecoderDir, error))
        return std::nullopt;
    } else if (argument.startsWith(u'-') && argument.size() > 1) {
      error = QStringLiteral("unknown option \"%1\"").arg(argument);
      return std::nullopt;
    } else {
      positional << argument;
    }
  }
  // These modes return before the --verify/--resume check, so that combination passes unnoticed
  // alongside them.
  if (options.Help || options.Version || options.Locations) {
    if (!positional.isEmpty()) {
      error = QStringLiteral("no SOURCE or DESTINATION is taken with --help, --version or --locations");
      return std::nullopt;
    }
    return options;
  }
  if (options.Verify && options.Resume) {
    error = QStringLiteral("--verify and --resume cannot be used together");
    return std::nullopt;
  }
  if (positional.size() != 2) {
    error = QStringLiteral("expected SOURCE and DESTINATION");
    return std::nullopt;
  }
  options.Source = positional[0];
  options.Destination = positional[1];
  return options;
}

// Plain text; the caller decides where to print it.
QString ConvertUsage() {
  return QStringLiteral(
      "Usage: kvd-convert [OPTIONS] SOURCE DESTINATION\n"
      "       kvd-convert --verify|--resume [OPTIONS] SOURCE DESTINATION\n"
      "       kvd-convert --locations\n"
      "Converts a legacy estimate database (SOURCE, a .kvd file) into a folder tree of .kvfx documents\n"
      "under DESTINATION, and prints the report.\n"
      "\n"
      "Options:\n"
      "  --names=check     stop with exit code 3 and list the items whose names need fixing (default)\n"
      "  --names=skip      convert anyway; items with bad names may fail\n"
      "  --names=trim[=N]  shorten the names that make paths too long, whole words from the end, then\n"
      "                    characters, and convert: documents first to N characters (10-255; default:\n"
      "                    the length the check recommends, else 10); then, where a path is still too\n"
      "                    long, its longest names, folders and documents alike, to no fewer than N\n"
      "                    (default 10); exit code 3 and the list of what cannot fit even then\n"
      "  --verify          write nothing: check that DESTINATION holds what converting SOURCE writes\n"
      "                    (target names as a conversion with the same --names gives them), list the\n"
      "                    documents and folders that are missing or different and the extra files;\n"
      "                    exit code 0 when nothing is missing or different, else 1\n"
      "  --resume          go on with a conversion into DESTINATION: containers that pass the check of\n"
      "                    --verify are kept, the rest are written; a container that fails it is\n"
      "                    replaced (said on standard error), no second copies \" (1)\" are made\n"
      "  --error-log FILE  save the per-item error log to FILE\n"
      "  --decoder-dir DIR load the document decoder from DIR instead of the program's folder\n"
      "  --quiet           no progress output\n"
      "  --locations       show the databases and the destination the wizard would offer\n"
      "  --help            this text\n"
      "  --version         the program's version\n"
      "\n"
      "Exit codes: 0 all items converted, 1 some items failed, 2 bad usage, 3 names need fixing,\n"
      "4 the source cannot be opened or the conversion failed as a whole.\n");
}
