// kvd-locations: prints the databases and the destination the wizard would offer on this machine, one line
// each, with whether each exists and its size. Arguments other than the "portable" switch are ignored.
#include "common/Error.h"
#include "common/ProgramVersion.h"
#include "environment/Locations.h"

#include <QTextStream>

int main(int argc, char** argv) {
  if (PrintVersionIfAsked(QStringLiteral("kvd-locations"), argc, argv)) return 0;
  QTextStream out(stdout);
  try {
    for (const QString& line : DescribeLocations()) out << line << '\n';
  } catch (const Exception& e) {
    QTextStream(stderr) << e.ClassNameAndMessage() << '\n';
    return 1;
  }
  return 0;
}
