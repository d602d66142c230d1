// Reading the item model from the legacy database.
#include "convert/Convert.h"
#include "convert/ItemNames.h"
#include "legacydb/KvDBase.h"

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

// One pass over the database: every live item goes into the model as the walk meets it, with its
// parent's index, element name, kind and display name. A stop asked for here only shortens the list; what
// the walk cannot read raises out of it, naming the item or level, and the scan fails with it.
void TConvert::ListItems() {
  FSourceBase->Walk([&](const TKVDBaseDocument& item, int parent) {
    if (parent < 0) {
      FModel.StartItems();
      return true;
    }
    FModel.AddItem(parent, item.ElemPath(), item.Kind(), item.GetFileSystemDescription());
    bool stop = false;
    DoProgress(ptScan, TotalCount(), stop);
    return !stop;
  });
}

// The name analysis the front ends show and may stop: every item after the root in turn; the model
// already holds what the walk read. False when the progress callback asks to stop.
bool TConvert::ReadItems() {
  const int n = TotalCount();
  for (int i = 1; i < n; ++i) {
    if (i % kCacheResetInterval == kCacheResetInterval - 1) ResetCache();
    bool stop = false;
    DoProgress(ptPathAnalize, i + 1, stop);
    if (stop) return false;
  }
  return true;
}
