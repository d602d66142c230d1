// Message texts of result codes.
#include "cfb/Result.h"

#include <array>
#include <utility>

namespace cfb {

namespace {

// One row of the lookup table: a result code, or a plain system code such as Win32Equivalent
// produces, with its message text.
struct MessageEntry {
  uint32_t code;
  const char* text;
};

// Texts with "%1" name the object they are about; SysErrorMessage puts it in.
constexpr std::array kMessages{
    MessageEntry{1, "Неверная функция."},
    MessageEntry{2, "Не удается найти указанный файл."},
    MessageEntry{3, "Системе не удается найти указанный путь."},
    MessageEntry{5, "Отказано в доступе."},
    MessageEntry{8, "Недостаточно памяти для обработки команды."},
    MessageEntry{14, "Недостаточно памяти для завершения операции."},
    MessageEntry{32, "Процесс не может получить доступ к файлу, так как этот файл занят другим процессом."},
    MessageEntry{87, "Параметр задан неверно."},
    MessageEntry{183, "Невозможно создать файл, так как он уже существует."},
    MessageEntry{0x80004001, "Не реализовано"},
    MessageEntry{0x80004005, "Неопознанная ошибка"},
    MessageEntry{0x8000FFFF, "Разрушительный сбой"},
    MessageEntry{0x80030001, "Не удается выполнить запрошенную операцию."},
    MessageEntry{0x80030002, "Не удается найти %1."},
    MessageEntry{0x80030003, "Путь %1 не найден."},
    MessageEntry{0x80030005, "Отказано в доступе."},
    MessageEntry{0x80030008, "Недостаточно памяти для выполнения операции."},
    MessageEntry{0x80030009, "Недопустимый указатель."},
    MessageEntry{0x80030019, "Ошибка при поиске в файле."},
    MessageEntry{0x8003001D, "Ошибка диска при операции записи."},
    MessageEntry{0x8003001E, "Ошибка диска при операции чтения."},
    MessageEntry{0x80030020, "Доступ запрещен, так как файл открыт и заблокирован другим процессом."},
    MessageEntry{0x80030021, "Попытка доступа к заблокированной области файла."},
    MessageEntry{0x80030050, "%1 уже существует."},
    MessageEntry{0x80030057, "Недопустимый параметр."},
    MessageEntry{0x80030070, "Недостаточно места на диске для завершения операции."},
    MessageEntry{0x800300FB, "Файл %1 не является допустимым составным файлом."},
    MessageEntry{0x800300FC, "Недопустимое имя %1."},
    MessageEntry{0x800300FF, "Недопустимый флаг."},
    MessageEntry{0x80030102, "Объект стал недействительным в результате отката транзакции."},
    MessageEntry{0x80030103, "Не удается сохранить изменения."},
    MessageEntry{0x80030109, "Составной файл поврежден."},
};

// For example 0x80070005 becomes 5 and finds that row. 0x80030005 is outside the facility, passes
// through unchanged and finds its own row.
uint32_t Win32Equivalent(uint32_t code) {
  // HRESULTs of the Win32 facility carry a plain system error code in their low word.
  return (code & 0xFFFF0000u) == 0x80070000u ? (code & 0xFFFFu) : code;
}

}  // namespace

// Searches the table in order for the code after Win32Equivalent, and the first match wins. Every
// "%1" in its text is replaced with argument, and texts without one ignore it.
QString SysErrorMessage(HResult code, const QString& argument) {
  const uint32_t wanted = Win32Equivalent(static_cast<uint32_t>(code));
  for (const MessageEntry& entry : kMessages)
    if (entry.code == wanted) {
      // The texts are non-ASCII UTF-8 literals, so they must be decoded as UTF-8.
      QString text = QString::fromUtf8(entry.text);
      return text.replace(QStringLiteral("%1"), argument);
    }
  // A code missing from the table still yields a message, with the code itself put into the text
  // by QString::arg.
  return QStringLiteral("Системная ошибка. Код: %1.").arg(code);
}

}  // namespace cfb
