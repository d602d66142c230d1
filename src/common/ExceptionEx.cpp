/*
 * ExceptionEx captures the exception being handled when it is built inside a catch block, but only
 * if that exception derives from Exception. The chain methods follow FInner links down to the
 * first exception that is not an ExceptionEx. The other classes only shape their messages.
 */
#include "common/ExceptionEx.h"

#include <QStringList>

ExceptionEx::ExceptionEx(QString message) : Exception(std::move(message)) {
  std::exception_ptr handled = std::current_exception();
  if (!handled) return;
  try {
    std::rethrow_exception(handled);
  } catch (const Exception& inner) {
    // The exception_ptr keeps the caught object alive, so the address taken of inner stays valid
    // for as long as this exception lives.
    FInnerException = handled;
    FInner = &inner;
  } catch (...) {
    // Only our own exceptions join the chain.
  }
}

void ExceptionEx::GetExceptionsChain(std::vector<ChainLine>& dest) const {
  const Exception* current = this;
  while (current) {
    dest.push_back({current->Message(), current});
    const auto* ex = dynamic_cast<const ExceptionEx*>(current);
    current = ex ? ex->FInner : nullptr;
  }
}

const Exception& ExceptionEx::GetBaseException() const {
  std::vector<ChainLine> chain;
  GetExceptionsChain(chain);
  // The chain always starts with this exception, so back() never runs on an empty vector; it is
  // the deepest exception reached.
  return *chain.back().exception;
}

QString ExceptionEx::GetMessageList() const {
  std::vector<ChainLine> chain;
  GetExceptionsChain(chain);
  QStringList lines;
  for (const ChainLine& line : chain) lines << line.message;
  return lines.join(QStringLiteral("\r\n"));
}

QString EWrongMSXML::ClassNameAndMessage() const {
  return QStringLiteral("[%1]%2").arg(ClassName(), Message());
}

void EWrongMSXML::IncludeOperationNameAsFirst(const QString& operationName) {
  SetMessage(QStringLiteral("%1: %2").arg(operationName, Message()));
}

ENotSupportedStreamVersion::ENotSupportedStreamVersion(int foundVersion, int maxSupportedVersion)
    : Exception(QStringLiteral("Файл версии %1 не поддерживается.\r\nМаксимальная поддерживаемая версия - %2")
                    .arg(foundVersion)
                    .arg(maxSupportedVersion)) {}
