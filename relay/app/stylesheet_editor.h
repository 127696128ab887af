#pragma once
// A small window that edits the running application's style sheet: find,
// replace all, load the sheet in use, apply the edited text.

#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace relay {

class StylesheetEditorWidget : public QWidget {
    Q_OBJECT

public:
    explicit StylesheetEditorWidget(QWidget* parent = nullptr);

    QLabel* label = nullptr;
    QLineEdit* findLineEdit = nullptr;
    QPushButton* findButton = nullptr;
    QLabel* label_2 = nullptr;
    QLineEdit* replaceLineEdit = nullptr;
    QPushButton* replaceButton = nullptr;
    QPlainTextEdit* plainTextEdit = nullptr;
    QPushButton* loadButton = nullptr;
    QPushButton* updateButton = nullptr;

public slots:
    void on_findButton_clicked();
    void on_replaceButton_clicked();
    void on_loadButton_clicked();
    void on_updateButton_clicked();
};

}  // namespace relay
