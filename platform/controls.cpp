/*
 * Implements the control wrappers by forwarding each call to the Qt widget handed to the
 * constructor, converting between UTF-8 std::string and QString on the way. Control keeps the
 * widget pointer, and each subclass keeps the same widget under its own type, so both refer to one
 * object. Setters that could make the widget emit a change signal hold a QSignalBlocker while they
 * run, which keeps program writes from reaching the dialog's handlers. ListBox hands its work to
 * LogView, and ListView adds row selection and per-column alignment on top of QTableWidget.
 */
#include "platform/controls.h"

#include "platform/log_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTableWidget>

namespace platform {

namespace {

// Converts UTF-8 text for Qt; the reverse direction uses toStdString, which also yields UTF-8.
QString q(const std::string& text) { return QString::fromStdString(text); }

// Maps the header alignment to Qt, always centred vertically; Left and any value not listed fall
// through to left alignment.
Qt::Alignment toQt(Align align) {
    switch (align) {
        case Align::Right:
            return Qt::AlignRight | Qt::AlignVCenter;
        case Align::Center:
            return Qt::AlignHCenter | Qt::AlignVCenter;
        case Align::Left:
            break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

}  // namespace

void Control::setVisible(bool visible) { widget_->setVisible(visible); }

// isHidden reports only an explicit hide on this widget, so a control in a dialog not yet shown
// still counts as visible.
bool Control::isVisible() const { return !widget_->isHidden(); }

void Control::setEnabled(bool enabled) { widget_->setEnabled(enabled); }

bool Control::isEnabled() const { return widget_->isEnabled(); }

void Control::setFocus() { widget_->setFocus(Qt::OtherFocusReason); }

PixelRect Control::geometry() const {
    QRect r = widget_->geometry();
    return {r.x(), r.y(), r.width(), r.height()};
}

Edit::Edit(int id, QLineEdit* edit) : Control(id, edit), edit_(edit) {}

std::string Edit::text() const { return edit_->text().toStdString(); }

void Edit::setText(const std::string& text) {
    // The blocker silences the line edit's signals until the scope ends, so a handler connected to
    // text changes does not run for this write.
    QSignalBlocker block(edit_);
    edit_->setText(q(text));
}

void Edit::setReadOnly(bool readOnly) { edit_->setReadOnly(readOnly); }

bool Edit::isReadOnly() const { return edit_->isReadOnly(); }

void Edit::setMaxChars(int count) {
    QSignalBlocker block(edit_);
    // Zero or a negative count means no limit, which is expressed as 32767, QLineEdit's own
    // default maximum length.
    edit_->setMaxLength(count > 0 ? count : 32767);
}

void Edit::selectAll() { edit_->selectAll(); }

StaticText::StaticText(int id, QLabel* label) : Control(id, label), label_(label) {}

std::string StaticText::text() const { return label_->text().toStdString(); }

void StaticText::setText(const std::string& text) { label_->setText(q(text)); }

CheckBox::CheckBox(int id, QCheckBox* box) : Control(id, box), box_(box) {}

std::string CheckBox::text() const { return box_->text().toStdString(); }

void CheckBox::setText(const std::string& text) { box_->setText(q(text)); }

bool CheckBox::isChecked() const { return box_->isChecked(); }

void CheckBox::setChecked(bool checked) {
    QSignalBlocker block(box_);
    box_->setChecked(checked);
}

Button::Button(int id, QPushButton* button) : Control(id, button), button_(button) {}

std::string Button::text() const { return button_->text().toStdString(); }

void Button::setText(const std::string& text) { button_->setText(q(text)); }

GroupBox::GroupBox(int id, QGroupBox* box) : Control(id, box), box_(box) {}

std::string GroupBox::text() const { return box_->title().toStdString(); }

void GroupBox::setText(const std::string& text) { box_->setTitle(q(text)); }

ListBox::ListBox(int id, LogView* list) : Control(id, list), list_(list) {}

int ListBox::addLine(const std::string& text) { return list_->addLine(q(text)); }

int ListBox::count() const { return list_->count(); }

std::string ListBox::line(int index) const { return list_->line(index).toStdString(); }

void ListBox::deleteLine(int index) { list_->removeLine(index); }

void ListBox::clear() { list_->clear(); }

void ListBox::setCurSel(int index) { list_->setCurrent(index); }

int ListBox::curSel() const { return list_->current(); }

// Turning updates back on does not repaint by itself, so the viewport is marked for an update to
// show lines changed while redraw was off.
void ListBox::setRedraw(bool redraw) {
    list_->setUpdatesEnabled(redraw);
    if (redraw)
        list_->viewport()->update();
}

void ListBox::setMaxLines(int count) { list_->setMaxLines(count); }

ComboBox::ComboBox(int id, QComboBox* combo) : Control(id, combo), combo_(combo) {}

int ComboBox::addItem(const std::string& text) {
    QSignalBlocker block(combo_);
    // Qt makes the first item current when it goes into an empty box, so the selection is read
    // first to undo that. Example: in an empty box before is -1, the first addItem makes index 0
    // current, and setCurrentIndex(-1) clears it again.
    int before = combo_->currentIndex();
    combo_->addItem(q(text));
    // A drop-down list starts with no selection; adding entries does not choose one.
    if (before < 0)
        combo_->setCurrentIndex(-1);
    // New items are appended, so the last index is the one just added.
    return combo_->count() - 1;
}

int ComboBox::count() const { return combo_->count(); }

std::string ComboBox::itemText(int index) const { return combo_->itemText(index).toStdString(); }

int ComboBox::curSel() const { return combo_->currentIndex(); }

void ComboBox::setCurSel(int index) {
    QSignalBlocker block(combo_);
    // Indices outside 0..count-1 become -1. Example: with three entries, 3 or -5 clears the
    // selection instead of being passed to Qt.
    combo_->setCurrentIndex(index >= 0 && index < combo_->count() ? index : -1);
}

void ComboBox::clear() {
    QSignalBlocker block(combo_);
    combo_->clear();
}

Slider::Slider(int id, QSlider* slider) : Control(id, slider), slider_(slider) {}

void Slider::setRange(int minimum, int maximum) {
    QSignalBlocker block(slider_);
    slider_->setRange(minimum, maximum);
}

int Slider::rangeMin() const { return slider_->minimum(); }

int Slider::rangeMax() const { return slider_->maximum(); }

int Slider::position() const {
    // While the user drags, the position leads the value.
    return slider_->sliderPosition();
}

void Slider::setPosition(int position) {
    QSignalBlocker block(slider_);
    // setValue moves both the value and the handle; with signals blocked, no scroll handler hears
    // of it.
    slider_->setValue(position);
}

ListView::ListView(int id, QTableWidget* table) : Control(id, table), table_(table) {}

int ListView::insertColumn(int index, const std::string& caption, int widthPixels, Align align) {
    QSignalBlocker block(table_);
    // Negative indices clamp to 0 and indices past the end clamp to columnCount, so with 2 columns
    // an index of 9 inserts at 2.
    int at = index < 0 ? 0 : std::min(index, table_->columnCount());
    table_->insertColumn(at);
    // The header item carries the alignment that setItemText later copies into each new cell of
    // this column; the table takes ownership of it.
    auto* header = new QTableWidgetItem(q(caption));
    header->setTextAlignment(toQt(align));
    table_->setHorizontalHeaderItem(at, header);
    table_->setColumnWidth(at, widthPixels);
    return at;
}

int ListView::columnCount() const { return table_->columnCount(); }

int ListView::insertRow(int row, const std::string& text) {
    QSignalBlocker block(table_);
    // Both the table and its selection model are blocked, since inserting a row can shift the
    // selection, and that change would otherwise reach the item-changed handler.
    QSignalBlocker blockSelection(table_->selectionModel());
    int at = row < 0 ? 0 : std::min(row, table_->rowCount());
    table_->insertRow(at);
    setItemText(at, 0, text);  // nothing while there are no columns
    return at;
}

int ListView::rowCount() const { return table_->rowCount(); }

void ListView::setItemText(int row, int column, const std::string& text) {
    // Out-of-range cells are ignored rather than created, so rows and columns come only from
    // insertRow and insertColumn.
    if (row < 0 || row >= table_->rowCount() || column < 0 || column >= table_->columnCount())
        return;
    QSignalBlocker block(table_);
    QTableWidgetItem* item = table_->item(row, column);
    // A cell is created on its first write: selectable and enabled but not editable, and aligned
    // like its column header when one exists.
    if (!item) {
        item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        if (QTableWidgetItem* header = table_->horizontalHeaderItem(column))
            item->setTextAlignment(Qt::Alignment(header->textAlignment()));
        table_->setItem(row, column, item);
    }
    item->setText(q(text));
}

std::string ListView::itemText(int row, int column) const {
    QTableWidgetItem* item = table_->item(row, column);
    // A cell never written has no item and reads as empty text.
    return item ? item->text().toStdString() : std::string();
}

void ListView::deleteRow(int row) {
    QSignalBlocker block(table_);
    QSignalBlocker blockSelection(table_->selectionModel());
    table_->removeRow(row);
}

void ListView::deleteAllRows() {
    QSignalBlocker block(table_);
    QSignalBlocker blockSelection(table_->selectionModel());
    // Setting the row count to zero removes all rows at once and keeps the columns and their
    // headers.
    table_->setRowCount(0);
}

void ListView::setRowSelected(int row, bool selected) {
    if (row < 0 || row >= table_->rowCount())
        return;
    // With the selection model blocked, the view does not learn of the change from its signal, so
    // the viewport is repainted by hand; Rows makes the selection span every column of the row.
    QSignalBlocker blockSelection(table_->selectionModel());
    QModelIndex index = table_->model()->index(row, 0);
    table_->selectionModel()->select(
        index, (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) | QItemSelectionModel::Rows);
    table_->viewport()->update();
}

// An invalid parent index means the table's top level, where all rows live.
bool ListView::isRowSelected(int row) const { return table_->selectionModel()->isRowSelected(row, QModelIndex()); }

// Scans every row, so the result comes out in ascending order at one check per row.
std::vector<int> ListView::selectedRows() const {
    std::vector<int> rows;
    for (int row = 0; row < table_->rowCount(); ++row)
        if (isRowSelected(row))
            rows.push_back(row);
    return rows;
}

void ListView::setMultiSelect(bool multiple) {
    table_->setSelectionMode(multiple ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

void ListView::setGridLines(bool on) { table_->setShowGrid(on); }

}  // namespace platform
