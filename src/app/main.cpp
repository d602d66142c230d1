// kvd-wizard: the desktop wizard that converts legacy estimate databases into folders of containers.
#include "app/AppTitle.h"
#include "app/DialogQuestions.h"
#include "app/DlgConvert.h"
#include "app/ProductPicture.h"
#include "common/Error.h"
#include "common/ProgramVersion.h"
#include "environment/Application.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>

#include <cstdio>

namespace {

// The portable switch keeps its own form ("-portable", "/portable", any case), which the parser's option
// syntax cannot express: it is taken out before parsing and read by the locations code itself.
QStringList WithoutPortableSwitch(const QStringList& arguments) {
  QStringList kept;
  for (const QString& argument : arguments) {
    if (kept.isEmpty() || !IsPortableSwitch(argument)) kept << argument;
  }
  return kept;
}

void Describe(QCommandLineParser& parser) {
  parser.setApplicationDescription(QStringLiteral(
      "Converts legacy estimate databases (.kvd files) into folders of .kvfx documents, page by page.\n"
      "A DATABASE given here is offered on the second page as the specified database.\n"
      "-portable (or /portable) looks for the databases and the documents folder below the program's\n"
      "own folder instead of the installed application's."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("DATABASE"), QStringLiteral("the database to convert"),
                               QStringLiteral("[DATABASE.kvd]"));
}

// Before any display is opened, so that --help and --version also work on a console or over ssh. Other
// arguments wait for the second pass: QApplication first takes out its own (-platform, -style, ...).
void AnswerHelpAndVersion(int& argc, char** argv) {
  const QCoreApplication console(argc, argv);
  QCommandLineParser parser;
  Describe(parser);
  const QStringList arguments = WithoutPortableSwitch(QCoreApplication::arguments());
  (void)parser.parse(arguments);
  // The parser's own answer, without the arguments it would still find fault with.
  for (const QString& name :
       {QStringLiteral("version"), QStringLiteral("help"), QStringLiteral("help-all")}) {
    if (parser.isSet(name)) parser.process({arguments.front(), QStringLiteral("--") + name});
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication::setApplicationVersion(ProgramVersion());
  AnswerHelpAndVersion(argc, argv);

  QApplication application(argc, argv);
  QApplication::setWindowIcon(ProductIcon());
  QCommandLineParser parser;
  Describe(parser);
  parser.process(WithoutPortableSwitch(QApplication::arguments()));
  const QStringList databases = parser.positionalArguments();
  if (databases.size() > 1) {
    std::fprintf(stderr, "kvd-wizard: one DATABASE at most\n%s", qPrintable(parser.helpText()));
    return 2;
  }

  const QString title = ApplicationTitle(QCoreApplication::applicationFilePath());
  TDialogQuestions questions(title);
  try {
    TdlgConvert wizard(questions);
    if (!databases.isEmpty() && !wizard.preselectDatabase(databases.front())) {
      std::fprintf(stderr, "kvd-wizard: no database file at %s\n", qPrintable(databases.front()));
    }
    wizard.show();
    return QApplication::exec();
  } catch (const Exception& e) {
    QMessageBox::critical(nullptr, title, e.ClassNameAndMessage());
  }
  return 1;
}
