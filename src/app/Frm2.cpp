/*
 * Builds the source-database page: a radio button for the installed databases, with one entry per
 * database below it, and a radio button for a file path that is typed or browsed. Each entry is a
 * check box above an elided path label. showEntry fills an entry, orderEntries arranges them, and
 * RadioClick makes the enabled states follow the chosen radio button. Changes to check boxes, the
 * radio buttons or the path raise selectionChanged.
 */
#include "app/Frm2.h"

#include "app/ElidedLabel.h"
#include "app/WizardQuestions.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

Tfrm2::Tfrm2(QWidget* parent, TWizardQuestions& questions) : TWizardPage(parent), FQuestions(questions) {
  QVBoxLayout* body = withHeader(tr("Параметры подключения к базе"));
  addText(body, tr("Укажите существующую базу данных, которая будет являться источником информации."));

  rbAppDataDB = new QRadioButton(tr("Установленные базы данных"), this);
  rbAppDataDB->setObjectName(QStringLiteral("rbAppDataDB"));
  rbAppDataDB->setChecked(true);
  body->addWidget(rbAppDataDB);

  FEntries = new QVBoxLayout;
  // Indents the entries beneath their radio button.
  FEntries->setContentsMargins(kIndent, 0, 0, 0);
  FEntries->setSpacing(2);
  body->addLayout(FEntries);
  UserDB = addEntry(QStringLiteral("UserDB"), tr("Мои сметы"));
  CommonDB = addEntry(QStringLiteral("CommonDB"), tr("Общие сметы"));
  PortableDB = addEntry(QStringLiteral("PortableDB"), tr("Cметы на ключе Guardant Flash"));

  rbCustomDataDB = new QRadioButton(tr("Указаная база данных"), this);
  rbCustomDataDB->setObjectName(QStringLiteral("rbCustomDataDB"));
  body->addWidget(rbCustomDataDB);
  addPathRow(body, edCustomDataDB, QStringLiteral("edCustomDataDB"), btnBrowseDB,
             QStringLiteral("btnBrowseDB"));
  addFooter(body, tr("Для продолжения, нажмите кнопку \"Далее >\""));

  // Switching choices toggles both radio buttons, so RadioClick runs once for each of them.
  for (QRadioButton* radio : {rbAppDataDB, rbCustomDataDB})
    connect(radio, &QRadioButton::toggled, this, &Tfrm2::RadioClick);
  for (const TEntry* entry : {&UserDB, &CommonDB, &PortableDB})
    connect(entry->Check, &QCheckBox::toggled, this, &Tfrm2::selectionChanged);
  connect(edCustomDataDB, &QLineEdit::textChanged, this, &Tfrm2::selectionChanged);
  connect(btnBrowseDB, &QPushButton::clicked, this, &Tfrm2::browse);
}

Tfrm2::TEntry Tfrm2::addEntry(const QString& name, const QString& caption) {
  TEntry entry;
  entry.Box = new QWidget(this);
  // Object names are a prefix plus the name, for example "cbUserDB" for the user database's check
  // box.
  entry.Box->setObjectName(QStringLiteral("box") + name);
  auto* layout = new QVBoxLayout(entry.Box);
  layout->setContentsMargins(0, 0, 0, 2);
  layout->setSpacing(0);
  entry.Check = new QCheckBox(caption, entry.Box);
  entry.Check->setObjectName(QStringLiteral("cb") + name);
  entry.Path = new TElidedLabel(entry.Box);
  entry.Path->setObjectName(QStringLiteral("lbl") + name);
  entry.Path->setContentsMargins(kIndent, 0, 0, 0);
  layout->addWidget(entry.Check);
  layout->addWidget(entry.Path);
  FEntries->addWidget(entry.Box);
  return entry;
}

void Tfrm2::showEntry(TEntry& entry, bool found, const QString& path) {
  entry.Found = found;
  // A missing database shows the fixed message instead of a path and cannot be checked; its check
  // state stays as it was.
  entry.Path->setText(found ? path : tr("Файл базы не обнаружен"));
  entry.Check->setEnabled(found);
  entry.Path->setEnabled(found);
}

void Tfrm2::orderEntries(const std::vector<const TEntry*>& order) {
  // Removing and then re-adding the widgets appends them in the given order, while entries left
  // out of the order keep their place above them.
  for (const TEntry* entry : order) FEntries->removeWidget(entry->Box);
  for (const TEntry* entry : order) FEntries->addWidget(entry->Box);
}

void Tfrm2::RadioClick() {
  const bool custom = rbCustomDataDB->isChecked();
  UserDB.Check->setEnabled(UserDB.Found && !custom);
  CommonDB.Check->setEnabled(CommonDB.Found && !custom);
  // The key-drive entry is enabled whenever the installed databases are chosen, even if it was not
  // found; the other two entries also need Found.
  PortableDB.Check->setEnabled(!custom);
  for (const TEntry* entry : {&UserDB, &CommonDB, &PortableDB})
    entry->Path->setEnabled(entry->Check->isEnabled());
  edCustomDataDB->setEnabled(custom);
  btnBrowseDB->setEnabled(custom);
  emit selectionChanged();
}

void Tfrm2::browse() {
  // An empty name, as returned when the choice is cancelled, keeps the current path.
  const QString fileName = FQuestions.openDatabaseFile(this);
  if (!fileName.isEmpty()) edCustomDataDB->setText(fileName);
}
