// The conversion engine as the wizard drives it for one database: the only place of the wizard that
// talks to the engine. It feeds the progress page from the engine's callbacks and keeps the window
// alive while the engine works on the GUI thread.
#pragma once

#include "convert/ExtractReport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <memory>

class QWidget;
class TConvert;
class Tfrm6;

// Where the correction dialog plugs in: shown while names fail the check. Returns 1 to check again, 5 to
// extract without checking again, anything else to cancel.
using TNameCorrection = std::function<int(QWidget* owner, TConvert& convert)>;
inline constexpr int kCorrectionCheckAgain = 1;
inline constexpr int kCorrectionSkip = 5;

// Receives every per-item error of the engine.
using TErrorSink = std::function<void(const QString& fileName, const QString& msg)>;

class TConversionRun {
  Q_DECLARE_TR_FUNCTIONS(TConversionRun)

 public:
  enum class TScanResult { Done, Stopped, Failed };

  // The progress page must outlive every engine call made through this object; stopNow is read at every
  // progress report.
  TConversionRun(const QString& dbasePath, const QString& outputFolder, Tfrm6& page, const bool& stopNow,
                 TErrorSink addError);
  ~TConversionRun();
  TConversionRun(const TConversionRun&) = delete;
  TConversionRun& operator=(const TConversionRun&) = delete;

  bool DBaseOpened() const;
  // Failed: errorReport holds the engine's report, or the exception's class name and message.
  TScanResult Scan(QString& errorReport);
  bool CheckAllData();
  int CorrectNames(const TNameCorrection& correction, QWidget* owner);
  // False with the reason in errorReport, also when the user stopped the run.
  bool ExtractAll(QString& errorReport);
  TExtractCounts Counts() const;

 private:
  void ConverterProgress(int progressType, int counter, bool& stop);
  void ConverterNotify(const QString& msg);
  // Processes pending window events, at most once per interval so that a large database is not slowed.
  void pumpEvents(bool force);

  std::unique_ptr<TConvert> FConverter;
  Tfrm6& FPage;
  const bool& FStopNow;
  QElapsedTimer FSincePump;
  int FShownType = -1;
};
