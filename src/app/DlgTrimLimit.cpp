/*
 * A fixed-size tool window that asks for the trimming limit, shows the recommended value and
 * offers a check box. Apply ends it with mrApply and Cancel with mrCancel; the caller fills and
 * reads the widgets.
 */
#include "app/DlgTrimLimit.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

TdlgTrimLimit::TdlgTrimLimit(QWidget* parent) : QDialog(parent, Qt::Tool | Qt::MSWindowsFixedSizeDialogHint) {
  setWindowTitle(tr("Параметры автоматической коррекции"));

  Label1 = new QLabel(tr("Максимальный размер наименования сметы:"), this);
  Edit1 = new QSpinBox(this);  // shows "0" until the correction dialog gives it a range
  Label2 = new QLabel(tr("Рекомендуемое значение:"), this);
  lblLimit = new QLabel(this);
  CheckBox1 = new QCheckBox(tr("Не переименовывать, если путь слишком длинный"), this);
  CheckBox1->setChecked(true);
  Button2 = new QPushButton(tr("Применить"), this);
  // Enter applies the settings, and Cancel does not take the default role when it has focus.
  Button2->setDefault(true);
  Button1 = new QPushButton(tr("Отмена"), this);
  Button1->setAutoDefault(false);

  auto* grid = new QGridLayout(this);
  grid->addWidget(Label1, 0, 0);
  grid->addWidget(Edit1, 0, 1);
  grid->addWidget(Label2, 1, 0);
  grid->addWidget(lblLimit, 1, 1);
  grid->addWidget(CheckBox1, 2, 0, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Button2);
  buttons->addWidget(Button1);
  grid->addLayout(buttons, 3, 0, 1, 2);
  setFixedSize(sizeHint().expandedTo(QSize(314, 126)));  // wider where the font needs it
  connect(Button2, &QPushButton::clicked, this, [this] { done(mrApply); });
  connect(Button1, &QPushButton::clicked, this, [this] { done(mrCancel); });
}

// Escape and the close box end the window with mrCancel, which is 2, not QDialog's Rejected value,
// so callers compare only against this class's two results.
void TdlgTrimLimit::reject() { done(mrCancel); }
