#pragma once
// The controls of a Dialog, found by their control id. Each wraps one Qt
// widget whose object name is "ctl<id>", so tests find it. Writes made
// through these classes never run a handler: handlers answer users only.
// All text is UTF-8.

#include <string>
#include <vector>

class QWidget;
class QLineEdit;
class QLabel;
class QCheckBox;
class QPushButton;
class QGroupBox;
class QComboBox;
class QSlider;
class QTableWidget;

namespace platform {

class LogView;

// A rectangle in pixels, relative to the dialog's client area.
struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
};

class Control {
public:
    virtual ~Control() = default;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    int id() const { return id_; }
    void setVisible(bool visible);
    void show() { setVisible(true); }
    void hide() { setVisible(false); }
    // Not hidden by the program (whether the dialog itself shows or not).
    bool isVisible() const;
    void setEnabled(bool enabled);
    bool isEnabled() const;
    void setFocus();
    PixelRect geometry() const;

    // The caption or content, where the control has one; empty otherwise.
    virtual std::string text() const { return {}; }
    virtual void setText(const std::string&) {}

    // The Qt widget, for tests and for code that is Qt already.
    QWidget* widget() const { return widget_; }

protected:
    Control(int id, QWidget* widget) : id_(id), widget_(widget) {}

private:
    int id_;
    QWidget* widget_;
};

class Edit final : public Control {
public:
    Edit(int id, QLineEdit* edit);
    std::string text() const override;
    void setText(const std::string& text) override;
    void setReadOnly(bool readOnly);
    bool isReadOnly() const;
    // Characters the user may type; 0 for no limit.
    void setMaxChars(int count);
    void selectAll();

private:
    QLineEdit* edit_;
};

class StaticText final : public Control {
public:
    StaticText(int id, QLabel* label);
    std::string text() const override;
    void setText(const std::string& text) override;

private:
    QLabel* label_;
};

class CheckBox final : public Control {
public:
    CheckBox(int id, QCheckBox* box);
    std::string text() const override;
    void setText(const std::string& text) override;
    bool isChecked() const;
    void setChecked(bool checked);

private:
    QCheckBox* box_;
};

class Button final : public Control {
public:
    Button(int id, QPushButton* button);
    std::string text() const override;
    void setText(const std::string& text) override;

private:
    QPushButton* button_;
};

class GroupBox final : public Control {
public:
    GroupBox(int id, QGroupBox* box);
    std::string text() const override;
    void setText(const std::string& text) override;

private:
    QGroupBox* box_;
};

// A list of text lines (the message logs). Adding a line costs the same
// however many the list holds.
class ListBox final : public Control {
public:
    ListBox(int id, LogView* list);
    // Appends a line and returns its index; at the line limit the oldest line goes first.
    int addLine(const std::string& text);
    int count() const;
    std::string line(int index) const;
    void deleteLine(int index);
    void clear();
    // Selects a line and scrolls to it; -1 selects none. The scroll waits for
    // the event loop, so a burst of lines scrolls once.
    void setCurSel(int index);
    int curSel() const;
    // Redrawing off while many lines change, on again afterwards.
    void setRedraw(bool redraw);
    // At most this many lines (0: no limit).
    void setMaxLines(int count);

private:
    LogView* list_;
};

// A drop-down list: a fixed set of entries, one or none selected.
class ComboBox final : public Control {
public:
    ComboBox(int id, QComboBox* combo);
    int addItem(const std::string& text);
    int count() const;
    std::string itemText(int index) const;
    // -1 when nothing is selected.
    int curSel() const;
    // An index outside the entries selects none.
    void setCurSel(int index);
    void clear();

private:
    QComboBox* combo_;
};

// A horizontal trackbar.
class Slider final : public Control {
public:
    Slider(int id, QSlider* slider);
    void setRange(int minimum, int maximum);
    int rangeMin() const;
    int rangeMax() const;
    int position() const;
    void setPosition(int position);

private:
    QSlider* slider_;
};

enum class Align { Left, Right, Center };

// A report-style list view: columns with headers, rows of text, whole rows
// selected.
class ListView final : public Control {
public:
    ListView(int id, QTableWidget* table);
    // Inserts a column at `index` (an index past the end appends) and returns
    // where it went.
    int insertColumn(int index, const std::string& caption, int widthPixels, Align align = Align::Left);
    int columnCount() const;
    // Inserts a row at `row` (past the end appends) with the first column's
    // text and returns its index.
    int insertRow(int row, const std::string& text);
    int rowCount() const;
    void setItemText(int row, int column, const std::string& text);
    std::string itemText(int row, int column) const;
    void deleteRow(int row);
    void deleteAllRows();
    void setRowSelected(int row, bool selected);
    bool isRowSelected(int row) const;
    std::vector<int> selectedRows() const;
    void setMultiSelect(bool multiple);
    void setGridLines(bool on);

private:
    QTableWidget* table_;
};

}  // namespace platform
