#include "common/Error.h"

Exception::Exception(QString message) { SetMessage(std::move(message)); }

QString Exception::ClassNameAndMessage() const { return ClassName() + QStringLiteral(": ") + FMessage; }

void Exception::SetMessage(QString message) {
  FMessage = std::move(message);
  FWhat = FMessage.toStdString();
}

QString DescribeCurrentException(int* systemError) {
  try {
    throw;
  } catch (const Exception& e) {
    if (systemError) *systemError = e.SystemError();
    return e.ClassNameAndMessage();
  } catch (const std::exception& e) {
    return QStringLiteral("Exception: ") + QString::fromLocal8Bit(e.what());
  } catch (...) {
    return QStringLiteral("Exception: unknown error");
  }
}
