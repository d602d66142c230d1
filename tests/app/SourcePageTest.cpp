// Page 2: which databases are offered, in which order, and which is chosen by default.
#include "WizardFixture.h"

#include "app/ElidedLabel.h"
#include "app/Frm2.h"
#include "app/Frm5.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

namespace {

class SourcePageTest : public WizardTest {
 protected:
  // Page 1 then Next gives page 2. Processing events finishes the layout so that Y reads final
  // positions.
  Tfrm2* OpenSourcePage(const QString& database = QString()) {
    Open(database);
    Next();
    QApplication::processEvents();  // lays the page out
    return page<Tfrm2>();
  }
  // Vertical position of an entry's box in wizard coordinates, used to compare the listing order.
  int Y(const Tfrm2::TEntry& entry) const { return entry.Box->mapTo(FWizard.get(), QPoint()).y(); }
  QString Summary() {
    NextTo(5);
    // The third line (index 2) of the summary text, the database the run would convert.
    return page<Tfrm5>()->memSettings->toPlainText().section(u'\n', 2, 2);
  }
  // Everything page 2 shows a user and lets them do, in one line.
  std::string State(const Tfrm2* source) const {
    QStringList parts;
    const auto flags = [](const QWidget* widget, bool checked) {
      return QStringLiteral("%1%2%3").arg(checked ? u'x' : u'-', widget->isEnabled() ? u'e' : u'-',
                                          widget->isVisible() ? u'v' : u'-');
    };
    parts << flags(source->rbAppDataDB, source->rbAppDataDB->isChecked());
    // Listed in a fixed order, user, common, portable, whatever order the page shows them in.
    for (const Tfrm2::TEntry* entry : {&source->UserDB, &source->CommonDB, &source->PortableDB})
      parts << flags(entry->Check, entry->Check->isChecked()) + entry->Path->text();
    parts << flags(source->rbCustomDataDB, source->rbCustomDataDB->isChecked());
    parts << flags(source->edCustomDataDB, false) + source->edCustomDataDB->text();
    parts << flags(FWizard->btnNext, false);
    return parts.join(u'|').toStdString();
  }
};

// Which installed databases the machine has, for the cases of a database named on the command line.
struct Installed {
  const char* name;
  int userSize;    // 0: none
  int commonSize;  // 0: none
  bool keyDrive;
};

class CommandLineDatabaseTest : public SourcePageTest, public ::testing::WithParamInterface<Installed> {
 protected:
  void SetUp() override {
    SourcePageTest::SetUp();
    if (GetParam().userSize > 0) WriteBytes(UserDB(), GetParam().userSize);
    if (GetParam().commonSize > 0) WriteBytes(CommonDB(), GetParam().commonSize);
    if (GetParam().keyDrive) {
      WriteBytes(KeyDB(), 50);
      RunFrom(Key(QStringLiteral("/Altum/Vantor/Client/kvd-wizard")));
    }
  }
};

TEST_P(CommandLineDatabaseTest, IsOfferedOnPageTwoAsTheSpecifiedDatabase) {
  const QString named = C(QStringLiteral("/Загрузки/Сметы от заказчика.kvd"));
  // Ten bytes are enough, because the named file only has to exist for page 2 to offer it.
  WriteBytes(named, 10);
  // The installed databases as they are without a database on the command line.
  Tfrm2* source = OpenSourcePage();
  const std::string installedState = State(source);
  source->edCustomDataDB->setText(named);
  source->rbAppDataDB->setChecked(true);
  // Page 2 with the installed databases chosen while the edit holds the named path, kept to
  // compare against the second opening.
  const std::string installedChosen = State(source);

  // Opened again, now with the file named as the argument.
  source = OpenSourcePage(named);
  EXPECT_TRUE(FPreselected);
  EXPECT_TRUE(source->rbCustomDataDB->isChecked());
  EXPECT_FALSE(source->rbAppDataDB->isChecked());
  EXPECT_EQ(source->edCustomDataDB->text(), named);
  EXPECT_TRUE(source->edCustomDataDB->isEnabled());
  EXPECT_TRUE(source->btnBrowseDB->isEnabled());
  for (const Tfrm2::TEntry* entry : {&source->UserDB, &source->CommonDB, &source->PortableDB})
    EXPECT_FALSE(entry->Check->isEnabled()) << entry->Check->objectName().toStdString();
  EXPECT_TRUE(FWizard->btnNext->isEnabled());
  EXPECT_NE(State(source), installedState);

  // Turning back to the installed databases finds them as the wizard offers them without the argument.
  source->rbAppDataDB->setChecked(true);
  // Switching back gives exactly the installed state recorded earlier, edit text included.
  EXPECT_EQ(State(source), installedChosen);
  source->rbCustomDataDB->setChecked(true);
  EXPECT_EQ(Summary(), named);
}

TEST_P(CommandLineDatabaseTest, AMissingFileLeavesPageTwoAsWithoutIt) {
  const QString missing = C(QStringLiteral("/Загрузки/Удалённая база.kvd"));
  // State and Next of a wizard opened without an argument, the baseline for the missing file.
  const std::string without = State(OpenSourcePage());
  const bool nextWithout = FWizard->btnNext->isEnabled();
  Tfrm2* source = OpenSourcePage(missing);
  EXPECT_FALSE(FPreselected);
  EXPECT_EQ(State(source), without);
  EXPECT_EQ(FWizard->btnNext->isEnabled(), nextWithout);
  EXPECT_TRUE(source->edCustomDataDB->text().isEmpty());
  // With no installed database found the specified one is chosen, empty, and Next waits for a file.
  if (GetParam().userSize == 0 && GetParam().commonSize == 0 && !GetParam().keyDrive) {
    EXPECT_TRUE(source->rbCustomDataDB->isChecked());
    EXPECT_FALSE(FWizard->btnNext->isEnabled());
  }
}

// A folder named like a database is no database file either.
TEST_F(SourcePageTest, AFolderOnTheCommandLineIsNotOffered) {
  const QString folder = C(QStringLiteral("/Загрузки/Папка.kvd"));
  // A directory with a database name; it is not preselected and Next stays disabled.
  ASSERT_TRUE(QDir().mkpath(folder));
  Tfrm2* source = OpenSourcePage(folder);
  EXPECT_FALSE(FPreselected);
  EXPECT_TRUE(source->edCustomDataDB->text().isEmpty());
  EXPECT_FALSE(FWizard->btnNext->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Machines, CommandLineDatabaseTest,
                         ::testing::Values(Installed{"NoneInstalled", 0, 0, false},
                                           Installed{"UserOnly", 100, 0, false},
                                           Installed{"BothSharedLarger", 100, 300, false},
                                           Installed{"KeyDrive", 500, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SourcePageTest, TheLargerSharedDatabaseIsListedFirstAndChosen) {
  // Sizes 100 and 300: the larger shared database goes above the user one and is the one checked.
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
  // On a tie the user database stays first and is chosen.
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

  // A path to no file keeps Next disabled.
  source->edCustomDataDB->setText(C(QStringLiteral("/nowhere/UserDB.kvd")));
  EXPECT_FALSE(FWizard->btnNext->isEnabled());
  const QString chosen = C(QStringLiteral("/elsewhere/Старая база.kvd"));
  WriteBytes(chosen, 10);
  // The browse dialog is answered with this file through FQuestions.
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
  // A visit to page 3 and back keeps both checks.
  Click(FWizard->btnPrevios);
  source = page<Tfrm2>();
  EXPECT_TRUE(source->UserDB.Check->isChecked());
  EXPECT_TRUE(source->CommonDB.Check->isChecked());
  // Both chosen: the larger goes first.
  EXPECT_EQ(Summary(), CommonDB());
}

TEST_F(SourcePageTest, RunningFromAKeyDriveListsItsDatabaseFirstAndChoosesIt) {
  WriteBytes(UserDB(), 500);
  // The key database is only 50 bytes against the user database's 500, yet it is listed first and
  // chosen.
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
