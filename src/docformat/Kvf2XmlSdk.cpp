// The library is loaded by an absolute path built from the program's folder: a name without a path would let
// the dynamic loader search its library paths, and a relative one would depend on the current directory.
#include "docformat/Kvf2XmlSdk.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <limits>

namespace {

// errno of the failed call, and the dynamic loader's own text when it has one.
struct TSystemError {
  int Code;
  QString Text;
};

TSystemError LastSystemError() {
  const int code = errno;
  const char* loaderText = dlerror();
  return {code, QString::fromLocal8Bit(loaderText ? loaderText : std::strerror(code))};
}

// Clears errno and any pending loader error, so that what is reported belongs to the next call.
void ResetSystemError() {
  errno = 0;
  dlerror();
}

[[noreturn]] void RaiseOSError(const QString& text) {
  const TSystemError error = LastSystemError();
  throw EKVFXConvertError(
      QStringLiteral("%1\r\nКод ошибки: %2 - \"%3\"").arg(text).arg(error.Code).arg(error.Text));
}

[[noreturn]] void RaiseDecoderError(const TKVFInitHandle& handle, TKVFHandle value, const QString& step) {
  const char16_t* text = handle._GetLastException(value);
  if (text && *text) throw EKVFXConvertError(step + QStringLiteral("\r\n") + QString::fromUtf16(text));
  RaiseOSError(step);
}

template <typename Function>
void Bind(TKVFInitHandle& handle, Function& entry, const char* name, const QString& failureText) {
  ResetSystemError();
  void* address = dlsym(handle._LibHandle, name);
  if (!address) RaiseOSError(failureText);
  entry = reinterpret_cast<Function>(address);
}

QByteArray ReadWhole(QIODevice& source, qint64 size) {
  if (size > std::numeric_limits<uint32_t>::max()) {
    throw EKVFXConvertError(QStringLiteral("Документ слишком велик для декодера: %1 байт").arg(size));
  }
  QByteArray data;
  if (source.seek(0)) data = source.read(size);
  if (data.size() != size) {
    throw EKVFXConvertError(QStringLiteral("Ошибка чтения документа: %1").arg(source.errorString()));
  }
  return data;
}

// Steps between a successful InitKVF and the release of its handle.
QByteArray FetchXml(const TKVFInitHandle& handle, TKVFHandle value) {
  ResetSystemError();
  const uint32_t size = handle._GetDataSize(value);
  if (size == 0) RaiseDecoderError(handle, value, QStringLiteral("Ошибка вызова GetDataSize"));
  QByteArray xml(static_cast<qsizetype>(size), Qt::Uninitialized);
  ResetSystemError();
  if (handle._GetData(value, xml.data(), size) != size) {
    RaiseDecoderError(handle, value, QStringLiteral("Ошибка вызова GetData"));
  }
  return xml;
}

}  // namespace

TKVFInitHandle::~TKVFInitHandle() {
  if (_LibHandle) dlclose(_LibHandle);
}

QString DecoderFolder() {
  if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
  return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).path();
}

PKVFInitHandle LoadDecoder(const QString& Folder) {
  QString path = Folder;
  if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  path += QLatin1String(kDecoderLibraryName);

  auto handle = std::make_unique<TKVFInitHandle>();
  ResetSystemError();
  const QByteArray nativePath = QFile::encodeName(path);
  handle->_LibHandle = dlopen(nativePath.constData(), RTLD_NOW | RTLD_LOCAL);
  if (!handle->_LibHandle) {
    // The loader keeps errno to itself; asking for the file gives the code when it is missing or unreadable.
    if (errno == 0) access(nativePath.constData(), R_OK);
    RaiseOSError(QStringLiteral("Ошибка загрузки библиотеки %1").arg(QLatin1String(kDecoderLibraryName)));
  }
  const QString failure = QStringLiteral("Ошибка инициализации функции ");
  Bind(*handle, handle->_Init, "InitKVF", failure + "InitKVF");
  Bind(*handle, handle->_GetDataSize, "GetDataSize", failure + "GetDataSize");
  Bind(*handle, handle->_GetData, "GetData", failure + "GetData");
  Bind(*handle, handle->_ReleaseKVFHandle, "ReleaseKVFHandle", failure + "ReleaseKVFHandle");
  Bind(*handle, handle->_GetLastException, "GetLastExceptionText", failure + "GetLastException");
  return handle;
}

void ConvertDocument(TKVFInitHandle& Handle, QIODevice& Source, QByteArray& Dest) {
  const qint64 size = Source.size();
  if (size == 0) {
    throw EKVFXConvertError(
        QStringLiteral("Документ не является коректным файлом kvf, так как имеет размер 0 байт"));
  }
  const QByteArray body = ReadWhole(Source, size);

  ResetSystemError();
  TKVFHandle value = Handle._Init(body.constData(), static_cast<uint32_t>(body.size()));
  if (!value) RaiseDecoderError(Handle, nullptr, QStringLiteral("Ошибка вызова InitKVF"));

  QByteArray xml;
  std::exception_ptr failure;
  try {
    xml = FetchXml(Handle, value);
  } catch (...) {
    failure = std::current_exception();
  }
  ResetSystemError();
  // A failed release replaces any failure under way: the handle may be leaking inside the library.
  if (!Handle._ReleaseKVFHandle(value)) {
    RaiseDecoderError(Handle, value, QStringLiteral("Ошибка вызова _ReleaseKVFHandle"));
  }
  if (failure) std::rethrow_exception(failure);
  Dest = std::move(xml);
}

void FreeDecoder(PKVFInitHandle& Handle) { Handle.reset(); }
