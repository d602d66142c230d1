// Creating a folder with its missing parents, failing with the system's reason.
#pragma once

#include <QString>

// Creates path and every missing folder above it; an existing folder is fine. Raises EOSError
// "Cannot create the folder "…". <reason>" carrying the errno of the first mkdir that failed.
void MakeFolder(const QString& path);
