// Reading the item model from the legacy database.
#include "convert/Convert.h"
#include "convert/ItemNames.h"
#include "legacydb/KvDBase.h"

namespace {

// Target paths from the database use '\'; here they use the platform separator (descriptions hold neither).
QString ToTargetPath(QString path) {
  if (kPathDelim != u'\\') path.replace(u'\\', kPathDelim);
  return path;
}

}  // namespace

std::unique_ptr<TKVDBase> TConvert::NewDBase() {
  auto base = std::make_unique<TKVDBase>(true, kClientLocal);
  // The conversion only reads; share-exclusive all the same, so nobody changes the file meanwhile.
  base->OpenPath(FDBasePath, true);
  return base;
}

void TConvert::ResetCache() { DoDialogNotify(QStringLiteral("Сброс кэша...")); }

bool TConvert::Scan(QString& errorReport) {
  ClearData();  // a second scan starts from nothing instead of adding to the first
  try {
    DoDialogNotify(QStringLiteral("Подключение к источнику данных"));
    OpenSource();
    ListItems();
    DoDialogNotify(QStringLiteral("Анализ имен документов"));
    if (!ReadItems()) {
      ClearData();
      errorReport.clear();
      return false;
    }
    FModel.AnalyzeNames();
  } catch (...) {
    ClearData();
    throw;
  }
  errorReport.clear();
  return true;
}

void TConvert::OpenSource() { FSourceBase = NewDBase(); }

void TConvert::ListItems() {
  QStringList rawPaths;
  FSourceBase->FOnScanNewElement = [&](TKVDBase*, bool& stopScan) {
    DoProgress(ptScan, static_cast<int>(rawPaths.size()), stopScan);
  };
  FSourceBase->ScanData(QString(), &rawPaths, nullptr);
  FSourceBase->FOnScanNewElement = nullptr;
  FModel.LoadRawPaths(rawPaths);
}

// First pass: kind, display name and folder path of every item, as the database gives them.
// False when the progress callback asks to stop.
bool TConvert::ReadItems() {
  const int n = TotalCount();
  for (int i = 0; i < n; ++i) {
    if (FModel.ItemRawPath(i).isEmpty()) continue;
    if (i % kCacheResetInterval == kCacheResetInterval - 1) ResetCache();
    bool stop = false;
    DoProgress(ptPathAnalize, i + 1, stop);
    if (stop) return false;
    TKVDBaseDocument* item = FSourceBase->OpenInWalk(FModel.ItemRawPath(i));
    if (item == nullptr) continue;
    FModel.SetItem(i, item->Kind(), item->GetFileSystemDescription(),
                   ToTargetPath(item->GetFileSystemFullPath(false)));
  }
  return true;
}
