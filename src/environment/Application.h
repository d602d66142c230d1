// Where the installed estimating application keeps its data: the common base of the application-
// information family, the process-wide portable root and the platform queries the family uses.
#pragma once

#include "common/Error.h"
#include "environment/SystemEnvironment.h"

#include <QString>

KV_DECLARE_EXCEPTION(ECustomApplication, Exception);

enum TPortableMode {
  pmInstalled = 0,       // locations from the registry and the shell folders
  pmPortableRoot = 1,    // a portable root is set
  pmPortableSwitch = 2,  // started with the "portable" switch
};

// A non-empty value becomes the root with a trailing separator; an empty one clears it.
void SetPortableRoot(const QString& value);
QString GetPortableRoot();
// "portable" after "-" or "/", in any letter case.
bool IsPortableSwitch(const QString& argument);
// The switch wins over a set root.
TPortableMode GetPortableMode();

// Sets the portable root for one computation and clears it again, also when the computation fails.
class TPortableRootScope {
 public:
  explicit TPortableRootScope(const QString& root) { SetPortableRoot(root); }
  ~TPortableRootScope() { SetPortableRoot(QString()); }
  TPortableRootScope(const TPortableRootScope&) = delete;
  TPortableRootScope& operator=(const TPortableRootScope&) = delete;
};

// A string value under HKEY_LOCAL_MACHINE in a 32-bit program's view; empty in every other case.
QString ReadRegistryString(const QString& key, const QString& name);
// The shell folder without a trailing separator; EOSError when the machine cannot name it.
QString GetSpecialFolder(TSpecialFolder folder);

QString IncludeTrailingPathDelimiter(const QString& path);

// The family is stateless: an object only selects the class whose operations run, so that an operation
// inherited from a base reads the overridden operations of the class it was called on.
class TCustomApplicationInformation {
 public:
  virtual ~TCustomApplicationInformation() = default;

  virtual QString ClassName() const { return QStringLiteral("TCustomApplicationInformation"); }
  virtual QString RegistryKey() const;
  virtual QString DBaseFolder() const;
  virtual QString InstallFolder() const;
  virtual QString PortableRelativePath() const;

 protected:
  [[noreturn]] void NotImplemented(const char* operation) const;
};
