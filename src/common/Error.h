// The root of every error the system raises: a message plus the class name users see.
#pragma once

#include <QString>

#include <exception>
#include <string>

// User-visible error texts are "class name: message", so each class reports its own name.
class Exception : public std::exception {
 public:
  explicit Exception(QString message);

  virtual QString ClassName() const { return QStringLiteral("Exception"); }
  virtual QString ClassNameAndMessage() const;

  const QString& Message() const { return FMessage; }
  void SetMessage(QString message);
  // The errno of the system call that failed, 0 when the error did not come from the system: lets a caller
  // tell a full or read-only disk, which every further write will meet, from a fault of one item.
  int SystemError() const { return FSystemError; }
  void SetSystemError(int code) { FSystemError = code; }

  const char* what() const noexcept override { return FWhat.c_str(); }

 private:
  QString FMessage;
  std::string FWhat;  // UTF-8 copy for what()
  int FSystemError = 0;
};

// "class: message" of the exception being handled, and in systemError (when given) the errno it carries;
// call it only inside a catch block. Errors of the standard library count as "Exception", anything else
// as an unknown one.
QString DescribeCurrentException(int* systemError = nullptr);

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
