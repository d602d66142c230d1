// The conversion session as the wizard drives it for one database: the only place of the wizard that
// talks to the engine. It feeds the progress page from the engine's callbacks, asks the correction hook
// about names that fail the check and keeps the window alive while the engine works on the GUI thread.
#pragma once

#include "convert/ConversionSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QWidget;
class TConvert;
class Tfrm6;

// Where the correction dialog plugs in: shown while names fail the check. Returns 1 to check again, 5 to
// extract without checking again, anything else to cancel.
using TNameCorrection = std::function<int(QWidget* owner, TConvert& convert)>;
inline constexpr int kCorrectionCheckAgain = 1;
inline constexpr int kCorrectionSkip = 5;

class TConversionRun {
  Q_DECLARE_TR_FUNCTIONS(TConversionRun)

 public:
  enum class TScanResult { Done, Stopped, Failed };

  // The progress page and owner must outlive every engine call made through this object; stopNow is read
  // at every progress report. correction is asked while names fail the check, with owner as its parent.
  TConversionRun(const QString& dbasePath, const QString& outputFolder, Tfrm6& page, const bool& stopNow,
                 TNameCorrection correction, QWidget* owner);
  ~TConversionRun();
  TConversionRun(const TConversionRun&) = delete;
  TConversionRun& operator=(const TConversionRun&) = delete;

  // Failed: errorReport holds the engine's report, or the exception's class name and message.
  TScanResult Scan(QString& errorReport);
  // Checks the names, asking the correction hook until it accepts them; false when it cancelled.
  bool SettleNames();
  // False with the reason in errorReport, also when the user stopped the run. Items that fail are listed
  // in Errors and the extraction goes on.
  bool ExtractAll(QString& errorReport);
  // Every item that failed during the extraction, in order.
  const std::vector<TErrorData>& Errors() const { return FSession->Errors(); }
  void AppendReport(QString& report, const QString& databaseName) const;

 private:
  void ConverterProgress(int progressType, int counter, bool& stop);
  void ConverterNotify(const QString& msg);
  // Processes pending window events, at most once per interval so that a large database is not slowed.
  void pumpEvents(bool force);

  TConversionSession::TNamesAnswer CorrectNames(TConvert& convert);

  Tfrm6& FPage;
  const bool& FStopNow;
  QElapsedTimer FSincePump;
  int FShownType = -1;
  TNameCorrection FCorrection;
  QWidget* FOwner;
  std::unique_ptr<TConversionSession> FSession;
};
