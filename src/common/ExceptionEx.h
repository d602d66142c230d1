// Exceptions that keep the exception they were raised while handling, and the XML parser errors.
#pragma once

#include "common/Error.h"

#include <exception>
#include <vector>

class ExceptionEx : public Exception {
 public:
  // Inside a catch block the exception being handled becomes the inner exception.
  explicit ExceptionEx(QString message);

  QString ClassName() const override { return QStringLiteral("ExceptionEx"); }

  struct ChainLine {
    QString message;
    const Exception* exception;
  };
  // This exception's message, then its inner one's, and so on while the current one is an ExceptionEx.
  void GetExceptionsChain(std::vector<ChainLine>& dest) const;
  const Exception& GetBaseException() const;
  QString GetMessageList() const;
  const Exception* InnerException() const { return FInner; }

 private:
  std::exception_ptr FInnerException;  // keeps FInner alive
  const Exception* FInner = nullptr;
};

KV_DECLARE_EXCEPTION(EInvalidXMLData, ExceptionEx);

// Raised when the XML parser cannot be created.
class EWrongMSXML : public Exception {
 public:
  using Exception::Exception;
  QString ClassName() const override { return QStringLiteral("EWrongMSXML"); }
  QString ClassNameAndMessage() const override;
  void IncludeOperationNameAsFirst(const QString& operationName);
};

// The file format is newer than this program understands.
class ENotSupportedStreamVersion : public Exception {
 public:
  ENotSupportedStreamVersion(int foundVersion, int maxSupportedVersion);
  QString ClassName() const override { return QStringLiteral("ENotSupportedStreamVersion"); }
};
