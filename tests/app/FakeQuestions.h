// The wizard's questions answered by a test: answers chosen by the beginning of the question, pickers
// returning what the test set, and a record of everything asked.
#pragma once

#include "app/WizardQuestions.h"

#include <QList>
#include <QPair>
#include <QStringList>

#include <functional>
#include <vector>

class TFakeQuestions final : public TWizardQuestions {
 public:
  struct TQuestion {
    QString Text;
    bool YesIsDefault = false;
  };

  // Sets the answer to every question that begins with prefix; a question without an answer fails the
  // test and is answered No.
  void answer(const QString& prefix, bool yes);

  bool askYesNo(QWidget* parent, const QString& text, bool yesIsDefault) override;
  void showInformation(QWidget* parent, const QString& text) override;
  void showError(QWidget* parent, const QString& text) override;
  QString openDatabaseFile(QWidget* parent) override;
  QString browseFolder(QWidget* parent, const QString& startFolder) override;
  QString saveLogFile(QWidget* parent) override;
  void openFolder(const QString& folder) override;

  // Runs while a question is open, before it is answered: what the window does meanwhile.
  std::function<void(const QString& text)> WhileAsking;

  std::vector<TQuestion> Asked;
  QStringList Informations;
  QStringList Errors;
  QString DatabaseFile;
  QString Folder;
  QStringList BrowseStarts;
  QString LogFile;
  QStringList OpenedFolders;

 private:
  QList<QPair<QString, bool>> FAnswers;
};
