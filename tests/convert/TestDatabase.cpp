/*
 * Builds legacy databases for the tests. An item tree becomes a JSON description, which is written
 * beside the target path and handed to the kvd-make program, and ScanModel then lets a session
 * read the result. Each database gets its own numbered folder under one temporary directory that
 * lasts for the whole test program.
 */
#include "TestDatabase.h"

#include "ProcessRun.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <stdexcept>

namespace {

// The folder is created on the first call and kept until the program ends, when QTemporaryDir
// removes it together with every database inside it.
QTemporaryDir& Folder() {
  static QTemporaryDir folder;
  return folder;
}

// Identifiers in ascending order, so that the database lists siblings in the order they are given.
QJsonObject ToJson(const TModelNode& node, int& nextId) {
  // The identifier is thirty hex digits padded with zeros, so text order equals number order:
  // nextId 10 gives 29 zeros followed by "A". nextId advances before the children are visited, so
  // a parent's identifier is always below its children's.
  const QString id = QStringLiteral("%1").arg(nextId++, 30, 16, QChar(u'0')).toUpper();
  QJsonObject object{{QStringLiteral("kind"), node.Kind},
                     {QStringLiteral("id"), id},
                     {QStringLiteral("description"), node.Description}};
  if (node.NoProperties) object.insert(QStringLiteral("layout"), QStringLiteral("none"));
  // An empty child list writes no "children" key at all.
  if (!node.Children.empty()) {
    QJsonArray children;
    for (const TModelNode& child : node.Children) children.append(ToJson(child, nextId));
    object.insert(QStringLiteral("children"), children);
  }
  return object;
}

}  // namespace

QString NewDatabasePath() {
  static int counter = 0;
  // Folders are named 1, 2, 3… by call count, so no path repeats within one run.
  const QString dir = Folder().filePath(QString::number(++counter));
  QDir().mkpath(dir);
  return dir + QStringLiteral("/UserDB.kvd");
}

void MakeDatabaseFromJson(const QByteArray& json, const QString& kvdPath) {
  const QString jsonPath = kvdPath + QStringLiteral(".json");
  QFile file(jsonPath);
  if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size()) {
    throw std::runtime_error("cannot write " + jsonPath.toStdString());
  }
  // The file is closed before kvd-make starts, so the tool reads the whole description.
  file.close();
  QFile::remove(kvdPath);
  const ProcessRun make = RunProcess(QStringLiteral(KVD_MAKE), {jsonPath, kvdPath});
  if (make.exitCode != 0) throw std::runtime_error("kvd-make failed: " + make.err.toStdString());
}

void MakeDatabase(const std::vector<TModelNode>& items, const QString& kvdPath) {
  QJsonArray array;
  // One counter is shared by all top items, so identifiers run depth first across the whole tree
  // and never restart.
  int nextId = 1;
  for (const TModelNode& item : items) array.append(ToJson(item, nextId));
  MakeDatabaseFromJson(
      QJsonDocument(QJsonObject{{QStringLiteral("items"), array}}).toJson(QJsonDocument::Compact), kvdPath);
}

void ScanModel(TConversionSession& session, const std::vector<TModelNode>& items) {
  // A session that holds its database does not read it again: a second database at its path would go unseen.
  if (session.DBaseOpened()) throw std::logic_error("the session has scanned its database already");
  MakeDatabase(items, session.DBasePath());
  if (session.Scan()) return;
  if (session.FailureText().isEmpty()) throw std::runtime_error("the scan stopped");
  throw std::runtime_error("the scan failed: " + session.FailureText().toStdString());
}
