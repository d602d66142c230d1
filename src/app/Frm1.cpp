/*
 * The wizard's welcome page: a side strip with a title, one paragraph about what is converted, and
 * a footer asking the user to press Next.
 */
#include "app/Frm1.h"

#include <QVBoxLayout>

Tfrm1::Tfrm1(QWidget* parent) : TWizardPage(parent) {
  QVBoxLayout* body = withSideStrip();
  addTitle(body, tr("Добро пожаловать в мастер конвертирования базы данных"));
  body->addSpacing(12);
  addText(body,
          tr("Данный мастер конвертирования предназначен для переноса содержимого пользовательской базы "
             "смет (UserDB.kvd) из формата Вантор 5 и ниже в формат, поддерживаемый Вантор 6."));
  addFooter(body, tr("Для продолжения, нажмите кнопку \"Далее >\""));
}
