// The build's version, as the programs show it with --version.
#pragma once

#include <QString>

QString ProgramVersion();
// The first line GNU programs print for --version: the program's name and the version.
QString VersionLine(const QString& program);
// For tools with a hand-made argument loop: when an argument before "--" is --version, prints the version
// line to standard output and returns true (the program then ends with exit code 0).
bool PrintVersionIfAsked(const QString& program, int argc, const char* const* argv);
