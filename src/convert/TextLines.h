// Line splitting shared by the XML rewriting and the error log.
#pragma once

#include <QString>
#include <QStringList>

// Splits at CR LF, a lone CR or a lone LF; a break at the very end does not start a further line.
QStringList SplitLines(QStringView text);

// Leading and trailing blanks and control characters removed.
QStringView TrimBlanks(QStringView text);
