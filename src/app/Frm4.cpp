/*
 * Builds page 4: one checkbox, checked by default, for opening the result folder at the end, with
 * an explanation below it.
 */
#include "app/Frm4.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

Tfrm4::Tfrm4(QWidget* parent) : TWizardPage(parent) {
  QVBoxLayout* body = withHeader(tr("Дополнительные параметры распаковки"));
  cbOpenFolder = new QCheckBox(tr("Открыть папку с результатами"), this);
  cbOpenFolder->setObjectName(QStringLiteral("cbOpenFolder"));
  cbOpenFolder->setChecked(true);
  body->addWidget(cbOpenFolder);
  QLabel* text =
      addText(body, tr("При завершении распаковки будет открыта папка с результатами распаковки."));
  // The 20-pixel left margin lines the explanation up under the checkbox's caption.
  text->setContentsMargins(20, 0, 0, 0);
  addFooter(body, tr("Для продолжения, нажмите кнопку \"Далее >\""));
}
