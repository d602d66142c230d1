// Everything the wizard asks the person at the desk: questions, error messages, file and folder pickers and
// opening a folder. Tests answer through a fake; DialogQuestions.h is the real one.
#pragma once

#include <QString>

class QWidget;

class TWizardQuestions {
 public:
  virtual ~TWizardQuestions() = default;

  // A question with Yes and No buttons and a question icon; true for Yes.
  virtual bool askYesNo(QWidget* parent, const QString& text, bool yesIsDefault) = 0;
  // A message with an information icon and an OK button.
  virtual void showInformation(QWidget* parent, const QString& text) = 0;
  // An error the wizard cannot handle itself.
  virtual void showError(QWidget* parent, const QString& text) = 0;
  // The legacy database file to convert; empty when cancelled.
  virtual QString openDatabaseFile(QWidget* parent) = 0;
  // A folder, starting at startFolder; empty when cancelled.
  virtual QString browseFolder(QWidget* parent, const QString& startFolder) = 0;
  // Where to save the error log; empty when cancelled.
  virtual QString saveLogFile(QWidget* parent) = 0;
  // Shows the folder in the desktop's file manager.
  virtual void openFolder(const QString& folder) = 0;
};
