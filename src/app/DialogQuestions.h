// The wizard's questions answered by message boxes, file dialogs and the desktop's file manager.
#pragma once

#include "app/WizardQuestions.h"

#include <QCoreApplication>

class TDialogQuestions final : public TWizardQuestions {
  Q_DECLARE_TR_FUNCTIONS(TDialogQuestions)

 public:
  // title: the caption of every message box.
  explicit TDialogQuestions(QString title) : FTitle(std::move(title)) {}

  bool askYesNo(QWidget* parent, const QString& text, bool yesIsDefault) override;
  void showInformation(QWidget* parent, const QString& text) override;
  void showError(QWidget* parent, const QString& text) override;
  QString openDatabaseFile(QWidget* parent) override;
  QString browseFolder(QWidget* parent, const QString& startFolder) override;
  QString saveLogFile(QWidget* parent) override;
  void openFolder(const QString& folder) override;

 private:
  QString FTitle;
};
