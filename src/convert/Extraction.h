// One extraction run: turns the item model and the open database into files, a directory with a
// descriptor per folder and a container per document, in scan order. The run owns the loaded decoder
// and frees it when it ends.
//
// The database and the decoder are used on the calling thread only, item after item. What follows the
// decoding of a document (rewriting, signing, compressing, writing a temporary file) runs on worker
// threads; the rest (naming and committing the files, dates, counters, every callback) happens back on the
// calling thread in scan order, so that the files, the callbacks and their order are those of one thread.
#pragma once

#include "common/OrderedWork.h"
#include "convert/ContainerCheck.h"
#include "convert/FolderTimes.h"
#include "docformat/Kvf2XmlSdk.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TExtractContext;
class TItemModel;
class TKVDBase;
class TKVDBaseDocument;

// The line of the report of an extraction that stopped on request.
QString ExtractionStoppedText();

class TExtraction {
 public:
  // What the run counts; the owner keeps them beyond the run.
  struct TCounters {
    int ExtractedFiles = 0;  // documents met
    int Written = 0;         // containers saved (or kept, when resuming)
    int Kept = 0;            // containers of an earlier run that were kept
  };
  // What the run does with the destination.
  enum class TMode {
    emWrite,   // writes every item; a container never replaces a file, it takes the next free name
    emVerify,  // writes nothing: compares what is there with what would be written (Checked)
    emResume,  // keeps a container that compares equal, writes or replaces the rest at its own name
  };
  // A document's container or a folder's descriptor as the check found it, with its path; in scan order.
  using TCheckedEvent = std::function<void(int index, const QString& path, const TItemCheck& check)>;
  // Writes one document: the item, its body (none when it has none or it could not be read), the
  // parent's comment, the stage text, construction and object it lies in, and its index.
  using TDocumentWriter = std::function<void(
      TKVDBaseDocument& item, const std::optional<QByteArray>& body, const QString& parentComment,
      const QString& stageText, const QString& constructionName, const QString& objectName, int index)>;
  // What the run reports to its owner and asks of it.
  struct THooks {
    std::function<void(int counter, bool& stop)> Progress;  // before every item
    std::function<void()> CacheReset;                       // before every 999th item
    // The exception being handled, for item index; true when the owner accepts it and the run goes on.
    std::function<bool(int index)> RouteError;
    TDocumentWriter WriteDocument;  // empty: WriteDocument of the run
    TMode Mode = TMode::emWrite;
    TCheckedEvent Checked;  // emVerify: every item checked; emResume: every container checked
  };

  TExtraction(const TItemModel& model, TKVDBase& base, PKVFInitHandle decoder, TCounters& counters,
              THooks hooks);
  ~TExtraction();
  TExtraction(const TExtraction&) = delete;
  TExtraction& operator=(const TExtraction&) = delete;

  // Writes every item; a stop asked for by the progress callback adds its line to errorLines. Errors the
  // owner does not accept are raised.
  void Run(QStringList& errorLines);
  // The standard writing of one document: decodes the body (if any), rewrites its XML and saves the
  // container next to its siblings, then gives the file its legacy date. Only the decoding happens before
  // it returns; failures of the rest reach RouteError in scan order.
  void WriteDocument(TKVDBaseDocument& item, const std::optional<QByteArray>& body,
                     const QString& parentComment, const QString& stageText, const QString& constructionName,
                     const QString& objectName, int index);

 private:
  struct TDocumentJob;
  void BuildLinkIndex();
  void ExtractItems(QStringList& errorLines, TFolderTimes& times);
  void StampFolder(const TFolderTimes::TFolder& folder);
  void StampFolders(const std::vector<TFolderTimes::TFolder>& folders);
  void ExtractItem(TKVDBaseDocument& item, int index, TExtractContext& context);
  void ExtractFolder(TKVDBaseDocument& item, int index, const TExtractContext& context);
  std::optional<QByteArray> ReadBody(TKVDBaseDocument& item);
  void PrepareContainer(TDocumentJob& job) const;
  void CommitContainer(TDocumentJob& job);
  static void FillContainer(TKVFX& container, const TDocumentJob& job);
  std::optional<QString> LinkTarget(const QString& elementName) const;
  // For the modes that check: the name the run would give, as in an empty destination.
  QString TargetName(const QString& path);
  bool RouteError(int index) { return FHooks.RouteError && FHooks.RouteError(index); }
  // For a failure met while reading: the writes of the items before it are finished first, so that
  // errors reach the owner in scan order.
  bool RouteReadError(int index);

  const TItemModel& FModel;
  TKVDBase& FBase;
  PKVFInitHandle FDecoder;
  TCounters& FCounters;
  THooks FHooks;
  // The items after the root ordered by element name, those of one name in scan order, so that a link
  // finds the first item stored under its name; read by the workers. Four bytes an item.
  std::vector<int> FLinkIndex;
  std::unique_ptr<TOrderedWork> FWrites;
  QSet<QString> FTargets;  // the names given so far, for the modes that check
};
