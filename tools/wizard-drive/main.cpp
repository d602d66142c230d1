// wizard-drive [--screenshots DIR | --stalls]: walks the wizard through every page with its default
// choices, on the machine's default database (run it with WINEPREFIX naming a prefix that holds one),
// answering every question Yes except the one that would stop the run, and extracting names that fail the
// check as they are. With --screenshots, saves each page, the error-log dialog, the name-correction
// dialogs (on a small model of their own) and the window of the check of the result as PNG in DIR. With
// --stalls, prints the longest time the window's event loop went without running, from Start to the final
// page. Exit code 0 when the run ended on the final page.
#include "CorrectionShots.h"

#include "app/DlgConvert.h"
#include "app/DlgErrorLog.h"
#include "app/DlgVerify.h"
#include "app/Frm6.h"
#include "app/Frm7.h"
#include "app/UrlLabel.h"
#include "app/WizardQuestions.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>

#include <algorithm>

namespace {

class TYesQuestions final : public TWizardQuestions {
 public:
  bool askYesNo(QWidget*, const QString& text, bool) override {
    return !text.startsWith(QStringLiteral("Остановить"));
  }
  void showInformation(QWidget*, const QString& text) override { QTextStream(stdout) << text << '\n'; }
  void showError(QWidget*, const QString& text) override { QTextStream(stderr) << text << '\n'; }
  QString openDatabaseFile(QWidget*) override { return {}; }
  QString browseFolder(QWidget*, const QString&) override { return {}; }
  QString saveLogFile(QWidget*) override { return {}; }
  void openFolder(const QString&) override {}
};

// A timer of 10 ms on the GUI thread: the longest time between two of its ticks, less the interval, is the
// longest time the event loop did not run.
class TStallMeter {
 public:
  TStallMeter() {
    FTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Tick(); });
    FTimer.start(kIntervalMs);
    FSinceTick.start();
  }
  void Stop() {
    Tick();
    FTimer.stop();
  }
  qint64 LongestGapMs() const { return FLongest; }

 private:
  static constexpr int kIntervalMs = 10;
  void Tick() { FLongest = std::max(FLongest, FSinceTick.restart() - kIntervalMs); }
  QTimer FTimer;
  QElapsedTimer FSinceTick;
  qint64 FLongest = 0;
};

void Save(QWidget* widget, const QString& dir, const QString& name) {
  if (dir.isEmpty()) return;
  QApplication::processEvents();
  const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
  if (!widget->grab().save(path)) QTextStream(stderr) << "cannot write " << path << '\n';
}

// The check of the result from the final page, once it has ended.
void SaveVerification(TdlgConvert& wizard, const QString& dir) {
  auto* page = qobject_cast<Tfrm7*>(wizard.currentPage());
  if (!page || !page->KVUrlLabel2->isVisible()) return;
  emit page->KVUrlLabel2->clicked();
  auto* window = wizard.findChild<TdlgVerify*>();
  if (!window) return;
  while (!window->done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  Save(window, dir, QStringLiteral("verify"));
  window->close();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const QStringList arguments = QApplication::arguments();
  const bool shots = arguments.size() == 3 && arguments[1] == QStringLiteral("--screenshots");
  const bool stalls = arguments.size() == 2 && arguments[1] == QStringLiteral("--stalls");
  if (arguments.size() != 1 && !shots && !stalls) {
    QTextStream(stderr) << "usage: wizard-drive [--screenshots DIR | --stalls]\n";
    return 2;
  }
  const QString dir = shots ? arguments[2] : QString();
  if (shots) QDir().mkpath(dir);
  TYesQuestions questions;
  TdlgConvert wizard(questions);
  wizard.setNameCorrection([](QWidget*, TItemModel&) { return kCorrectionSkip; });
  wizard.show();
  for (int page = 1; page <= 5; ++page) {
    Save(&wizard, dir, QStringLiteral("page-%1").arg(page));
    if (page < 5) wizard.btnNext->click();
  }
  // The progress page is caught while the run shows it.
  QTimer watcher;
  bool progressSaved = false;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    auto* progress = qobject_cast<Tfrm6*>(wizard.currentPage());
    if (progressSaved || !progress || !progress->lblStatus->text().startsWith(QStringLiteral("Идет"))) return;
    progressSaved = true;
    Save(&wizard, dir, QStringLiteral("page-6"));
  });
  if (shots) watcher.start(0);
  TStallMeter meter;
  wizard.btnNext->click();
  while (wizard.currentPageNumber() == 6 || wizard.runInProgress()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  meter.Stop();
  watcher.stop();
  if (stalls) QTextStream(stdout) << "longest event-loop gap: " << meter.LongestGapMs() << " ms\n";
  if (!progressSaved) Save(&wizard, dir, QStringLiteral("page-6"));
  Save(&wizard, dir, QStringLiteral("page-7"));
  if (shots) {
    TdlgErrorLog log(&wizard, questions);
    log.fillErrors(wizard.errors());
    log.show();
    Save(&log, dir, QStringLiteral("error-log"));
    SaveCorrectionShots(questions, &Save, dir);
    SaveVerification(wizard, dir);
  }
  return wizard.currentPageNumber() == 7 ? 0 : 1;
}
