// The "Activate" box of the trackables table: a click inside the centred
// box toggles it, a click elsewhere in the cell does not.

#include "relay/app/beacon_check_box_delegate.h"
#include "relay/app/tests/test_app.h"
#include "relay/engine/trackables_table_model.h"

#include <QHeaderView>
#include <QTableView>

#include <gtest/gtest.h>

namespace {

// A two-row trackables list shown through the model, with the delegate on column 0. Column 0 is
// fixed at 120 wide and rows at 30 high, so the centred box and the click points land where the
// tests expect.
class CheckBoxDelegate : public ::testing::Test {
protected:
    void SetUp() override {
        list.add("7");
        list.add("12");
        view.setModel(&model);
        view.setItemDelegateForColumn(0, &delegate);
        view.horizontalHeader()->resizeSection(0, 120);
        view.verticalHeader()->setDefaultSectionSize(30);
        view.resize(300, 200);
        view.show();
        // Clicks need a mapped viewport; the ASSERT stops the test when the window never appears.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    // Builds the style option the view would hand the delegate for `index`: its cell rect, the
    // viewport's state and a 16×16 decoration size. With it, checkRect and editorEvent can be
    // called directly, outside painting.
    QStyleOptionViewItem optionFor(const QModelIndex& index) {
        QStyleOptionViewItem option;
        option.initFrom(view.viewport());
        option.widget = &view;
        option.rect = view.visualRect(index);
        option.decorationSize = QSize(16, 16);
        option.direction = view.layoutDirection();
        return option;
    }

    QApplication& app = relay_test::app();
    relay::TrackablesList list;
    relay::TrackablesListTableModel model{list};
    relay::BeaconCheckBoxDelegate delegate;
    QTableView view;
};

TEST_F(CheckBoxDelegate, CheckRectangleIsCentredInTheCell) {
    const QModelIndex index = model.index(0, 0);
    const QStyleOptionViewItem option = optionFor(index);
    const QRect box = relay::BeaconCheckBoxDelegate::checkRect(option);
    EXPECT_EQ(box.size(), QSize(21, 16));
    EXPECT_NEAR(box.center().x(), option.rect.center().x(), 1);
    EXPECT_NEAR(box.center().y(), option.rect.center().y(), 1);
}

TEST_F(CheckBoxDelegate, ClickInsideTogglesClickOutsideDoesNot) {
    const QModelIndex first = model.index(0, 0);
    const QRect cell = view.visualRect(first);
    ASSERT_TRUE(list.at(0)->active);

    // Two pixels in from the cell's top-left corner lies outside the centred box, so nothing
    // changes.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, cell.topLeft() + QPoint(2, 2));
    EXPECT_TRUE(list.at(0)->active) << "a click beside the box leaves it";

    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_FALSE(list.at(0)->active);
    EXPECT_EQ(model.index(0, 0).data(Qt::CheckStateRole).toInt(), 0);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(model.index(0, 0)).center());
    EXPECT_TRUE(list.at(0)->active);
    EXPECT_TRUE(list.at(1)->active) << "the other row is untouched";
}

TEST_F(CheckBoxDelegate, OnlyMouseReleaseOnACheckableCellCounts) {
    const QModelIndex box = model.index(0, 0);
    QStyleOptionViewItem option = optionFor(box);
    const QPoint centre = option.rect.center();
    // A press at the box centre is refused; only a release can toggle.
    QMouseEvent press(QEvent::MouseButtonPress, centre, view.viewport()->mapToGlobal(centre), Qt::LeftButton,
                      Qt::LeftButton, {});
    EXPECT_FALSE(delegate.editorEvent(&press, &model, option, box));
    // A space key is refused too, so the delegate gives the box no keyboard toggle.
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, {});
    EXPECT_FALSE(delegate.editorEvent(&space, &model, option, box));
    const QModelIndex name = model.index(0, 1);
    QStyleOptionViewItem nameOption = optionFor(name);
    // A release in the name column is refused, and row 0 is still active after all three events.
    QMouseEvent release(QEvent::MouseButtonRelease, nameOption.rect.center(),
                        view.viewport()->mapToGlobal(nameOption.rect.center()), Qt::LeftButton, {}, {});
    EXPECT_FALSE(delegate.editorEvent(&release, &model, nameOption, name)) << "the name column has no box";
    EXPECT_TRUE(list.at(0)->active);
}

}  // namespace
