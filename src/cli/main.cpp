// kvd-convert: converts a legacy estimate database into a folder tree of document containers.
#include "cli/ConvertOptions.h"
#include "cli/ConvertRun.h"
#include "common/ProgramVersion.h"
#include "environment/Locations.h"

#include <QCoreApplication>
#include <QTextStream>

#include <atomic>
#include <csignal>

namespace {

std::atomic<bool> gStopRequested{false};

// Ctrl+C asks the conversion to stop at the next item; a second one ends the program at once.
void OnInterrupt(int) {
  if (gStopRequested.exchange(true)) std::_Exit(130);
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QTextStream out(stdout);
  QTextStream err(stderr);
  QString error;
  const std::optional<TConvertOptions> options = ParseConvertOptions(app.arguments().mid(1), error);
  if (!options) {
    err << "kvd-convert: " << error << "\n\n" << ConvertUsage();
    return ceUsage;
  }
  if (options->Help) {
    out << ConvertUsage();
    return ceDone;
  }
  if (options->Version) {
    out << VersionLine(QStringLiteral("kvd-convert")) << '\n';
    return ceDone;
  }
  if (options->Locations) {
    for (const QString& line : DescribeLocations()) out << line << '\n';
    return ceDone;
  }
  std::signal(SIGINT, OnInterrupt);
  return RunConversion(*options, out, err, gStopRequested);
}
