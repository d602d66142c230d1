// Page 2: the source databases: the installed ones (user, shared, key drive) or a file named by the user.
#pragma once

#include "app/WizardPage.h"

#include <vector>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;
class TElidedLabel;
class TWizardQuestions;

class Tfrm2 : public TWizardPage {
  Q_OBJECT

 public:
  Tfrm2(QWidget* parent, TWizardQuestions& questions);

  // One installed database: its check box with the path label below it.
  struct TEntry {
    QWidget* Box = nullptr;
    QCheckBox* Check = nullptr;
    TElidedLabel* Path = nullptr;
    bool Found = false;
  };

  // Shows the path of a found database, or "Файл базы не обнаружен" and disables the entry.
  void showEntry(TEntry& entry, bool found, const QString& path);
  // Lists the entries top to bottom in this order.
  void orderEntries(const std::vector<const TEntry*>& order);
  // The enabling rules that follow the radio buttons; raises selectionChanged.
  void RadioClick();

  QRadioButton* rbAppDataDB;
  TEntry UserDB;
  TEntry CommonDB;
  TEntry PortableDB;
  QRadioButton* rbCustomDataDB;
  QLineEdit* edCustomDataDB;
  QPushButton* btnBrowseDB;

 signals:
  // A check box, the radio buttons or the custom path changed: Next may change its state.
  void selectionChanged();

 private:
  TEntry addEntry(const QString& name, const QString& caption);
  void browse();

  TWizardQuestions& FQuestions;
  QVBoxLayout* FEntries;
};
