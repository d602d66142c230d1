// A wizard on a fake machine: a Wine prefix with the user's shell folders, a key drive in a fake sysfs,
// fake questions, and databases built by kvd-make where the locations code looks for them.
#pragma once

#include "FakeQuestions.h"
#include "environment/FakeMachine.h"

#include "app/DlgConvert.h"

#include <QPushButton>
#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class WizardTest : public EnvironmentTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The program's executable path for the next Open(); by default not on the key drive.
  void RunFrom(const QString& executable);
  // database: as if named on the command line.
  TdlgConvert& Open(const QString& database = QString());

  template <class Page>
  Page* page() const {
    auto* shown = qobject_cast<Page*>(FWizard->currentPage());
    EXPECT_NE(shown, nullptr) << "page " << FWizard->currentPageNumber();
    return shown;
  }
  // A mouse click, which does nothing on a hidden or disabled button.
  static void Click(QPushButton* button);
  void Next() { Click(FWizard->btnNext); }
  // From page 1 to the summary with every page's defaults.
  void NextTo(int pageNumber);
  // Clicks Start on the summary page and lets the window work until the run has left the progress page
  // and no job of it is working any more.
  void StartAndWait();
  // Lets the window work until the run has left the progress page and no job of it is working any more.
  void WaitForTheRun();

  // Both installed databases, the shared one ("Общая", four documents) and the user's ("Моя", one),
  // checked on the source page, which is shown.
  void OpenWithBothInstalledDatabases();
  // Holds the engine of the runs started from now on at its first progress report that matches until
  // Release; the report has been sent to the window by then.
  void HoldAt(std::function<bool(const TProgress&)> matches);
  void HoldAt(TProgressType phase);
  // Lets the window work until the engine is held.
  void WaitUntilHeld();
  void Release();

  QString C(const QString& path) const { return FPrefix.DriveC() + path; }
  QString Key(const QString& path) const { return FKey.path() + path; }
  QString UserDB() const {
    return C(QStringLiteral("/users/tester/AppData/Roaming/Altum/Vantor 5/Client/UserDB.kvd"));
  }
  QString CommonDB() const { return C(QStringLiteral("/ProgramData/Altum/Vantor 5/Client/UserDB.kvd")); }
  QString KeyDB() const { return Key(QStringLiteral("/Altum/Vantor/Client/Data/UserDB.kvd")); }
  QString Documents() const { return C(QStringLiteral("/users/tester/Documents/Вантор/Мои Сметы/")); }

  TFakePrefix FPrefix;
  TFakeSysfs FSysfs;
  QTemporaryDir FKey;
  TFakeQuestions FQuestions;
  std::unique_ptr<TdlgConvert> FWizard;
  // What the wizard answered to the database Open() named.
  bool FPreselected = false;

 private:
  std::mutex FHoldLock;
  std::condition_variable FHoldEnds;
  std::atomic<bool> FHeld = false;
  bool FReleased = false;
};

// A file of size bytes that is no database; enough for the source page, which only looks at sizes.
void WriteBytes(const QString& path, int size);
// A database with the construction "Стройка" whose object <prefix> holds the documents "<prefix> 1" …
// "<prefix> n"; the first broken ones carry damage (a damaged body unless said otherwise); the last one has
// lastPositions positions.
void MakeDocumentsDatabase(const QString& path, const QString& prefix, int documents, int broken = 0,
                           int lastPositions = 1, const QString& damage = QStringLiteral("truncate-data"));
// Every .kvfx file below folder, relative to it, sorted.
QStringList Containers(const QString& folder);
