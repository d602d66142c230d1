/*
 * Runs one kvd-convert invocation through a TConversionSession and turns its outcome into an exit
 * code and printed text. TConversion wires the session's callbacks to itself. Progress and notices
 * go to the display on standard error, names that fail the check are answered according to
 * --names, failed items are tested for destination-wide errors that end the run, and checked items
 * are counted for --verify. Run calls the session once, then reports in this order: destination
 * error, error log, failure text, and finally the verification summary or the report on standard
 * output. RunConversion turns any exception into text and ceFailed.
 */
#include "cli/ConvertRun.h"

#include "cli/DestinationFailure.h"
#include "cli/ProgressDisplay.h"
#include "common/Error.h"
#include "convert/ConversionSession.h"
#include "convert/ErrorHint.h"
#include "convert/ExtractReport.h"
#include "convert/Verification.h"

#include <QDir>

#include <vector>

namespace {

// The shortest length a name is trimmed to without --names=trim=N, and the first length when the check
// recommends none.
constexpr int kFallbackTrimLength = 10;

// Under --verify the extract phase is named as checking, since nothing is written.
QString PhaseName(TProgressType type, bool verifying) {
  switch (type) {
    case ptScan:
      return QStringLiteral("Чтение базы");
    case ptPathAnalize:
      return QStringLiteral("Анализ имен");
    case ptExtract:
      return verifying ? QStringLiteral("Проверка") : QStringLiteral("Распаковка");
  }
  return {};
}

// --verify takes precedence over --resume; the parser already refuses the two together.
TExtraction::TMode ModeOf(const TConvertOptions& options) {
  if (options.Verify) return TExtraction::TMode::emVerify;
  return options.Resume ? TExtraction::TMode::emResume : TExtraction::TMode::emWrite;
}

using TNamesAnswer = TConversionSession::TNamesAnswer;
using TOutcome = TConversionSession::TOutcome;

// An empty folder stays empty instead of becoming the current directory's path.
QString AbsoluteOrEmpty(const QString& folder) {
  return folder.isEmpty() ? folder : QDir(folder).absolutePath();
}

class TConversion {
 public:
  // Members are built in declaration order. FSession needs FDestination and the callbacks, which
  // use FDisplay and FOptions, and FModel refers into FSession, so that order must stay.
  TConversion(const TConvertOptions& options, QTextStream& out, QTextStream& err,
              const std::atomic<bool>& stopRequested)
      : FOptions(options),
        FOut(out),
        FErr(err),
        FDisplay(TProgressDisplay::ModeFor(options.Quiet, stderr), stderr),
        FDestination(QDir(options.Destination).absolutePath()),
        FSession(options.Source, FDestination, Callbacks(stopRequested)),
        FModel(FSession.Model()),
        FVerification(FDestination) {}

  // The error log is saved even when a destination-wide error ended the run, before ceFailed is
  // returned.
  int Run() {
    const TOutcome outcome = FSession.Run();
    FDisplay.Finish();
    switch (outcome) {
      case TOutcome::soScanStopped:
        Error(QStringLiteral("Операция прервана пользователем."));
        return ceFailed;
      case TOutcome::soScanFailed:
        Error(FSession.FailureText());
        return ceFailed;
      case TOutcome::soNamesCancelled:
        return ceNamesNeedFixing;
      case TOutcome::soExtractFailed:
      case TOutcome::soExtracted:
        break;
    }
    if (FDestinationError != 0) Error(DestinationFailureText(FDestinationError, FDestination));
    if (!FOptions.ErrorLog.isEmpty()) SaveErrorLog(FSession.Errors(), FOptions.ErrorLog);
    if (FDestinationError != 0) return ceFailed;
    if (outcome == TOutcome::soExtractFailed) {
      Error(FSession.FailureText().trimmed());
      return ceFailed;
    }
    if (FOptions.Verify) return PrintVerification();
    PrintReport();
    return FSession.Errors().empty() ? ceDone : ceItemsFailed;
  }

 private:
  // Every callback captures this, which holds because the session is a member and dies with
  // TConversion.
  TConversionSession::TCallbacks Callbacks(const std::atomic<bool>& stopRequested) {
    TConversionSession::TCallbacks callbacks;
    callbacks.Progress = [this](const TProgress& progress) { OnProgress(progress); };
    callbacks.Notify = [this](const QString& text) { FDisplay.Status(text); };
    callbacks.NamesNeedFixing = [this](TItemModel&) { return HandleNames(); };
    // Returns false exactly when the error affects the whole destination, and records it in
    // FDestinationError.
    callbacks.ItemFailed = [this](const TErrorData& error) {
      return !StopsTheRun(error.Context.SystemError);
    };
    callbacks.StopRequested = &stopRequested;
    callbacks.DecoderFolder = AbsoluteOrEmpty(FOptions.DecoderDir);
    callbacks.Mode = ModeOf(FOptions);
    callbacks.ItemChecked = [this](int, const QString& path, const TItemCheck& check) {
      OnChecked(path, check);
    };
    return callbacks;
  }

  // Under --resume a failed check only prints a message, since that container is rewritten;
  // outside --resume every check is counted.
  void OnChecked(const QString& path, const TItemCheck& check) {
    if (FOptions.Resume) {
      if (check.State == TItemCheck::icDifferent) {
        FDisplay.Finish();
        Error(QStringLiteral("Заменен контейнер, не прошедший проверку: %1\n    %2").arg(path, check.Reason));
      }
      return;
    }
    FVerification.Count(path, check);
  }

  // The summary of --verify on standard output.
  int PrintVerification() {
    FVerification.FindExtraFiles();
    FOut << FVerification.Summary(FSession.Errors());
    FOut.flush();
    return FVerification.Clean(FSession.Errors()) ? ceDone : ceItemsFailed;
  }

  // A full, read-only, vanished or unmakeable destination fails every remaining item alike: the run ends
  // instead.
  bool StopsTheRun(int systemError) {
    if (!IsDestinationWide(systemError, FDestination)) return false;
    FDestinationError = systemError;
    return true;
  }

  // During extraction the item being worked on is shown numbered from 1; other phases show Done as
  // it is.
  void OnProgress(const TProgress& progress) {
    FDisplay.Progress(PhaseName(progress.Phase, FOptions.Verify),
                      progress.Phase == ptExtract ? progress.Done + 1 : progress.Done, progress.Total);
  }

  // Names that fail the check: listed (exit), ignored, or trimmed to fit and checked again.
  TNamesAnswer HandleNames() {
    switch (FOptions.Names) {
      case TNamesMode::nmCheck:
        ListNameErrors(QStringLiteral(
            "Names that cannot become file names as they are (use --names=trim or --names=skip):"));
        return TNamesAnswer::naCancel;
      case TNamesMode::nmSkip:
        return TNamesAnswer::naProceed;
      case TNamesMode::nmTrim:
        if (FTrimmed) {
          ListNameErrors(QStringLiteral("Names that do not fit even when trimmed:"));
          return TNamesAnswer::naCancel;
        }
        TrimNames();
        return TNamesAnswer::naRecheck;
    }
    return TNamesAnswer::naCancel;
  }

  // With --names=trim and a recommendation of 40, documents go to 40 first and anything still too
  // long goes down to 10. With trim=30 both lengths are 30, and with no recommendation both are
  // 10.
  void TrimNames() {
    TItemModel& model = FModel;
    // Without a length of its own, documents go to the recommended length first; whatever still does
    // not fit, folders too (nobody is asked here), may go down to the shortest length allowed.
    const int limit = FOptions.TrimLength ? FOptions.TrimLength : kFallbackTrimLength;
    const int first = FOptions.TrimLength || !model.TrimFileNameLength() ? limit : model.TrimFileNameLength();
    const int renamed = model.TrimToFit(first, limit);
    FTrimmed = true;
    FDisplay.Finish();
    FErr << QStringLiteral("Переименовано элементов: %1").arg(renamed) << '\n';
    FErr.flush();
  }

  // Item 0 is skipped. Each hint is split on CRLF and indented under its item's path.
  void ListNameErrors(const QString& heading) {
    FDisplay.Finish();
    FErr << heading << '\n';
    for (int i = 1; i < FModel.TotalCount(); ++i) {
      const int state = FModel.GetItemState(i) & esOwnErrors;
      if (state == 0) continue;
      FErr << FModel.ItemRelativePath(i) << '\n';
      for (const QString& line :
           ItemErrorHint(state, FModel.GetItemUserPathLength(i)).split(QStringLiteral("\r\n"))) {
        FErr << "    " << line << '\n';
      }
    }
    FErr.flush();
  }

  // The session's report uses CRLF; it is converted to LF for standard output.
  void PrintReport() {
    QString report;
    FSession.AppendReport(report, FOptions.Source);
    FOut << report.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    FOut.flush();
  }

  void Error(const QString& text) {
    FErr << text << '\n';
    FErr.flush();
  }

  const TConvertOptions& FOptions;
  QTextStream& FOut;
  QTextStream& FErr;
  TProgressDisplay FDisplay;
  QString FDestination;
  TConversionSession FSession;
  TItemModel& FModel;
  int FDestinationError = 0;  // errno that ended the run
  bool FTrimmed = false;
  TVerification FVerification;  // --verify: what the check found
};

}  // namespace

// An exception from building the conversion or from running it is described on err and gives
// ceFailed.
int RunConversion(const TConvertOptions& options, QTextStream& out, QTextStream& err,
                  const std::atomic<bool>& stopRequested) {
  try {
    TConversion conversion(options, out, err, stopRequested);
    return conversion.Run();
  } catch (...) {
    err << DescribeCurrentException() << '\n';
  }
  err.flush();
  return ceFailed;
}
