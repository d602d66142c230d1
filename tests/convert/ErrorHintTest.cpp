/*
 * Checks that ItemErrorHint joins its messages with CRLF in a fixed order that is not bit order,
 * puts the given length into the path message, and gives empty text for 0.
 */
#include "convert/ErrorHint.h"

#include <gtest/gtest.h>

namespace {

TEST(ItemErrorHint, ListsTheProblemsInTheirFixedOrder) {
  EXPECT_EQ(ItemErrorHint(0, 10), "");
  EXPECT_EQ(
      ItemErrorHint(8 | 1, 262),
      "Присутствуют ошибки в подэлементах.\r\n"
      "Слишком большая длина пути. (262 символов). Максимальная длина не должна превышать 255 символов.");
  EXPECT_EQ(ItemErrorHint(2 | 4, 0),
            "Пустое наименование элемента. Укажите название.\r\n"
            "Наименование дублируется. Переименуйте один из элементов.");
}

}  // namespace
