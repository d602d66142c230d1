// Command-line options of kvd-convert.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

enum class TNamesMode { nmCheck, nmSkip, nmTrim };

struct TConvertOptions {
  QString Source;
  QString Destination;
  TNamesMode Names = TNamesMode::nmCheck;
  int TrimLength = 0;  // with nmTrim: 0 means the engine's recommendation, else 10
  bool Quiet = false;
  bool Locations = false;
  bool Help = false;
  bool Version = false;
  bool Verify = false;  // compare DESTINATION with what a conversion writes; writes nothing
  bool Resume = false;  // go on with an earlier conversion into DESTINATION
  QString ErrorLog;
  QString DecoderDir;
};

// Parses the arguments after the program name; on a usage error returns nothing and sets error.
std::optional<TConvertOptions> ParseConvertOptions(const QStringList& arguments, QString& error);

QString ConvertUsage();
