// regfile-bench [KEYS]: times reading a large Wine system.reg (KEYS sections of escaped strings, dwords and
// multi-line hex values) and the wizard's start-up computation of its locations from that prefix, side by
// side with the floor of any reader (reading the file, decoding UTF-8, splitting lines) and with grep
// counting the sections of the same file.
#include "BenchUtil.h"
#include "environment/EnvironmentInUse.h"
#include "environment/Locations.h"
#include "environment/RegFile.h"
#include "environment/WineEnvironment.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

QByteArray SystemReg(int keys) {
  QByteArray text = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n";
  for (int k = 0; k < keys; ++k) {
    const QByteArray n = QByteArray::number(k);
    text += "[Software\\\\Wow6432Node\\\\Classes\\\\CLSID\\\\{" + n.rightJustified(8, '0') +
            "-0000-0000-C000-000000000046}\\\\InprocServer32] 1702040000\n"
            "#time=1da2a0e4c7f2b6e\n"
            "@=\"C:\\\\windows\\\\system32\\\\\\x441\\x43c\\x435\\x442\\x430" +
            n +
            ".dll\"\n"
            "\"ThreadingModel\"=\"Both\"\n"
            "\"Flags\"=dword:0000" +
            n.right(4).rightJustified(4, '0') +
            "\n"
            "\"Path\"=hex(2):25,00,53,00,79,00,73,00,74,00,65,00,6d,00,52,00,6f,00,6f,00,74,00,25,00,\\\n"
            "  5c,00,73,00,79,00,73,00,74,00,65,00,6d,00,33,00,32,00,00,00\n\n";
  }
  return text +
         "[Software\\\\Wow6432Node\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\"
         "{6F0B2D41-7C3A-4E95-8B1D-0A4E6C2F9B37}_is1] 1702040000\n"
         "\"InstallLocation\"=\"C:\\\\Program Files (x86)\\\\Altum\\\\Vantor 5\\\\\"\n";
}

}  // namespace

int main(int argc, char** argv) {
  const int keys = argc > 1 ? std::atoi(argv[1]) : 100000;
  QTemporaryDir dir;
  const QString prefix = dir.path() + QStringLiteral("/prefix");
  const QString systemReg = prefix + QStringLiteral("/system.reg");
  QDir().mkpath(prefix + QStringLiteral("/dosdevices"));
  QFile::link(QStringLiteral("../drive_c"), prefix + QStringLiteral("/dosdevices/c:"));
  QFile file(systemReg);
  if (!file.open(QIODevice::WriteOnly) || file.write(SystemReg(keys)) < 0) return 1;
  file.close();
  const double megabytes = file.size() / 1e6;

  qsizetype lines = 0, hiveKeys = 0, locations = 0;
  const double floor = BestOf(3, [&] {
    QFile in(systemReg);
    in.open(QIODevice::ReadOnly);
    lines = QString::fromUtf8(in.readAll()).split(u'\n').size();
  });
  const double parse = BestOf(3, [&] { hiveKeys = TRegistryHive::Load(systemReg).KeyCount(); });
  const double startUp = BestOf(3, [&] {
    // A new environment each time, so that the files are read as the wizard reads them at start-up.
    SetSystemEnvironment(std::make_shared<TWineEnvironment>(prefix, TProcessInfo::Current()));
    locations = CollectLocations().size();
  });
  QByteArray sections;
  const double grep = BestOf(3, [&] {
    QProcess process;
    process.start(QStringLiteral("grep"), {QStringLiteral("-c"), QStringLiteral("^\\["), systemReg});
    process.waitForFinished(-1);
    sections = process.readAllStandardOutput().trimmed();
  });

  std::printf("system.reg: %d sections, %.1f MB, %lld lines; hive keys %lld (grep counts %s sections)\n",
              keys, megabytes, static_cast<long long>(lines), static_cast<long long>(hiveKeys),
              sections.constData());
  std::printf("%-34s %10s %10s %12s\n", "step", "ms", "MB/s", "/ parse");
  const auto row = [&](const char* name, double ms) {
    std::printf("%-34s %10.1f %10.1f %12.2f\n", name, ms, megabytes / (ms / 1000), ms / parse);
  };
  row("read + UTF-8 + split lines", floor);
  row("TRegistryHive::Load", parse);
  row("start-up locations (3 lines)", startUp);
  row("grep -c '^\\[' (outside reader)", grep);
  return locations == 3 ? 0 : 1;
}
