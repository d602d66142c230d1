// Screenshots of the name-correction dialog with errors shown, of its replace window and of its trim window,
// on a small model of every item kind.
#pragma once

#include <QString>

class TWizardQuestions;
class QWidget;

// save(widget, name) writes one picture.
void SaveCorrectionShots(TWizardQuestions& questions, void (*save)(QWidget*, const QString&, const QString&),
                         const QString& dir);
