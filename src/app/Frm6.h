// Page 6: the progress of the conversion run.
#pragma once

#include "app/WizardPage.h"

class QLabel;
class QProgressBar;
class TElidedLabel;

class Tfrm6 : public TWizardPage {
  Q_OBJECT

 public:
  explicit Tfrm6(QWidget* parent);

  QLabel* lblStatus;
  TElidedLabel* lblProgress;
  QProgressBar* pbProgress;
};
