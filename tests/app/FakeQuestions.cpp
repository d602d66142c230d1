/*
 * Stands in for the wizard's dialogs: every call is recorded in a public field, and each picker
 * returns the value the test set. Yes/No answers are looked up by question prefix, in the order
 * the prefixes were first given.
 */
#include "FakeQuestions.h"

#include <gtest/gtest.h>

// A repeated prefix only changes its answer and keeps its place in the lookup order.
void TFakeQuestions::answer(const QString& prefix, bool yes) {
  for (auto& known : FAnswers) {
    if (known.first == prefix) {
      known.second = yes;
      return;
    }
  }
  FAnswers.append({prefix, yes});
}

bool TFakeQuestions::askYesNo(QWidget*, const QString& text, bool yesIsDefault) {
  Asked.push_back({text, yesIsDefault});
  if (WhileAsking) WhileAsking(text);
  // The first stored prefix that matches wins, so a short prefix given early hides a longer one
  // given later.
  for (const auto& [prefix, yes] : FAnswers)
    if (text.startsWith(prefix)) return yes;
  // An unanswered question fails the test but still returns No, so the window goes on.
  ADD_FAILURE() << "unexpected question: " << text.toStdString();
  return false;
}

void TFakeQuestions::showInformation(QWidget*, const QString& text) { Informations.append(text); }

void TFakeQuestions::showError(QWidget*, const QString& text) { Errors.append(text); }

QString TFakeQuestions::openDatabaseFile(QWidget*) { return DatabaseFile; }

QString TFakeQuestions::browseFolder(QWidget*, const QString& startFolder) {
  BrowseStarts.append(startFolder);
  return Folder;
}

QString TFakeQuestions::saveLogFile(QWidget*) { return LogFile; }

void TFakeQuestions::openFolder(const QString& folder) { OpenedFolders.append(folder); }
