// The wizard's choices: filling pages 2–5 from them and reading them back from pages 2–4.
#include "app/DlgConvert.h"

#include "app/ElidedLabel.h"
#include "app/Frm2.h"
#include "app/Frm3.h"
#include "app/Frm4.h"
#include "app/Frm5.h"
#include "environment/Locations.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

// isFile is false for a missing path and for a directory, so a folder typed as the custom database
// counts as absent.
bool FileExists(const QString& path) { return QFileInfo(path).isFile(); }

}  // namespace

// The path fields are only filled by fillSourcePage, GetSettingsFromDialog and preselectDatabase,
// so the result depends on which of those have already run.
QString TdlgConvert::GetDbasePath(TBase AType) const {
  switch (AType) {
    case btPortable:
      return PortableDBasePath;
    case btApp:
      return FirstDBasePath;
    case btCommon:
      return SecondDBasePath;
    case btCustom:
      return CustomDBasePath;
  }
  // Reached only for a value outside the four enumerators.
  return {};
}

// Checked in the order portable, user, common; if two stored paths are equal, the earlier label
// wins. A custom path that matches none of them is shown as the path itself.
QString TdlgConvert::DbasePathToDBaseName(const QString& Value) const {
  if (Value == PortableDBasePath) return tr("Портативные сметы");
  if (Value == FirstDBasePath) return tr("Мои сметы");
  if (Value == SecondDBasePath) return tr("Общие сметы");
  return Value;
}

bool TdlgConvert::preselectDatabase(const QString& path) {
  if (!FileExists(path)) return false;
  // The absolute form keeps the path independent of the working directory; the flag is consumed on
  // the first fill of page 2.
  CustomDBasePath = QFileInfo(path).absoluteFilePath();
  FCustomPreselected = true;
  return true;
}

// Chooses which selected database runs next. Custom goes before portable, and a single installed
// base is returned directly. With both installed bases ticked, the larger recorded file wins and a
// tie goes to App. Example: AppDBSize 5000, CommonDBSize 8000 and {btApp, btCommon} give btCommon;
// once databaseFinished erases it, {btApp} gives btApp.
TBase TdlgConvert::GetCurrentDbaseType() const {
  if (DBaseType.contains(btCustom)) return btCustom;
  if (DBaseType.contains(btPortable)) return btPortable;
  if (DBaseType == TBases{btApp}) return btApp;
  if (DBaseType == TBases{btCommon}) return btCommon;
  return CommonDBSize > AppDBSize ? btCommon : btApp;
}

void TdlgConvert::SetSettingToDialog() {
  switch (CurrPage) {
    case 2:
      return fillSourcePage();
    case 3:
      return fillDestinationPage();
    case 4:
      // The static_cast relies on CurrFrame having the page type that matches CurrPage; other
      // pages are left untouched.
      static_cast<Tfrm4*>(CurrFrame.get())->cbOpenFolder->setChecked(AOpenFolder);
      return;
  }
}

void TdlgConvert::fillSourcePage() {
  auto* page = static_cast<Tfrm2*>(CurrFrame.get());
  FirstDBasePath = UserDBasePath();
  const bool userFound = FileExists(FirstDBasePath);
  // Sizes are recorded only on the first fill, so the order of the entries stays the same on later
  // visits even if the files change.
  if (userFound && FistInit) AppDBSize = QFileInfo(FirstDBasePath).size();
  page->showEntry(page->UserDB, userFound, FirstDBasePath);

  SecondDBasePath = CommonDBasePath();
  const bool commonFound = FileExists(SecondDBasePath);
  if (commonFound && FistInit) CommonDBSize = QFileInfo(SecondDBasePath).size();
  page->showEntry(page->CommonDB, commonFound, SecondDBasePath);
  if (!commonFound) {
    // With no common database, the page starts in custom mode when the user database is missing as
    // well.
    page->rbCustomDataDB->setChecked(!userFound);
    page->rbAppDataDB->setChecked(userFound);
  }

  bool portableShown = false;
  if (!FlashDrive.isEmpty()) {
    PortableDBasePath = ::PortableDBasePath(FlashDrive);
    // The portable entry is shown only when a key drive was found and the file exists there.
    portableShown = FileExists(PortableDBasePath);
    if (portableShown) page->PortableDB.Path->setText(PortableDBasePath);
  }
  page->PortableDB.Box->setVisible(portableShown);

  page->edCustomDataDB->setText(CustomDBasePath);
  // With neither installed file found, both sizes are -1, so the user database is placed before
  // the common one.
  const bool commonFirst = CommonDBSize > AppDBSize;
  const Tfrm2::TEntry* larger = commonFirst ? &page->CommonDB : &page->UserDB;
  const Tfrm2::TEntry* smaller = commonFirst ? &page->UserDB : &page->CommonDB;
  page->orderEntries({&page->PortableDB, larger, smaller});

  if (FistInit) {
    FistInit = false;
    // First visit: the portable database is ticked if it is shown, otherwise the larger installed
    // one if either was found. A database named on the command line then replaces that selection.
    if (portableShown) {
      page->PortableDB.Check->setChecked(true);
      DBaseType = {btPortable};
    } else if (AppDBSize >= 0 || CommonDBSize >= 0) {
      (commonFirst ? page->CommonDB : page->UserDB).Check->setChecked(true);
      DBaseType = {commonFirst ? btCommon : btApp};
    }
    // The installed databases keep their usual ticks for a user who turns back to them.
    if (FCustomPreselected) {
      page->rbCustomDataDB->setChecked(true);
      DBaseType = {btCustom};
    }
  } else if (DBaseType.contains(btCustom)) {
    // On later visits the page is restored from DBaseType rather than from the defaults.
    page->rbCustomDataDB->setChecked(true);
  } else {
    page->rbAppDataDB->setChecked(true);
    page->UserDB.Check->setChecked(DBaseType.contains(btApp));
    page->CommonDB.Check->setChecked(DBaseType.contains(btCommon));
    page->PortableDB.Check->setChecked(DBaseType.contains(btPortable));
  }
  // Runs only after every tick and radio button has been set.
  page->RadioClick();
}

void TdlgConvert::fillDestinationPage() {
  auto* page = static_cast<Tfrm3*>(CurrFrame.get());
  page->lblMyDocuments->setText(DefaultDestination(FlashDrive));
  page->edCustomFolder->setText(OutputFolder);
  // OutputType stays -1 until page 3 has been read once, so on the first visit neither radio
  // button is set here.
  if (OutputType == 0) page->rbMyDocuments->setChecked(true);
  if (OutputType == 1) page->rbCustomFolder->setChecked(true);
}

// Reads the page that is still shown, before it is destroyed. In list mode the ticked boxes
// replace DBaseType, and the set may end up empty; the custom radio sets it to {btCustom} alone.
void TdlgConvert::GetSettingsFromDialog() {
  if (CurrPage == 2) {
    auto* page = static_cast<Tfrm2*>(CurrFrame.get());
    CustomDBasePath = page->edCustomDataDB->text();
    if (page->rbAppDataDB->isChecked()) {
      DBaseType.clear();
      if (page->PortableDB.Check->isChecked()) DBaseType.insert(btPortable);
      if (page->UserDB.Check->isChecked()) DBaseType.insert(btApp);
      if (page->CommonDB.Check->isChecked()) DBaseType.insert(btCommon);
    } else {
      DBaseType = {btCustom};
    }
  } else if (CurrPage == 3) {
    auto* page = static_cast<Tfrm3*>(CurrFrame.get());
    OutputFolder = page->edCustomFolder->text();
    OutputType = page->rbMyDocuments->isChecked() ? 0 : 1;
    // The default destination is taken from the label that fillDestinationPage filled, so it
    // follows the key drive.
    RealOutputFolder = OutputType == 0 ? page->lblMyDocuments->text() : OutputFolder;
  } else if (CurrPage == 4) {
    AOpenFolder = static_cast<Tfrm4*>(CurrFrame.get())->cbOpenFolder->isChecked();
  }
}

// The summary names only the database that will run first, not every selected one.
void TdlgConvert::ShowSettingInDialog() {
  QPlainTextEdit* box = static_cast<Tfrm5*>(CurrFrame.get())->memSettings;
  box->clear();
  QStringList lines{tr("Настройки подключения к источнику:"),
                    QString(),
                    GetDbasePath(GetCurrentDbaseType()),
                    QString(),
                    tr("Результирующий каталог:"),
                    QString(),
                    RealOutputFolder,
                    QString()};
  if (AOpenFolder) lines.append(tr("Открыть папку с результатами при завершении"));
  for (const QString& line : lines) box->appendPlainText(line);
}

void TdlgConvert::UpdateNextButton() {
  if (CurrPage == 2) {
    auto* page = static_cast<Tfrm2*>(CurrFrame.get());
    // An enabled custom field means custom mode, where Next needs an existing file; in list mode
    // it needs at least one tick. Pages other than 2 and 3 leave the button as it is.
    if (page->edCustomDataDB->isEnabled()) {
      btnNext->setEnabled(FileExists(page->edCustomDataDB->text()));
    } else {
      btnNext->setEnabled(page->UserDB.Check->isChecked() || page->CommonDB.Check->isChecked() ||
                          page->PortableDB.Check->isChecked());
    }
  } else if (CurrPage == 3) {
    auto* page = static_cast<Tfrm3*>(CurrFrame.get());
    btnNext->setEnabled(!page->edCustomFolder->isEnabled() || !page->edCustomFolder->text().isEmpty());
  }
}
