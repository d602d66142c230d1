// The conversion run of the progress page: one database from scan to report, then the next or the end.
#include "app/DlgConvert.h"

#include "app/Frm6.h"
#include "app/Frm7.h"
#include "app/UrlLabel.h"
#include "app/WizardQuestions.h"
#include "common/Error.h"

#include <QPlainTextEdit>

namespace {

QString Cancelled() { return TdlgConvert::tr("Распаковка отменена пользователем."); }

}  // namespace

void TdlgConvert::InitConverter() {
  if (Converter) return;
  ProcessExtract = true;
  CurrentDBaseType = GetCurrentDbaseType();
  Converter = std::make_unique<TConversionRun>(GetDbasePath(CurrentDBaseType), RealOutputFolder,
                                               *static_cast<Tfrm6*>(CurrFrame.get()), AStopNow,
                                               FNameCorrection, this);
}

void TdlgConvert::ReleaseConverter() { Converter.reset(); }

void TdlgConvert::runDatabase() {
  QString errorReport;
  TConversionRun::TScanResult scan = TConversionRun::TScanResult::Done;
  try {
    InitConverter();
    AStopNow = false;
    scan = Converter->Scan(errorReport);
  } catch (const Exception& e) {  // the engine could not even be created
    errorReport = e.ClassNameAndMessage();
    scan = TConversionRun::TScanResult::Failed;
  }
  if (scan == TConversionRun::TScanResult::Stopped) return ErrorOnOpen(Cancelled());
  if (scan == TConversionRun::TScanResult::Failed) {
    if (FQuestions.askYesNo(
            this, tr("Ошибка открытия базы:\r\n") + errorReport + tr("\r\nВыбрать другую базу?"), true)) {
      ReleaseConverter();
      return SetPage(2);
    }
    return ErrorOnOpen(errorReport);
  }

  if (!Converter->SettleNames()) return ErrorOnOpen(Cancelled());
  ExtractAll();
}

void TdlgConvert::ExtractAll() {
  QString errorReport;
  const bool extracted = Converter->ExtractAll(errorReport);
  const std::vector<TErrorData>& failed = Converter->Errors();
  Errors.insert(Errors.end(), failed.begin(), failed.end());
  if (!extracted) return ErrorOnOpen(errorReport);
  const TBase finished = CurrentDBaseType;
  const QString finishedName = DbasePathToDBaseName(GetDbasePath(finished));
  Converter->AppendReport(ExtractResultReport, finishedName);
  DBaseType.erase(finished);

  if (!DBaseType.empty()) {
    const QString nextName = DbasePathToDBaseName(GetDbasePath(GetCurrentDbaseType()));
    if (FQuestions.askYesNo(this,
                            tr("База \"%1\" распакована успешно.\r\nПродолжить распаковку базы \"%2\"?")
                                .arg(finishedName, nextName),
                            true)) {
      ReleaseConverter();
      return SetPage(3);
    }
  }
  SetPage(7);
  auto* page = static_cast<Tfrm7*>(CurrFrame.get());
  page->memReport->setPlainText(
      QString(ExtractResultReport).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  page->KVUrlLabel1->setVisible(!Errors.empty());
  ReleaseConverter();
}
