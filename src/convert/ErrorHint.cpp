/*
 * Turns a check-state bit set into hint lines, using the same bit values as TItemState.
 */
#include "convert/ErrorHint.h"

#include <QStringList>

namespace {
// Check-state flags.
constexpr int kPathTooLong = 1;
constexpr int kDuplicateName = 2;
constexpr int kEmptyName = 4;
constexpr int kErrorsBelow = 8;
}  // namespace

// Lines come in a fixed order: errors below, path length, empty name, then duplicate. For example,
// state 9 with length 300 gives the sub-item line and then the length line naming 300.
QString ItemErrorHint(int state, int userPathLength) {
  QStringList lines;
  if (state & kErrorsBelow) lines << QStringLiteral("Присутствуют ошибки в подэлементах.");
  if (state & kPathTooLong) {
    lines << QStringLiteral(
                 "Слишком большая длина пути. (%1 символов). Максимальная длина не должна превышать 255 "
                 "символов.")
                 .arg(userPathLength);
  }
  if (state & kEmptyName) lines << QStringLiteral("Пустое наименование элемента. Укажите название.");
  if (state & kDuplicateName)
    lines << QStringLiteral("Наименование дублируется. Переименуйте один из элементов.");
  return lines.join(QStringLiteral("\r\n"));
}
