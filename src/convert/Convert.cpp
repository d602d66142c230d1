/*
 * Sets up an engine over one database and destination and passes its events to optional callbacks.
 * An unset progress callback leaves stop as it was, and an unset exception callback answers false,
 * so the error is not accepted.
 */
#include "convert/Convert.h"

#include "convert/ItemNames.h"
#include "legacydb/KvDBase.h"

#include <QFileInfo>

TConvert::TConvert(QString dbasePath, QString outputFolder)
    : FModel(outputFolder), FDBasePath(std::move(dbasePath)), FOutputFolder(std::move(outputFolder)) {
  FModel.SetRootCaption(QFileInfo(FDBasePath).fileName());
}

TConvert::~TConvert() = default;

void TConvert::DoProgress(TProgressType progressType, int counter, bool& stop) {
  if (FProgressEvent) FProgressEvent(progressType, counter, stop);
}

void TConvert::DoDialogNotify(const QString& msg) {
  if (FDialogNotify) FDialogNotify(msg);
}

bool TConvert::DoException(const QString& fileName, const QString& msg) {
  return FException ? FException(fileName, msg) : false;
}

void TConvert::ClearData() {
  FModel.Clear();
  FSourceBase.reset();
}

QString TConvert::GetWrongSimbols(QStringView value) { return ::GetWrongSimbols(value); }
