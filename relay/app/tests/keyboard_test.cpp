// The relay window driven by the keyboard, as a person at a show console
// would: the tuner box takes what was typed once the typing is done.

#include "relay/app/quorvane.h"
#include "relay/app/system_log.h"
#include "relay/app/tests/test_app.h"
#include "relay/app/tests/window_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTableView>

#include <gtest/gtest.h>

namespace {

using relay_test::waitFor;
using relay_test::WindowFixture;

// A started window, shown and active.
class KeyboardFixture : public WindowFixture {
public:
    KeyboardFixture() {
        window->show();
        window->activateWindow();
        active = waitFor([this] { return QApplication::activeWindow() == window.get(); });
    }

    QString focused() const {
        QWidget* w = QApplication::focusWidget();
        if (!w)
            return "(none)";
        return w->objectName().isEmpty() ? QString(w->metaObject()->className()) : w->objectName();
    }

    // Presses `key` on the focused widget and names where the focus went.
    QString press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* w = QApplication::focusWidget();
        if (!w)
            return "(none)";
        QTest::keyClick(w, key, modifiers);
        return focused();
    }

    bool active = false;
};

// The box keeps what is typed until Enter or leaving it; then the slider
// takes the typed value times 100, truncated toward zero, and the box and the
// configuration show the slider's value.
TEST(QuorvaneKeyboard, TunerBoxTakesTheTypedValueWhenTheTypingIsDone) {
    KeyboardFixture f;
    ASSERT_TRUE(f.active);
    auto& ui = f.window->form();
    const relay::SysConfig& config = *f.window->sysConfig();
    ui.paramDockWidget->raise();
    ASSERT_TRUE(waitFor([&] { return ui.qStdTunerValueEdit->isVisible(); }));
    QLineEdit* text = ui.qStdTunerValueEdit->findChild<QLineEdit*>();
    ASSERT_NE(text, nullptr);

    struct Case {
        const char* typed;
        Qt::Key done;
        const char* shown;
        int slider;
    };
    // The second 0.29 leaves the slider where it is: the box still shows 0.28.
    for (const Case& c : {Case{"1.5", Qt::Key_Return, "1.50", 150}, Case{"0.29", Qt::Key_Return, "0.28", 28},
                          Case{"0.29", Qt::Key_Return, "0.28", 28}, Case{"-2.55", Qt::Key_Tab, "-2.54", -254},
                          Case{"-4", Qt::Key_Enter, "-4.00", -400}, Case{"2", Qt::Key_Return, "2.00", 200}}) {
        ui.qStdTunerValueEdit->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(waitFor([&] { return f.focused() == "qStdTunerValueEdit"; })) << c.typed;
        ui.qStdTunerValueEdit->selectAll();
        QTest::keyClicks(text, c.typed);
        EXPECT_EQ(text->text(), QString(c.typed)) << "nothing is written back while typing";
        QTest::keyClick(ui.qStdTunerValueEdit, c.done);
        EXPECT_EQ(ui.qStdTunerValueEdit->text(), QString(c.shown)) << c.typed;
        EXPECT_EQ(ui.qStdTunerSlider->value(), c.slider) << c.typed;
        EXPECT_DOUBLE_EQ(config.tuner, c.slider / 100.0) << c.typed;
    }

    // The slider moves the box, and every slider position stays put.
    for (int v : {29, 57, -255, 1}) {
        ui.qStdTunerSlider->setValue(v);
        EXPECT_EQ(ui.qStdTunerSlider->value(), v);
        EXPECT_DOUBLE_EQ(ui.qStdTunerValueEdit->value(), v / 100.0);
        EXPECT_DOUBLE_EQ(config.tuner, v / 100.0);
    }
}

}  // namespace
