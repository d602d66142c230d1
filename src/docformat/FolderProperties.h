// The folder descriptor ".kvdata/config.xml": construction metadata of one folder of the directory tree.
#pragma once

#include <QString>

// Empty strings mean "not set".
struct TFolderProperties {
  QString ObjName, ConName, StgName, Comment, RegNum, LocNum;
  friend bool operator==(const TFolderProperties&, const TFolderProperties&) = default;
};

QString FolderPropertiesPath(const QString& folderPath);

// Writes or updates the descriptor of an existing folder. Set values replace the root element's
// attributes; empty ones leave a value already in the file alone, and anything else the file holds
// stays. A file that is not well-formed XML raises EDOMParseError and is left unchanged; a failed save
// raises EXMLDocError and never leaves a partly written file.
void WriteFolderProperties(const TFolderProperties& properties, const QString& folderPath);

// A folder without a descriptor reads as an empty record.
void ReadFolderProperties(const QString& folderPath, TFolderProperties& properties);

void ClearFolderProperties(TFolderProperties& properties);
