// Page 3: the destination: the "Мои сметы" folder or a folder named by the user.
#pragma once

#include "app/WizardPage.h"

class QLineEdit;
class QPushButton;
class QRadioButton;
class TElidedLabel;
class TWizardQuestions;

class Tfrm3 : public TWizardPage {
  Q_OBJECT

 public:
  Tfrm3(QWidget* parent, TWizardQuestions& questions);

  // The enabling rules that follow the radio buttons; raises selectionChanged.
  void RadioClick();

  QRadioButton* rbMyDocuments;
  TElidedLabel* lblMyDocuments;
  QRadioButton* rbCustomFolder;
  QLineEdit* edCustomFolder;
  QPushButton* btnBrowseFolder;

 signals:
  void selectionChanged();

 private:
  void browse();

  TWizardQuestions& FQuestions;
};
