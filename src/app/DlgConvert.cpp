/*
 * A seven-page wizard dialog. SetPage is the only way between pages: it saves the settings of
 * pages 2 to 4 on leaving them, destroys the current frame, builds the next one with createPage
 * and then sets the buttons in enterPage. Every button click, the page 7 links and the window's
 * own close all pass through guarded, so an Exception or std::exception becomes an error box
 * instead of leaving a Qt slot. Page 6 starts the conversion when it is entered, and page 7 shows
 * the outcome. CurrPage, CurrFrame, the output folder fields and Converter are shared by all these
 * steps.
 */
#include "app/DlgConvert.h"

#include "app/DlgErrorLog.h"
#include "app/DlgModify.h"
#include "app/DlgVerify.h"
#include "app/Frm1.h"
#include "app/Frm2.h"
#include "app/Frm3.h"
#include "app/Frm4.h"
#include "app/Frm5.h"
#include "app/Frm6.h"
#include "app/Frm7.h"
#include "app/UrlLabel.h"
#include "app/WizardQuestions.h"
#include "common/Error.h"
#include "environment/Application.h"
#include "environment/Locations.h"

#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr QSize kWindowSize(520, 400);

// Hidden and system entries count too, while "." and ".." do not. A folder that does not exist
// lists nothing, so it counts as empty.
bool IsFolderEmpty(const QString& folder) {
  return QDir(folder)
      .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
      .isEmpty();
}

}  // namespace

// The correction hook shows the modify dialog on the model it is given and returns that dialog's
// InitAndShow result unchanged.
TdlgConvert::TdlgConvert(TWizardQuestions& questions, const TKeyDriveRoots& roots, QWidget* parent)
    : QDialog(parent), FQuestions(questions), FNameCorrection([this](QWidget* owner, TItemModel& model) {
        TdlgModify dialog(model, FQuestions, owner);
        return dialog.InitAndShow();
      }) {
  setWindowTitle(tr("Мастер распаковки баз данных Вантор "));
  setFixedSize(kWindowSize);
  setSizeGripEnabled(false);

  auto* window = new QVBoxLayout(this);
  window->setContentsMargins(0, 0, 0, 10);
  FPageArea = new QVBoxLayout;
  FPageArea->setContentsMargins(0, 0, 0, 0);
  window->addLayout(FPageArea, 1);
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  window->addWidget(line);

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(10, 4, 10, 0);
  buttons->setSpacing(0);
  buttons->addStretch(1);
  btnPrevios = new QPushButton(tr("< Назад"), this);
  btnNext = new QPushButton(tr("Далее >"), this);
  btnCancel = new QPushButton(tr("Отмена"), this);
  btnPrevios->setObjectName(QStringLiteral("btnPrevios"));
  btnNext->setObjectName(QStringLiteral("btnNext"));
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  for (QPushButton* button : {btnPrevios, btnNext, btnCancel}) {
    button->setAutoDefault(false);
    button->setMinimumWidth(88);
  }
  btnNext->setDefault(true);
  buttons->addWidget(btnPrevios);
  buttons->addWidget(btnNext);
  buttons->addSpacing(10);
  buttons->addWidget(btnCancel);
  window->addLayout(buttons);

  connect(btnNext, &QPushButton::clicked, this, [this] { guarded([this] { btnNextClick(); }); });
  connect(btnPrevios, &QPushButton::clicked, this, [this] { guarded([this] { btnPreviosClick(); }); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { guarded([this] { btnCancelClick(); }); });

  FormCreate(roots);
}

TdlgConvert::~TdlgConvert() { FormDestroy(); }

void TdlgConvert::FormCreate(const TKeyDriveRoots& roots) {
  FlashDrive = DetectFlashDrive(roots);
  OutputFolder = DefaultDestination(FlashDrive);
  btnPrevios->setEnabled(false);
  SetPage(1);
}

// FVerifyWindow is deleted before ReleaseConverter. The folder is opened only when the wizard ends
// on page 7 with AOpenFolder set.
void TdlgConvert::FormDestroy() {
  delete FVerifyWindow;  // before the runs it checks
  ReleaseConverter();
  if (AOpenFolder && CurrPage == 7) FQuestions.openFolder(RealOutputFolder);
}

// Exception is tried first so its class name shows; any other std::exception shows what() read as
// UTF-8. Other types are not caught here.
void TdlgConvert::guarded(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    FQuestions.showError(this, e.ClassNameAndMessage());
  } catch (const std::exception& e) {
    FQuestions.showError(this, QString::fromUtf8(e.what()));
  }
}

// A hidden button does nothing, so Next and Back cannot move past the run pages 6 and 7.
void TdlgConvert::btnNextClick() {
  if (btnNext->isVisible()) SetPage(CurrPage + 1);
}

void TdlgConvert::btnPreviosClick() {
  if (btnPrevios->isVisible()) SetPage(CurrPage - 1);
}

// Page 7 closes at once. Pages 1 to 5 close only after a Yes, with No as the default. Page 6 asks
// the same question while the run goes on.
void TdlgConvert::btnCancelClick() {
  if (CurrPage == 7) return closeWizard();
  if (CurrPage != 6) {
    if (FQuestions.askYesNo(this, tr("Остановить работу мастера распаковки?"), false)) closeWizard();
    return;
  }
  // The run goes on while the question is open; a job that ends meanwhile is answered afterwards.
  FAskingStop = true;
  const bool stop = FQuestions.askYesNo(this, tr("Остановить работу мастера распаковки?"), false);
  FAskingStop = false;
  // A Yes without a Converter falls through to the waiting job end, just like a No.
  if (stop && Converter) return stopRun();
  // std::exchange empties FJobEndWaiting before the end is handled, so a stored job end is
  // answered exactly once.
  if (FJobEndWaiting) {
    const auto [job, end] = *std::exchange(FJobEndWaiting, std::nullopt);
    jobFinished(job, end);
  }
}

// Escape and the window's close button call reject, so they take the same path as Cancel and
// cannot bypass the question or the stop.
void TdlgConvert::reject() {
  guarded([this] { btnCancelClick(); });
}

// Calls the base class directly; calling the overridden reject would ask again.
void TdlgConvert::closeWizard() { QDialog::reject(); }

// The checks apply only when a page is already shown, so the first SetPage from FormCreate skips
// them. Declining a non-empty folder on the way from 3 to 4 leaves page 3 in place.
void TdlgConvert::SetPage(int PageIndex) {
  if (CurrFrame) {
    if (CurrPage >= 2 && CurrPage <= 4) GetSettingsFromDialog();
    if (CurrPage == 3 && PageIndex == 4 && !confirmDestination()) return;
  }
  // The old frame is destroyed before the new one is built, so the page area never holds two
  // pages.
  CurrFrame.reset();
  CurrPage = PageIndex;
  CurrFrame = createPage(PageIndex);
  FPageArea->addWidget(CurrFrame.get());
  CurrFrame->show();
  enterPage();
}

// A trailing delimiter is added before listing. An empty or missing folder passes without a
// question; otherwise only a Yes, not the default, lets the wizard go on.
bool TdlgConvert::confirmDestination() {
  if (IsFolderEmpty(IncludeTrailingPathDelimiter(RealOutputFolder))) return true;
  return FQuestions.askYesNo(this,
                             tr("Папка \"%1\" содержит данные, которые могут быть перезаписаны в процессе "
                                "преобразования базы.\r\nПродолжить извлечение данных в указаную папку?")
                                 .arg(RealOutputFolder),
                             false);
}

// Pages 2 and 3 drive the Next button through selectionChanged. Any number outside 1 to 6 builds
// page 7, whose two links open the error log and the verification through guarded.
std::unique_ptr<TWizardPage> TdlgConvert::createPage(int page) {
  switch (page) {
    case 1:
      return std::make_unique<Tfrm1>(this);
    case 2: {
      auto frame = std::make_unique<Tfrm2>(this, FQuestions);
      connect(frame.get(), &Tfrm2::selectionChanged, this, &TdlgConvert::UpdateNextButton);
      return frame;
    }
    case 3: {
      auto frame = std::make_unique<Tfrm3>(this, FQuestions);
      connect(frame.get(), &Tfrm3::selectionChanged, this, &TdlgConvert::UpdateNextButton);
      return frame;
    }
    case 4:
      return std::make_unique<Tfrm4>(this);
    case 5:
      return std::make_unique<Tfrm5>(this);
    case 6:
      return std::make_unique<Tfrm6>(this);
    default: {
      auto frame = std::make_unique<Tfrm7>(this);
      connect(frame->KVUrlLabel1, &TKVUrlLabel::clicked, this,
              [this] { guarded([this] { showErrorLog(); }); });
      connect(frame->KVUrlLabel2, &TKVUrlLabel::clicked, this,
              [this] { guarded([this] { showVerification(); }); });
      return frame;
    }
  }
}

void TdlgConvert::enterPage() {
  const bool runPage = CurrPage == 6 || CurrPage == 7;
  btnNext->setVisible(!runPage);
  btnPrevios->setVisible(!runPage);
  if (CurrPage == 5) {
    btnNext->setText(tr("Старт"));
  } else {
    btnNext->setText(tr("Далее >"));
  }
  btnNext->setDefault(true);
  enterPageActions();
  // Enter and keyboard users start from the button that leads on.
  if (btnNext->isVisible() && btnNext->isEnabled()) btnNext->setFocus();
  // On page 7 Next is hidden, so focus goes to Cancel, which is relabelled as the close button.
  if (CurrPage == 7) btnCancel->setFocus();
}

void TdlgConvert::enterPageActions() {
  switch (CurrPage) {
    case 1:
      btnPrevios->setEnabled(false);
      btnNext->setEnabled(true);
      break;
    case 2:
      btnPrevios->setEnabled(true);
      SetSettingToDialog();
      UpdateNextButton();
      break;
    case 3:
      // Back stays off on page 3 while ProcessExtract is set.
      btnPrevios->setEnabled(!ProcessExtract);
      SetSettingToDialog();
      UpdateNextButton();
      break;
    case 4:
    case 5:
      btnPrevios->setEnabled(true);
      btnNext->setEnabled(true);
      if (CurrPage == 4) SetSettingToDialog();
      if (CurrPage == 5) ShowSettingInDialog();
      break;
    case 6:
      runDatabase();
      break;
    case 7:
      btnCancel->setText(tr("Закрыть"));
      break;
  }
}

// The cast is valid because SetPage(7) has just built a Tfrm7. CRLF pairs become "\n" for the
// plain text editor, and the converter is released after the page shows the message.
void TdlgConvert::ErrorOnOpen(const QString& Msg) {
  SetPage(7);
  auto* page = static_cast<Tfrm7*>(CurrFrame.get());
  page->memReport->setPlainText(QString(Msg).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  page->lblTitle->setText(tr("Ошибка распаковки данных"));
  ReleaseConverter();
}

// The error list is shown in a modal dialog over the wizard.
void TdlgConvert::showErrorLog() {
  TdlgErrorLog dialog(this, FQuestions);
  dialog.ShowErrors(Errors);
}
