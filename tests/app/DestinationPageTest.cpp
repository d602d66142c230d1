// Page 3: the destination and the question before writing into a folder that holds something.
#include "WizardFixture.h"

#include "app/ElidedLabel.h"
#include "app/Frm3.h"
#include "app/Frm5.h"

#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

namespace {

class DestinationPageTest : public WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    // Each test starts with a 100-byte file at UserDB() for the wizard to open.
    WriteBytes(UserDB(), 100);
  }
  // The full question expected for a folder that holds data, compared whole, line break included,
  // against what the fake recorded.
  QString Overwrite(const QString& folder) const {
    return QStringLiteral(
               "Папка \"%1\" содержит данные, которые могут быть перезаписаны в процессе "
               "преобразования базы.\r\nПродолжить извлечение данных в указаную папку?")
        .arg(folder);
  }
};

TEST_F(DestinationPageTest, OffersTheDocumentsFolderAndAsksNothingWhileItIsEmpty) {
  Open();
  NextTo(3);
  EXPECT_EQ(page<Tfrm3>()->lblMyDocuments->text(), Documents());
  EXPECT_TRUE(page<Tfrm3>()->rbMyDocuments->isChecked());
  EXPECT_EQ(page<Tfrm3>()->edCustomFolder->text(), Documents());
  // A folder that exists but holds nothing counts as empty, so Next asks no question.
  QDir().mkpath(Documents());  // only "." and ".."
  Next();
  EXPECT_EQ(FWizard->currentPageNumber(), 4);
  EXPECT_TRUE(FQuestions.Asked.empty());
}

TEST_F(DestinationPageTest, AFolderWithDataAsksAndNoKeepsTheDestinationPage) {
  // A single hidden file is enough for the documents folder to count as holding data.
  WriteBytes(Documents() + QStringLiteral(".hidden"), 1);
  Open();
  NextTo(3);
  // Registered before Next because the question is asked during it. No keeps the wizard on page 3
  // until a later Yes.
  FQuestions.answer(QStringLiteral("Папка"), false);
  Next();
  ASSERT_EQ(FQuestions.Asked.size(), 1u);
  EXPECT_EQ(FQuestions.Asked[0].Text, Overwrite(Documents()));
  EXPECT_FALSE(FQuestions.Asked[0].YesIsDefault);
  EXPECT_EQ(FWizard->currentPageNumber(), 3);
  FQuestions.answer(QStringLiteral("Папка"), true);
  Next();
  EXPECT_EQ(FWizard->currentPageNumber(), 4);
}

TEST_F(DestinationPageTest, ACustomFolderNeedsANameAndIsWhatTheRunUses) {
  Open();
  NextTo(3);
  Tfrm3* destination = page<Tfrm3>();
  destination->rbCustomFolder->setChecked(true);
  EXPECT_TRUE(destination->edCustomFolder->isEnabled());
  destination->edCustomFolder->clear();
  EXPECT_FALSE(FWizard->btnNext->isEnabled());
  const QString chosen = C(QStringLiteral("/Результат"));
  QDir().mkpath(chosen + QStringLiteral("/inside"));
  FQuestions.Folder = chosen;
  Click(destination->btnBrowseFolder);
  // Browsing starts from an empty path because the edit was cleared. The fake returns chosen,
  // which fills the edit and enables Next again.
  EXPECT_EQ(FQuestions.BrowseStarts, QStringList{QString()});
  EXPECT_TRUE(FWizard->btnNext->isEnabled());
  FQuestions.answer(QStringLiteral("Папка"), true);
  NextTo(5);
  EXPECT_EQ(FQuestions.Asked.at(0).Text, Overwrite(chosen));
  // The seventh line of page 5's settings summary holds the destination in use.
  EXPECT_EQ(page<Tfrm5>()->memSettings->toPlainText().section(u'\n', 6, 6), chosen);
  // Two steps back return to page 3, which has kept both the custom choice and its text.
  Click(FWizard->btnPrevios);
  Click(FWizard->btnPrevios);
  EXPECT_TRUE(page<Tfrm3>()->rbCustomFolder->isChecked());
  EXPECT_EQ(page<Tfrm3>()->edCustomFolder->text(), chosen);
}

TEST_F(DestinationPageTest, OnAKeyDriveTheDestinationIsTheDrivesFolder) {
  // With the program placed on the key drive, the wizard offers the "Мои Сметы" folder beside it
  // instead of the documents folder.
  RunFrom(Key(QStringLiteral("/Altum/Vantor/Client/kvd-wizard")));
  Open();
  NextTo(3);
  EXPECT_EQ(page<Tfrm3>()->lblMyDocuments->text(), Key(QStringLiteral("/Altum/Vantor/Client/Мои Сметы/")));
  EXPECT_EQ(page<Tfrm3>()->edCustomFolder->text(), Key(QStringLiteral("/Altum/Vantor/Client/Мои Сметы/")));
}

}  // namespace
