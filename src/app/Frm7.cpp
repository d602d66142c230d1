/*
 * Builds the final page on the side-strip layout. It holds a bold title, a read-only report box
 * and two link labels. Both links start hidden, and the title is kept as a member so its text can
 * be replaced.
 */
#include "app/Frm7.h"

#include "app/UrlLabel.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

Tfrm7::Tfrm7(QWidget* parent) : TWizardPage(parent) {
  QVBoxLayout* body = withSideStrip();
  lblTitle = addTitle(body, tr("Данные успешно перенесены."));
  memReport = new QPlainTextEdit(this);
  memReport->setObjectName(QStringLiteral("memReport"));
  memReport->setReadOnly(true);
  // Without wrapping, each report line stays whole and long lines are reached through the
  // horizontal scroll bar. Both scroll bars are always shown, so the box keeps the same size
  // whatever the report holds.
  memReport->setLineWrapMode(QPlainTextEdit::NoWrap);
  memReport->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memReport->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  body->addWidget(memReport, 10);
  KVUrlLabel1 = new TKVUrlLabel(tr("Просмотреть подробный лог ошибок..."), this);
  KVUrlLabel1->setObjectName(QStringLiteral("KVUrlLabel1"));
  KVUrlLabel1->setVisible(false);
  KVUrlLabel2 = new TKVUrlLabel(tr("Проверить результат..."), this);
  KVUrlLabel2->setObjectName(QStringLiteral("KVUrlLabel2"));
  KVUrlLabel2->setVisible(false);
  // One under the other: side by side the narrow page would cut both short. A hidden one leaves no gap.
  body->addWidget(KVUrlLabel1);
  body->addWidget(KVUrlLabel2);
  addFooter(body, tr("Для завершения работы, нажмите кнопку \"Закрыть\""));
}
