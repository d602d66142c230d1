// Windows paths of a Wine prefix as local paths, through the prefix's dosdevices links.
#pragma once

#include <QString>

// "X:\a\b" becomes the target of <prefix>/dosdevices/x: followed by a/b. A component that does not exist
// with the letter case given takes the case of an existing entry that differs only in case, as Windows would
// find it. A drive without a link keeps the link's path, which does not exist. A path without a drive
// letter only has its separators turned. The result has no trailing separator unless it is the root.
QString MapWindowsPath(const QString& prefix, const QString& windowsPath);
