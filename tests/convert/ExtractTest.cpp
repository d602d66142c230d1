#include "DestinationCheck.h"
#include "TestDatabase.h"
#include "convert/ExtractReport.h"
#include "docformat/KVFXStorage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>
#include <map>

#include <gtest/gtest.h>

namespace {

// A construction with an object holding one good and one empty-bodied estimate.
const QByteArray kTwoDocuments =
    R"({"items": [{"kind": "construction", "description": "Стройка", "children": [
  {"kind": "object", "description": "Корпус", "children": [
    {"kind": "lorva", "description": "Смета", "body": {"document": {"title": "С", "chapters": []}}},
    {"kind": "lorva", "description": "Пустая", "body": {"empty": true}}]}]}]})";

class Extract : public ::testing::Test {
 protected:
  void SetUp() override {
    convert = std::make_unique<TConversionSession>(NewDatabasePath(), output.path() + "/out");
  }
  void Scan(const QByteArray& json) {
    MakeDatabaseFromJson(json, convert->DBasePath());
    ASSERT_TRUE(convert->Scan()) << convert->FailureText().toStdString();
    ASSERT_TRUE(convert->CheckNames());
  }
  QString Out(const QString& relative) const { return output.path() + "/out/" + relative; }

  QTemporaryDir output;
  std::unique_ptr<TConversionSession> convert;
  QStringList errors;
  std::atomic<bool> stop = false;
};

TEST_F(Extract, CountsDocumentsAndRoutesFailuresToTheCallback) {
  Scan(kTwoDocuments);
  convert->Callbacks().ItemFailed = [this](const TErrorData& error) {
    errors << error.ErrorFile + " | " + error.ExceptionData;
    return true;
  };
  EXPECT_TRUE(convert->Extract());
  EXPECT_EQ(convert->FailureText(), "");
  EXPECT_EQ(convert->Counts().ExtractedFiles, 2);
  EXPECT_EQ(convert->Counts().ExtractError, 1);
  EXPECT_EQ(convert->Counts().ExtractSkipped, 0);
  EXPECT_EQ(errors, QStringList{"/Стройка/Корпус/Пустая | EKVFXConvertError: Документ не является коректным "
                                "файлом kvf, так как имеет размер 0 байт"});
  EXPECT_TRUE(QFileInfo::exists(Out("Стройка/Корпус/Смета.kvfx")));
  EXPECT_FALSE(QFileInfo::exists(Out("Стройка/Корпус/Пустая.kvfx")));
}

TEST_F(Extract, FolderFailuresSayTheSystemsReason) {
  Scan(kTwoDocuments);
  QFile blocker(output.path() + "/out");  // a file where the output folder should be
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  convert->Callbacks().ItemFailed = [this](const TErrorData& error) {
    errors << error.ErrorFile + " | " + error.ExceptionData;
    return true;
  };
  EXPECT_TRUE(convert->Extract());
  ASSERT_GE(errors.size(), 2);
  EXPECT_EQ(errors[0], "/Стройка | EOSError: Cannot create the folder \"" + output.path() +
                           "/out/Стройка\". Not a directory");
  EXPECT_EQ(errors[1], "/Стройка/Корпус | EOSError: Cannot create the folder \"" + output.path() +
                           "/out/Стройка/Корпус\". Not a directory");
  EXPECT_EQ(convert->Counts().ExtractWritten, 0);
}

TEST_F(Extract, ARefusedErrorEndsTheExtraction) {
  Scan(kTwoDocuments);
  convert->Callbacks().ItemFailed = [](const TErrorData&) { return false; };
  EXPECT_FALSE(convert->Extract());
  EXPECT_EQ(convert->FailureText(),
            "EKVFXConvertError: Документ не является коректным файлом kvf, так как имеет размер 0 байт");
  EXPECT_EQ(convert->Counts().ExtractError, 0);
}

TEST_F(Extract, AStopAtTheFirstItemWritesNothing) {
  Scan(kTwoDocuments);
  convert->Callbacks().StopRequested = &stop;
  convert->Callbacks().Progress = [this](const TProgress& progress) {
    stop = progress.Phase == ptExtract && progress.Done == 0;
  };
  EXPECT_FALSE(convert->Extract());
  EXPECT_EQ(convert->FailureText(), "Операция извлечения прервана пользователем.\r\n");
  EXPECT_FALSE(QFileInfo::exists(Out("")));
}

TEST_F(Extract, AMissingDecoderEndsBeforeAnythingIsWritten) {
  Scan(kTwoDocuments);
  QTemporaryDir empty;
  convert->Callbacks().DecoderFolder = empty.path();
  EXPECT_FALSE(convert->Extract());
  EXPECT_TRUE(convert->FailureText().startsWith("EKVFXConvertError: "))
      << convert->FailureText().toStdString();
  EXPECT_FALSE(QFileInfo::exists(Out("")));
}

TEST_F(Extract, TheDatabaseIsReopenedBeforeEvery999thItem) {
  std::vector<TModelNode> folders;
  for (int i = 0; i < 1999; ++i) folders.push_back(Folder(QStringLiteral("Папка %1").arg(i)));
  ScanModel(*convert, folders);
  ASSERT_TRUE(convert->CheckNames());
  QStringList events;
  convert->Callbacks().Notify = [&events](const QString& msg) { events << msg; };
  convert->Callbacks().Progress = [&events](const TProgress& progress) {
    if (progress.Phase == ptExtract) events << QString::number(progress.Done);
  };
  ASSERT_TRUE(convert->Extract()) << convert->FailureText().toStdString();
  const QString reset = QStringLiteral("Сброс кэша...");
  ASSERT_EQ(events.count(reset), 2);
  EXPECT_EQ(events[events.indexOf(reset) - 1], "998");
  EXPECT_EQ(events[events.lastIndexOf(reset) - 1], "1997");
  EXPECT_TRUE(QFileInfo(Out("Папка 1998/.kvdata/config.xml")).isFile());
}

// Documents are written on several threads; what the owner sees must still be one document after the
// other. The kinds of document in these databases, by where they fail: writing the container fails on a
// worker thread, an empty body fails at the decoding, on the reading thread.
enum class TDoc { Good, WriteFails, NoBody };

QString DocumentName(size_t i) { return QStringLiteral("Смета %1").arg(i, 2, 10, QChar(u'0')); }

std::string Lines(const QStringList& list) { return list.join(u'\n').toStdString(); }

// One object holding the documents, named and titled "Смета <n>".
QByteArray DocumentsJson(const std::vector<TDoc>& docs) {
  QJsonArray children;
  for (size_t i = 0; i < docs.size(); ++i) {
    const QJsonObject document{{"title", DocumentName(i)}, {"chapters", QJsonArray()}};
    const QJsonObject body =
        docs[i] == TDoc::NoBody ? QJsonObject{{"empty", true}} : QJsonObject{{"document", document}};
    children.append(QJsonObject{{"kind", "lorva"}, {"description", DocumentName(i)}, {"body", body}});
  }
  const QJsonObject object{{"kind", "object"}, {"description", "Корпус"}, {"children", children}};
  const QJsonObject construction{
      {"kind", "construction"}, {"description", "Стройка"}, {"children", QJsonArray{object}}};
  return QJsonDocument(QJsonObject{{"items", QJsonArray{construction}}}).toJson();
}

// While it lives, the given step of the files of the given names fails with EIO.
class TFailingFiles {
 public:
  TFailingFiles(TAtomicFile::TStep failing, QStringList names) {
    TAtomicFile::SetFaultHookForTests([failing, names](TAtomicFile::TStep step, const QString& path) {
      return step == failing && names.contains(QFileInfo(path).fileName()) ? EIO : 0;
    });
  }
  ~TFailingFiles() { TAtomicFile::SetFaultHookForTests({}); }
  TFailingFiles(const TFailingFiles&) = delete;
  TFailingFiles& operator=(const TFailingFiles&) = delete;
};

TFailingFiles FailingWrites(const std::vector<TDoc>& docs) {
  QStringList names;
  for (size_t i = 0; i < docs.size(); ++i) {
    if (docs[i] == TDoc::WriteFails) names << DocumentName(i) + ".kvfx";
  }
  return TFailingFiles(TAtomicFile::TStep::Write, names);
}

// Forty documents, some failing on a worker and some on the reading thread, close enough together that
// several are on their way at once.
std::vector<TDoc> MixedDocuments() {
  std::vector<TDoc> docs(40, TDoc::Good);
  for (size_t i : {3, 4, 9, 17, 18, 30}) docs[i] = TDoc::WriteFails;
  for (size_t i : {5, 10, 29, 39}) docs[i] = TDoc::NoBody;
  return docs;
}

// The documents' numbers in scan order (the order of the database, not of the names), and the item index
// of each.
struct TScanOrder {
  std::vector<size_t> Documents;
  std::map<size_t, int> Item;
};

TScanOrder ScanOrderOf(const TConversionSession& convert) {
  TScanOrder order;
  for (int i = 0; i < convert.Model().TotalCount(); ++i) {
    const QString path = convert.Model().ItemRelativePath(i);
    if (!path.startsWith(QStringLiteral("/Стройка/Корпус/"))) continue;
    order.Documents.push_back(size_t(path.section(u' ', -1).toInt()));
    order.Item[order.Documents.back()] = i;
  }
  return order;
}

TEST_F(Extract, ErrorsProgressAndFilesFollowTheScanOrder) {
  const std::vector<TDoc> docs = MixedDocuments();
  Scan(DocumentsJson(docs));
  const TScanOrder order = ScanOrderOf(*convert);
  ASSERT_EQ(order.Documents.size(), docs.size());
  const TFailingFiles failing = FailingWrites(docs);
  QStringList events;
  convert->Callbacks().Progress = [&events](const TProgress& progress) {
    if (progress.Phase == ptExtract) events << QString::number(progress.Done);
  };
  convert->Callbacks().ItemFailed = [this, &events, &order, &docs](const TErrorData& error) {
    const QString& file = error.ErrorFile;
    events << file;
    // Every good document before the failing one is already in place when its failure is reported.
    const size_t failed = size_t(file.section(u' ', -1).toInt());
    for (size_t earlier : order.Documents) {
      if (earlier == failed) break;
      if (docs[earlier] == TDoc::Good &&
          !QFileInfo::exists(Out("Стройка/Корпус/" + DocumentName(earlier) + ".kvfx")))
        errors << QStringLiteral("%1 missing when %2 failed").arg(earlier).arg(failed);
    }
    return true;
  };
  EXPECT_TRUE(convert->Extract()) << convert->FailureText().toStdString();
  QStringList expectedFailures;
  for (size_t document : order.Documents) {
    if (docs[document] != TDoc::Good) expectedFailures << "/Стройка/Корпус/" + DocumentName(document);
  }
  const QStringList failures = events.filter(QStringLiteral("/"));
  EXPECT_EQ(Lines(failures), Lines(expectedFailures));
  // A failure is reported after the progress of its own item.
  for (const QString& failure : failures) {
    const int item = order.Item.at(size_t(failure.section(u' ', -1).toInt()));
    EXPECT_GT(events.indexOf(failure), events.indexOf(QString::number(item))) << failure.toStdString();
  }
  const QStringList progress = events.filter(QRegularExpression("^[0-9]+$"));
  QStringList counters;
  for (int i = 0; i < convert->Model().TotalCount(); ++i) counters << QString::number(i);
  EXPECT_EQ(Lines(progress), Lines(counters));
  EXPECT_EQ(Lines(errors), "");
  EXPECT_EQ(convert->Counts().ExtractWritten, std::count(docs.begin(), docs.end(), TDoc::Good));
  EXPECT_EQ(convert->Counts().ExtractError, expectedFailures.size());
  for (size_t i = 0; i < docs.size(); ++i) {
    EXPECT_EQ(QFileInfo::exists(Out("Стройка/Корпус/" + DocumentName(i) + ".kvfx")), docs[i] == TDoc::Good)
        << i;
  }
  ExpectOnlyWholeFiles(CheckDestination(Out("")));
}

// The owner's "no" to one failure ends the run there: the documents after it may already have been
// prepared, but none of them is given its name. The parameter is the place in scan order of the failure
// refused among the failing documents.
class RefusedFailure : public Extract, public ::testing::WithParamInterface<int> {};

TEST_P(RefusedFailure, LeavesNothingOfTheDocumentsAfterIt) {
  const std::vector<TDoc> docs = MixedDocuments();
  Scan(DocumentsJson(docs));
  const TScanOrder order = ScanOrderOf(*convert);
  std::vector<size_t> failingInOrder;
  for (size_t document : order.Documents) {
    if (docs[document] != TDoc::Good) failingInOrder.push_back(document);
  }
  const size_t refused = failingInOrder.at(size_t(GetParam()));
  const TFailingFiles failing = FailingWrites(docs);
  QStringList seen;
  convert->Callbacks().ItemFailed = [&seen, refused](const TErrorData& error) {
    seen << error.ErrorFile;
    return size_t(error.ErrorFile.section(u' ', -1).toInt()) != refused;
  };
  EXPECT_FALSE(convert->Extract());
  EXPECT_EQ(seen.last(), "/Стройка/Корпус/" + DocumentName(refused));
  bool before = true;
  for (size_t document : order.Documents) {
    if (document == refused) before = false;
    const bool expected = docs[document] == TDoc::Good && before;
    EXPECT_EQ(QFileInfo::exists(Out("Стройка/Корпус/" + DocumentName(document) + ".kvfx")), expected)
        << document;
  }
  const TDestinationCheck check = CheckDestination(Out(""));
  ExpectOnlyWholeFiles(check);
  EXPECT_EQ(check.Containers, convert->Counts().ExtractWritten);
}

// The first, a middle and the last failure, whichever kind they are.
INSTANTIATE_TEST_SUITE_P(Extract, RefusedFailure, ::testing::Values(0, 4, 9));

// A stop asked for before an item: everything before it is written, nothing from it on.
TEST_F(Extract, AStopPartWayWritesExactlyTheItemsBeforeIt) {
  const std::vector<TDoc> docs(30, TDoc::Good);
  Scan(DocumentsJson(docs));
  const TScanOrder order = ScanOrderOf(*convert);
  const int stopAt = order.Item.at(order.Documents.at(17));  // before the eighteenth document
  convert->Callbacks().StopRequested = &stop;
  convert->Callbacks().Progress = [this, stopAt](const TProgress& progress) {
    stop = progress.Phase == ptExtract && progress.Done == stopAt;
  };
  EXPECT_FALSE(convert->Extract());
  EXPECT_EQ(convert->FailureText(), "Операция извлечения прервана пользователем.\r\n");
  EXPECT_EQ(convert->Counts().ExtractWritten, 17);
  for (size_t k = 0; k < order.Documents.size(); ++k) {
    EXPECT_EQ(QFileInfo::exists(Out("Стройка/Корпус/" + DocumentName(order.Documents[k]) + ".kvfx")), k < 17)
        << k;
  }
  ExpectOnlyWholeFiles(CheckDestination(Out("")));
}

// Converts the database into a fresh destination with a handler that accepts every error, as the wizard's
// does; answers the number of writes and commits the conversion made.
int ConvertOntoFillingDisk(const QString& database, const QString& destination, int fullAt) {
  TConversionSession convert(database, destination);
  EXPECT_TRUE(convert.Scan());
  EXPECT_TRUE(convert.CheckNames());
  convert.Callbacks().ItemFailed = [](const TErrorData&) { return true; };
  const TDiskFillsUp disk(fullAt);
  EXPECT_TRUE(convert.Extract()) << convert.FailureText().toStdString();
  const TDestinationCheck check = CheckDestination(destination);
  ExpectOnlyWholeFiles(check);
  EXPECT_EQ(convert.Counts().ExtractWritten, check.Containers);
  QString text;
  BuildExtractReport(text, database, convert.Counts());
  EXPECT_TRUE(text.contains(QStringLiteral("Распаковано файлов: %1\r\n").arg(check.Containers)))
      << text.toStdString();
  if (fullAt > 0) {
    EXPECT_GT(convert.Counts().ExtractError, 0);
  }
  return disk.Steps();
}

TEST(ExtractOntoAFullDisk, TheReportCountsExactlyTheWholeContainersOnDisk) {
  const QString database = NewDatabasePath();
  MakeDatabaseFromJson(ManyDocumentsJson(2, 3), database);
  QTemporaryDir output;
  const int steps = ConvertOntoFillingDisk(database, output.filePath("all"), 0);
  ASSERT_GT(steps, 6);
  for (int fullAt = 1; fullAt <= steps; ++fullAt) {
    SCOPED_TRACE(fullAt);
    ConvertOntoFillingDisk(database, output.filePath(QString::number(fullAt)), fullAt);
  }
}

}  // namespace
