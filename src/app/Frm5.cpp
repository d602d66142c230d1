/*
 * Builds the summary page: a read-only text box with a permanent vertical scroll bar. Its stretch
 * of 10 lets it take the height left above the footer.
 */
#include "app/Frm5.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

Tfrm5::Tfrm5(QWidget* parent) : TWizardPage(parent) {
  QVBoxLayout* body = withHeader(tr("Проверка настроек"));
  memSettings = new QPlainTextEdit(this);
  memSettings->setObjectName(QStringLiteral("memSettings"));
  memSettings->setReadOnly(true);
  memSettings->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  body->addWidget(memSettings, 10);
  addFooter(body, tr("Для начала процесса переноса данных, нажмите кнопку \"Старт\""));
}
