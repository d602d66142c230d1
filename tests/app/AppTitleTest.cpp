/*
 * Checks ApplicationTitle against a table of executable paths, one test per row. The expected
 * title is the file name up to its first dot. Its first letter keeps its case and the rest is
 * lowered. The title is empty when the name starts with a dot.
 */
#include "app/AppTitle.h"

#include <gtest/gtest.h>

namespace {

struct TTitleCase {
  const char* Executable;
  const char* Title;
};

class AppTitleTest : public ::testing::TestWithParam<TTitleCase> {};

TEST_P(AppTitleTest, IsTheFileNameBeforeItsFirstDotWithTheRestInLowerCase) {
  EXPECT_EQ(ApplicationTitle(QString::fromUtf8(GetParam().Executable)).toStdString(), GetParam().Title);
}

// The examples follow the rule: "KvdConvert.Setup.exe" stops at its first dot and lowers to
// "Kvdconvert", and "ПРОГРАММА.exe" becomes "Программа".
INSTANTIATE_TEST_SUITE_P(Names, AppTitleTest,
                         ::testing::Values(TTitleCase{"/usr/lib/kvd-unpack/kvd-wizard", "kvd-wizard"},
                                           TTitleCase{"/opt/KVD-Wizard.bin", "Kvd-wizard"},
                                           TTitleCase{"C:/Program Files/KvdConvert.Setup.exe", "Kvdconvert"},
                                           TTitleCase{"/opt/Мастер", "Мастер"},
                                           TTitleCase{"/opt/ПРОГРАММА.exe", "Программа"},
                                           TTitleCase{"/opt/.hidden", ""}));

}  // namespace
