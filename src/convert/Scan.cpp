// Reading the item model from the legacy database.
#include "common/Error.h"
#include "convert/ConversionSession.h"
#include "convert/ItemNames.h"
#include "legacydb/KvDBase.h"

bool TConversionSession::Scan() {
  FFailureText.clear();
  FFailureContext = {};
  if (DBaseOpened()) return true;
  try {
    Notify(QStringLiteral("Подключение к источнику данных"));
    OpenSource();
    ListItems();
    Notify(QStringLiteral("Анализ имен документов"));
    if (!AnalyzeItems()) {
      ClearData();
      return false;
    }
    FModel.AnalyzeNames();
    NoteScanFailures();
  } catch (...) {
    ClearData();
    FFailureText = DescribeCurrentException(&FFailureContext);
    return false;
  }
  return true;
}

void TConversionSession::OpenSource() {
  FModel.Clear();  // a scan after a failed one starts from nothing instead of adding to it
  FScanFailures.clear();
  FErrors.clear();
  OpenBase();
}

void TConversionSession::OpenBase() {
  FSourceClosed = false;
  auto base = std::make_unique<TKVDBase>(true, kClientLocal);
  // The conversion only reads; share-exclusive all the same, so nobody changes the file meanwhile.
  base->OpenPath(FDBasePath, true);
  FSourceBase = std::move(base);
}

// One pass over the database: every live item goes into the model as the walk meets it, with its
// parent's index, element name, kind and display name. A stop asked for here only shortens the list; the
// analysis after it sees the request and ends the scan. What the walk cannot read below the top level is
// kept, with everything below it, as a failure of its own and the rest is listed; the top level that
// cannot be listed raises out of it and the scan fails with the reason.
// An item whose properties cannot be read is not converted even when its body could be: its kind, name
// and dates come from them, and a container made from half a record would look whole.
void TConversionSession::ListItems() {
  FSourceBase->Walk(
      [&](const TKVDBaseDocument& item, int parent) {
        if (parent < 0) {
          FModel.StartItems();
          return true;
        }
        FModel.AddItem(parent, item.ElemPath(), item.Kind(), item.GetFileSystemDescription());
        Progress(ptScan, FModel.TotalCount());
        return !StopRequested();
      },
      [&](const Exception& failure, const TKVDBaseDocument* item, int parent) {
        const QString& object = failure.Context().Object;
        const QString name = item != nullptr && !item->PropertyFailure()
                                 ? item->GetFileSystemDescription()
                                 : object.mid(object.lastIndexOf(u'\\') + 1);
        TErrorData error{
            .ErrorFile = {}, .ExceptionData = failure.ClassNameAndMessage(), .Context = failure.Context()};
        FScanFailures.push_back({parent, name, std::move(error)});
      });
}

// The scan's failures become the first errors, named by the path their parent has in the model now.
void TConversionSession::NoteScanFailures() {
  FErrors.clear();
  for (TScanFailure& failure : FScanFailures) {
    failure.Error.ErrorFile = FModel.ItemRelativePath(failure.Parent) + kPathDelim + failure.Name;
    FErrors.push_back(failure.Error);
  }
}

// The name analysis the front ends show and may stop: every item after the root in turn; the model
// already holds what the walk read. False when a stop was requested.
bool TConversionSession::AnalyzeItems() {
  const int n = FModel.TotalCount();
  for (int i = 1; i < n; ++i) {
    if (i % kCacheResetInterval == kCacheResetInterval - 1) Notify(QStringLiteral("Сброс кэша..."));
    Progress(ptPathAnalize, i + 1);
    if (StopRequested()) return false;
  }
  return !StopRequested();
}
