/*
 * Drives the conversion wizard for the app tests on a fake machine. SetUp writes the Wine
 * registry, adds a USB key whose partition is mounted on a temporary folder, and sets the
 * executable path; Open then creates the window against those roots. Tests move through pages with
 * Click, Next and NextTo, and StartAndWait or WaitForTheRun spin the Qt event loop until the run
 * is over. HoldAt installs a progress hook that blocks the engine inside a report on a condition
 * variable; WaitUntilHeld polls for that from the GUI thread, and Release lets it go.
 * MakeDocumentsDatabase builds source databases from JSON, and Containers lists the .kvfx files a
 * run produced.
 */
#include "WizardFixture.h"

#include "app/Frm2.h"
#include "convert/TestDatabase.h"

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

void WizardTest::SetUp() {
  // The user hive names the shell folders, so AppData and Documents resolve inside the prefix's
  // drive C, which is where UserDB(), CommonDB() and Documents() point.
  FPrefix.WriteUserReg(
      "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\Shell Folders] 1\n"
      "\"AppData\"=\"C:\\\\users\\\\tester\\\\AppData\\\\Roaming\"\n"
      "\"Personal\"=\"C:\\\\users\\\\tester\\\\Documents\"\n");
  FPrefix.WriteSystemReg("", "#arch=win32\n");
  FSysfs.AddUsbDisk(QStringLiteral("1-2"), 0x0a89, 0x08, QStringLiteral("sdb"), 16, 1);
  // The key's partition is mounted on the temporary folder FKey, so paths built with Key() land on
  // the fake key drive.
  FSysfs.Mount(17, FKey.path().toUtf8());
  RunFrom(QStringLiteral("/opt/kv/kvd-wizard"));
}

void WizardTest::TearDown() {
  Release();  // a failed test must not leave the engine waiting
  // Release comes first, so a hook blocked in wait has been woken before FWizard is destroyed.
  FWizard.reset();
  EnvironmentTest::TearDown();
}

void WizardTest::RunFrom(const QString& executable) {
  Use(FPrefix.Environment({executable, {}, QStringLiteral("tester")}));
}

// A null database, the default, skips preselection and leaves FPreselected unchanged; an empty but
// non-null string is still passed to preselectDatabase.
TdlgConvert& WizardTest::Open(const QString& database) {
  FWizard = std::make_unique<TdlgConvert>(FQuestions, FSysfs.Roots());
  if (!database.isNull()) FPreselected = FWizard->preselectDatabase(database);
  FWizard->show();
  return *FWizard;
}

void WizardTest::Click(QPushButton* button) {
  if (!button->isVisible()) return;
  QTest::mouseClick(button, Qt::LeftButton);
}

// Stops at the first click that leaves the page number unchanged and records a failure rather than
// looping forever; reaching or passing pageNumber ends the loop.
void WizardTest::NextTo(int pageNumber) {
  while (FWizard->currentPageNumber() < pageNumber) {
    const int before = FWizard->currentPageNumber();
    Next();
    if (FWizard->currentPageNumber() == before) {
      ADD_FAILURE() << "Next does not leave page " << before;
      return;
    }
  }
}

void WizardTest::StartAndWait() {
  Click(FWizard->btnNext);
  WaitForTheRun();
}

void WizardTest::WaitForTheRun() {
  QElapsedTimer waited;
  waited.start();
  // Generous: the sanitizer build on a loaded machine is many times slower than a normal one.
  constexpr qint64 kGiveUpMs = 300'000;
  // Page 6 is the progress page; both conditions must clear, so the wait covers both the page
  // change and any job still running.
  while (FWizard->currentPageNumber() == 6 || FWizard->runInProgress()) {
    if (waited.hasExpired(kGiveUpMs)) {
      ADD_FAILURE() << "the run did not end";
      return;
    }
    // qWait runs the event loop for about a millisecond, letting queued signals from the run reach
    // the window.
    QTest::qWait(1);
  }
}

void WizardTest::OpenWithBothInstalledDatabases() {
  MakeDocumentsDatabase(UserDB(), QStringLiteral("Моя"), 1);
  MakeDocumentsDatabase(CommonDB(), QStringLiteral("Общая"), 4);
  Open();
  Next();
  qobject_cast<Tfrm2*>(FWizard->currentPage())->UserDB.Check->setChecked(true);
}

void WizardTest::HoldAt(std::function<bool(const TProgress&)> matches) {
  // The first matching report sets FHeld and sleeps under FHoldLock until Release sets FReleased.
  // FHeld is not cleared here, so later reports pass straight through, and a report that matches
  // after Release returns at once because the wait predicate already holds.
  FWizard->setRunProgressHook([this, matches](const TProgress& progress) {
    if (FHeld || !matches(progress)) return;
    std::unique_lock lock(FHoldLock);
    FHeld = true;
    FHoldEnds.wait(lock, [this] { return FReleased; });
  });
}

void WizardTest::HoldAt(TProgressType phase) {
  HoldAt([phase](const TProgress& progress) { return progress.Phase == phase; });
}

void WizardTest::WaitUntilHeld() {
  QElapsedTimer waited;
  waited.start();
  while (!FHeld && !waited.hasExpired(60'000)) QTest::qWait(1);
  ASSERT_TRUE(FHeld) << "the engine never reached the report";
}

void WizardTest::Release() {
  {
    // FReleased changes under the lock so that a hook between checking the predicate and sleeping
    // cannot miss the wake-up.
    std::lock_guard lock(FHoldLock);
    FReleased = true;
  }
  FHoldEnds.notify_all();
}

void WriteBytes(const QString& path, int size) { WriteFile(path, QByteArray(size, 'x')); }

void MakeDocumentsDatabase(const QString& path, const QString& prefix, int documents, int broken,
                           int lastPositions, const QString& damage) {
  QJsonArray children;
  // Numbering starts at 1: prefix "Смета" with 3 documents gives "Смета 1" to "Смета 3".
  for (int i = 1; i <= documents; ++i) {
    const QString name = QStringLiteral("%1 %2").arg(prefix).arg(i);
    QJsonArray positions;
    // Only the last document gets lastPositions positions, and all the others get exactly one; a
    // lastPositions of 0 leaves the last document without positions.
    for (int p = i == documents ? lastPositions : 1; p > 0; --p) {
      positions.append(
          QJsonObject{{"code", "ФЕР01"}, {"name", "Работа"}, {"unit", "м3"}, {"qty", 1.0}, {"price", 10.0}});
    }
    QJsonObject document{
        {"kind", "lorva"},
        {"description", name},
        {"body",
         QJsonObject{
             {"document", QJsonObject{{"title", name},
                                      {"chapters", QJsonArray{QJsonObject{{"name", "Раздел 1"},
                                                                          {"positions", positions}}}}}}}}};
    // With broken 1, only "<prefix> 1" carries the damage key.
    if (i <= broken) document.insert("damage", damage);
    children.append(document);
  }
  const QJsonObject object{{"kind", "object"}, {"description", prefix}, {"children", children}};
  const QJsonObject construction{
      {"kind", "construction"}, {"description", "Стройка"}, {"children", QJsonArray{object}}};
  // The parent folder is created first, since paths such as UserDB() may point into folders that
  // do not exist yet.
  QDir().mkpath(QFileInfo(path).path());
  MakeDatabaseFromJson(QJsonDocument(QJsonObject{{"items", QJsonArray{construction}}}).toJson(), path);
}

QStringList Containers(const QString& folder) {
  QStringList found;
  QDirIterator it(folder, {QStringLiteral("*.kvfx")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) found.append(QDir(folder).relativeFilePath(it.next()));
  // Sorted relative paths let tests compare lists whatever order the directory iteration returns.
  found.sort();
  return found;
}
