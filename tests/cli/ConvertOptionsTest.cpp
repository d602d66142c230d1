/*
 * Tests the command-line parser for conversion: each case passes an argument list to
 * ParseConvertOptions and checks either the fields of the returned options or, for usage errors,
 * that no options come back and the error text is filled.
 */
#include "cli/ConvertOptions.h"

#include <gtest/gtest.h>

namespace {

// Checks that a returned value and an empty error always go together, for every call made through
// this helper.
std::optional<TConvertOptions> Parse(const QStringList& arguments) {
  QString error;
  auto options = ParseConvertOptions(arguments, error);
  EXPECT_EQ(options.has_value(), error.isEmpty()) << error.toStdString();
  return options;
}

TEST(ConvertOptions, DefaultsAndEveryOption) {
  auto plain = Parse({"a.kvd", "out"});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->Source, "a.kvd");
  EXPECT_EQ(plain->Destination, "out");
  EXPECT_EQ(plain->Names, TNamesMode::nmCheck);
  EXPECT_FALSE(plain->Quiet);

  // The names mode and its length may come joined by '=', and an option's value may also follow as
  // the next argument.
  auto full =
      Parse({"--names=trim=40", "--quiet", "--error-log", "log.txt", "--decoder-dir=/opt/dec", "a", "b"});
  ASSERT_TRUE(full);
  EXPECT_EQ(full->Names, TNamesMode::nmTrim);
  EXPECT_EQ(full->TrimLength, 40);
  EXPECT_TRUE(full->Quiet);
  EXPECT_EQ(full->ErrorLog, "log.txt");
  EXPECT_EQ(full->DecoderDir, "/opt/dec");

  auto trim = Parse({"--names", "trim", "a", "b"});
  ASSERT_TRUE(trim);
  // Trim given without a length leaves TrimLength at 0.
  EXPECT_EQ(trim->TrimLength, 0);
  EXPECT_EQ(Parse({"--names=skip", "a", "b"})->Names, TNamesMode::nmSkip);
  // --locations is accepted with no source and destination at all.
  EXPECT_TRUE(Parse({"--locations"})->Locations);
  EXPECT_TRUE(Parse({"--verify", "a", "b"})->Verify);
  EXPECT_TRUE(Parse({"--resume", "--names=skip", "a", "b"})->Resume);
}

TEST(ConvertOptions, UsageErrors) {
  // Among these, trim=9 is rejected where trim=40 is accepted, --error-log needs a following
  // value, and --verify cannot be combined with --resume.
  for (const QStringList& bad :
       {QStringList{"a"}, QStringList{"a", "b", "c"}, QStringList{"--names=all", "a", "b"},
        QStringList{"--names=trim=9", "a", "b"}, QStringList{"--names=trim=x", "a", "b"},
        QStringList{"--bogus", "a", "b"}, QStringList{"a", "b", "--error-log"},
        QStringList{"--locations", "a"}, QStringList{"--verify", "--resume", "a", "b"},
        QStringList{"--verify", "a"}}) {
    QString error;
    EXPECT_FALSE(ParseConvertOptions(bad, error)) << bad.join(' ').toStdString();
    EXPECT_FALSE(error.isEmpty());
  }
}

}  // namespace
