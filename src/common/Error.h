// The root of every error the system raises: a message plus the class name users see.
#pragma once

#include <QString>

#include <exception>
#include <string>

// What a failure was about, beside its message: the message tells the user, these tell a program (a front
// end, the error log, a caller that reports per item) what failed without reading the text. As in libzip,
// one error keeps the module's own code and the system's. Every field may stay empty (0): a module fills
// what it knows.
struct TErrorContext {
  QString Operation = {};  // what was being done: "opening", "listing", "reading properties", "writing" ...
  QString Object = {};     // what it was done to: a file's path, or an item's raw path in the database
  QString Reason = {};     // the failed check or format reason, in the words of the module that found it
  int Code = 0;         // the module's own result code (a compound-file result, a database code), 0 for none
  int SystemError = 0;  // errno of the system call that failed, 0 when the failure did not come from one
};

// What was being done, as the modules name it in TErrorContext::Operation: one vocabulary for every module,
// so that a front end can tell the cases apart without knowing which module raised.
inline const QString kOperationOpening = QStringLiteral("opening");
inline const QString kOperationListing = QStringLiteral("listing");
inline const QString kOperationReadingProperties = QStringLiteral("reading properties");
inline const QString kOperationWriting = QStringLiteral("writing");

// User-visible error texts are "class name: message", so each class reports its own name. Every error that
// crosses from one module into another is one of these, with its context.
class Exception : public std::exception {
 public:
  explicit Exception(QString message);
  Exception(QString message, TErrorContext context);

  virtual QString ClassName() const { return QStringLiteral("Exception"); }
  virtual QString ClassNameAndMessage() const;

  const QString& Message() const { return FMessage; }
  void SetMessage(QString message);
  const TErrorContext& Context() const { return FContext; }
  // Fills the fields that are still empty: the code nearest the failure knows best, the callers it passes
  // through on its way up add what only they know (the item being listed, the container being written).
  void AddContext(const TErrorContext& context);
  // The errno of the system call that failed, 0 when the error did not come from the system: lets a caller
  // tell a full or read-only disk, which every further write will meet, from a fault of one item.
  int SystemError() const { return FContext.SystemError; }
  void SetSystemError(int code) { FContext.SystemError = code; }

  const char* what() const noexcept override { return FWhat.c_str(); }

 private:
  QString FMessage;
  std::string FWhat;  // UTF-8 copy for what()
  TErrorContext FContext;
};

// "class: message" of the exception being handled, and in context (when given) what it says failed;
// call it only inside a catch block. Errors of the standard library count as "Exception", anything else
// as an unknown one.
QString DescribeCurrentException(TErrorContext* context = nullptr);

// Declares an exception class that derives from Base and reports Name as its class name.
#define KV_DECLARE_EXCEPTION(Name, Base)                                 \
  class Name : public Base {                                             \
   public:                                                               \
    using Base::Base;                                                    \
    QString ClassName() const override { return QStringLiteral(#Name); } \
  }

// Errors of the run-time library that the common pieces raise.
KV_DECLARE_EXCEPTION(EStreamError, Exception);
KV_DECLARE_EXCEPTION(EFOpenError, EStreamError);
KV_DECLARE_EXCEPTION(EFCreateError, EStreamError);
KV_DECLARE_EXCEPTION(EOSError, Exception);
// The silent abort: ends an operation the user cancelled; callers stop without showing a message.
KV_DECLARE_EXCEPTION(EAbort, Exception);
