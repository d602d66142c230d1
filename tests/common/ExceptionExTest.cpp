/*
 * Checks how the exception classes chain and carry context. An ExceptionEx built inside a catch
 * handler links to the ExceptionEx being handled, so nested rethrows form a chain that reads as a
 * message list, a base exception or a vector of lines. An exception from the standard library is
 * not linked. Further tests check message formats by class, and how the context of an Exception is
 * filled on the way up and read back through DescribeCurrentException.
 */
#include "common/ExceptionEx.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// Declares a test-only subclass, so the chain test can check that the middle link reports its own
// class name.
KV_DECLARE_EXCEPTION(ETestLayerError, ExceptionEx);

TEST(ExceptionEx, OutsideAHandlerTheChainIsOnlyItself) {
  ExceptionEx error(QStringLiteral("alone"));
  EXPECT_EQ(error.InnerException(), nullptr);
  EXPECT_EQ(error.GetMessageList(), "alone");
  EXPECT_EQ(&error.GetBaseException(), &error);
}

TEST(ExceptionEx, TakesOverTheExceptionBeingHandled) {
  try {
    try {
      try {
        throw EOSError(QStringLiteral("disk"));
      } catch (...) {
        throw ETestLayerError(QStringLiteral("storage"));
      }
    } catch (...) {
      throw ExceptionEx(QStringLiteral("convert"));
    }
  } catch (const ExceptionEx& top) {
    // Messages are joined outermost first with CRLF, so three links read convert, storage, disk in
    // that order.
    EXPECT_EQ(top.GetMessageList(), "convert\r\nstorage\r\ndisk");
    // The base exception is the innermost link, the one thrown first.
    EXPECT_EQ(top.GetBaseException().ClassNameAndMessage(), "EOSError: disk");
    std::vector<ExceptionEx::ChainLine> chain;
    top.GetExceptionsChain(chain);
    ASSERT_EQ(chain.size(), 3u);
    // Index 1 is the middle link, the class declared above for this test.
    EXPECT_EQ(chain[1].exception->ClassName(), "ETestLayerError");
  }
}

TEST(ExceptionEx, ForeignExceptionsDoNotJoinTheChain) {
  try {
    throw std::runtime_error("std");
  } catch (...) {
    ExceptionEx error(QStringLiteral("ours"));
    EXPECT_EQ(error.InnerException(), nullptr);
  }
}

TEST(Exceptions, MessagesAndClassNames) {
  EWrongMSXML wrong(QStringLiteral("no parser"));
  // The operation name goes before the message, and the class name is then bracketed, unlike the
  // plain form checked for EInvalidXMLData below.
  wrong.IncludeOperationNameAsFirst(QStringLiteral("Load"));
  EXPECT_EQ(wrong.ClassNameAndMessage(), "[EWrongMSXML]Load: no parser");
  ENotSupportedStreamVersion version(5, 4);
  EXPECT_EQ(version.Message(), "Файл версии 5 не поддерживается.\r\nМаксимальная поддерживаемая версия - 4");
  // what() gives the same text as Message(), so a handler that catches std::exception sees it too.
  EXPECT_STREQ(version.what(), "Файл версии 5 не поддерживается.\r\nМаксимальная поддерживаемая версия - 4");
  EXPECT_EQ(EInvalidXMLData(QStringLiteral("x")).ClassNameAndMessage(), "EInvalidXMLData: x");
}

}  // namespace

namespace {

KV_DECLARE_EXCEPTION(ETestSeamError, Exception);

// The context travels with the error and its user-visible text stays the message alone; on the way up each
// caller fills only what is still missing, so the details found nearest the failure win.
TEST(Exceptions, ContextIsFilledOnTheWayUpWithoutTouchingTheText) {
  try {
    try {
      throw ETestSeamError(QStringLiteral("cannot read"),
                           {QString(), QString(), QStringLiteral("sector past the end"), 0x7FFF, 0});
    } catch (Exception& e) {
      // Reason and Code were already set at the throw, so this call supplies only Operation,
      // Object and the system error.
      e.AddContext({QStringLiteral("listing"), QStringLiteral("\\A\\B"), QStringLiteral("other"), 1, EIO});
      throw;
    }
  } catch (...) {
    TErrorContext context;
    // The described text is the class and message alone: operation and object do not appear in it,
    // yet the system error is still copied out into the context.
    EXPECT_EQ(DescribeCurrentException(&context), "ETestSeamError: cannot read");
    EXPECT_EQ(context.SystemError, EIO);
    try {
      throw;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Context().Operation, "listing");
      EXPECT_EQ(e.Context().Object, "\\A\\B");
      EXPECT_EQ(e.Context().Reason, "sector past the end");
      EXPECT_EQ(e.Context().Code, 0x7FFF);
      EXPECT_EQ(e.SystemError(), EIO);
    }
  }
}

}  // namespace
