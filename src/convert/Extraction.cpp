// One extraction run: a directory with a descriptor per folder, a container per document.
#include "convert/Extraction.h"

#include "common/Error.h"
#include "common/MakeFolder.h"
#include "convert/Convert.h"
#include "convert/DocumentXmlRewrite.h"
#include "convert/ExtractContext.h"
#include "convert/FileTimes.h"
#include "convert/FolderTimes.h"
#include "convert/ItemNames.h"
#include "docformat/FolderProperties.h"
#include "docformat/KVFXStorage.h"
#include "docformat/Kvf2XmlSdk.h"
#include "legacydb/KvDBase.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>

namespace {

const QString kOriginator = QStringLiteral("kvd_converter");
const QString kStopped = QStringLiteral("Операция извлечения прервана пользователем.");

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

// The first free name of path + ".kvfx", path + " (1).kvfx", path + " (2).kvfx" …
QString FreeTargetName(const QString& path) {
  QString target = path + kKvfxExtension;
  for (int k = 1; QFileInfo::exists(target); ++k)
    target = path + QStringLiteral(" (%1)").arg(k) + kKvfxExtension;
  return target;
}

}  // namespace

TExtraction::TExtraction(const TItemModel& model, TKVDBase& base, PKVFInitHandle decoder, TCounters& counters,
                         THooks hooks)
    : FModel(model),
      FBase(base),
      FDecoder(std::move(decoder)),
      FCounters(counters),
      FHooks(std::move(hooks)) {}

TExtraction::~TExtraction() { FreeDecoder(FDecoder); }

// Folders take their dates when the walk leaves them, also when it ends early.
void TExtraction::Run(QStringList& errorLines) {
  BuildLinkIndex();
  TFolderTimes times(FModel.Tree());
  try {
    ExtractItems(errorLines, times);
  } catch (...) {
    std::vector<TFolderTimes::TFolder> left;
    times.LeaveAll(left);
    for (const TFolderTimes::TFolder& folder : left) {
      try {
        StampFolder(folder);
      } catch (...) {  // the first failure is the one reported
      }
    }
    throw;
  }
  std::vector<TFolderTimes::TFolder> left;
  times.LeaveAll(left);
  StampFolders(left);
}

void TExtraction::BuildLinkIndex() {
  FLinkIndex.clear();
  for (int i = FModel.TotalCount() - 1; i > 0; --i) {
    FLinkIndex.insert(ExtractLastComponent(FModel.ItemRawPath(i)).toString(), i);
  }
}

void TExtraction::StampFolder(const TFolderTimes::TFolder& folder) {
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
    bool stop = false;
    if (FHooks.Progress) FHooks.Progress(i, stop);
    if (stop) {
      errorLines << kStopped;
      return;
    }
    if (i % TConvert::kCacheResetInterval == TConvert::kCacheResetInterval - 1 && FHooks.CacheReset)
      FHooks.CacheReset();
    TKVDBaseDocument* item = nullptr;
    try {
      item = i == 0 ? FBase.Root() : FBase.OpenInWalk(FModel.ItemRawPath(i));
    } catch (...) {
      if (!RouteError(i)) throw;
    }
    if (!item) continue;
    left.clear();
    times.Visit(i, item->Property().DateChange, left);
    StampFolders(left);
    ExtractItem(*item, i, context);
    if (IsDocumentKind(item->Property().DocType)) times.DocumentWritten();
  }
}

void TExtraction::ExtractItem(TKVDBaseDocument& item, int index, TExtractContext& context) {
  const TLorvaStorageItemProperty& property = item.Property();
  const int kind = property.DocType;
  const QString& rawPath = FModel.ItemRawPath(index);
  if (IsFolderKind(kind)) {
    context.EnterFolder(kind, property.FDescription, rawPath);
    try {
      ExtractFolder(item, index, context);
    } catch (...) {
      if (!RouteError(index)) throw;
    }
  } else if (IsDocumentKind(kind)) {
    context.EnterDocument(rawPath);
    ++FCounters.ExtractedFiles;
    std::optional<QByteArray> body;
    try {
      body = ReadBody(item);
    } catch (...) {
      body.reset();
      if (!RouteError(index)) throw;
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
      if (!RouteError(index)) throw;
    }
  }
}

void TExtraction::ExtractFolder(TKVDBaseDocument& item, int index, const TExtractContext& context) {
  const TLorvaStorageItemProperty& property = item.Property();
  const QString directory = FModel.GetItemUserPath(index);
  if (!QFileInfo(directory).isDir()) MakeFolder(directory);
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
  WriteFolderProperties(folder, directory);
}

std::optional<QByteArray> TExtraction::ReadBody(TKVDBaseDocument& item) {
  TKVDBaseDocument* parent = item.Parent();
  if (!parent) throw EConvertException(QStringLiteral("The document has no parent folder."));
  std::optional<QByteArray> body;
  bool readOnly = true;
  parent->ReadDocument(item.ElemPath().left(255), 0, body, readOnly);  // a partly read body goes on as read
  return body;
}

void TExtraction::WriteContainer(TKVDBaseDocument& item, bool hasBody, QByteArray& xml,
                                 const QString& parentComment, const QString& stageText,
                                 const QString& constructionName, const QString& objectName, int index,
                                 QString& target) {
  const TLorvaStorageItemProperty& property = item.Property();
  const QString path = FModel.GetItemUserPath(index);
  TKVFX container(kOriginator, 0);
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
  container.SetProperties(properties);
  if (hasBody) {
    RewriteDocumentXml(xml, attribs, [this](const QString& element) { return LinkTarget(element); });
    container.SetXmlBytes(xml);
  }
  target = FreeTargetName(path);
  const QString directory = QFileInfo(target).path();
  if (!QFileInfo(directory).isDir()) MakeFolder(directory);
  container.SaveToFile(target);
  ++FCounters.Written;
}

std::optional<QString> TExtraction::LinkTarget(const QString& elementName) const {
  const auto found = FLinkIndex.find(elementName);
  if (found == FLinkIndex.end()) return std::nullopt;
  return FModel.GetItemUserPath(found.value()) + kKvfxExtension;
}

void TExtraction::WriteDocument(TKVDBaseDocument& item, const std::optional<QByteArray>& body,
                                const QString& parentComment, const QString& stageText,
                                const QString& constructionName, const QString& objectName, int index) {
  QByteArray xml;
  if (body) {
    QByteArray bytes = *body;  // shares the data; QBuffer wants a non-const array
    QBuffer source(&bytes);
    source.open(QIODevice::ReadOnly);
    ConvertDocument(*FDecoder, source, xml);
  }
  QString target;
  std::exception_ptr failure;
  try {
    WriteContainer(item, body.has_value(), xml, parentComment, stageText, constructionName, objectName, index,
                   target);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!target.isEmpty()) SetFileTimes(target, FileTimeOf(item.Property().DateChange));
  if (failure) std::rethrow_exception(failure);
}
