// The wizard's name check opens the correction dialog while names fail: its result decides whether the
// wizard checks again, extracts or ends the run.
#include "WizardFixture.h"

#include "app/DlgModify.h"
#include "app/DlgTrimLimit.h"
#include "app/Frm7.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTimer>

namespace {

// One way of answering the correction dialog, with the title and the start of the report that page
// 7 must then show.
struct TLoopCase {
  const char* Name;
  void (*Act)(TdlgModify& dialog);
  const char* Title;
  const char* Report;  // the start of what the final page shows
};

class CorrectionLoopTest : public WizardTest, public ::testing::WithParamInterface<TLoopCase> {};

TEST_P(CorrectionLoopTest, TheDialogsResultDecidesWhatFollows) {
  MakeDocumentsDatabase(UserDB(), QString(100, u'Ж'), 1);  // the document's path is far too long
  Open();
  // Both closing questions are answered Yes in advance, so whichever button Act presses does not
  // stop on a question.
  FQuestions.answer(QStringLiteral("Продолжить распаковку игнорируя ошибки?"), true);
  FQuestions.answer(QStringLiteral("Завершить работу с потерей всех изменений?"), true);
  int dialogs = 0;
  QTimer watcher;
  // Polls every 10 ms for a visible modal correction dialog. The "acted" property marks a dialog
  // already handled, so Act runs once per dialog while the timer keeps firing during its modal
  // loop.
  QObject::connect(&watcher, &QTimer::timeout, [&dialogs] {
    auto* dialog = qobject_cast<TdlgModify*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible() || dialog->property("acted").toBool()) return;
    dialog->setProperty("acted", true);
    ++dialogs;
    GetParam().Act(*dialog);
  });
  watcher.start(10);
  NextTo(5);
  StartAndWait();
  watcher.stop();
  // The test expects exactly one dialog: each of the three answers ends the name check without
  // opening the dialog a second time.
  EXPECT_EQ(dialogs, 1);
  ASSERT_EQ(FWizard->currentPageNumber(), 7);
  EXPECT_EQ(page<Tfrm7>()->lblTitle->text(), QString::fromUtf8(GetParam().Title));
  EXPECT_TRUE(page<Tfrm7>()->memReport->toPlainText().startsWith(QString::fromUtf8(GetParam().Report)))
      << page<Tfrm7>()->memReport->toPlainText().toStdString();
}

void TrimAndContinue(TdlgModify& dialog) {
  // Queued before the click because btnGroupTrim opens the trim window modally. The lambda then
  // answers that window from inside its event loop, and the click returns only after that.
  QTimer::singleShot(0, &dialog, [] {
    auto* trim = qobject_cast<TdlgTrimLimit*>(QApplication::activeModalWidget());
    if (!trim) return;
    // Sets a limit of 20 characters and clears CheckBox1; Button2 applies the number, as it does
    // in the dialog's own trim tests.
    trim->Edit1->setValue(20);
    trim->CheckBox1->setChecked(false);
    trim->Button2->click();
  });
  dialog.btnGroupTrim->click();
  // If the trim left an error, Cancel is clicked instead. The run then still ends rather than
  // waiting on an open dialog.
  EXPECT_TRUE(dialog.btnOk->isEnabled());
  (dialog.btnOk->isEnabled() ? dialog.btnOk : dialog.btnCancel)->click();
}

INSTANTIATE_TEST_SUITE_P(
    Results, CorrectionLoopTest,
    ::testing::Values(TLoopCase{"Cancel", [](TdlgModify& dialog) { dialog.btnCancel->click(); },
                                "Ошибка распаковки данных", "Распаковка отменена пользователем."},
                      TLoopCase{"Skip", [](TdlgModify& dialog) { dialog.btnNext->click(); },
                                "Данные успешно перенесены.", ""},
                      TLoopCase{"TrimThenContinue", TrimAndContinue, "Данные успешно перенесены.", ""}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
