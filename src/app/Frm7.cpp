#include "app/Frm7.h"

#include "app/UrlLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

Tfrm7::Tfrm7(QWidget* parent) : TWizardPage(parent) {
  QVBoxLayout* body = withSideStrip();
  lblTitle = addTitle(body, tr("Данные успешно перенесены."));
  memReport = new QPlainTextEdit(this);
  memReport->setObjectName(QStringLiteral("memReport"));
  memReport->setReadOnly(true);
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
  // Side by side; a hidden link leaves no gap.
  auto* links = new QHBoxLayout;
  links->setSpacing(24);
  links->addWidget(KVUrlLabel1);
  links->addWidget(KVUrlLabel2);
  links->addStretch(1);
  body->addLayout(links);
  addFooter(body, tr("Для завершения работы, нажмите кнопку \"Закрыть\""));
}
