// The extraction as the converter runs it: counters, events and the error routing around one run.
#include "common/Error.h"
#include "convert/Convert.h"
#include "convert/Extraction.h"
#include "docformat/Kvf2XmlSdk.h"
#include "legacydb/KvDBase.h"

#include <QElapsedTimer>

void TConvert::SetDecoderFolder(const QString& folder) { FDecoderFolder = folder; }

bool TConvert::RouteItemError(int index) {
  FRoutedSystemError = 0;
  const QString message = DescribeCurrentException(&FRoutedSystemError);
  const bool accepted = DoException(FModel.ItemRelativePath(index), message);
  FRoutedSystemError = 0;
  if (!accepted) return false;
  ++FExtractError;
  return true;
}

bool TConvert::ExtractAll(QString& errorReport) {
  FExtractError = FExtractSkipped = 0;
  FCounters = {};
  FExtractTime = 0;
  QElapsedTimer ticks;
  ticks.start();
  QStringList errorLines;
  try {
    TExtraction::THooks hooks;
    hooks.Progress = [this](int counter, bool& stop) { DoProgress(ptExtract, counter, stop); };
    hooks.CacheReset = [this] { ResetCache(); };
    hooks.RouteError = [this](int index) { return RouteItemError(index); };
    hooks.WriteDocument = [this](TKVDBaseDocument& item, const std::optional<QByteArray>& body,
                                 const QString& parentComment, const QString& stageText,
                                 const QString& constructionName, const QString& objectName, int index) {
      ExtractDocument(item, body, parentComment, stageText, constructionName, objectName, index);
    };
    TExtraction run(FModel, *FSourceBase,
                    LoadDecoder(FDecoderFolder.isEmpty() ? DecoderFolder() : FDecoderFolder), FCounters,
                    std::move(hooks));
    FRun = &run;
    try {
      run.Run(errorLines);
    } catch (...) {
      FRun = nullptr;
      throw;
    }
    FRun = nullptr;
  } catch (...) {
    FExtractTime = static_cast<uint32_t>(ticks.elapsed());
    errorReport = DescribeCurrentException();
    return false;
  }
  FExtractTime = static_cast<uint32_t>(ticks.elapsed());
  errorReport.clear();
  for (const QString& line : errorLines) errorReport += line + QStringLiteral("\r\n");
  return errorLines.isEmpty();
}

void TConvert::ExtractDocument(TKVDBaseDocument& item, const std::optional<QByteArray>& body,
                               const QString& parentComment, const QString& stageText,
                               const QString& constructionName, const QString& objectName, int index) {
  if (FRun == nullptr) throw EConvertException(QStringLiteral("No extraction is running."));
  FRun->WriteDocument(item, body, parentComment, stageText, constructionName, objectName, index);
}
