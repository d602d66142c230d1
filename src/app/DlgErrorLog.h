// TdlgErrorLog: the per-item errors of the run in a two-column list, and saving them to a text file.
#pragma once

#include "convert/ExtractReport.h"

#include <QDialog>

#include <vector>

class QPushButton;
class QTreeWidget;
class TWizardQuestions;

class TdlgErrorLog : public QDialog {
  Q_OBJECT

 public:
  TdlgErrorLog(QWidget* owner, TWizardQuestions& questions);

  // Lists the errors; they must outlive the dialog.
  void fillErrors(const std::vector<TErrorData>& errors);
  // Lists the errors and shows the dialog modally until it is closed.
  void ShowErrors(const std::vector<TErrorData>& errors);
  // Asks where to save and writes the log there.
  void Button2Click();

  QTreeWidget* lvErrors;
  QPushButton* Button1;  // "Закрыть"
  QPushButton* Button2;  // "Сохранить в файл..."

 private:
  TWizardQuestions& FQuestions;
  const std::vector<TErrorData>* FErrors = nullptr;
};
