// Page 2: which databases are offered, in which order, and which is chosen by default.
#include "WizardFixture.h"

#include "app/ElidedLabel.h"
#include "app/Frm2.h"
#include "app/Frm5.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

namespace {

class SourcePageTest : public WizardTest {
 protected:
  Tfrm2* OpenSourcePage() {
    Open();
    Next();
    QApplication::processEvents();  // lays the page out
    return page<Tfrm2>();
  }
  int Y(const Tfrm2::TEntry& entry) const { return entry.Box->mapTo(FWizard.get(), QPoint()).y(); }
  QString Summary() {
    NextTo(5);
    return page<Tfrm5>()->memSettings->toPlainText().section(u'\n', 2, 2);
  }
};

TEST_F(SourcePageTest, TheLargerSharedDatabaseIsListedFirstAndChosen) {
  WriteBytes(UserDB(), 100);
  WriteBytes(CommonDB(), 300);
  Tfrm2* source = OpenSourcePage();
  EXPECT_EQ(source->CommonDB.Path->text(), CommonDB());
  EXPECT_EQ(source->UserDB.Path->text(), UserDB());
  EXPECT_LT(Y(source->CommonDB), Y(source->UserDB));
  EXPECT_TRUE(source->CommonDB.Check->isChecked());
  EXPECT_FALSE(source->UserDB.Check->isChecked());
  EXPECT_FALSE(source->PortableDB.Box->isVisible());
  EXPECT_TRUE(source->rbAppDataDB->isChecked());
  EXPECT_FALSE(source->edCustomDataDB->isEnabled());
  EXPECT_TRUE(FWizard->btnNext->isEnabled());
  EXPECT_EQ(Summary(), CommonDB());
}

TEST_F(SourcePageTest, EqualSizesKeepTheUserDatabaseFirst) {
  WriteBytes(UserDB(), 200);
  WriteBytes(CommonDB(), 200);
  Tfrm2* source = OpenSourcePage();
  EXPECT_LT(Y(source->UserDB), Y(source->CommonDB));
  EXPECT_TRUE(source->UserDB.Check->isChecked());
  EXPECT_FALSE(source->CommonDB.Check->isChecked());
  EXPECT_EQ(Summary(), UserDB());
}

TEST_F(SourcePageTest, NeitherFoundSelectsTheCustomPathAndWaitsForAnExistingFile) {
  Tfrm2* source = OpenSourcePage();
  EXPECT_EQ(source->UserDB.Path->text(), QStringLiteral("Файл базы не обнаружен"));
  EXPECT_EQ(source->CommonDB.Path->text(), QStringLiteral("Файл базы не обнаружен"));
  EXPECT_FALSE(source->UserDB.Check->isEnabled());
  EXPECT_FALSE(source->CommonDB.Check->isEnabled());
  EXPECT_FALSE(source->UserDB.Path->isEnabled());
  EXPECT_TRUE(source->rbCustomDataDB->isChecked());
  EXPECT_TRUE(source->edCustomDataDB->isEnabled());
  EXPECT_TRUE(source->btnBrowseDB->isEnabled());
  EXPECT_FALSE(FWizard->btnNext->isEnabled());

  source->edCustomDataDB->setText(C(QStringLiteral("/nowhere/UserDB.kvd")));
  EXPECT_FALSE(FWizard->btnNext->isEnabled());
  const QString chosen = C(QStringLiteral("/elsewhere/Старая база.kvd"));
  WriteBytes(chosen, 10);
  FQuestions.DatabaseFile = chosen;
  Click(source->btnBrowseDB);
  EXPECT_EQ(source->edCustomDataDB->text(), chosen);
  EXPECT_TRUE(FWizard->btnNext->isEnabled());
  EXPECT_EQ(Summary(), chosen);
}

TEST_F(SourcePageTest, UncheckingEveryDatabaseDisablesNextAndChoicesSurviveAVisitElsewhere) {
  WriteBytes(UserDB(), 100);
  WriteBytes(CommonDB(), 300);
  Tfrm2* source = OpenSourcePage();
  source->CommonDB.Check->setChecked(false);
  EXPECT_FALSE(FWizard->btnNext->isEnabled());
  source->UserDB.Check->setChecked(true);
  source->CommonDB.Check->setChecked(true);
  EXPECT_TRUE(FWizard->btnNext->isEnabled());
  Next();
  Click(FWizard->btnPrevios);
  source = page<Tfrm2>();
  EXPECT_TRUE(source->UserDB.Check->isChecked());
  EXPECT_TRUE(source->CommonDB.Check->isChecked());
  // Both chosen: the larger goes first.
  EXPECT_EQ(Summary(), CommonDB());
}

TEST_F(SourcePageTest, RunningFromAKeyDriveListsItsDatabaseFirstAndChoosesIt) {
  WriteBytes(UserDB(), 500);
  WriteBytes(KeyDB(), 50);
  RunFrom(Key(QStringLiteral("/Altum/Vantor/Client/kvd-wizard")));
  Tfrm2* source = OpenSourcePage();
  EXPECT_TRUE(source->PortableDB.Box->isVisible());
  EXPECT_EQ(source->PortableDB.Check->text(), QStringLiteral("Cметы на ключе Guardant Flash"));
  EXPECT_EQ(source->PortableDB.Path->text(), KeyDB());
  EXPECT_LT(Y(source->PortableDB), Y(source->UserDB));
  EXPECT_TRUE(source->PortableDB.Check->isChecked());
  EXPECT_FALSE(source->UserDB.Check->isChecked());
  EXPECT_EQ(Summary(), KeyDB());
}

}  // namespace
