// TdlgTrimLimit: the parameters of the group operation that shortens too-long names. It has no behaviour
// of its own: the correction dialog sets the number's range, its starting value and the recommendation,
// and reads the number and the check box after "Применить".
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;

class TdlgTrimLimit : public QDialog {
  Q_OBJECT

 public:
  static constexpr int mrApply = 1;
  static constexpr int mrCancel = 2;

  explicit TdlgTrimLimit(QWidget* parent);

  QLabel* Label1;
  QSpinBox* Edit1;  // with its arrows, the number field and its up-down control in one
  QLabel* Label2;
  QLabel* lblLimit;
  QCheckBox* CheckBox1;
  QPushButton* Button2;
  QPushButton* Button1;

 public slots:
  void reject() override;
};
