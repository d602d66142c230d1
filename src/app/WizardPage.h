// What the wizard's pages share: pages 2–6 a white header band with a bold title and a small picture, the
// page's controls and a footer line; pages 1 and 7 a dark blue picture strip on the left instead.
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

class TWizardPage : public QWidget {
  Q_OBJECT

 protected:
  explicit TWizardPage(QWidget* parent);

  // Builds the header band; returns the layout for the page's controls below it.
  QVBoxLayout* withHeader(const QString& title);
  // Builds the left strip; returns the layout for the page's controls right of it.
  QVBoxLayout* withSideStrip();
  // A bold title in the given layout.
  static QLabel* addTitle(QVBoxLayout* body, const QString& title);
  // A word-wrapped text.
  static QLabel* addText(QVBoxLayout* body, const QString& text);
  // Controls under a radio button are indented by this much.
  static constexpr int kIndent = 20;
  // An indented path field with a "..." browse button, both disabled until their radio button is chosen.
  void addPathRow(QVBoxLayout* body, QLineEdit*& field, const QString& fieldName, QPushButton*& browse,
                  const QString& browseName);
  // The footer line at the bottom of the body.
  static QLabel* addFooter(QVBoxLayout* body, const QString& text);
};
