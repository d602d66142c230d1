#include "convert/Convert.h"

#include "convert/ItemNames.h"
#include "legacydb/KvDBase.h"
#include "legacydb/KvSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

TTemporaryFile::TTemporaryFile(const QString& prefix) {
  QTemporaryFile file(QDir::tempPath() + QDir::separator() + prefix + QStringLiteral("XXXXXX.tmp"));
  file.setAutoRemove(false);
  if (!file.open()) throw EOSError(file.errorString());
  FPath = file.fileName();
}

TTemporaryFile::~TTemporaryFile() { QFile::remove(FPath); }

TConvert::TConvert(QString dbasePath, QString outputFolder)
    : FSettingFile(QStringLiteral("sif")),
      FSrcSettings(std::make_unique<TKVSettings>(FSettingFile.Path())),
      FModel(outputFolder),
      FDBasePath(std::move(dbasePath)),
      FOutputFolder(std::move(outputFolder)) {
  FSrcSettings->SetAutoUpdate(false);
  FModel.SetRootCaption(QFileInfo(FDBasePath).fileName());
}

// Members go in reverse order: the database before the settings it uses, the settings file last.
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
