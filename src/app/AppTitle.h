// The title every message box of the wizard carries, made from the program's file name.
#pragma once

#include <QString>

// The file name without its folder, cut before its first ".", every character after the first in lower case.
QString ApplicationTitle(const QString& executablePath);
