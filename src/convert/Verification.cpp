/*
 * Tallies the per-item checks of a converted destination and writes them up as a report. Count
 * takes each item's check, sorts it into documents or folders by the document extension, remembers
 * its cleaned path and keeps a fault line for each missing or differing item. FindExtraFiles then
 * walks the destination for files that no Count named, so it must come after every Count. Summary
 * and Clean read the tallies, faults and extras together with the unread items passed in.
 */
#include "convert/Verification.h"

#include "docformat/KVFXStorage.h"

#include <QDir>
#include <QDirIterator>

namespace {

QString TallyLine(const QString& kind, const TVerification::TTally& tally) {
  return QStringLiteral("%1: %2, совпадают: %3, отсутствуют: %4, отличаются: %5\n")
      .arg(kind)
      .arg(tally.Total())
      .arg(tally.Matching)
      .arg(tally.Missing)
      .arg(tally.Different);
}

}  // namespace

TVerification::TVerification(QString destination) : FDestination(std::move(destination)) {}

// Any state other than icMatches or icMissing counts as different.
void TVerification::Add(TTally& tally, TItemCheck::TState state) {
  (state == TItemCheck::icMatches   ? tally.Matching
   : state == TItemCheck::icMissing ? tally.Missing
                                    : tally.Different)++;
}

QString TVerification::Relative(const QString& path) const {
  return QDir(FDestination).relativeFilePath(path);
}

void TVerification::Count(const QString& path, const TItemCheck& check) {
  // Cleaned, so that a destination given with a trailing separator still finds its own files.
  FExpected.insert(QDir::cleanPath(path));
  Add(path.endsWith(kKvfxExtension) ? FDocuments : FFolders, check.State);
  if (check.State == TItemCheck::icMissing)
    FFaults << QStringLiteral("Отсутствует: ") + Relative(path);
  else if (check.State == TItemCheck::icDifferent)
    FFaults << QStringLiteral("Отличается: %1\n    %2").arg(Relative(path), check.Reason);
}

void TVerification::FindExtraFiles() {
  FExtra.clear();
  // Only files are walked, hidden and system ones included, so a folder is never reported as
  // extra.
  QDirIterator files(FDestination, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    const QString path = files.next();
    if (!FExpected.contains(QDir::cleanPath(path))) FExtra << Relative(path);
  }
  FExtra.sort();
}

bool TVerification::Clean(const std::vector<TErrorData>& unread) const {
  return FDocuments.Faults() + FFolders.Faults() == 0 && unread.empty();
}

QString TVerification::Summary(const std::vector<TErrorData>& unread) const {
  QString text = QStringLiteral("Проверка результата: ") + FDestination + QStringLiteral("\n\n") +
                 TallyLine(QStringLiteral("Документов"), FDocuments) +
                 TallyLine(QStringLiteral("Папок"), FFolders);
  if (!unread.empty()) text += QStringLiteral("Не прочитано из базы: %1\n").arg(unread.size());
  text += QStringLiteral("Лишних файлов (не ошибка): %1\n").arg(FExtra.size());
  for (const QString& line : FFaults) text += line + u'\n';
  for (const TErrorData& error : unread) {
    // Multi-line exception text is trimmed, and each CR LF is replaced so that its later lines
    // stay indented under the entry.
    text += QStringLiteral("Не прочитано: ") + error.ErrorFile + QStringLiteral("\n    ") +
            error.ExceptionData.trimmed().replace(QStringLiteral("\r\n"), QStringLiteral("\n    ")) + u'\n';
  }
  for (const QString& path : FExtra) text += QStringLiteral("Лишний файл: ") + path + u'\n';
  return text;
}
