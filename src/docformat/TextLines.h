// Splitting a text into lines the way the string lists of the stored formats do.
#pragma once

#include <QStringList>
#include <QStringView>

// Lines end at CR, LF or CR LF; a final line break adds no empty line.
QStringList SplitLines(QStringView text);
