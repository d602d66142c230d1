#include "common/Error.h"

Exception::Exception(QString message) { SetMessage(std::move(message)); }

QString Exception::ClassNameAndMessage() const { return ClassName() + QStringLiteral(": ") + FMessage; }

void Exception::SetMessage(QString message) {
  FMessage = std::move(message);
  FWhat = FMessage.toStdString();
}
