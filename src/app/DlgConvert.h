// TdlgConvert: the wizard's main window. Seven pages, each created when entered and destroyed when left,
// keep the user's choices in this window; the progress page runs the chosen databases one after the other.
#pragma once

#include "app/ConversionRun.h"
#include "convert/ExtractReport.h"
#include "environment/KeyFlashDrives.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class QPushButton;
class QVBoxLayout;
class TWizardPage;
class TdlgVerify;
class TWizardQuestions;

enum TBase { btPortable = 0, btApp = 1, btCommon = 2, btCustom = 3 };
using TBases = std::set<TBase>;

class TdlgConvert : public QDialog {
  Q_OBJECT

 public:
  // Looks for the key drive the program runs from below roots and shows page 1.
  explicit TdlgConvert(TWizardQuestions& questions, const TKeyDriveRoots& roots = TKeyDriveRoots(),
                       QWidget* parent = nullptr);
  ~TdlgConvert() override;

  // Plugs in what runs while names fail the check; by default the name-correction dialog.
  void setNameCorrection(TNameCorrection correction) { FNameCorrection = std::move(correction); }
  // Called on the run's thread with every progress report of the runs started from now on (tests hold
  // the engine there).
  void setRunProgressHook(std::function<void(const TProgress&)> hook) { FRunProgressHook = std::move(hook); }
  // A database named on the command line: page 2 first offers it as the specified database. A path where
  // no file is changes nothing and returns false.
  bool preselectDatabase(const QString& path);
  // Whether a conversion job is still working, also one that was stopped and is ending on its own, or a
  // check of the result.
  bool runInProgress() const;

  void SetPage(int PageIndex);
  TBase GetCurrentDbaseType() const;
  QString GetDbasePath(TBase AType) const;
  QString DbasePathToDBaseName(const QString& Value) const;

  // The page shown; its type follows CurrPage.
  TWizardPage* currentPage() const { return CurrFrame.get(); }
  int currentPageNumber() const { return CurrPage; }
  const QString& extractResultReport() const { return ExtractResultReport; }
  const std::vector<TErrorData>& errors() const { return Errors; }
  const QString& realOutputFolder() const { return RealOutputFolder; }

  QPushButton* btnPrevios;
  QPushButton* btnNext;
  QPushButton* btnCancel;

 public slots:
  // Escape and the window's close box act as the Cancel button.
  void reject() override;

 private:
  void FormCreate(const TKeyDriveRoots& roots);
  void FormDestroy();
  void btnNextClick();
  void btnPreviosClick();
  void btnCancelClick();
  void closeWizard();
  // Runs an action of a button; errors it raises are shown rather than thrown through the event loop.
  void guarded(const std::function<void()>& action);

  std::unique_ptr<TWizardPage> createPage(int page);
  void enterPage();
  void enterPageActions();
  void GetSettingsFromDialog();
  void SetSettingToDialog();
  void fillSourcePage();
  void fillDestinationPage();
  void ShowSettingInDialog();
  void UpdateNextButton();
  bool confirmDestination();
  void ErrorOnOpen(const QString& Msg);
  void showErrorLog();
  void showVerification();

  // The conversion run of one database (DlgConvertRun.cpp).
  void runDatabase();
  void InitConverter();
  void ReleaseConverter();
  void jobFinished(TConversionRun::TJob job, TConversionRun::TJobEnd end);
  void scanFailed(const QString& errorReport);
  void correctNames();
  void stopRun();
  // Adds the session's failed items to the wizard's error log.
  void takeErrors();
  // Keeps the run whose extraction ended, with its names, for the check of the result; its database is
  // closed meanwhile.
  void keepFinishedRun();
  void databaseFinished();
  void ConverterProgress(const TProgress& progress);
  void ConverterNotify(const QString& msg);

  TWizardQuestions& FQuestions;
  TNameCorrection FNameCorrection;
  QVBoxLayout* FPageArea;

  qint64 AppDBSize = -1;
  qint64 CommonDBSize = -1;
  bool FistInit = true;
  bool FCustomPreselected = false;
  bool ProcessExtract = false;
  std::unique_ptr<TWizardPage> CurrFrame;
  int CurrPage = 1;
  TBases DBaseType;
  int OutputType = -1;
  QString FirstDBasePath;
  QString SecondDBasePath;
  QString PortableDBasePath;
  QString CustomDBasePath;
  QString OutputFolder;
  QString RealOutputFolder;
  std::unique_ptr<TConversionRun> Converter;
  std::vector<std::unique_ptr<TConversionRun>> FFinishedRuns;
  QPointer<TdlgVerify> FVerifyWindow;
  std::function<void(const TProgress&)> FRunProgressHook;
  // While the stop question is open, the end of a job waits for the answer.
  bool FAskingStop = false;
  std::optional<std::pair<TConversionRun::TJob, TConversionRun::TJobEnd>> FJobEndWaiting;
  bool AOpenFolder = true;
  QString FlashDrive;
  std::vector<TErrorData> Errors;
  TBase CurrentDBaseType = btApp;
  QString ExtractResultReport;
};
