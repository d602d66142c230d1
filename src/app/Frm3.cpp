/*
 * Builds page 3, where the destination is chosen: the "Мои сметы" folder, shown below its radio
 * button in an elided label, or a folder typed into a path field or picked through the questions
 * object's folder dialog. Toggling either radio button runs RadioClick. RadioClick enables the
 * field and its browse button only for the custom choice and raises selectionChanged. Edits to the
 * field raise selectionChanged as well, so listeners see every change to the choice.
 */
#include "app/Frm3.h"

#include "app/ElidedLabel.h"
#include "app/WizardQuestions.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

Tfrm3::Tfrm3(QWidget* parent, TWizardQuestions& questions) : TWizardPage(parent), FQuestions(questions) {
  QVBoxLayout* body = withHeader(tr("Параметры распаковки"));
  addText(body, tr("Укажите папку на жестком диске, в которую будет произведена распаковка:"));

  rbMyDocuments = new QRadioButton(tr("Папка \"Мои сметы\""), this);
  rbMyDocuments->setObjectName(QStringLiteral("rbMyDocuments"));
  rbMyDocuments->setChecked(true);
  body->addWidget(rbMyDocuments);
  lblMyDocuments = new TElidedLabel(this);
  lblMyDocuments->setObjectName(QStringLiteral("lblMyDocuments"));
  lblMyDocuments->setContentsMargins(kIndent, 0, 0, 0);
  body->addWidget(lblMyDocuments);
  body->addSpacing(8);

  rbCustomFolder = new QRadioButton(tr("Указаная папка"), this);
  rbCustomFolder->setObjectName(QStringLiteral("rbCustomFolder"));
  body->addWidget(rbCustomFolder);
  addPathRow(body, edCustomFolder, QStringLiteral("edCustomFolder"), btnBrowseFolder,
             QStringLiteral("btnBrowseFolder"));
  addFooter(body, tr("Для продолжения, нажмите кнопку \"Далее >\""));

  // Both buttons are connected because toggled fires on the one turning off as well as the one
  // turning on. RadioClick reads the current state, so each of the two calls gives the same
  // enabling, and selectionChanged is raised twice per switch.
  for (QRadioButton* radio : {rbMyDocuments, rbCustomFolder})
    connect(radio, &QRadioButton::toggled, this, &Tfrm3::RadioClick);
  connect(edCustomFolder, &QLineEdit::textChanged, this, &Tfrm3::selectionChanged);
  connect(btnBrowseFolder, &QPushButton::clicked, this, &Tfrm3::browse);
}

// The field and the browse button start disabled in addPathRow, and the first radio button starts
// checked, so this only has work to do once the user switches.
void Tfrm3::RadioClick() {
  const bool custom = rbCustomFolder->isChecked();
  edCustomFolder->setEnabled(custom);
  btnBrowseFolder->setEnabled(custom);
  emit selectionChanged();
}

// The dialog starts at the field's current text. An empty answer means the dialog was cancelled,
// so the field keeps its text. A new text raises selectionChanged through the textChanged
// connection.
void Tfrm3::browse() {
  const QString folder = FQuestions.browseFolder(this, edCustomFolder->text());
  if (!folder.isEmpty()) edCustomFolder->setText(folder);
}
