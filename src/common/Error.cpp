#include "common/Error.h"

Exception::Exception(QString message) { SetMessage(std::move(message)); }

QString Exception::ClassNameAndMessage() const { return ClassName() + QStringLiteral(": ") + FMessage; }

void Exception::SetMessage(QString message) {
  FMessage = std::move(message);
  FWhat = FMessage.toStdString();
}

QString DescribeCurrentException() {
  try {
    throw;
  } catch (const Exception& e) {
    return e.ClassNameAndMessage();
  } catch (const std::exception& e) {
    return QStringLiteral("Exception: ") + QString::fromLocal8Bit(e.what());
  } catch (...) {
    return QStringLiteral("Exception: unknown error");
  }
}
