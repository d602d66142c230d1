/*
 * Builds the progress page: a status line, an elided count line that starts at zero documents, and
 * a progress bar that starts at 0. All three are public members, set from outside this page.
 */
#include "app/Frm6.h"

#include "app/ElidedLabel.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

Tfrm6::Tfrm6(QWidget* parent) : TWizardPage(parent) {
  QVBoxLayout* body = withHeader(tr("Перенос данных"));
  lblStatus = new QLabel(tr("Производится подготовка к переносу данных..."), this);
  lblStatus->setObjectName(QStringLiteral("lblStatus"));
  body->addWidget(lblStatus);
  body->addSpacing(8);
  lblProgress = new TElidedLabel(this);
  lblProgress->setObjectName(QStringLiteral("lblProgress"));
  lblProgress->setText(tr("Найдено документов: 0"));
  body->addWidget(lblProgress);
  pbProgress = new QProgressBar(this);
  pbProgress->setObjectName(QStringLiteral("pbProgress"));
  // The progress bar shows no percentage text, only the bar itself.
  pbProgress->setTextVisible(false);
  pbProgress->setValue(0);
  body->addWidget(pbProgress);
  addFooter(body, tr("Для остановки процесса переноса данных, нажмите кнопку \"Отмена\""));
}
