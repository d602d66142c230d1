#include "convert/FolderTimes.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// 0 root { 1 A { 2 B { 3 d }, 4 C { 5 E {} } }, 6 F { 7 e }, 8 G {} }; documents are 3 and 7.
TEST(FolderTimes, EachFolderHoldingADocumentIsLeftOnceInnermostFirst) {
  const QStringList raw{QString(),   "\\A", "\\A\\B", "\\A\\B\\d", "\\A\\C",
                        "\\A\\C\\E", "\\F", "\\F\\e", "\\G"};
  TItemTree tree;
  tree.Build(raw);
  TFolderTimes times(tree);
  std::vector<std::pair<int, int>> stamped;  // (visited item, folder left)
  std::vector<TFolderTimes::TFolder> left;
  for (int i = 0; i < tree.Count(); ++i) {
    left.clear();
    times.Visit(i, 100 + i, left);
    for (const TFolderTimes::TFolder& folder : left) {
      EXPECT_EQ(folder.Date, 100 + folder.Index);
      stamped.emplace_back(i, folder.Index);
    }
    if (i == 3 || i == 7) times.DocumentWritten();
  }
  left.clear();
  times.LeaveAll(left);
  for (const TFolderTimes::TFolder& folder : left) stamped.emplace_back(-1, folder.Index);
  // B when the walk reaches C, A when it reaches F, F at G; the root at the end. C, E and G hold no document.
  EXPECT_EQ(stamped, (std::vector<std::pair<int, int>>{{4, 2}, {6, 1}, {8, 6}, {-1, 0}}));
}

}  // namespace
