// Whether what a destination holds is what a conversion writes now: a container compared with the one the
// conversion would save, a folder descriptor with the one it would write. The signature's own letters and
// date differ from one saving to the next and are left out of the comparison; that it verifies is checked.
#pragma once

#include "docformat/FolderProperties.h"
#include "docformat/KVFXStorage.h"

#include <QString>

// The author a conversion saves its containers as.
QString ConversionOriginator();

struct TItemCheck {
  enum TState { icMatches, icMissing, icDifferent };
  TState State = icMissing;
  QString Reason;  // for icDifferent: what differs, or why the file could not be read
};

// A container ready to be saved, which can also tell the body and properties its saving writes.
class TExpectedContainer : public TKVFX {
 public:
  TExpectedContainer() : TKVFX(ConversionOriginator(), 0) {}
  // The container at path against this one, which must not have been saved before; it counts a saving
  // of its own, so the container is not to be saved afterwards.
  TItemCheck Check(const QString& path);
};

// The descriptor of directory against the one WriteFolderProperties writes into a new folder.
TItemCheck CheckFolderDescriptor(const QString& directory, const TFolderProperties& expected);
