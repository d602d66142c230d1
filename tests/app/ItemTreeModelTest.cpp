// The correction tree's model: the model tester through a rename, an undo and a group trim, and the
// dataChanged signals limited to the items the engine reports changed.
#include "app/ItemTreeModel.h"
#include "convert/ConvertTypes.h"
#include "convert/ModelBuilder.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Collects the model tester's complaints.
class TesterMessages {
 public:
  TesterMessages() { FPrevious = qInstallMessageHandler(&TesterMessages::handle); }
  ~TesterMessages() { qInstallMessageHandler(FPrevious); }
  static QStringList& messages() {
    static QStringList list;
    return list;
  }

 private:
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtDebugMsg && QByteArray(context.category ? context.category : "").startsWith("qt.modeltest"))
      messages() << text;
  }
  QtMessageHandler FPrevious;
};

// Over-long paths below "/out"; the duplicate and the empty name are renamed by the first check, and
// the tests make new ones once the view is attached.
std::vector<TModelNode> Troubled() {
  std::vector<TModelNode> documents;
  for (int i = 0; i < 6; ++i) documents.push_back(Document(QStringLiteral("Смета %1").arg(i)));
  documents.push_back(Document(QStringLiteral("Смета 0")));
  documents.push_back(Document(QString()));
  documents.push_back(Document(QStringLiteral("Длинная смета ") + QString(240, u'ж')));
  return {Folder(QStringLiteral("Объект"), documents),
          Folder(QStringLiteral("Папка ") + QString(200, u'п'),
                 {Document(QStringLiteral("Смета ") + QString(60, u'д')),
                  Document(QStringLiteral("Ведомость"))})};
}

class ItemTreeModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadModel(FItems, Troubled());
    FItems.SetRootCaption(QStringLiteral("UserDB.kvd"));
    FItems.CheckAllData(false);
  }
  int Item(const QString& caption) const {
    for (int i = 1; i < FItems.TotalCount(); ++i)
      if (FItems.ItemCaption(i) == caption) return i;
    return -1;
  }

  TItemModel FItems{QStringLiteral("/out")};
};

TEST_F(ItemTreeModelTest, PassesTheModelTesterThroughARenameAnUndoAndAGroupTrim) {
  TesterMessages messages;
  TesterMessages::messages().clear();
  TItemTreeModel model(FItems);
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
  ASSERT_EQ(model.rowCount(), 1);
  const QModelIndex root = model.index(0, 0);
  EXPECT_EQ(root.data().toString(), QStringLiteral("UserDB.kvd"));
  EXPECT_EQ(model.rowCount(root), 2);
  EXPECT_EQ(model.rowCount(model.index(0, 0, root)), 9);

  const int item = Item(QStringLiteral("Смета 3"));
  const int blank = Item(QStringLiteral("Смета 2"));
  ASSERT_TRUE(model.setData(model.indexOfItem(item), QStringLiteral("  Смета   1 ")));
  EXPECT_EQ(model.indexOfItem(item).data().toString(), QStringLiteral("Смета 1"));
  EXPECT_EQ(FItems.GetItemState(item), esDuplicateName);
  ASSERT_TRUE(model.setData(model.indexOfItem(blank), QStringLiteral("   ")));
  EXPECT_EQ(FItems.GetItemState(blank), esEmptyName);
  EXPECT_TRUE(FItems.Undo());
  EXPECT_EQ(model.indexOfItem(item).data().toString(), QStringLiteral("Смета 1"));
  EXPECT_EQ(model.indexOfItem(blank).data().toString(), QStringLiteral("Смета 2"));
  EXPECT_GT(FItems.TrimNames(20, false), 0);
  EXPECT_TRUE(TesterMessages::messages().isEmpty()) << TesterMessages::messages().join(u'\n').toStdString();
}

TEST_F(ItemTreeModelTest, ShowsCaptionsPicturesAndStates) {
  TItemTreeModel model(FItems);
  EXPECT_EQ(model.indexOfItem(Item(TItemModel::kDefaultName)).data().toString(), TItemModel::kDefaultName);
  const QModelIndex empty = model.indexOfItem(Item(QStringLiteral("Смета 1")));
  model.setData(empty, QString());
  EXPECT_EQ(FItems.ItemCaption(TItemTreeModel::item(empty)), QString());
  EXPECT_EQ(empty.data().toString(), TItemModel::kDefaultName);
  EXPECT_EQ(empty.data(Qt::BackgroundRole).value<QColor>(), TItemTreeModel::kErrorColor);
  EXPECT_EQ(empty.data(TItemTreeModel::kStateImageRole).toInt(), 12);
  EXPECT_EQ(model.index(0, 0).data(Qt::BackgroundRole).value<QColor>(), TItemTreeModel::kErrorsBelowColor);
  const QModelIndex folder = model.indexOfItem(Item(QStringLiteral("Объект")));
  EXPECT_EQ(folder.data(TItemTreeModel::kImageRole).toInt(), 1);
  EXPECT_EQ(model.index(0, 0).data(TItemTreeModel::kImageRole).toInt(), 0);
  EXPECT_EQ(model.indexOfItem(Item(QStringLiteral("Ведомость"))).data(TItemTreeModel::kImageRole).toInt(), 6);
  EXPECT_FALSE(folder.data(Qt::DecorationRole).value<QPixmap>().isNull());
  EXPECT_FALSE(model.flags(model.index(0, 0)).testFlag(Qt::ItemIsEditable));
  EXPECT_TRUE(model.flags(folder).testFlag(Qt::ItemIsEditable));
  EXPECT_FALSE(model.setData(model.index(0, 0), QStringLiteral("Другая.kvd")));
  EXPECT_EQ(FItems.UndoDepth(), 1);
}

TEST_F(ItemTreeModelTest, ARenameSignalsOnlyWhatTheEngineChanged) {
  TItemTreeModel model(FItems);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  // A clean sibling renamed to another clean name: only that row changes.
  const int item = Item(QStringLiteral("Смета 4"));
  const int other = Item(QStringLiteral("Смета 5"));
  model.setData(model.indexOfItem(item), QStringLiteral("Смета 44"));
  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(changed[0][0].toModelIndex(), model.indexOfItem(item));
  EXPECT_EQ(changed[0][1].toModelIndex(), model.indexOfItem(item));

  // A duplicate made: both rows get their marks, and the folder does not change (it already had errors).
  changed.clear();
  model.setData(model.indexOfItem(item), QStringLiteral("Смета 5"));
  QSet<int> rows;
  for (const QList<QVariant>& signal : changed) {
    const QModelIndex first = signal[0].toModelIndex();
    const QModelIndex last = signal[1].toModelIndex();
    ASSERT_EQ(first.parent(), last.parent());
    for (int row = first.row(); row <= last.row(); ++row)
      rows << TItemTreeModel::item(model.index(row, 0, first.parent()));
  }
  EXPECT_EQ(rows, (QSet<int>{item, other}));
}

}  // namespace
