/*
 * Shows the run's per-item errors in a two-column list built from ErrorLogRows and saves them to a
 * file chosen through the questions object. fillErrors keeps only a pointer to the caller's
 * vector, so a later save writes whatever that vector holds at that moment. ShowErrors fills the
 * list and then blocks in exec until Close, which rejects, ends the dialog.
 */
#include "app/DlgErrorLog.h"

#include "app/ErrorLogRows.h"
#include "app/WizardQuestions.h"
#include "common/Error.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int kNameColumnWidth = 250;
// Only the starting size: the size grip lets the user enlarge the window, and the description
// column stretches to take up the extra width.
constexpr QSize kInitialSize(640, 360);

}  // namespace

TdlgErrorLog::TdlgErrorLog(QWidget* owner, TWizardQuestions& questions)
    : QDialog(owner), FQuestions(questions) {
  setWindowTitle(tr("Подробный лог ошибок"));
  setSizeGripEnabled(true);
  resize(kInitialSize);

  auto* layout = new QVBoxLayout(this);
  lvErrors = new QTreeWidget(this);
  lvErrors->setObjectName(QStringLiteral("lvErrors"));
  lvErrors->setColumnCount(2);
  lvErrors->setHeaderLabels({tr("Наименование"), tr("Описание")});
  lvErrors->setRootIsDecorated(false);
  lvErrors->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvErrors->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvErrors->setIconSize(QSize(16, 16));
  lvErrors->setColumnWidth(0, kNameColumnWidth);
  lvErrors->header()->setStretchLastSection(true);
  layout->addWidget(lvErrors, 1);

  auto* buttons = new QHBoxLayout;
  Button2 = new QPushButton(tr("Сохранить в файл..."), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  // Save is never the default button, so Enter in the list presses Close, which is set as the
  // default just below.
  Button2->setAutoDefault(false);
  Button1 = new QPushButton(tr("Закрыть"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setDefault(true);
  buttons->addWidget(Button2);
  buttons->addStretch(1);
  buttons->addWidget(Button1);
  layout->addLayout(buttons);

  connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
  connect(Button2, &QPushButton::clicked, this, &TdlgErrorLog::Button2Click);
}

// Clearing first makes a repeated call replace the rows instead of appending to them; only rows
// that ErrorLogRows flags get the critical icon.
void TdlgErrorLog::fillErrors(const std::vector<TErrorData>& errors) {
  FErrors = &errors;
  lvErrors->clear();
  const QIcon icon = style()->standardIcon(QStyle::SP_MessageBoxCritical);
  for (const TErrorLogRow& row : ErrorLogRows(errors)) {
    auto* item = new QTreeWidgetItem(lvErrors, {row.Name, row.Description});
    if (row.Icon) item->setIcon(0, icon);
  }
}

void TdlgErrorLog::ShowErrors(const std::vector<TErrorData>& errors) {
  fillErrors(errors);
  exec();
}

void TdlgErrorLog::Button2Click() {
  const QString fileName = FQuestions.saveLogFile(this);
  // An empty file name means the save question was cancelled; without an earlier fillErrors there
  // is nothing to write.
  if (fileName.isEmpty() || !FErrors) return;
  try {
    SaveErrorLog(*FErrors, fileName);
  } catch (const Exception& e) {
    FQuestions.showError(this, e.ClassNameAndMessage());
  }
}
