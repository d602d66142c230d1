/*
 * Answers the wizard's questions with modal Qt dialogs. Each method builds its dialog on the
 * stack, runs it with exec() and turns the outcome into a bool or a path. Every message box
 * carries the title given to the constructor. A cancelled file or folder dialog yields an empty
 * QString, and callers take that to mean no choice was made.
 */
#include "app/DialogQuestions.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

// Escape is bound to No, so only an explicit Yes returns true; yesIsDefault only picks the button
// that Enter presses.
bool TDialogQuestions::askYesNo(QWidget* parent, const QString& text, bool yesIsDefault) {
  QMessageBox box(QMessageBox::Question, FTitle, text, QMessageBox::Yes | QMessageBox::No, parent);
  box.button(QMessageBox::Yes)->setText(tr("Да"));
  box.button(QMessageBox::No)->setText(tr("Нет"));
  box.setDefaultButton(yesIsDefault ? QMessageBox::Yes : QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void TDialogQuestions::showInformation(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Information, FTitle, text, QMessageBox::Ok, parent);
  box.exec();
}

void TDialogQuestions::showError(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Critical, FTitle, text, QMessageBox::Ok, parent);
  box.exec();
}

QString TDialogQuestions::openDatabaseFile(QWidget* parent) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters({tr("Файл пользовательской базы данных (*.kvd)"), tr("Все файлы (*)")});
  dialog.setDefaultSuffix(QStringLiteral("kvd"));
  dialog.setSizeGripEnabled(true);
  // value(0) gives an empty string rather than failing if the accepted dialog returned no file.
  return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

QString TDialogQuestions::browseFolder(QWidget* parent, const QString& startFolder) {
  QFileDialog dialog(parent, tr("Browse For Folder"), startFolder);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  // The Qt-drawn dialog is used because setLabelText only affects that one, not the platform's
  // native dialog.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setLabelText(QFileDialog::FileName, tr("Specify the directory:"));
  return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

QString TDialogQuestions::saveLogFile(QWidget* parent) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters({tr("Текстовые файлы (*.txt)"), tr("Все файлы (*)")});
  // "txt" is appended when the typed file name has no suffix.
  dialog.setDefaultSuffix(QStringLiteral("txt"));
  dialog.setSizeGripEnabled(true);
  return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

// The folder opens with the desktop's default handler, and the call's result is ignored.
void TDialogQuestions::openFolder(const QString& folder) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}
