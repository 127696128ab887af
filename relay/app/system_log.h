#pragma once
// The system log shown in the main window: a table of the last 4000 lines
// with their local time and level, and the switches below it.

#include "platform/coalesced_call.h"
#include "relay/engine/sys_config.h"

#include <QAbstractTableModel>
#include <QWidget>

#include <boost/shared_ptr.hpp>

#include <ctime>
#include <deque>

class QCheckBox;
class QHBoxLayout;
class QPushButton;
class QTableView;

namespace relay {

struct LogEntry {
    SysConfig::LogLevel level;
    std::tm time;
    QString text;
};

class SystemLogTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    static constexpr std::size_t kMaxEntries = 4000;

    explicit SystemLogTableModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void clear();

public slots:
    void systemLogEntryAdd(relay::SysConfig::LogLevel level, const QString& text);

private:
    std::deque<boost::shared_ptr<LogEntry>> entries_;
};

class SystemLogWidget : public QWidget {
    Q_OBJECT

public:
    // `config` holds the switches and outlives the widget.
    explicit SystemLogWidget(SysConfig* config, QWidget* parent = nullptr);

    SystemLogTableModel* model() const { return model_; }
    // Ticks the three switch boxes as the configuration holds them.
    void showSwitches();

    QTableView* systemLogTableView = nullptr;
    QHBoxLayout* horizontalLayout_5 = nullptr;
    QCheckBox* enableLogCheckBox = nullptr;
    QCheckBox* logDataCheckBox = nullptr;
    QCheckBox* logToFileCheckBox = nullptr;
    QCheckBox* autoscrollCheckBox = nullptr;
    QPushButton* clearSystemLogButton = nullptr;

public slots:
    void on_clearSystemLogButton_clicked();
    void on_enableLogCheckBox_clicked(bool checked);
    void on_logDataCheckBox_clicked(bool checked);
    void on_autoscrollCheckBox_clicked(bool checked);
    void on_logToFileCheckBox_clicked(bool checked);
    void scrollToBottom();
    void autoscroll();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Long messages wrap. Only the rows in sight (and, before scrolling to
    // the end, those that will be) get their height measured: measuring all
    // 4000 after every line would stall the window.
    void autoscrollLater();
    void fitRowsLater();
    void fitRowsInView();
    void fitRowsAboveEnd();

    SysConfig* config_;
    SystemLogTableModel* model_ = nullptr;
    // A burst of lines needs one scroll at its end, not one per line; the
    // delay lets the view finish its reset first.
    platform::CoalescedCall autoscrollLater_{this, 1, [this] { autoscroll(); }};
    // After the view has taken in the reset or the new sizes.
    platform::CoalescedCall fitRowsLater_{this, 0, [this] { fitRowsInView(); }};
    bool fitting_ = false;
};

}  // namespace relay
