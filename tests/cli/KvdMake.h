// Databases for the command-line tests, made by kvd-make (KVD_MAKE, defined by the test target).
#pragma once

#include "ProcessRun.h"

#include <QFile>
#include <QString>

#include <cstdio>

// Makes database from the description file; false, with kvd-make's reason on stderr, when it fails.
inline bool RunKvdMake(const QString& description, const QString& database) {
  const ProcessRun make = RunProcess(KVD_MAKE, {description, database});
  if (make.exitCode == 0) return true;
  std::fprintf(stderr, "kvd-make failed: %s\n", make.err.constData());
  return false;
}

// Writes the description beside database (as database + ".json") and makes it.
inline bool MakeDatabaseFromDescription(const QByteArray& json, const QString& database) {
  QFile description(database + ".json");
  if (!description.open(QIODevice::WriteOnly) || description.write(json) != json.size()) return false;
  description.close();
  return RunKvdMake(description.fileName(), database);
}
