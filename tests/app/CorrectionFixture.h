// The name-correction dialog on a model loaded directly from item trees, with fake questions: items found
// by caption, keys and in-place edits sent to the tree as the user would.
#pragma once

#include "FakeQuestions.h"
#include "convert/ModelBuilder.h"

#include "app/DlgModify.h"
#include "convert/ItemModel.h"

#include <gtest/gtest.h>

#include <memory>

class CorrectionTest : public ::testing::Test {
 protected:
  void TearDown() override;

  // Loads the items below outputFolder, checks them as the wizard's first check does (duplicates and
  // empty names renamed) and shows the dialog with its tree filled.
  void Open(const std::vector<TModelNode>& topLevel, const QString& outputFolder = QStringLiteral("/out"));
  // The first item with this caption; fails the test when there is none.
  int Item(const QString& caption) const;
  QModelIndex Index(const QString& caption) const;
  QString Caption(int item) const { return FItems->ItemCaption(item); }
  void Select(const QModelIndex& index);
  // A key as the dialog's focused control receives it, the dialog's shortcuts first.
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  // F2 on the row, the text typed over the selected name, Enter.
  void EditInPlace(const QString& caption, const QString& newText);
  // The background a row is painted with; invalid when it keeps the normal one.
  QColor RowColour(const QString& caption) const;

  std::unique_ptr<TItemModel> FItems;
  TFakeQuestions FQuestions;
  std::unique_ptr<TdlgModify> FDialog;
};

// A name of exactly length characters: the prefix, then Latin letters, so that only the path length counts.
QString NameOfLength(const QString& prefix, int length);
