// Whole-stream reading and writing over storage cursors, and texts for the layer's result codes.
#pragma once

#include "cfb/CompoundFile.h"

#include <QByteArray>
#include <QString>

class TKVStorageCursor;

// The system code for "already exists".
inline constexpr int kAlreadyExists = 183;

// Reads the whole named stream; a damaged stream leaves its readable prefix in bytes with a non-zero result.
int ReadWholeStream(TKVStorageCursor* cursor, const QString& name, QByteArray& bytes);
// Writes bytes as the whole named stream, removing an older (possibly longer) one first.
int ReplaceStream(TKVStorageCursor* cursor, const QString& name, const QByteArray& bytes);
// The open was refused for lack of permission (as opposed to sharing or format problems).
bool IsAccessDenied(int result);
// The system's text for a storage result, with the code.
QString ResultText(int result);
// A readable explanation of a result of opening or listing a database, with the code.
QString OpenResultText(int result);
