#include "cli/ConvertRun.h"

#include "cli/DestinationFailure.h"
#include "cli/ProgressDisplay.h"
#include "convert/Convert.h"
#include "convert/ErrorHint.h"
#include "convert/ExtractReport.h"

#include <QDir>

#include <vector>

namespace {

// Used when the check recommends no length of its own.
constexpr int kFallbackTrimLength = 10;

QString PhaseName(TProgressType type) {
  switch (type) {
    case ptScan:
      return QStringLiteral("Чтение базы");
    case ptPathAnalize:
      return QStringLiteral("Анализ имен");
    case ptExtract:
      return QStringLiteral("Распаковка");
  }
  return {};
}

class TConversion {
 public:
  TConversion(const TConvertOptions& options, QTextStream& out, QTextStream& err,
              const std::atomic<bool>& stopRequested)
      : FOptions(options),
        FOut(out),
        FErr(err),
        FStop(stopRequested),
        FDisplay(TProgressDisplay::ModeFor(options.Quiet, stderr), stderr),
        FDestination(QDir(options.Destination).absolutePath()),
        FConvert(options.Source, FDestination) {
    FConvert.SetOnProgress(
        [this](TProgressType type, int counter, bool& stop) { OnProgress(type, counter, stop); });
    FConvert.SetOnNotify([this](const QString& text) { FDisplay.Status(text); });
    FConvert.SetOnException([this](const QString& fileName, const QString& msg) {
      FErrors.push_back({fileName, msg});
      return !StopsTheRun(FConvert.RoutedSystemError());
    });
    if (!options.DecoderDir.isEmpty()) FConvert.SetDecoderFolder(QDir(options.DecoderDir).absolutePath());
  }

  int Run() {
    QString errorReport;
    if (!FConvert.Scan(errorReport)) return Stopped();
    if (!FConvert.CheckAllData(false) && !HandleNames()) return ceNamesNeedFixing;
    const bool extracted = FConvert.ExtractAll(errorReport);
    FDisplay.Finish();
    if (FDestinationError != 0) Error(DestinationFailureText(FDestinationError, FDestination));
    if (!FOptions.ErrorLog.isEmpty()) SaveErrorLog(FErrors, FOptions.ErrorLog);
    if (FDestinationError != 0) return ceFailed;
    if (!extracted) {
      Error(errorReport.trimmed());
      return ceFailed;
    }
    PrintReport();
    return FErrors.empty() ? ceDone : ceItemsFailed;
  }

 private:
  // A full, read-only or vanished destination fails every remaining item alike: the run ends instead.
  bool StopsTheRun(int systemError) {
    if (!IsDestinationWide(systemError, FDestination)) return false;
    FDestinationError = systemError;
    return true;
  }

  void OnProgress(TProgressType type, int counter, bool& stop) {
    const int total = type == ptScan ? 0 : FConvert.TotalCount();
    FDisplay.Progress(PhaseName(type), type == ptExtract ? counter + 1 : counter, total);
    stop = FStop.load();
  }

  // Names that fail the check: listed (exit), ignored, or trimmed. True when the conversion goes on.
  bool HandleNames() {
    switch (FOptions.Names) {
      case TNamesMode::nmCheck:
        ListNameErrors(QStringLiteral(
            "Names that cannot become file names as they are (use --names=trim or --names=skip):"));
        return false;
      case TNamesMode::nmSkip:
        return true;
      case TNamesMode::nmTrim: {
        int length = FOptions.TrimLength;
        if (length == 0)
          length = FConvert.TrimFileNameLength() ? FConvert.TrimFileNameLength() : kFallbackTrimLength;
        // The dialog's trimming leaves folders to the user; here nobody is asked, so folders are cut too.
        // The recommendation is measured on single names and may be most of a long folder's name: without
        // a length of its own, a folder may go down to the shortest length allowed.
        const int folderLength = FOptions.TrimLength ? FOptions.TrimLength : kFallbackTrimLength;
        const int renamed = FConvert.TrimNames(length, false) + FConvert.TrimFolderNames(folderLength);
        FDisplay.Finish();
        FErr << QStringLiteral("Переименовано элементов: %1").arg(renamed) << '\n';
        FErr.flush();
        if (FConvert.CheckAllData(false)) return true;
        ListNameErrors(QStringLiteral("Names that do not fit even when trimmed:"));
        return false;
      }
    }
    return false;
  }

  void ListNameErrors(const QString& heading) {
    FDisplay.Finish();
    FErr << heading << '\n';
    for (int i = 1; i < FConvert.TotalCount(); ++i) {
      const int state = FConvert.GetItemState(i) & esOwnErrors;
      if (state == 0) continue;
      FErr << FConvert.ItemRelativePath(i) << '\n';
      for (const QString& line :
           ItemErrorHint(state, FConvert.GetItemUserPathLength(i)).split(QStringLiteral("\r\n"))) {
        FErr << "    " << line << '\n';
      }
    }
    FErr.flush();
  }

  void PrintReport() {
    QString report;
    BuildExtractReport(report, FOptions.Source,
                       {FConvert.TotalCount(), FConvert.ExtractedFiles(), FConvert.ExtractError(),
                        FConvert.ExtractSkipped(), FConvert.ExtractTime(), FConvert.ExtractWritten()});
    FOut << report.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    FOut.flush();
  }

  int Stopped() {
    FDisplay.Finish();
    Error(QStringLiteral("Операция прервана пользователем."));
    return ceFailed;
  }

  void Error(const QString& text) {
    FErr << text << '\n';
    FErr.flush();
  }

  const TConvertOptions& FOptions;
  QTextStream& FOut;
  QTextStream& FErr;
  const std::atomic<bool>& FStop;
  TProgressDisplay FDisplay;
  QString FDestination;
  TConvert FConvert;
  int FDestinationError = 0;  // errno that ended the run
  std::vector<TErrorData> FErrors;
};

}  // namespace

int RunConversion(const TConvertOptions& options, QTextStream& out, QTextStream& err,
                  const std::atomic<bool>& stopRequested) {
  try {
    TConversion conversion(options, out, err, stopRequested);
    return conversion.Run();
  } catch (const Exception& e) {
    err << e.ClassNameAndMessage() << '\n';
  } catch (const std::exception& e) {
    err << "Exception: " << e.what() << '\n';
  }
  err.flush();
  return ceFailed;
}
