// Changes a container the way a stray edit would, through Python's zipfile (not our ZIP code): shared by
// the tests of the check of a destination.
#pragma once

#include "ProcessRun.h"

#include <QString>

// Replaces the first "Quantity=\"1" of the body by "Quantity=\"2" and zips the container again.
inline bool ChangeOneCharacter(const QString& container) {
  const QString script = QStringLiteral(R"(
import sys, zipfile
path = sys.argv[1]
with zipfile.ZipFile(path) as source:
    items = [(info, source.read(info.filename)) for info in source.infolist()]
with zipfile.ZipFile(path, "w") as out:
    for info, data in items:
        if info.filename == "Data.xml":
            data = data.replace(b'Quantity="1', b'Quantity="2', 1)
        out.writestr(info, data)
)");
  const ProcessRun run = RunProcess(QStringLiteral("python3"), {QStringLiteral("-c"), script, container});
  return run.finished && run.exitCode == 0;
}
