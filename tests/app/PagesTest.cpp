// The window, its buttons and the pages that need no database.
#include "WizardFixture.h"

#include "app/Frm1.h"
#include "app/Frm2.h"
#include "app/Frm4.h"
#include "app/Frm5.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>

namespace {

// Each test gets a source file of 100 bytes at UserDB() and then an opened wizard on page 1.
class PagesTest : public WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    WriteBytes(UserDB(), 100);
    Open();
  }
};

TEST_F(PagesTest, StartsOnTheWelcomePageWithTheSpecifiedButtons) {
  // The title is compared exactly, including its trailing space.
  EXPECT_EQ(FWizard->windowTitle(), QStringLiteral("Мастер распаковки баз данных Вантор "));
  EXPECT_EQ(FWizard->currentPageNumber(), 1);
  ASSERT_NE(page<Tfrm1>(), nullptr);
  EXPECT_EQ(FWizard->btnPrevios->text(), QStringLiteral("< Назад"));
  EXPECT_EQ(FWizard->btnNext->text(), QStringLiteral("Далее >"));
  EXPECT_EQ(FWizard->btnCancel->text(), QStringLiteral("Отмена"));
  EXPECT_FALSE(FWizard->btnPrevios->isEnabled());
  EXPECT_TRUE(FWizard->btnNext->isEnabled());
  EXPECT_TRUE(FWizard->btnNext->isDefault());
  // The three buttons must lie left to right as Back, Next and Cancel.
  EXPECT_EQ(FWizard->btnPrevios->x() < FWizard->btnNext->x(), true);
  EXPECT_LT(FWizard->btnNext->x(), FWizard->btnCancel->x());
  // Collects every label text on the welcome page, so the checks below do not depend on label
  // order.
  const QStringList texts = [this] {
    QStringList all;
    for (const QLabel* label : page<Tfrm1>()->findChildren<QLabel*>()) all.append(label->text());
    return all;
  }();
  EXPECT_TRUE(texts.contains(QStringLiteral("Добро пожаловать в мастер конвертирования базы данных")));
  EXPECT_TRUE(texts.contains(QStringLiteral("Для продолжения, нажмите кнопку \"Далее >\"")));
}

// Return acts as the default Next button. The QPointers turn null when a page is left, which shows
// that each page is destroyed and rebuilt on every visit.
TEST_F(PagesTest, EnterIsNextAndEveryPageIsNewOnEveryVisit) {
  QPointer<Tfrm1> first = page<Tfrm1>();
  QTest::keyClick(FWizard.get(), Qt::Key_Return);
  EXPECT_EQ(FWizard->currentPageNumber(), 2);
  EXPECT_TRUE(first.isNull());
  QPointer<Tfrm2> source = page<Tfrm2>();
  Click(FWizard->btnPrevios);
  EXPECT_EQ(FWizard->currentPageNumber(), 1);
  EXPECT_TRUE(source.isNull());
  EXPECT_FALSE(FWizard->btnPrevios->isEnabled());
}

// A No answer must leave the wizard open on the same page, after exactly one question whose
// default is No.
TEST_F(PagesTest, EscapeAsksAndNoChangesNothing) {
  NextTo(3);
  FQuestions.answer(QStringLiteral("Остановить работу мастера распаковки?"), false);
  QTest::keyClick(FWizard.get(), Qt::Key_Escape);
  ASSERT_EQ(FQuestions.Asked.size(), 1u);
  EXPECT_FALSE(FQuestions.Asked[0].YesIsDefault);
  EXPECT_TRUE(FWizard->isVisible());
  EXPECT_EQ(FWizard->currentPageNumber(), 3);
}

TEST_F(PagesTest, CancelConfirmedClosesTheWindowWithoutOpeningTheDestination) {
  NextTo(5);
  FQuestions.answer(QStringLiteral("Остановить работу мастера распаковки?"), true);
  Click(FWizard->btnCancel);
  EXPECT_FALSE(FWizard->isVisible());
  // The wizard is destroyed before OpenedFolders is checked, so a folder opened during teardown
  // would also be caught.
  FWizard.reset();
  EXPECT_TRUE(FQuestions.OpenedFolders.isEmpty());
}

// The page is rebuilt when Back returns to page 4, yet the unchecked box must come back unchecked.
// Page 5 also turns Next into the default Start button.
TEST_F(PagesTest, OptionsPageKeepsTheOpenFolderChoice) {
  NextTo(4);
  auto* box = page<Tfrm4>()->cbOpenFolder;
  EXPECT_EQ(box->text(), QStringLiteral("Открыть папку с результатами"));
  EXPECT_TRUE(box->isChecked());
  box->setChecked(false);
  Next();
  EXPECT_EQ(FWizard->btnNext->text(), QStringLiteral("Старт"));
  EXPECT_TRUE(FWizard->btnNext->isDefault());
  Click(FWizard->btnPrevios);
  EXPECT_EQ(FWizard->btnNext->text(), QStringLiteral("Далее >"));
  EXPECT_FALSE(page<Tfrm4>()->cbOpenFolder->isChecked());
}

class SummaryTest : public PagesTest, public ::testing::WithParamInterface<bool> {};

// The summary lines are joined with LF. When unchecked, the text ends with the empty line after
// Documents().
TEST_P(SummaryTest, EndsWithTheOpenFolderLineOnlyWhenChecked) {
  NextTo(4);
  page<Tfrm4>()->cbOpenFolder->setChecked(GetParam());
  Next();
  QStringList expected{
      "Настройки подключения к источнику:", "", UserDB(), "", "Результирующий каталог:", "", Documents(), ""};
  if (GetParam()) expected.append(QStringLiteral("Открыть папку с результатами при завершении"));
  EXPECT_EQ(page<Tfrm5>()->memSettings->toPlainText(), expected.join(u'\n'));
}

// Runs the summary test once with the box unchecked and once with it checked.
INSTANTIATE_TEST_SUITE_P(OpenFolder, SummaryTest, ::testing::Bool());

}  // namespace
