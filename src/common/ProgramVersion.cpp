/*
 * Builds the version line from the generated build constant and answers --version for tools that
 * parse their own arguments.
 */
#include "common/ProgramVersion.h"

#include "common/GeneratedVersion.h"

#include <cstdio>
#include <cstring>

QString ProgramVersion() { return QStringLiteral(KV_PROGRAM_VERSION); }

QString VersionLine(const QString& program) { return program + u' ' + ProgramVersion(); }

bool PrintVersionIfAsked(const QString& program, int argc, const char* const* argv) {
  // Scanning starts after the program name and stops at "--", so a "--version" after "--" is an
  // operand, not a request.
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--version") != 0) continue;
    std::printf("%s\n", VersionLine(program).toLocal8Bit().constData());
    return true;
  }
  return false;
}
