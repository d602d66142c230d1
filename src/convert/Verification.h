// What a check of a destination found: every document and folder as the check met it, the faults with
// their paths, what could not be read from the database, and the files no item accounts for. The command
// line's --verify and the wizard's check of the result both print its one summary.
#pragma once

#include "convert/ContainerCheck.h"
#include "convert/ExtractReport.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

class TVerification {
 public:
  // What was found for one kind of item.
  struct TTally {
    int Matching = 0;
    int Missing = 0;
    int Different = 0;
    int Total() const { return Matching + Missing + Different; }
    int Faults() const { return Missing + Different; }
  };

  // destination: the folder checked, absolute.
  explicit TVerification(QString destination);

  // One container or folder descriptor as the check found it (the session's ItemChecked), in scan order.
  void Count(const QString& path, const TItemCheck& check);
  // Lists the files below the destination that the conversion would not write; once, after the check.
  void FindExtraFiles();

  const QString& Destination() const { return FDestination; }
  const TTally& Documents() const { return FDocuments; }
  const TTally& Folders() const { return FFolders; }
  const QStringList& ExtraFiles() const { return FExtra; }
  // Nothing missing, nothing different and nothing the database would not give (unread).
  bool Clean(const std::vector<TErrorData>& unread) const;
  // The summary, lines ended by LF: the counts, then every fault, every item not read and every extra
  // file by its path below the destination.
  QString Summary(const std::vector<TErrorData>& unread) const;

 private:
  static void Add(TTally& tally, TItemCheck::TState state);
  QString Relative(const QString& path) const;

  QString FDestination;
  TTally FDocuments;
  TTally FFolders;
  QStringList FFaults;
  QSet<QString> FExpected;  // every path the conversion writes, cleaned
  QStringList FExtra;
};
