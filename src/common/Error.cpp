/*
 * Exception keeps its message twice, as a QString and as the UTF-8 std::string that what() points
 * into. Its context is merged from the raise site outward, and only empty fields are filled.
 * DescribeCurrentException turns whatever exception is in flight into a user-facing text.
 */
#include "common/Error.h"

Exception::Exception(QString message) { SetMessage(std::move(message)); }

Exception::Exception(QString message, TErrorContext context) : FContext(std::move(context)) {
  SetMessage(std::move(message));
}

QString Exception::ClassNameAndMessage() const { return ClassName() + QStringLiteral(": ") + FMessage; }

void Exception::SetMessage(QString message) {
  FMessage = std::move(message);
  // Every message change passes through here, so what() always matches Message().
  FWhat = FMessage.toStdString();
}

void Exception::AddContext(const TErrorContext& context) {
  auto fill = [](QString& field, const QString& value) {
    if (field.isEmpty()) field = value;
  };
  fill(FContext.Operation, context.Operation);
  fill(FContext.Object, context.Object);
  fill(FContext.Reason, context.Reason);
  if (FContext.Code == 0) FContext.Code = context.Code;
  if (FContext.SystemError == 0) FContext.SystemError = context.SystemError;
}

QString DescribeCurrentException(TErrorContext* context) {
  try {
    // Rethrowing the handled exception lets the catch clauses sort it by type; outside a catch
    // block, throw; calls std::terminate.
    throw;
  } catch (const Exception& e) {
    if (context) *context = e.Context();
    return e.ClassNameAndMessage();
  } catch (const std::exception& e) {
    return QStringLiteral("Exception: ") + QString::fromLocal8Bit(e.what());
  } catch (...) {
    return QStringLiteral("Exception: unknown error");
  }
}
