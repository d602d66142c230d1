// kvd-wizard: the desktop wizard that converts legacy estimate databases into folders of containers.
#include "app/AppTitle.h"
#include "app/DialogQuestions.h"
#include "app/DlgConvert.h"
#include "common/Error.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("kvd-wizard")));
  const QString title = ApplicationTitle(QCoreApplication::applicationFilePath());
  TDialogQuestions questions(title);
  try {
    TdlgConvert wizard(questions);
    wizard.show();
    return QApplication::exec();
  } catch (const Exception& e) {
    QMessageBox::critical(nullptr, title, e.ClassNameAndMessage());
  }
  return 1;
}
