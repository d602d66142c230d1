// The correction tree's model: the model tester through a rename, an undo and a group trim, the
// dataChanged signals limited to the items the engine reports changed, and the items in error in the
// tree's order.
#include "app/ItemTreeModel.h"
#include "convert/ConvertTypes.h"
#include "convert/ModelBuilder.h"

#include <QAbstractItemModelTester>
#include <QIcon>
#include <QPainter>
#include <QSignalSpy>
#include <QSvgRenderer>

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
  EXPECT_FALSE(folder.data(Qt::DecorationRole).value<QIcon>().isNull());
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

// The items with errors of their own in the order the tree shows them, found through the Qt model's own
// rows, for comparison with the model's bookkeeping.
QStringList InErrorAsShown(const TItemTreeModel& model, const QModelIndex& parent = {}) {
  QStringList shown;
  for (int row = 0; row < model.rowCount(parent); ++row) {
    const QModelIndex index = model.index(row, 0, parent);
    if (model.items().GetItemState(TItemTreeModel::item(index)) & esOwnErrors)
      shown << index.data().toString();
    shown << InErrorAsShown(model, index);
  }
  return shown;
}

// Captions of the items nextInError visits from before the first row, count + 1 steps, so that the
// last step shows where it goes round.
QStringList Visits(const TItemTreeModel& model, bool backward) {
  QStringList visited;
  int item = -1;
  for (int step = 0; step <= model.inErrorCount(); ++step) {
    item = model.nextInError(item, backward);
    if (item < 0) break;
    visited << model.itemText(item);
  }
  return visited;
}

TEST(ItemTreeModelErrors, FollowTheTreesOrderWhenTheItemsCameInAnotherOne) {
  // Raw paths as a database may list them: C and E below A come after B, so the item order is
  // A B C D E while the tree shows A C E B D. Names of 300 characters are too long anywhere.
  TItemModel items(QStringLiteral("/out"));
  items.LoadRawPaths({QString(), QStringLiteral("\\A"), QStringLiteral("\\B"), QStringLiteral("\\A\\C"),
                      QStringLiteral("\\B\\D"), QStringLiteral("\\A\\E")});
  const QString tooLong(300, u'x');
  const QStringList captions{QString(),
                             QStringLiteral("A"),
                             QStringLiteral("B"),
                             QStringLiteral("C") + tooLong,
                             QStringLiteral("D") + tooLong,
                             QStringLiteral("E") + tooLong};
  for (int i = 1; i < captions.size(); ++i) items.SetItem(i, i < 3 ? 1 : 6, captions[i]);
  items.AnalyzeNames();
  items.CheckAllData(false);
  TItemTreeModel model(items);
  ASSERT_EQ(InErrorAsShown(model), (QStringList{captions[3], captions[5], captions[4]}));
  EXPECT_EQ(model.inErrorCount(), 3);
  EXPECT_EQ(Visits(model, false), (QStringList{captions[3], captions[5], captions[4], captions[3]}));
  EXPECT_EQ(Visits(model, true), (QStringList{captions[4], captions[5], captions[3], captions[4]}));
  // From a row that is not in error: the next one below it, or above it.
  EXPECT_EQ(model.nextInError(2, false), 4);  // B, then D
  EXPECT_EQ(model.nextInError(2, true), 5);   // B, back to E
  EXPECT_EQ(model.nextInError(1, false), 3);  // A, then C
  EXPECT_EQ(model.nextInError(1, true), 4);   // A, back round to D
}

TEST_F(ItemTreeModelTest, TheItemsInErrorFollowEveryChange) {
  TItemTreeModel model(FItems);
  // As checked: the document too long in "Объект", the long folder and the document below it.
  const auto expectCount = [&](const char* after) {
    const QStringList shown = InErrorAsShown(model);
    EXPECT_EQ(model.inErrorCount(), shown.size()) << after;
    EXPECT_EQ(Visits(model, false).mid(0, shown.size()), shown) << after;
    return shown.size();
  };
  EXPECT_EQ(expectCount("opening"), 3);
  model.setData(model.indexOfItem(Item(QStringLiteral("Смета 4"))), QStringLiteral("Смета 5"));
  EXPECT_EQ(expectCount("a duplicate"), 5);
  model.setData(model.indexOfItem(Item(QStringLiteral("Смета 3"))), QString());
  EXPECT_EQ(expectCount("an empty name"), 6);
  ASSERT_TRUE(FItems.Undo());
  EXPECT_EQ(expectCount("one undo"), 5);
  ASSERT_TRUE(FItems.Undo());
  EXPECT_EQ(expectCount("two undos"), 3);
  // The trim cuts documents only: the folder stays, and the search comes back to it.
  FItems.TrimNames(20, false);
  EXPECT_EQ(expectCount("a group trim"), 1);
  const int folder = Item(QStringLiteral("Папка ") + QString(200, u'п'));
  EXPECT_EQ(model.nextInError(-1, false), folder);
  EXPECT_EQ(model.nextInError(folder, false), folder);
  EXPECT_EQ(model.nextInError(folder, true), folder);
}

// A row's picture for a screen at 200 %: twice the pixels, drawn from the SVG files at that size (the
// error mark on the left, the kind on the right), not the 100 % picture scaled.
TEST_F(ItemTreeModelTest, RowPicturesAreDrawnForTheScreensRatio) {
  TItemTreeModel model(FItems);
  const QModelIndex document = model.indexOfItem(Item(QStringLiteral("Ведомость")));
  const QModelIndex folder = model.indexOfItem(Item(QStringLiteral("Объект")));  // errors below: marked
  const auto drawn = [](const char* file, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QSvgRenderer(QStringLiteral(":/pictures/%1.svg").arg(QLatin1String(file))).render(&painter);
    return image;
  };
  for (const int ratio : {1, 2}) {
    const int size = TItemPictures::kSize * ratio;
    const int kindLeft = (TItemPictures::kSize + TItemPictures::kGap) * ratio;
    for (const auto& [index, mark] : {std::pair{document, false}, std::pair{folder, true}}) {
      const QPixmap shown =
          index.data(Qt::DecorationRole).value<QIcon>().pixmap(TItemPictures::rowPictureSize(), ratio);
      ASSERT_EQ(shown.size(), TItemPictures::rowPictureSize() * ratio) << ratio;
      const QImage image = shown.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
      const char* kind = index == document ? "kind-06-estimate" : "kind-01-folder";
      EXPECT_EQ(image.copy(kindLeft, 0, size, size), drawn(kind, size)) << ratio;
      QImage empty(size, size, QImage::Format_ARGB32_Premultiplied);
      empty.fill(Qt::transparent);
      EXPECT_EQ(image.copy(0, 0, size, size), mark ? drawn("error-mark", size) : empty) << ratio;
    }
  }
}

}  // namespace
