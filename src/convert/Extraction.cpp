// One extraction run: a directory with a descriptor per folder, a container per document.
#include "convert/Extraction.h"

#include "common/AtomicFile.h"
#include "common/Error.h"
#include "common/LargeAllocations.h"
#include "common/MakeFolder.h"
#include "convert/ConvertTypes.h"
#include "convert/DocumentXmlRewrite.h"
#include "convert/ExtractContext.h"
#include "convert/FileTimes.h"
#include "convert/FolderTimes.h"
#include "convert/ItemModel.h"
#include "convert/ItemNames.h"
#include "docformat/FolderProperties.h"
#include "docformat/KVFXStorage.h"
#include "docformat/Kvf2XmlSdk.h"
#include "legacydb/KvDBase.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <numeric>

namespace {

TLorvaDocumentType LorvaItemType2New(int kind) {
  switch (kind) {
    case sitLorva:
      return sdtLorva;
    case sitObjLorva:
      return sdtObjLorva;
    case sitConsCalc:
      return sdtConsCalc;
    case sitCennik:
      return sdtCennik;
    case sitIndexes:
      return sdtIndexes;
    case sitResSummary:
      return sdtResSummary;
    default:
      throw EConvertException(QStringLiteral("LorvaItemType2New failed."));
  }
}

// A legacy date of zero means "unknown": no time is set from it.
QDateTime FileTimeOf(TDateTime value) { return value == 0 ? QDateTime() : FromDateTime(value); }

TKvDocCommonProperties ContainerProperties(const TLorvaStorageItemProperty& property, const QString& path,
                                           const QString& parentComment, const QString& stageText,
                                           const QString& constructionName, const QString& objectName) {
  TKvDocCommonProperties properties;
  properties.DocType = LorvaItemType2New(property.DocType);
  TKvDocCommonPropertiesAttribs& attribs = properties.Attribs;
  attribs.LocNum = property.IndNum;
  attribs.RegNum = property.RegNum;
  attribs.ObjName = objectName;
  attribs.ConName = constructionName;
  attribs.StgName = stageText;
  if (property.FDescription != ExtractLastComponent(path)) attribs.Description = property.FDescription;
  attribs.Comment =
      parentComment.isEmpty() ? property.Comment : parentComment + QStringLiteral("\r\n") + property.Comment;
  return properties;
}

// The first name not taken of path + ".kvfx", path + " (1).kvfx", path + " (2).kvfx" …
template <typename TTaken>
QString FirstFreeName(const QString& path, TTaken taken) {
  QString target = path + kKvfxExtension;
  for (int k = 1; taken(target); ++k) target = path + QStringLiteral(" (%1)").arg(k) + kKvfxExtension;
  return target;
}

QString FreeTargetName(const QString& path) {
  return FirstFreeName(path, [](const QString& name) { return QFileInfo::exists(name); });
}

// Documents decoded ahead of the oldest one still being written: per worker, enough that a large document
// at the head does not leave the other workers idle behind it; in all, few enough bytes of XML that memory
// stays flat, whatever the size of the documents.
constexpr int kJobsPerWorker = 8;
constexpr size_t kXmlInFlight = 32 * 1024 * 1024;

}  // namespace

QString ExtractionStoppedText() { return QStringLiteral("Операция извлечения прервана пользователем."); }

// Everything one container needs, taken from the item on the reading thread: the database may free its
// items before a worker gets to the job.
struct TExtraction::TDocumentJob {
  int Index = 0;
  QString Path;    // the item's user path, without the extension
  QString Target;  // the modes that check: the container's name, chosen in scan order
  std::optional<TItemCheck> Check;
  TDateTime Date = 0;
  TKvDocCommonProperties Properties;
  std::optional<QByteArray> Xml;  // the decoded body; none for a document without one
  std::unique_ptr<TAtomicFile> File;
  std::exception_ptr Failure;
};

TExtraction::TExtraction(const TItemModel& model, TKVDBase& base, PKVFInitHandle decoder, TCounters& counters,
                         THooks hooks)
    : FModel(model),
      FBase(base),
      FDecoder(std::move(decoder)),
      FCounters(counters),
      FHooks(std::move(hooks)),
      FWrites(std::make_unique<TOrderedWork>(TOrderedWork::DefaultWorkers(),
                                             kJobsPerWorker * TOrderedWork::DefaultWorkers() + 1,
                                             kXmlInFlight)) {
  KeepLargeAllocations();
}

TExtraction::~TExtraction() {
  FWrites.reset();  // the workers stop before the decoder goes
  FreeDecoder(FDecoder);
}

// Folders take their dates when the walk leaves them, also when it ends early.
void TExtraction::Run(QStringList& errorLines) {
  BuildLinkIndex();
  TFolderTimes times(FModel.Tree());
  try {
    ExtractItems(errorLines, times);
    FWrites->FinishAll();
  } catch (...) {
    std::exception_ptr failure = std::current_exception();
    try {
      FWrites->FinishAll();  // nothing is left when a finished write raised it
    } catch (...) {
      failure = std::current_exception();  // an earlier item's failure comes first
    }
    std::vector<TFolderTimes::TFolder> left;
    times.LeaveAll(left);
    for (const TFolderTimes::TFolder& folder : left) {
      try {
        StampFolder(folder);
      } catch (...) {  // the first failure is the one reported
      }
    }
    std::rethrow_exception(failure);
  }
  std::vector<TFolderTimes::TFolder> left;
  times.LeaveAll(left);
  StampFolders(left);
}

void TExtraction::BuildLinkIndex() {
  FLinkIndex.resize(std::max(FModel.TotalCount() - 1, 0));
  std::iota(FLinkIndex.begin(), FLinkIndex.end(), 1);
  std::stable_sort(FLinkIndex.begin(), FLinkIndex.end(),
                   [this](int a, int b) { return FModel.ItemElementName(a) < FModel.ItemElementName(b); });
}

bool TExtraction::RouteReadError(int index) {
  FWrites->FinishAll();
  return RouteError(index);
}

void TExtraction::StampFolder(const TFolderTimes::TFolder& folder) {
  if (FHooks.Mode == TMode::emVerify) return;
  SetFileTimes(FModel.GetItemUserPath(folder.Index), FileTimeOf(folder.Date));
}

void TExtraction::StampFolders(const std::vector<TFolderTimes::TFolder>& folders) {
  for (const TFolderTimes::TFolder& folder : folders) {
    try {
      StampFolder(folder);
    } catch (...) {
      if (!RouteError(folder.Index)) throw;
    }
  }
}

void TExtraction::ExtractItems(QStringList& errorLines, TFolderTimes& times) {
  TExtractContext context;
  std::vector<TFolderTimes::TFolder> left;
  for (int i = 0; i < FModel.TotalCount(); ++i) {
    FWrites->FinishDue();  // outside every routing of this loop: what a finish raises was routed already
    bool stop = false;
    if (FHooks.Progress) FHooks.Progress(i, stop);
    if (stop) {
      FWrites->FinishAll();
      errorLines << ExtractionStoppedText();
      return;
    }
    if (i % kCacheResetInterval == kCacheResetInterval - 1 && FHooks.CacheReset) FHooks.CacheReset();
    TKVDBaseDocument* item = nullptr;
    try {
      item = i == 0 ? FBase.Root() : FBase.OpenInWalk(FModel.ItemRawPath(i));
    } catch (...) {
      if (!RouteReadError(i)) throw;
    }
    if (!item) continue;
    left.clear();
    times.Visit(i, item->Property().DateChange, left);
    // A folder takes its date once the files below it are in place.
    if (!left.empty()) FWrites->Add(nullptr, [this, left] { StampFolders(left); });
    ExtractItem(*item, i, context);
    if (IsDocumentKind(item->Property().DocType)) times.DocumentWritten();
  }
}

void TExtraction::ExtractItem(TKVDBaseDocument& item, int index, TExtractContext& context) {
  const TLorvaStorageItemProperty& property = item.Property();
  const int kind = property.DocType;
  const QString rawPath = FModel.ItemRawPath(index);
  if (IsFolderKind(kind)) {
    context.EnterFolder(kind, property.FDescription, rawPath);
    ExtractFolder(item, index, context);
  } else if (IsDocumentKind(kind)) {
    context.EnterDocument(rawPath);
    ++FCounters.ExtractedFiles;
    std::optional<QByteArray> body;
    try {
      body = ReadBody(item);
    } catch (...) {
      body.reset();
      if (!RouteReadError(index)) throw;
    }
    const TKVDBaseDocument* parent = item.Parent();
    const QString parentComment = parent ? parent->Property().Comment : QString();
    try {
      if (FHooks.WriteDocument)
        FHooks.WriteDocument(item, body, parentComment, context.StageText(), context.Construction(),
                             context.Object(), index);
      else
        WriteDocument(item, body, parentComment, context.StageText(), context.Construction(),
                      context.Object(), index);
    } catch (...) {
      if (!RouteReadError(index)) throw;
    }
  } else if (index != 0) {  // the root is never written as an item of its own
    // Neither a folder nor a document: a blank properties record reads as kind 0, and kinds beyond the
    // documents have no form in the new format. Either way the item is named, not left out in silence.
    try {
      throw EConvertException(
          QStringLiteral(
              "The item \"%1\" is of kind %2, neither a folder nor a document; it is not converted.")
              .arg(rawPath)
              .arg(kind));
    } catch (...) {
      if (!RouteReadError(index)) throw;
    }
  }
}

// The folder is made in its turn among the files, on the calling thread.
void TExtraction::ExtractFolder(TKVDBaseDocument& item, int index, const TExtractContext& context) {
  const TLorvaStorageItemProperty& property = item.Property();
  TFolderProperties folder;
  // A plain folder lies above every construction: the context of the subtree visited before it is not its
  // own.
  if (property.DocType != sitFolder) {
    folder.ObjName = context.Object();
    folder.ConName = context.Construction();
    folder.StgName = context.StageText();
  }
  folder.Comment = property.Comment;
  folder.RegNum = property.RegNum;
  folder.LocNum = property.IndNum;
  FWrites->Add(nullptr, [this, index, folder, directory = FModel.GetItemUserPath(index)] {
    try {
      if (FHooks.Mode == TMode::emVerify) {
        if (FHooks.Checked)
          FHooks.Checked(index, FolderPropertiesPath(directory), CheckFolderDescriptor(directory, folder));
        return;
      }
      if (!QFileInfo(directory).isDir()) MakeFolder(directory);
      WriteFolderProperties(folder, directory);
    } catch (...) {
      if (!RouteError(index)) throw;
    }
  });
}

std::optional<QByteArray> TExtraction::ReadBody(TKVDBaseDocument& item) {
  TKVDBaseDocument* parent = item.Parent();
  if (!parent) throw EConvertException(QStringLiteral("The document has no parent folder."));
  std::optional<QByteArray> body;
  bool readOnly = true;
  parent->ReadDocument(item.ElemPath().left(255), 0, body, readOnly);  // a partly read body goes on as read
  return body;
}

// On a worker: everything up to a complete container in a temporary file.
// A container that is checked is written only when resuming and it does not compare equal.
void TExtraction::PrepareContainer(TDocumentJob& job) const {
  try {
    if (job.Xml)
      RewriteDocumentXml(*job.Xml, job.Properties.Attribs,
                         [this](const QString& element) { return LinkTarget(element); });
    if (FHooks.Mode != TMode::emWrite) {
      TExpectedContainer expected;
      FillContainer(expected, job);
      job.Check = expected.Check(job.Target);
      if (FHooks.Mode == TMode::emVerify || job.Check->State == TItemCheck::icMatches) {
        job.Xml.reset();
        return;
      }
    }
    TKVFX container(ConversionOriginator(), 0);
    FillContainer(container, job);
    job.Xml.reset();
    const QString directory = QFileInfo(job.Path).path();
    if (!QFileInfo(directory).isDir()) MakeFolder(directory);
    job.File = container.SaveToTemporary(job.Target.isEmpty() ? job.Path + kKvfxExtension : job.Target);
  } catch (...) {
    job.Failure = std::current_exception();
  }
}

// In scan order: the free name is chosen only now, so a name taken by an earlier sibling that could not be
// written is free again, as it is when one document follows the other.
// When resuming, a container kept counts as written, and one written replaces what failed its check there.
void TExtraction::CommitContainer(TDocumentJob& job) {
  try {
    if (job.Failure) std::rethrow_exception(job.Failure);
    if (FHooks.Mode == TMode::emVerify) {
      if (FHooks.Checked) FHooks.Checked(job.Index, job.Target, *job.Check);
      return;
    }
    const bool kept = job.Check && job.Check->State == TItemCheck::icMatches;
    if (!kept && !job.File) return;
    QString target = job.Target;
    if (kept) {
      ++FCounters.Kept;
    } else {
      if (target.isEmpty())
        target = FreeTargetName(job.Path);
      else
        job.File->SetPolicy(TTargetPolicy::Replace);
      TKVFX::CommitSaved(*job.File, target);
      job.File.reset();
    }
    ++FCounters.Written;
    SetFileTimes(target, FileTimeOf(job.Date));
    if (job.Check && FHooks.Checked) FHooks.Checked(job.Index, target, *job.Check);
  } catch (...) {
    job.File.reset();
    if (!RouteError(job.Index)) throw;
  }
}

void TExtraction::FillContainer(TKVFX& container, const TDocumentJob& job) {
  container.SetProperties(job.Properties);
  if (job.Xml) container.SetXmlBytes(*job.Xml);
}

QString TExtraction::TargetName(const QString& path) {
  QString target = FirstFreeName(path, [this](const QString& name) { return FTargets.contains(name); });
  FTargets.insert(target);
  return target;
}

std::optional<QString> TExtraction::LinkTarget(const QString& elementName) const {
  const auto found =
      std::lower_bound(FLinkIndex.begin(), FLinkIndex.end(), QStringView(elementName),
                       [this](int item, QStringView name) { return FModel.ItemElementName(item) < name; });
  if (found == FLinkIndex.end() || FModel.ItemElementName(*found) != elementName) return std::nullopt;
  return FModel.GetItemUserPath(*found) + kKvfxExtension;
}

void TExtraction::WriteDocument(TKVDBaseDocument& item, const std::optional<QByteArray>& body,
                                const QString& parentComment, const QString& stageText,
                                const QString& constructionName, const QString& objectName, int index) {
  auto job = std::make_shared<TDocumentJob>();
  job->Index = index;
  job->Path = FModel.GetItemUserPath(index);
  if (FHooks.Mode != TMode::emWrite) job->Target = TargetName(job->Path);
  job->Date = item.Property().DateChange;
  job->Properties =
      ContainerProperties(item.Property(), job->Path, parentComment, stageText, constructionName, objectName);
  if (body) {
    QByteArray bytes = *body;  // shares the data; QBuffer wants a non-const array
    QBuffer source(&bytes);
    source.open(QIODevice::ReadOnly);
    ConvertDocument(*FDecoder, source, job->Xml.emplace());
  }
  const size_t weight = job->Xml ? size_t(job->Xml->size()) : 0;
  FWrites->Add([this, job] { PrepareContainer(*job); }, [this, job] { CommitContainer(*job); }, weight);
}
