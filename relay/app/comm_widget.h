#pragma once
// The dock that holds the input and output connection groups.

#include <QDockWidget>

namespace relay {

class CommWidget : public QDockWidget {
    Q_OBJECT

public:
    explicit CommWidget(QWidget* parent = nullptr) : QDockWidget(parent) {}
};

}  // namespace relay
