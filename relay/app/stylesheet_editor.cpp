/*
 * Builds the style-sheet editor's controls in code and wires its four buttons to their slots. The
 * text box holds a working copy: Load fills it from the application's current style sheet, and
 * Find Next and Replace All work only on that copy. Nothing changes on screen until Update GUI
 * applies the copy to the whole application. Both find and replace are case sensitive.
 */
#include "relay/app/stylesheet_editor.h"

#include "relay/app/resource_icon.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

namespace relay {

namespace {

// Copies the widget's current font and changes only its point size, so family and weight stay as
// inherited.
QFont pointFont(const QWidget* widget, int points) {
    QFont font = widget->font();
    font.setPointSize(points);
    return font;
}

}  // namespace

StylesheetEditorWidget::StylesheetEditorWidget(QWidget* parent) : QWidget(parent) {
    setObjectName("StylesheetEditorWidget");
    setWindowTitle("Stylesheet Editor");
    resize(640, 380);

    // Zero spacing and margins let the group box fill the window edge to edge.
    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* groupBox_2 = new QGroupBox(this);
    groupBox_2->setObjectName("groupBox_2");
    outer->addWidget(groupBox_2);
    auto* verticalLayout_5 = new QVBoxLayout(groupBox_2);
    verticalLayout_5->setObjectName("verticalLayout_5");
    verticalLayout_5->setSpacing(2);
    verticalLayout_5->setContentsMargins(1, 1, 1, 1);

    auto* horizontalLayout_2 = new QHBoxLayout;
    horizontalLayout_2->setObjectName("horizontalLayout_2");
    horizontalLayout_2->setSpacing(10);
    label = new QLabel("Find:", groupBox_2);
    label->setObjectName("label");
    findLineEdit = new QLineEdit(groupBox_2);
    findLineEdit->setObjectName("findLineEdit");
    findLineEdit->setMinimumHeight(30);
    findLineEdit->setFont(pointFont(findLineEdit, 12));
    label->setBuddy(findLineEdit);
    findButton = new QPushButton("Find Next", groupBox_2);
    findButton->setObjectName("findButton");
    findButton->setMinimumSize(100, 30);
    label_2 = new QLabel("Replace:", groupBox_2);
    label_2->setObjectName("label_2");
    replaceLineEdit = new QLineEdit(groupBox_2);
    replaceLineEdit->setObjectName("replaceLineEdit");
    replaceLineEdit->setMinimumHeight(30);
    replaceLineEdit->setFont(pointFont(replaceLineEdit, 12));
    label_2->setBuddy(replaceLineEdit);
    replaceButton = new QPushButton("Replace All", groupBox_2);
    replaceButton->setObjectName("replaceButton");
    replaceButton->setMinimumSize(100, 30);
    // The casts give the initializer list a single element type, and the list order is the
    // left-to-right order of the row.
    for (QWidget* w :
         {static_cast<QWidget*>(label), static_cast<QWidget*>(findLineEdit), static_cast<QWidget*>(findButton),
          static_cast<QWidget*>(label_2), static_cast<QWidget*>(replaceLineEdit), static_cast<QWidget*>(replaceButton)})
        horizontalLayout_2->addWidget(w);
    verticalLayout_5->addLayout(horizontalLayout_2);

    plainTextEdit = new QPlainTextEdit(groupBox_2);
    plainTextEdit->setObjectName("plainTextEdit");
    plainTextEdit->setFont(pointFont(plainTextEdit, 9));
    // Stretch factor 1 gives the text box all spare height, while the two button rows keep their
    // own.
    verticalLayout_5->addWidget(plainTextEdit, 1);

    auto* horizontalLayout = new QHBoxLayout;
    horizontalLayout->setObjectName("horizontalLayout");
    horizontalLayout->setSpacing(5);
    loadButton = new QPushButton("Load Current Stylesheet to Editor", groupBox_2);
    loadButton->setObjectName("loadButton");
    loadButton->setMinimumSize(140, 35);
    loadButton->setMaximumHeight(50);
    updateButton = new QPushButton("Update GUI", groupBox_2);
    updateButton->setObjectName("updateButton");
    updateButton->setMinimumSize(140, 35);
    updateButton->setMaximumHeight(50);
    // Not among the compiled-in resources: the button shows no icon.
    updateButton->setIcon(resourceIcon(":/Icons/ok.png"));
    updateButton->setDefault(true);
    // Both buttons get stretch 1 with a stretch between them, so they share the extra width and
    // sit at opposite ends.
    horizontalLayout->addWidget(loadButton, 1);
    horizontalLayout->addStretch();
    horizontalLayout->addWidget(updateButton, 1);
    verticalLayout_5->addLayout(horizontalLayout);

    // Tab walks the window top to bottom and left to right, matching the layout.
    setTabOrder(findLineEdit, findButton);
    setTabOrder(findButton, replaceLineEdit);
    setTabOrder(replaceLineEdit, replaceButton);
    setTabOrder(replaceButton, plainTextEdit);
    setTabOrder(plainTextEdit, loadButton);
    setTabOrder(loadButton, updateButton);

    connect(findButton, &QPushButton::clicked, this, &StylesheetEditorWidget::on_findButton_clicked);
    connect(replaceButton, &QPushButton::clicked, this, &StylesheetEditorWidget::on_replaceButton_clicked);
    connect(loadButton, &QPushButton::clicked, this, &StylesheetEditorWidget::on_loadButton_clicked);
    connect(updateButton, &QPushButton::clicked, this, &StylesheetEditorWidget::on_updateButton_clicked);
}

// Searches forward from the cursor and selects the next match, without wrapping to the start. When
// there is no further match the selection stays where it was, and the ignored result means nothing
// tells the user.
void StylesheetEditorWidget::on_findButton_clicked() {
    plainTextEdit->find(findLineEdit->text(), QTextDocument::FindCaseSensitively);
}

// Replaces within a copy of the whole text and then writes it back. For example, finding red and
// replacing it with blue turns color:red; border:1px solid red into color:blue; border:1px solid
// blue, while Red is left alone. Writing the text back clears the box's undo history.
void StylesheetEditorWidget::on_replaceButton_clicked() {
    QString text = plainTextEdit->toPlainText();
    // An empty search text would insert the replacement between every character.
    if (!findLineEdit->text().isEmpty())
        text.replace(findLineEdit->text(), replaceLineEdit->text(), Qt::CaseSensitive);
    plainTextEdit->setPlainText(text);
}

// Overwrites whatever is in the box, including edits that have not been applied.
void StylesheetEditorWidget::on_loadButton_clicked() { plainTextEdit->setPlainText(qApp->styleSheet()); }

// Applies the text to every widget of the application at once, and an empty box removes the sheet.
void StylesheetEditorWidget::on_updateButton_clicked() { qApp->setStyleSheet(plainTextEdit->toPlainText()); }

}  // namespace relay
