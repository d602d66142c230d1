// Element names: the directory's sort order and the rules for valid names.
#pragma once

#include <QStringView>

namespace cfb {

// The directory's order: shorter names first, names of equal length by code unit after simple upper-casing.
// Negative, zero or positive like strcmp; zero means the names denote the same element.
int CompareNames(QStringView a, QStringView b);

// Non-empty, at most 31 UTF-16 code units, and none of the characters the format reserves.
bool IsValidName(QStringView name);

}  // namespace cfb
