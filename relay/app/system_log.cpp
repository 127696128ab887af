/*
 * Shows the relay's system log as a three-column table of time, level icon and message, and
 * mirrors three SysConfig switches in check boxes. SystemLogTableModel keeps a capped list of
 * entries, and each added entry resets the model. The widget answers a reset by requesting a refit
 * of row heights and, when that box is ticked, an auto-scroll. Because messages wrap, rows are
 * measured only where they are seen: fitRowsInView handles rows from the top of the view down, and
 * fitRowsAboveEnd handles the rows an auto-scroll brings into view. The check boxes write straight
 * into the shared SysConfig and are then redrawn from it.
 */
#include "relay/app/system_log.h"

#include "relay/app/resource_icon.h"

#include "platform/local_time.h"
#include "platform/services.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

#include <boost/make_shared.hpp>

#include <algorithm>

namespace relay {

namespace {

// Indexed by column number, so the order must match the columns that data() fills.
constexpr const char* kHeaders[] = {"Time", "Level", "Message"};

// The icons are looked up once; the table asks for them on every paint.
const QIcon& levelIcon(SysConfig::LogLevel level) {
    // Indexed by the level's integer value, so the enum's first three values must be info, warning
    // and error in that order; any other value gets the null icon.
    static const QIcon icons[] = {QIcon(":/Icons/log_msg_info.png"), QIcon(":/Icons/log_msg_warning.png"),
                                  QIcon(":/Icons/log_msg_error.png")};
    static const QIcon none;
    const int i = static_cast<int>(level);
    return i >= 0 && i < 3 ? icons[i] : none;
}

}  // namespace

SystemLogTableModel::SystemLogTableModel(QObject* parent) : QAbstractTableModel(parent) {}

// This is a flat table: only the invisible root has rows, so a valid parent has none.
int SystemLogTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int SystemLogTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

// The row check guards against an index left over from before a trim or a clear.
QVariant SystemLogTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const LogEntry& entry = *entries_[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole) {
        // The time is formatted from the stored value on every paint, and column 1 has no text,
        // only its icon.
        if (index.column() == 0)
            return QString::fromStdString(platform::logTimeStamp(entry.time));
        if (index.column() == 2)
            return entry.text;
    } else if (role == Qt::DecorationRole && index.column() == 1) {
        const QIcon& icon = levelIcon(entry.level);
        // A null icon yields an empty variant, so the cell draws no decoration at all.
        if (!icon.isNull())
            return icon;
    }
    return {};
}

QVariant SystemLogTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 3)
        return QString(kHeaders[section]);
    return {};
}

// A full reset covers both the appended row and the rows dropped at the front, which shift every
// row index. The time stamp is taken when the entry is added. With kMaxEntries already stored, the
// push makes one too many and the loop drops the single oldest entry.
void SystemLogTableModel::systemLogEntryAdd(SysConfig::LogLevel level, const QString& text) {
    beginResetModel();
    entries_.push_back(boost::make_shared<LogEntry>(LogEntry{level, platform::services().localTime(), text}));
    while (entries_.size() > kMaxEntries)
        entries_.pop_front();
    endResetModel();
}

void SystemLogTableModel::clear() {
    beginResetModel();
    entries_.clear();
    endResetModel();
}

// config must stay valid for the widget's whole life, because showSwitches and the check-box slots
// dereference it without a check.
SystemLogWidget::SystemLogWidget(SysConfig* config, QWidget* parent) : QWidget(parent), config_(config) {
    setObjectName("SystemLogWidget");
    setWindowTitle("System Log");
    resize(812, 656);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);

    systemLogTableView = new QTableView(this);
    systemLogTableView->setObjectName("systemLogTableView");
    // The table is read-only, and selection takes whole rows, several at a time with Shift or
    // Ctrl.
    systemLogTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    systemLogTableView->setAlternatingRowColors(true);
    systemLogTableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    systemLogTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    systemLogTableView->setCornerButtonEnabled(false);
    systemLogTableView->horizontalHeader()->setStretchLastSection(true);
    systemLogTableView->verticalHeader()->setVisible(false);
    // A message wider than its column wraps onto more lines instead of
    // ending in an ellipsis.
    systemLogTableView->setWordWrap(true);
    // Tab leaves the table; the arrow keys move inside it.
    systemLogTableView->setTabKeyNavigation(false);
    layout->addWidget(systemLogTableView);

    horizontalLayout_5 = new QHBoxLayout;
    horizontalLayout_5->setObjectName("horizontalLayout_5");
    horizontalLayout_5->setSpacing(6);
    horizontalLayout_5->setContentsMargins(4, 4, 4, 4);
    enableLogCheckBox = new QCheckBox("Enable Logging", this);
    enableLogCheckBox->setObjectName("enableLogCheckBox");
    logDataCheckBox = new QCheckBox("Log Data", this);
    logDataCheckBox->setObjectName("logDataCheckBox");
    logToFileCheckBox = new QCheckBox("To File", this);
    logToFileCheckBox->setObjectName("logToFileCheckBox");
    autoscrollCheckBox = new QCheckBox("Auto Scroll", this);
    autoscrollCheckBox->setObjectName("autoscrollCheckBox");
    autoscrollCheckBox->setChecked(true);
    clearSystemLogButton = new QPushButton("Clear", this);
    clearSystemLogButton->setObjectName("clearSystemLogButton");
    clearSystemLogButton->setMinimumSize(100, 30);
    clearSystemLogButton->setMaximumWidth(250);
    // Not among the compiled-in resources: the button shows no icon.
    clearSystemLogButton->setIcon(resourceIcon(":/Icons/delete.png"));
    horizontalLayout_5->addWidget(enableLogCheckBox);
    horizontalLayout_5->addWidget(logDataCheckBox);
    horizontalLayout_5->addWidget(logToFileCheckBox);
    horizontalLayout_5->addWidget(autoscrollCheckBox);
    horizontalLayout_5->addStretch();
    horizontalLayout_5->addWidget(clearSystemLogButton);
    layout->addLayout(horizontalLayout_5);

    // Never narrower than the row of switches, which would squeeze their captions.
    setMinimumSize(std::max(190, layout->minimumSize().width()), 220);

    // The widget is the model's parent, so Qt deletes the model along with it.
    model_ = new SystemLogTableModel(this);
    systemLogTableView->setModel(model_);
    // Wide enough for the whole time stamp at the application's font.
    const int timeWidth = systemLogTableView->fontMetrics().horizontalAdvance("2016-Mar-04 09:15:30") + 16;
    // The 70-pixel floor applies only with a very small font, and column 1 gets 60 pixels for the
    // icon.
    systemLogTableView->setColumnWidth(0, std::max(70, timeWidth));
    systemLogTableView->setColumnWidth(1, 60);
    // setChecked does not emit clicked, so filling the boxes here writes nothing back into config.
    showSwitches();
    // The box was ticked just above, so a scroll is always requested at start.
    if (autoscrollCheckBox->isChecked())
        autoscrollLater();

    connect(clearSystemLogButton, &QPushButton::clicked, this, &SystemLogWidget::on_clearSystemLogButton_clicked);
    connect(enableLogCheckBox, &QCheckBox::clicked, this, &SystemLogWidget::on_enableLogCheckBox_clicked);
    connect(logDataCheckBox, &QCheckBox::clicked, this, &SystemLogWidget::on_logDataCheckBox_clicked);
    connect(autoscrollCheckBox, &QCheckBox::clicked, this, &SystemLogWidget::on_autoscrollCheckBox_clicked);
    connect(logToFileCheckBox, &QCheckBox::clicked, this, &SystemLogWidget::on_logToFileCheckBox_clicked);
    // Every add or clear resets the model, which triggers both the scroll request and the refit.
    connect(model_, &QAbstractItemModel::modelReset, this, &SystemLogWidget::scrollToBottom);
    // A reset, a scroll or a new column width brings rows of unmeasured height.
    connect(model_, &QAbstractItemModel::modelReset, this, &SystemLogWidget::fitRowsLater);
    // Scrolling refits at once rather than later, so newly shown rows get their height as they
    // appear.
    connect(systemLogTableView->verticalScrollBar(), &QScrollBar::valueChanged, this, &SystemLogWidget::fitRowsInView);
    connect(systemLogTableView->horizontalHeader(), &QHeaderView::sectionResized, this, &SystemLogWidget::fitRowsLater);
    // The filter catches viewport resizes, which change how far messages wrap.
    systemLogTableView->viewport()->installEventFilter(this);
}

// Only watches: the base result is returned, so the event still reaches the viewport.
bool SystemLogWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == systemLogTableView->viewport() && event->type() == QEvent::Resize)
        fitRowsLater();
    return QWidget::eventFilter(watched, event);
}

void SystemLogWidget::autoscrollLater() { autoscrollLater_.request(); }

void SystemLogWidget::fitRowsLater() { fitRowsLater_.request(); }

void SystemLogWidget::fitRowsInView() {
    // fitting_ stops re-entry, because a resized row can move the scroll bar, whose valueChanged
    // calls this method again.
    if (fitting_)
        return;
    fitting_ = true;
    QTableView* view = systemLogTableView;
    const int rows = model_->rowCount();
    const int height = view->viewport()->height();
    // The view scrolls by rows, so the top row stays while rows grow.
    for (int row = std::max(0, view->rowAt(0)); row < rows; ++row) {
        view->resizeRowToContents(row);
        if (view->rowViewportPosition(row) + view->rowHeight(row) >= height)
            break;
    }
    fitting_ = false;
}

void SystemLogWidget::fitRowsAboveEnd() {
    QTableView* view = systemLogTableView;
    const int height = view->viewport()->height();
    int used = 0;
    // Walks up from the last row until the measured heights fill the viewport. For example, a
    // 200-pixel viewport whose last rows are 80, 80 and 60 stops after three rows, at 220 pixels.
    // An empty model skips the loop.
    for (int row = model_->rowCount() - 1; row >= 0 && used < height; --row) {
        view->resizeRowToContents(row);
        used += view->rowHeight(row);
    }
}

void SystemLogWidget::showSwitches() {
    // Reads the three flags back from config, so each box shows the value actually in force.
    logDataCheckBox->setChecked(config_->logData);
    enableLogCheckBox->setChecked(config_->enableLogging);
    // Mirrors the flag, so the box never hides that lines go to the file.
    logToFileCheckBox->setChecked(config_->logToFile);
}

void SystemLogWidget::on_clearSystemLogButton_clicked() { model_->clear(); }

void SystemLogWidget::on_enableLogCheckBox_clicked(bool checked) {
    // Writes the flag first and then redraws the boxes from config.
    config_->enableLogging = checked;
    showSwitches();
}

void SystemLogWidget::on_logDataCheckBox_clicked(bool checked) {
    config_->logData = checked;
    showSwitches();
}

void SystemLogWidget::on_logToFileCheckBox_clicked(bool checked) {
    config_->logToFile = checked;
    showSwitches();
}

void SystemLogWidget::on_autoscrollCheckBox_clicked(bool checked) {
    // Unticking only stops future scrolls, while ticking scrolls to the newest entry.
    if (checked)
        autoscrollLater();
}

void SystemLogWidget::scrollToBottom() {
    // Requests an auto-scroll only when the box is ticked; when it is unticked, new entries leave
    // the view where it is.
    if (autoscrollCheckBox->isChecked())
        autoscrollLater();
}

void SystemLogWidget::autoscroll() {
    // With no rows, nothing is done.
    const int rows = model_->rowCount();
    if (rows > 0) {
        // Heights first, or the last row would end up below the bottom.
        fitRowsAboveEnd();
        // PositionAtBottom lines the last row up with the bottom edge of the viewport.
        systemLogTableView->scrollTo(model_->index(rows - 1, 0), QAbstractItemView::PositionAtBottom);
    }
}

}  // namespace relay
