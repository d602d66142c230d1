// Page 7: the final page, also shown as the error page.
#pragma once

#include "app/WizardPage.h"

class QLabel;
class QPlainTextEdit;
class TKVUrlLabel;

class Tfrm7 : public TWizardPage {
  Q_OBJECT

 public:
  explicit Tfrm7(QWidget* parent);

  QLabel* lblTitle;
  QPlainTextEdit* memReport;
  TKVUrlLabel* KVUrlLabel1;
  TKVUrlLabel* KVUrlLabel2;  // "Проверить результат...", after databases were extracted
};
