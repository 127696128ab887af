// The style-sheet editor's four buttons and the compiled-in sheet.

#include "relay/app/stylesheet_editor.h"
#include "relay/app/tests/test_app.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using relay::StylesheetEditorWidget;

// Tests the style-sheet editor through its own buttons, the way a user would. Find Next searches
// forward with case sensitivity and does not wrap around. Replace All rewrites the whole text and
// leaves the cursor at the start. Load and Update copy the sheet between the application and the
// editor. Further tests check the form's captions, buddies and tab order, and which images the
// compiled-in resources contain. The fixture remembers the application's style sheet before the
// editor is built and puts it back afterwards, because Update changes the sheet for the whole
// application.
class StylesheetEditor : public ::testing::Test {
protected:
    // Restores the sheet that Update may have replaced, so later tests in the same process are not
    // styled by this one.
    ~StylesheetEditor() override { qApp->setStyleSheet(saved_); }

    // Declared before editor, so it is read, and the test application exists, before the widget is
    // constructed.
    QString saved_ = relay_test::app().styleSheet();
    StylesheetEditorWidget editor;
};

TEST_F(StylesheetEditor, FindNextIsCaseSensitiveForwardWithoutWrap) {
    editor.plainTextEdit->setPlainText("qwidget QWidget x QWidget");
    editor.findLineEdit->setText("QWidget");
    editor.findButton->click();
    // In "qwidget QWidget x QWidget" the lowercase word at 0 is skipped because the search is case
    // sensitive, so the first match starts at 8.
    EXPECT_EQ(editor.plainTextEdit->textCursor().selectionStart(), 8);
    editor.findButton->click();
    // The second match starts after " x " at 18.
    EXPECT_EQ(editor.plainTextEdit->textCursor().selectionStart(), 18);
    editor.findButton->click();
    // The third search finds nothing past 18, and the previous selection is left as it was.
    EXPECT_EQ(editor.plainTextEdit->textCursor().selectionStart(), 18) << "no wrap-around at the end";

    editor.plainTextEdit->moveCursor(QTextCursor::Start);
    editor.findLineEdit->setText("qwidGET");
    editor.findButton->click();
    // "qwidGET" matches nothing case-sensitively, so no selection appears even from the start.
    EXPECT_FALSE(editor.plainTextEdit->textCursor().hasSelection());
}

TEST_F(StylesheetEditor, ReplaceAllPutsTheWholeTextBackWithTheCursorAtTheStart) {
    struct Case {
        const char* text;
        const char* find;
        const char* replace;
        const char* result;
    } cases[] = {
        {"QLabel { color: red; } QLabel#x { color: red; }", "red", "blue",
         "QLabel { color: blue; } QLabel#x { color: blue; }"},
        {"Red red RED", "red", "x", "Red x RED"},
        {"nothing here", "absent", "x", "nothing here"},
        {"unchanged", "", "x", "unchanged"},
    };
    for (const auto& c : cases) {
        editor.plainTextEdit->setPlainText(c.text);
        // Moving to the end first means the position 0 check below proves that Replace All moved
        // the cursor.
        editor.plainTextEdit->moveCursor(QTextCursor::End);
        editor.findLineEdit->setText(c.find);
        editor.replaceLineEdit->setText(c.replace);
        editor.replaceButton->click();
        EXPECT_EQ(editor.plainTextEdit->toPlainText(), c.result) << c.text;
        EXPECT_EQ(editor.plainTextEdit->textCursor().position(), 0) << c.text;
    }
}

TEST_F(StylesheetEditor, LoadShowsTheSheetInUseAndUpdateAppliesTheText) {
    qApp->setStyleSheet("QLabel { color: #123456; }");
    // Load copies the application's current sheet into the editor.
    editor.loadButton->click();
    EXPECT_EQ(editor.plainTextEdit->toPlainText(), "QLabel { color: #123456; }");

    editor.plainTextEdit->setPlainText("QWidget { background: #000000; }");
    editor.updateButton->click();
    EXPECT_EQ(qApp->styleSheet(), "QWidget { background: #000000; }");
    editor.loadButton->click();
    EXPECT_EQ(editor.plainTextEdit->toPlainText(), "QWidget { background: #000000; }");

    editor.plainTextEdit->clear();
    editor.updateButton->click();
    // Clearing the editor and pressing Update sets an empty sheet rather than being ignored.
    EXPECT_TRUE(qApp->styleSheet().isEmpty()) << "an empty editor removes all styling";
}

TEST_F(StylesheetEditor, FormCaptionsAndTabOrder) {
    EXPECT_EQ(editor.windowTitle(), "Stylesheet Editor");
    EXPECT_EQ(editor.label->text(), "Find:");
    // Each label's buddy is the line edit it names, so its shortcut focuses that field.
    EXPECT_EQ(editor.label->buddy(), editor.findLineEdit);
    EXPECT_EQ(editor.label_2->text(), "Replace:");
    EXPECT_EQ(editor.label_2->buddy(), editor.replaceLineEdit);
    EXPECT_EQ(editor.findButton->text(), "Find Next");
    EXPECT_EQ(editor.replaceButton->text(), "Replace All");
    EXPECT_EQ(editor.loadButton->text(), "Load Current Stylesheet to Editor");
    EXPECT_EQ(editor.updateButton->text(), "Update GUI");
    EXPECT_TRUE(editor.updateButton->isDefault());
    EXPECT_TRUE(editor.updateButton->icon().isNull()) << ":/Icons/ok.png is not compiled in";
    const QWidget* order[] = {editor.findLineEdit,  editor.findButton, editor.replaceLineEdit, editor.replaceButton,
                              editor.plainTextEdit, editor.loadButton, editor.updateButton};
    std::vector<const QWidget*> chain;
    // Walks the whole focus chain once, from findLineEdit round to itself, keeping only the seven
    // widgets listed, so other widgets inside the form do not disturb the order check.
    const QWidget* w = editor.findLineEdit;
    do {
        if (std::find(std::begin(order), std::end(order), w) != std::end(order))
            chain.push_back(w);
        w = w->nextInFocusChain();
    } while (w != editor.findLineEdit);
    EXPECT_EQ(chain, std::vector<const QWidget*>(std::begin(order), std::end(order)));
}

TEST(StyleSheetResource, IsOursAndOnlyNamesWhatExists) {
    // Called only so the test application exists before the resource file is opened.
    relay_test::app();
    QFile sheet(":/Resources/stylesheet.css");
    ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(sheet.readAll());
    EXPECT_TRUE(text.contains("QToolBar#mainToolBar"));
    // No url( in the sheet means it cannot name an image that is missing.
    EXPECT_FALSE(text.contains("url(")) << "the sheet refers to no image";
    // Each of these images must load from the resources.
    for (const char* icon : {":/Resources/dev.png", ":/Icons/log_msg_info.png", ":/Icons/log_msg_warning.png",
                             ":/Icons/log_msg_error.png"})
        EXPECT_FALSE(QImage(icon).isNull()) << icon;
    // Neither of these is compiled in, which also explains the null icon on the Update button.
    for (const char* absent : {":/Icons/delete.png", ":/Icons/ok.png"})
        EXPECT_FALSE(QFile::exists(absent)) << absent;
}

}  // namespace
