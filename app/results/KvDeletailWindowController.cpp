/*
 * Builds the results window in code and runs its set-up in a fixed order. loadNib creates every
 * view, awakeFromNib sets texts and flags and starts listening for device removal, and
 * windowDidLoad wires the delegates, builds the control strip, runs each area's set-up and hands
 * the four tree root arrays to the facade. layoutControls and placeInBox keep the strip's controls
 * at a fixed distance from the right edge as the window widens, using the frame each control
 * stores under "boxFrame". A close goes through closeWindow: a running scan is asked about first,
 * then the save offer is made, and only then does the window stop listening, stop its work and
 * hide. The destructor ends observers, timers and loaders before it takes the arrays back from the
 * facade.
 */
#include "KvDeletailWindowController.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include "Alert.h"
#include "CNGridView.h"
#include "DeviceRemoval.h"
#include "DiskVolumeNodeData.h"
#include "Fader.h"
#include "Geometry.h"
#include "KvAboutWindowController.h"
#include "KvNSTableView.h"
#include "KvNotificationCenter.h"
#include "KvNotificationNames.h"
#include "KvProgressView.h"
#include "KvPublicUtilities.h"
#include "KvResultTrees.h"
#include "KvSegmentedControl.h"
#include "KvUIFacade.h"
#include "ScanQuestion.h"
#include "TCImageButton.h"
#include "Tr.h"
#include "UserDefaults.h"

namespace {

// The splitter's starting width for the trees. At the base width of 900 the file views get 900 -
// 224 = 676.
constexpr int kLeftPaneWidth = 224;
// The scan controls' box in the strip, and where it starts.
constexpr int kBoxX = 175;
// The box's width and the x positions below are for the base window width of 900. layoutControls
// adds the extra width to them.
constexpr int kBoxWidth = 720;
// The view switch's x when the search field is shown. kDesktopSegmentX puts it in the field's
// place when the field is hidden: 775 + 104 ends at 879, inside the field's 695..885.
constexpr int kSegmentX = 585;
constexpr int kSearchX = 695;
constexpr int kDesktopSegmentX = 775;
// A control's frame in the box as laid out for its narrowest width.
constexpr const char* kBoxFrame = "boxFrame";

// The size is set in pixels, not points, so the text keeps the height the fixed frames were sized
// for.
QFont NamedFont(const char* family, int pixels) {
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(pixels);
    return font;
}

QLabel* MakeLabel(QWidget* parent, const QString& text, const QFont& font) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

// A button of four pictures named <stem>_normal, _press, _hover and _disable.
TCImageButton* MakeImageButton(QWidget* parent, const QString& stem, const QString& tip) {
    auto* button = new TCImageButton(parent);
    button->setImageFromFileNormalName(stem + "_normal", stem + "_press", stem + "_hover",
                                       stem + "_disable");
    // An empty tip sets no tooltip, as the recover button needs.
    if (!tip.isEmpty())
        button->setToolTip(tip);
    return button;
}

// A column with no margins or spacing, named after the view it stands for. Null content gives an
// empty column that the caller fills later, as buildLeftSide does with the date buttons.
QWidget* MakeContainer(QWidget* parent, const char* name, QWidget* content) {
    auto* container = new QWidget(parent);
    container->setObjectName(QString::fromLatin1(name));
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (content != nullptr)
        layout->addWidget(content);
    return container;
}

}  // namespace

// The order matters: loadNib creates the widgets that awakeFromNib titles, and windowDidLoad needs
// both. Search and recovery are set up last, once every view exists.
KvDeletailWindowController::KvDeletailWindowController(QWidget* parent) : TCImageWindow(parent) {
    setObjectName(QStringLiteral("ExhibitionXib"));
    loadNib();
    awakeFromNib();
    windowDidLoad();
    setUpSearch();
    setUpRecovery();
}

KvDeletailWindowController::~KvDeletailWindowController() {
    // Nothing may reach the window from here on: no notification, no timer,
    // no picture loader.
    stopObserving();
    if (refreshTimer != nullptr)
        refreshTimer->stop();
    // Resetting these timers destroys them, and clearing delayedCalls drops every pending runAfter
    // step, so none can fire on a half-destroyed window.
    getPorTimer.reset();
    foundCountTimer.reset();
    delayedCalls.clear();
    stopAllImageLoadingAndWait();
    // The facade outlives the window: it must not keep filling these arrays.
    const KvTreeRoots none;
    // A default root set replaces the one windowDidLoad handed over, which pointed at this
    // window's own four arrays.
    KvUIFacade::current().KvSetTreeNodeData(&none);
}

// The views, as the interface file lays them out.

void KvDeletailWindowController::loadNib() {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("contentView"));
    setContentView(content);
    // The minimum size equals the base size, so in layoutControls width - kWindowWidth is never
    // negative.
    resize(kWindowWidth, kWindowHeight);
    setMinimumSize(kWindowWidth, kWindowHeight);

    blowView = new QWidget(content);
    blowView->setObjectName(QStringLiteral("blowView"));
    blowView->setAutoFillBackground(true);

    auto* toolBar = new QWidget(content);
    toolBar->setObjectName(QStringLiteral("toolBar"));
    pathButton = new QPushButton(toolBar);
    typeButton = new QPushButton(toolBar);
    timeButton = new QPushButton(toolBar);
    int tabX = 10;
    // Tabs sit at x 10, 80 and 150, each 68 wide with a 2 px gap.
    for (QPushButton* tab : {pathButton, typeButton, timeButton}) {
        tab->setFlat(true);
        tab->setGeometry(tabX, 3, 68, 25);
        tabX += 70;
    }
    pathButton->setObjectName(QStringLiteral("pathButton"));
    typeButton->setObjectName(QStringLiteral("typeButton"));
    timeButton->setObjectName(QStringLiteral("timeButton"));
    // Segment 0 (list) matches the starting selectSegmentCount_ of 0.
    segment = new KvSegmentedControl({Tr("List"), Tr("Grid"), Tr("Flow")}, toolBar);
    segment->setObjectName(QStringLiteral("segment"));
    segment->setFont(NamedFont("Helvetica", 11));
    segment->setSelectedSegment(0);
    search = new QLineEdit(toolBar);
    search->setObjectName(QStringLiteral("search"));
    search->setClearButtonEnabled(true);
    // The field stays off until a search can run; buildDetailViewWindowTitleBar turns it off
    // again.
    search->setEnabled(false);

    splistView = new QSplitter(Qt::Horizontal, content);
    splistView->setObjectName(QStringLiteral("splistView"));
    // Neither side can be dragged shut. Stretch factor 1 on the right sends any extra window width
    // to the file views.
    splistView->setChildrenCollapsible(false);
    splistLeftView = new QWidget(splistView);
    splistLeftView->setObjectName(QStringLiteral("splistLeftView"));
    buildLeftSide(splistLeftView);
    auto* right = new QWidget(splistView);
    right->setObjectName(QStringLiteral("splistRightView"));
    buildRightSide(right);
    splistView->addWidget(splistLeftView);
    splistView->addWidget(right);
    splistView->setStretchFactor(1, 1);
    splistView->setSizes({kLeftPaneWidth, kWindowWidth - kLeftPaneWidth});

    // From top to bottom: the 90 px strip, the 31 px tab bar, and the splitter, which takes the
    // rest.
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    blowView->setFixedHeight(kControlStripHeight);
    toolBar->setFixedHeight(kToolBarHeight);
    column->addWidget(blowView);
    column->addWidget(toolBar);
    column->addWidget(splistView, 1);
}

// Fills the left side. The path tree is the only tree visible at first, matching selectTypeCount
// 0. The date choice row stays hidden until the date tab shows it.
void KvDeletailWindowController::buildLeftSide(QWidget* left) {
    auto* column = new QVBoxLayout(left);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    changeTimeBlowView = MakeContainer(left, "changeTimeBlowView", nullptr);
    auto* dates = new QHBoxLayout;
    dates->setContentsMargins(10, 2, 10, 2);
    creatButton = new QPushButton(changeTimeBlowView);
    creatButton->setObjectName(QStringLiteral("creatButton"));
    modifyButton = new QPushButton(changeTimeBlowView);
    modifyButton->setObjectName(QStringLiteral("modifyButton"));
    // The chosen date stays pressed; clicking it again keeps it chosen.
    auto* choices = new QButtonGroup(changeTimeBlowView);
    choices->setExclusive(true);
    for (QPushButton* choice : {creatButton, modifyButton}) {
        choice->setFlat(true);
        choice->setCheckable(true);
        choices->addButton(choice);
        dates->addWidget(choice);
    }
    // The cast holds because MakeContainer always gives its widget a QVBoxLayout.
    static_cast<QVBoxLayout*>(changeTimeBlowView->layout())->addLayout(dates);
    changeTimeBlowView->hide();
    column->addWidget(changeTimeBlowView);

    pathOutlineView = new CommOutlineView;
    typeOutlineView = new CommOutlineView;
    createTimeOutlineView = new CommOutlineView;
    modifyTimeOutlineView = new CommOutlineView;
    pathOutlineView->setObjectName(QStringLiteral("pathOutlineView"));
    typeOutlineView->setObjectName(QStringLiteral("typeOutlineView"));
    createTimeOutlineView->setObjectName(QStringLiteral("createTimeOutlineView"));
    modifyTimeOutlineView->setObjectName(QStringLiteral("modifyTimeOutlineView"));
    pathBlowView = MakeContainer(left, "pathBlowView", pathOutlineView);
    typeBlowView = MakeContainer(left, "typeBlowView", typeOutlineView);
    createTimeBlowView = MakeContainer(left, "createTimeBlowView", createTimeOutlineView);
    modifyTimeBlowView = MakeContainer(left, "modifyTimeBlowView", modifyTimeOutlineView);
    // Every container gets stretch 1, and hidden ones take no space, so the tree shown fills the
    // column.
    for (QWidget* container : {pathBlowView, typeBlowView, createTimeBlowView, modifyTimeBlowView})
        column->addWidget(container, 1);
    typeBlowView->hide();
    createTimeBlowView->hide();
    modifyTimeBlowView->hide();
}

// Builds the three file views (list, grid and cover flow) and the scan notice, with only the list
// visible. tableScrollView is the same table, because the table scrolls itself.
void KvDeletailWindowController::buildRightSide(QWidget* right) {
    auto* column = new QVBoxLayout(right);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    tableView = new KvNSTableView;
    tableView->setObjectName(QStringLiteral("tableView"));
    tableScrollView = tableView;
    listTableViewBlowView = MakeContainer(right, "listTableViewBlowView", tableView);

    gridMainView = new CNGridView;
    gridMainView->setObjectName(QStringLiteral("gridMainView"));
    newGridView = new QScrollArea;
    newGridView->setObjectName(QStringLiteral("newGridView"));
    newGridView->hide();
    gridView = MakeContainer(right, "gridView", gridMainView);
    gridView->layout()->addWidget(newGridView);
    gridView->hide();

    flowView = new CoverFlowView;
    flowView->setObjectName(QStringLiteral("flowView"));
    coverFlowerTableView = new KvNSTableView;
    coverFlowerTableView->setObjectName(QStringLiteral("coverFlowerTableView"));
    coverFlower = MakeContainer(right, "coverFlower", flowView);
    // Index 0 is flowView, added by MakeContainer. With the table added at stretch 2, the picture
    // strip gets 3/5 of the height.
    static_cast<QVBoxLayout*>(coverFlower->layout())->setStretch(0, 3);
    static_cast<QVBoxLayout*>(coverFlower->layout())->addWidget(coverFlowerTableView, 2);
    coverFlower->hide();

    // What the ended scan could not read, above the files it found.
    scanNoticeLabel = new QLabel(right);
    scanNoticeLabel->setObjectName(QStringLiteral("scanNoticeLabel"));
    scanNoticeLabel->setWordWrap(true);
    // Plain text, so file names that look like markup are shown as written.
    scanNoticeLabel->setTextFormat(Qt::PlainText);
    scanNoticeLabel->setContentsMargins(10, 6, 10, 6);
    scanNoticeLabel->setStyleSheet(
        QStringLiteral("QLabel { background: rgb(255, 244, 206); color: rgb(90, 60, 0); }"));
    scanNoticeLabel->hide();
    column->addWidget(scanNoticeLabel);
    // The notice is added first and without stretch, so it sits above the views at its own height,
    // and only the view shown takes the rest.
    for (QWidget* view : {listTableViewBlowView, gridView, coverFlower})
        column->addWidget(view, 1);
}

void KvDeletailWindowController::awakeFromNib() {
    // This connection is kept apart from observers_ so that RefreshDevice can drop it alone after
    // the first removal; stopObserving drops it too.
    detachObserver_ = KvNotificationCenter::defaultCenter()->observe(
        kvnote::kRefreshDetachDevice, this,
        [this](const QVariant& object) { RefreshDevice(object); });
    items.clear();
    // The tables' column titles come from their models.
    typeButton->setText(Tr("QOV_FOUR_SELECT_TYPE_BUTTON_TYPE"));
    pathButton->setText(Tr("QOV_FOUR_SELECT_TYPE_BUTTON_PATH"));
    timeButton->setText(Tr("QOV_FOUR_SELECT_TYPE_BUTTON_TIME"));
    creatButton->setText(Tr("CREATE_TIME_ROOT_NAME"));
    modifyButton->setText(Tr("MODIFY_TIME_ROOT_NAME"));
    // These reset the flags and picture state for a window that starts with no result.
    bSave = 0;
    shuttingDown = 0;
    isRecoeryFromRecoveryWindow = 0;
    flowSelectedIndex = 0;
    publicItem.reset();
    tableViewCellNum = -1;
    if (!isVisible())
        Fader::fadeIn(this);
    rectNew = QRect();
    defaultLayout = CNGridViewItemLayout::defaultLayout();
    hoverLayout = CNGridViewItemLayout::defaultLayout();
    selectionLayout = CNGridViewItemLayout::defaultLayout();
    // -1 means neither loader has ever started.
    nImageState_ = -1;
    gridImageState_ = -1;
    // The flag may already be set here; setSelectDesktop covers the case where it arrives later.
    if (selectDesktop == 1)
        applyDesktopMode();
}

void KvDeletailWindowController::windowDidLoad() {
    for (CommOutlineView* outline :
         {pathOutlineView, typeOutlineView, createTimeOutlineView, modifyTimeOutlineView})
        outline->setMDelegate(this);
    for (KvNSTableView* table : {tableView, coverFlowerTableView})
        table->horizontalHeader()->setSectionsMovable(false);
    // The window is its own aWindow.
    aWindow = this;
    setTitleBarHeight(kTitleBarHeight);
    setTrafficLightButtonsLeftMargin(8);
    setTopButtonMoveUp(0);
    if (titleLabel == nullptr) {
        titleLabel = new QLabel(titleBarView());
        titleLabel->setObjectName(QStringLiteral("titleLabel"));
        // The title frame is given from the bottom-left and converted against the 36 px title bar.
        titleLabel->setGeometry(FromBottomLeft(QRectF(80, 7, 300, 25), kTitleBarHeight));
        titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        titleLabel->setFont(NamedFont("Helvetica Neue Light", 14));
        // Our title text already holds the product's name, as in every window.
        titleLabel->setText(Tr("WINDOW_TOP_TITLE"));
    }
    setShowsTitle(true);
    // With no primary screen the window keeps its position.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    isCanClick = 1;
    isCloseWindow = 0;
    isPause = 0;
    isImport = 0;
    isBackHome = 0;

    // The strip must exist before the areas' set-ups, which connect its buttons. The scan progress
    // set-up comes last.
    buildDetailViewWindowTitleBar();
    setUpListTables();
    setUpTreeTabs();
    setUpImageLoaders();
    setUpScanControls();
    setUpScanProgress();

    // The facade gets pointers into this window's four arrays and fills them while the window
    // lives. The destructor takes them back.
    KvTreeRoots roots;
    roots.path = &allDiskArr;
    roots.type = &allTypeArr;
    roots.created = &allCreatTimeArr;
    roots.modified = &allModifyTimeArr;
    KvUIFacade::current().KvSetTreeNodeData(&roots);

    arrList.clear();
    photos.clear();
    imagesNameArr.clear();
    flowView->setDataSource(this);
    gridMainView->setDataSource(this);
    gridMainView->setDelegate(this);

    // A refresh timer left running is dropped along with the count of collection items it filled.
    if (refreshTimer != nullptr) {
        refreshTimer->stop();
        refreshTimer = nullptr;
        viewLoadCnt_ = 0;
    }
    isDeepScan = KvUIFacade::current().IsDeepScan() ? 1 : 0;
    // During a deep scan the view switch is off, so the list stays shown.
    segment->setEnabled(isDeepScan == 0);
    if (selectDesktop == 1)
        applyDesktopMode();
}

// Each control is built only when its pointer is null, so a second call only re-runs
// createExportButton, turns the search off and lays the strip out again. The frames are in
// bottom-left terms within the 90 px strip. For example, the home button's (20, 15, 60, 60) is 60
// square and 15 px above the strip's bottom.
void KvDeletailWindowController::buildDetailViewWindowTitleBar() {
    const double stripHeight = kControlStripHeight;
    if (backHomeButton == nullptr) {
        backHomeButton = MakeImageButton(blowView, "icon_home", Tr("Back home"));
        backHomeButton->setObjectName(QStringLiteral("backHomeButton"));
        backHomeButton->setGeometry(FromBottomLeft(QRectF(20, 15, 60, 60), stripHeight));
        backHomeButton->setButtonEnabled(false);
    }
    if (progressView == nullptr) {
        progressView = new KvProgressView(blowView);
        progressView->setObjectName(QStringLiteral("progressView"));
        progressView->setGeometry(FromBottomLeft(QRectF(0, 86, 900, 4), stripHeight));
        progressView->changeProgressValue(0);
    }
    createExportButton(1);
    if (mainBox == nullptr) {
        mainBox = new QWidget(blowView);
        mainBox->setObjectName(QStringLiteral("mainBox"));
        mainBox->setGeometry(FromBottomLeft(QRectF(kBoxX, 0, kBoxWidth, 90), stripHeight));
        abox = new QWidget(mainBox);
        abox->setObjectName(QStringLiteral("abox"));
        abox->setGeometry(0, 0, kBoxWidth, 90);
    }
    if (pauseButton == nullptr) {
        pauseButton = MakeImageButton(abox, "pause", Tr("Pause"));
        pauseButton->setObjectName(QStringLiteral("pauseButton"));
        // Pause and continue share one frame. Continue starts hidden, so only one of the two shows
        // at a time.
        placeInBox(pauseButton, QRectF(322, 32, 18, 18));
        pauseButton->setButtonEnabled(false);
    }
    if (continueScanButton == nullptr) {
        continueScanButton = MakeImageButton(abox, "play", Tr("Continue"));
        continueScanButton->setObjectName(QStringLiteral("continueScanButton"));
        placeInBox(continueScanButton, QRectF(322, 32, 18, 18));
        continueScanButton->hide();
    }
    if (stopButton == nullptr) {
        stopButton = MakeImageButton(abox, "stop", Tr("Stop"));
        stopButton->setObjectName(QStringLiteral("stopButton"));
        placeInBox(stopButton, QRectF(352, 32, 18, 18));
        stopButton->setButtonEnabled(false);
    }
    if (selectFilesLabel == nullptr) {
        // The count starts at a size of zero and "0" files.
        selectFilesLabel =
            MakeLabel(abox,
                      Tr("QOV_FOUR_SELECT_FILES", KvPublicUtilities::longlongConvertVolSpace(0),
                         QStringLiteral("0")),
                      NamedFont("Helvetica Neue Thin", 16));
        selectFilesLabel->setObjectName(QStringLiteral("selectFilesLabel"));
        selectFilesLabel->setGeometry(FromBottomLeft(QRectF(0, 32, 300, 22), stripHeight));
        selectFilesLabel->hide();
    }
    if (savedNoticeLabel == nullptr) {
        savedNoticeLabel = MakeLabel(abox, QString(), NamedFont("Helvetica Light", 12));
        savedNoticeLabel->setObjectName(QStringLiteral("savedNoticeLabel"));
        savedNoticeLabel->setGeometry(FromBottomLeft(QRectF(0, 12, 300, 17), stripHeight));
        savedNoticeLabel->hide();
    }
    if (recovertyButton == nullptr) {
        recovertyButton = MakeImageButton(abox, "btn_recover", QString());
        recovertyButton->setObjectName(QStringLiteral("recovertyButton"));
        placeInBox(recovertyButton, QRectF(386, 22, 138, 41));
        recovertyButton->setTextWithName(Tr("QOV_FOUR_RECOVERY_WINDOW_SAVE_BUTTON"),
                                         QRect(QPoint(0, 0), recovertyButton->size()));
        recovertyButton->setButtonEnabled(false);
    }
    if (advButton == nullptr) {
        advButton = MakeImageButton(abox, "btn_ds", Tr("deep scan"));
        advButton->setObjectName(QStringLiteral("advButton"));
        placeInBox(advButton, QRectF(534, 22, 166, 41));
        advButton->setButtonEnabled(false);
        // This can only run once advButton exists.
        updateButtonTitle();
    }
    if (findFilesLabel == nullptr) {
        findFilesLabel = MakeLabel(abox, Tr("Please wait..."), NamedFont("Helvetica Light", 13));
        findFilesLabel->setObjectName(QStringLiteral("findFilesLabel"));
        findFilesLabel->setGeometry(FromBottomLeft(QRectF(0, 43, 300, 17), stripHeight));
    }
    if (remainTimeLabel == nullptr) {
        remainTimeLabel =
            MakeLabel(abox, Tr("Prepare to scan your drive"), NamedFont("Helvetica Light", 13));
        remainTimeLabel->setObjectName(QStringLiteral("remainTimeLabel"));
        remainTimeLabel->setGeometry(FromBottomLeft(QRectF(0, 23, 300, 17), stripHeight));
    }
    if (aboutButton == nullptr) {
        aboutButton = new TCImageButton(titleBarView());
        aboutButton->setObjectName(QStringLiteral("aboutButton"));
        // The images are in order normal, pressed, hover and disabled; pressed and hover share one
        // picture.
        aboutButton->setImageFromFileNormalName("icon_infor", "icon_infor_hover",
                                                "icon_infor_hover", "icon_infor");
        aboutButton->setToolTip(Tr("About us"));
        connect(aboutButton, &QAbstractButton::clicked, this,
                &KvDeletailWindowController::aboutAction);
    }
    search->setEnabled(false);
    // layoutControls overrides the frames set above with the frames for the current width.
    layoutControls();
}

void KvDeletailWindowController::layoutControls() {
    // The strip spans the window.
    const int width = this->width();
    // The progress bar spans the strip's top edge at any width.
    progressView->setGeometry(0, 0, width, KvProgressView::kBarHeight);
    // The box of scan controls takes the width beside the home button; its
    // buttons keep their distance from its right edge and its labels stretch.
    const int boxWidth = std::max(kBoxWidth, width - kBoxX - (kWindowWidth - kBoxX - kBoxWidth));
    const int grown = boxWidth - kBoxWidth;
    mainBox->setGeometry(kBoxX, 0, boxWidth, kControlStripHeight);
    abox->setGeometry(0, 0, boxWidth, kControlStripHeight);
    // Each button is re-placed from the frame it stored. At a width of 1200 the stop button's x of
    // 352 becomes 652.
    for (TCImageButton* button :
         {pauseButton, continueScanButton, stopButton, recovertyButton, advButton})
        placeInBox(button, button->property(kBoxFrame).toRectF());
    // The labels keep their x and widen by the same amount, to 600 at a width of 1200.
    for (QLabel* label : {findFilesLabel, remainTimeLabel, selectFilesLabel, savedNoticeLabel})
        label->resize(300 + grown, label->height());
    if (aboutButton != nullptr)
        aboutButton->setGeometry(FromBottomLeft(QRectF(width - 40, 10, 16, 16), kTitleBarHeight));
    const int shift = width - kWindowWidth;
    // At a width of 1200 the shift is 300: the search field goes to x 995 and the switch to 885,
    // or to 1075 in desktop mode.
    segment->setGeometry((search->isHidden() ? kDesktopSegmentX : kSegmentX) + shift, 3, 104, 25);
    search->setGeometry(kSearchX + shift, 3, 190, 25);
}

// Stores the narrowest-width frame so layoutControls can place the control again. The shift by the
// box's growth keeps its distance from the box's right edge; at the first placing abox is 720
// wide, so the shift is 0.
void KvDeletailWindowController::placeInBox(QWidget* control, const QRectF& frame) {
    control->setProperty(kBoxFrame, frame);
    const int grown = abox->width() - kBoxWidth;
    control->setGeometry(FromBottomLeft(frame, kControlStripHeight).translated(grown, 0));
}

void KvDeletailWindowController::resizeEvent(QResizeEvent* event) {
    TCImageWindow::resizeEvent(event);
    // Resize events can arrive before the strip exists, and the guard skips them.
    if (blowView != nullptr && abox != nullptr) {
        layoutControls();
        // The offer follows the Deep Scan button the strip has just moved.
        moveDeepScanOffer();
    }
}

void KvDeletailWindowController::setSelectDiskVolumeData(
    std::shared_ptr<DiskVolumeNodeData> device) {
    selectDiskVolumeData = std::move(device);
}

void KvDeletailWindowController::setSelectDesktop(int desktop) {
    selectDesktop = desktop;
    // The window is built before the main window hands the flag over.
    if (selectDesktop == 1)
        applyDesktopMode();
}

void KvDeletailWindowController::applyDesktopMode() {
    // Desktop mode turns off the tree tabs and hides the search field. The relayout then moves the
    // view switch into the field's place. Running it again leaves the same state.
    for (QPushButton* tab : {pathButton, typeButton, timeButton})
        tab->setEnabled(false);
    search->hide();
    layoutControls();
}

void KvDeletailWindowController::observe(const char* name,
                                         void (KvDeletailWindowController::*handler)()) {
    observers_.push_back(KvNotificationCenter::defaultCenter()->observe(
        name, this, [this, handler](const QVariant&) { (this->*handler)(); }));
}

void KvDeletailWindowController::stopObserving() {
    QObject::disconnect(detachObserver_);
    for (const QMetaObject::Connection& observer : observers_)
        QObject::disconnect(observer);
    // After the clear, a second call has nothing left to drop.
    observers_.clear();
}

void KvDeletailWindowController::setNotification() {
    // Scan progress notices go to DataInitFinished, and then the search and recovery notices are
    // connected.
    observe(kvnote::kNormalScanValue, &KvDeletailWindowController::DataInitFinished);
    observeSearch();
    observeRecovery();
}

void KvDeletailWindowController::clearImportData() {
    // Stopping an import only means hearing no more notices.
    stopObserving();
}

void KvDeletailWindowController::refreshTableView() {
    // The viewport repaints before reset makes the view re-read its model.
    tableView->viewport()->update();
    tableView->reset();
}

void KvDeletailWindowController::selectRootItem() {
    // One root row is chosen in the shown tree: 0 path, 1 type, 2 creation, 3 modification. Any
    // other value selects nothing.
    switch (selectTypeCount) {
        case 0:
            pathOutlineView->selectRootItem();
            break;
        case 1:
            typeOutlineView->selectRootItem();
            break;
        case 2:
            createTimeOutlineView->selectRootItem();
            break;
        case 3:
            modifyTimeOutlineView->selectRootItem();
            break;
        default:
            break;
    }
}

void KvDeletailWindowController::updateButtonTitle() {
    QLabel* title = advButton->textField();
    // The text field exists only once text has been set, so the first call creates it over the
    // whole button.
    if (title == nullptr) {
        advButton->setTextWithName(Tr("Deep Scan"), QRect(QPoint(0, 0), advButton->size()));
        title = advButton->textField();
    }
    title->setText(Tr("Deep Scan"));
    QFont font = NamedFont("Helvetica Neue Thin", 14);
    font.setUnderline(true);
    title->setFont(font);
    QPalette palette = title->palette();
    // The colour works out to rgb(69, 150, 255), underlined, like a link.
    palette.setColor(QPalette::WindowText, QColor::fromRgbF(69.0f / 255.0f, 150.0f / 255.0f, 1.0f));
    title->setPalette(palette);
}

void KvDeletailWindowController::changeSelectCountLabelPos() {
    const QStringList languages = UserDefaults::languages();
    // When the first language is Spanish, the count label drops its stored box frame and gets a
    // frame 400 wide and 3 px higher. layoutControls still resizes its width.
    if (!languages.isEmpty() && languages.first() == QLatin1String("es")) {
        selectFilesLabel->setProperty(kBoxFrame, QVariant());
        selectFilesLabel->setGeometry(FromBottomLeft(QRectF(0, 35, 400, 22), kControlStripHeight));
    }
}

void KvDeletailWindowController::aboutAction() {
    ShowAbout(this);
}

void KvDeletailWindowController::closeEvent(QCloseEvent* event) {
    // The close button and the window manager both ask; the answer decides.
    event->ignore();
    closeWindow();
}

void KvDeletailWindowController::closeWindow() {
    // A close already agreed to is waiting for the scan to stop; repeated requests do nothing.
    if (isCloseWindow == 1)
        return;
    KvUIFacade& facade = KvUIFacade::current();
    // The close button is off while a search rebuilds the trees; a close from
    // the keyboard or the window manager waits the same way.
    if (facade.KvGetIsSearching())
        return;
    if (facade.IsScanRunning()) {
        // The scan is paused while the question is open. The answer goes to
        // alertEndedCloseWindowContext.
        alertEndedCloseWindowContext(AskWithScanPaused(ScanStopAlert(), this, facade.IsPause()));
        return;
    }
    closeAfterSaveOffer();
}

bool KvDeletailWindowController::closeAfterSaveOffer() {
    // A 0 from SaveScanResult means the user chose to stay.
    if (SaveScanResult() == 0) {
        // The user stays with the result.
        isCloseWindow = 0;
        return false;
    }
    // The window hears nothing more: a late notice of the scan's end would
    // ask again.
    stopObserving();
    stopWorkOfClosingWindow();
    hide();
    KvNotificationCenter::defaultCenter()->post(kvnote::kAppWillTerminate);
    return true;
}

void KvDeletailWindowController::alertEndedCloseWindowContext(int code) {
    KvUIFacade& facade = KvUIFacade::current();
    // Nonzero means the user agreed to end the scan.
    if (code != 0) {
        // What was found is kept: once the scan has stopped (or at once, when
        // it ended behind the question) its end offers to save it.
        facade.StopScan(0);
        // isCloseWindow = 1 makes any further close requests return at once.
        isCloseWindow = 1;
        isPause = 0;
        holdScanControls();
        // A scan that already ended behind the question gets its end handled now instead of
        // waiting for a notice.
        getScanProgress();
        return;
    }
    // Staying resumes the scan only if it was paused just for the question; a pause the user made
    // (isPause 1) is kept.
    if (isPause == 0 && facade.IsPause())
        facade.PauseOrResumeScan();
    isCanClick = 1;
}

bool KvDeletailWindowController::applicationShouldTerminate() {
    // The second request, sent when the fade ends, is answered true.
    if (shuttingDown == 1)
        return true;
    shuttingDown = 1;
    Fader::fadeOut(this, [this] { animationDidStop(); });
    return false;
}

void KvDeletailWindowController::animationDidStop() {
    // A fade that did not reach zero opacity leaves the window as it is.
    if (windowOpacity() > 0.0)
        return;
    stopWorkOfClosingWindow();
    hide();
    if (shuttingDown == 1)
        KvNotificationCenter::defaultCenter()->post(kvnote::kAppWillTerminate);
}

void KvDeletailWindowController::RefreshDevice(const QVariant& object) {
    // A loaded result has no device that could go away.
    if (!selectDiskVolumeData)
        return;
    KvUIFacade& facade = KvUIFacade::current();
    const QString removed = object.toMap().value(QStringLiteral("USBPath")).toString();
    bool left = false;
    if (!removed.isEmpty()) {
        // A notice that names a path is checked against the chosen device alone.
        left = RemovalNamesDevice(removed, *selectDiskVolumeData);
    } else {
        // A notice that names no device: only the device list can tell.
        DiskVolumeNodeList disks;
        facade.GetDeviceInfoToArray(&disks);
        left = !DeviceListHolds(disks, *selectDiskVolumeData);
    }
    if (!left)
        return;
    // The scan is stopped before the alert, so it does not go on reading a medium that is gone.
    facade.StopScan(1);
    // One removal is enough: the medium's other devices go with it.
    QObject::disconnect(detachObserver_);
    const Alert alert = Alert::fromKeys("Message", "The usb device is detatched!", "OK");
    // An answer of 1 leads home with the save offer first (ask = 1).
    if (alert.run(this) == 1)
        doBackHomeAction(1);
}
