// The shared widgets under the offscreen platform: the flow layout's wrapping rule, the wheel guard
// on a combo box in a scroll area, the select-on-focus inputs and the window size cap.

#include "kelvoran/ui/widgets/widgets.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

using kelvoran::ui::FlowLayout;

namespace {

// Three 100 x 30 widgets in a flow layout with the given margin and spacing 4.
struct ThreeBoxes
{
    explicit ThreeBoxes(int margin = 0)
    {
        layout = new FlowLayout(&container, margin, 4);
        for (int i = 0; i < 3; ++i) {
            auto* box = new QWidget(&container);
            box->setFixedSize(100, 30);
            // Shown children of a hidden container count as visible to the layout.
            box->show();
            layout->addWidget(box);
            boxes.push_back(box);
        }
    }

    QWidget container;
    FlowLayout* layout = nullptr;
    std::vector<QWidget*> boxes;
};

TEST(FlowLayout, WrapsWhenAnItemWouldReachTheLastPixelColumn)
{
    struct Case
    {
        int width;
        std::vector<QPoint> positions;
        int height;
    };
    const std::vector<Case> cases = {
        {250, {{0, 0}, {104, 0}, {0, 34}}, 64},
        {308, {{0, 0}, {104, 0}, {0, 34}}, 64}, // the third would end on the last column
        {309, {{0, 0}, {104, 0}, {208, 0}}, 30},
        {150, {{0, 0}, {0, 34}, {0, 68}}, 98},
        {40, {{0, 0}, {0, 34}, {0, 68}}, 98}, // wider than the area: alone on its row
    };
    for (const Case& c : cases) {
        ThreeBoxes flow;
        EXPECT_TRUE(flow.layout->hasHeightForWidth());
        EXPECT_EQ(flow.layout->heightForWidth(c.width), c.height) << c.width;
        flow.layout->setGeometry(QRect(0, 0, c.width, c.height));
        for (std::size_t i = 0; i < flow.boxes.size(); ++i) {
            EXPECT_EQ(flow.boxes[i]->geometry(), QRect(c.positions[i], QSize(100, 30)))
                << "width " << c.width << " box " << i;
        }
    }
}

TEST(FlowLayout, MarginsOffsetTheItemsAndCountInTheHeight)
{
    ThreeBoxes flow(10);
    // Working width 309 - 20 = 289: the third box wraps.
    EXPECT_EQ(flow.layout->heightForWidth(309), 10 + 30 + 4 + 30 + 10);
    flow.layout->setGeometry(QRect(5, 7, 309, 200));
    EXPECT_EQ(flow.boxes[0]->pos(), QPoint(15, 17));
    EXPECT_EQ(flow.boxes[1]->pos(), QPoint(119, 17));
    EXPECT_EQ(flow.boxes[2]->pos(), QPoint(15, 51));
    // Size hint and minimum size: the largest item plus the margins.
    EXPECT_EQ(flow.layout->minimumSize(), QSize(120, 50));
    EXPECT_EQ(flow.layout->sizeHint(), QSize(120, 50));
}

TEST(FlowLayout, HiddenItemStillAdvancesBySpacing)
{
    ThreeBoxes flow;
    flow.boxes[1]->hide();
    flow.layout->setGeometry(QRect(0, 0, 1000, 30));
    EXPECT_EQ(flow.boxes[2]->pos(), QPoint(108, 0));
}

TEST(FlowLayout, EmptyLayoutAndItemAccess)
{
    QWidget container;
    auto* layout = new FlowLayout(&container, 6, 4);
    EXPECT_EQ(layout->heightForWidth(300), 12);
    EXPECT_EQ(layout->sizeHint(), QSize(12, 12));
    EXPECT_EQ(layout->expandingDirections(), Qt::Orientations());
    EXPECT_EQ(layout->itemAt(0), nullptr);
    EXPECT_EQ(layout->takeAt(0), nullptr);

    auto* button = new QPushButton(QStringLiteral("A"), &container);
    layout->addWidget(button);
    EXPECT_EQ(layout->count(), 1);
    EXPECT_EQ(layout->itemAt(-1), nullptr);
    EXPECT_EQ(layout->itemAt(1), nullptr);
    std::unique_ptr<QLayoutItem> taken(layout->takeAt(0));
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->widget(), button);
    EXPECT_EQ(layout->count(), 0);
}

TEST(WrappedRow, BuildsAFlowContainerInTheParentLayout)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* ok = new QPushButton(QStringLiteral("OK"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    QWidget* row = kelvoran::ui::add_wrapped_row(column, {ok, cancel});
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(column->indexOf(row), 0);
    EXPECT_EQ(row->parentWidget(), &window);

    auto* flow = qobject_cast<FlowLayout*>(row->layout());
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ(flow->spacing(), 4);
    EXPECT_EQ(flow->contentsMargins(), QMargins(0, 0, 0, 0));
    ASSERT_EQ(flow->count(), 2);
    EXPECT_EQ(flow->itemAt(0)->widget(), ok);
    EXPECT_EQ(flow->itemAt(1)->widget(), cancel);
    EXPECT_EQ(ok->parentWidget(), row);
    EXPECT_EQ(cancel->sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);
    EXPECT_EQ(cancel->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
}

// Sends a wheel turn (one notch down) to the combo box; returns whether it was accepted.
bool turn_wheel(QComboBox* combo)
{
    const QPointF centre = QPointF(combo->rect().center());
    QWheelEvent wheel(centre, combo->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(combo, &wheel);
    return wheel.isAccepted();
}

// The guard lives on the one test application; each test removes it again, so the other tests
// see the application as Qt made it.
class ComboBoxWheelGuardTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        qDeleteAll(qApp->findChildren<kelvoran::ui::ComboBoxWheelGuard*>(Qt::FindDirectChildrenOnly));
    }
};

TEST_F(ComboBoxWheelGuardTest, WheelOverClosedComboLeavesSelection)
{
    QScrollArea area;
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    auto* combo = new QComboBox;
    combo->addItems({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
    column->addWidget(combo);
    form->setMinimumHeight(2000);
    area.setWidget(form);
    area.resize(300, 200);
    area.show();

    // Without the guard the wheel moves the selection: the event does reach the combo box.
    ASSERT_TRUE(turn_wheel(combo));
    ASSERT_EQ(combo->currentIndex(), 1);

    kelvoran::ui::ComboBoxWheelGuard* guard = kelvoran::ui::install_combo_box_wheel_guard(qApp);
    ASSERT_NE(guard, nullptr);
    EXPECT_FALSE(turn_wheel(combo)); // left unaccepted, so the parents may scroll
    EXPECT_EQ(combo->currentIndex(), 1);

    // Other widgets still get their wheel.
    auto* other = new QWidget(form);
    QWheelEvent wheel(QPointF(1, 1), QPointF(1, 1), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    wheel.ignore();
    EXPECT_FALSE(guard->eventFilter(other, &wheel));
}

TEST_F(ComboBoxWheelGuardTest, SecondInstallFindsTheFirst)
{
    kelvoran::ui::ComboBoxWheelGuard* first = kelvoran::ui::install_combo_box_wheel_guard(qApp);
    kelvoran::ui::ComboBoxWheelGuard* second = kelvoran::ui::install_combo_box_wheel_guard(qApp);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->parent(), qApp);
    EXPECT_EQ(first->objectName(), QStringLiteral("_combo_box_wheel_guard"));
    EXPECT_EQ(qApp->findChildren<kelvoran::ui::ComboBoxWheelGuard*>().size(), 1);
    EXPECT_EQ(kelvoran::ui::install_combo_box_wheel_guard(nullptr), nullptr);
}

TEST(SelectAllInputs, FocusSelectsTheWholeText)
{
    QFocusEvent focus(QEvent::FocusIn, Qt::MouseFocusReason);

    kelvoran::ui::SelectAllLineEdit edit;
    edit.setText(QStringLiteral("Seinad 12"));
    QApplication::sendEvent(&edit, &focus);
    EXPECT_EQ(edit.selectedText(), QStringLiteral("Seinad 12"));

    // A plain spin box keeps no selection when focused by the mouse; ours selects after the
    // pending events.
    QDoubleSpinBox plain;
    kelvoran::ui::SelectAllDoubleSpinBox spin;
    for (QDoubleSpinBox* box : std::initializer_list<QDoubleSpinBox*>{&plain, &spin}) {
        box->setDecimals(2);
        box->setMaximum(1000);
        box->setValue(12.5);
        QApplication::sendEvent(box, &focus);
    }
    QCoreApplication::processEvents();
    const auto* spin_edit = spin.findChild<QLineEdit*>();
    const auto* plain_edit = plain.findChild<QLineEdit*>();
    ASSERT_NE(spin_edit, nullptr);
    ASSERT_NE(plain_edit, nullptr);
    EXPECT_EQ(plain_edit->selectedText(), QString());
    EXPECT_EQ(spin_edit->selectedText(), spin.text());
    EXPECT_FALSE(spin.text().isEmpty());
}

TEST(SelectAllInputs, ClickIntoSpinBoxLeavesAllSelected)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* other = new QLineEdit;
    auto* spin = new kelvoran::ui::SelectAllDoubleSpinBox;
    spin->setValue(42.25);
    column->addWidget(other);
    column->addWidget(spin);
    window.show();
    QApplication::setActiveWindow(&window);
    other->setFocus();
    auto* spin_edit = spin->findChild<QLineEdit*>();
    ASSERT_NE(spin_edit, nullptr);
    QTest::mouseClick(spin_edit, Qt::LeftButton, Qt::NoModifier, spin_edit->rect().center());
    QCoreApplication::processEvents();
    ASSERT_TRUE(spin->hasFocus());
    EXPECT_EQ(spin_edit->selectedText(), spin->text());
}

TEST(WindowCap, CappedSizeTable)
{
    struct Case
    {
        QSize current;
        QRect available;
        QSize expected;
    };
    const std::vector<Case> cases = {
        {{1100, 650}, {0, 0, 1280, 680}, {1100, 600}},
        {{300, 200}, {0, 0, 1280, 680}, {300, 200}},
        {{2000, 1500}, {0, 0, 350, 300}, {320, 240}},
        {{300, 200}, {0, 0, 350, 300}, {300, 200}},       // never made larger
        {{1500, 900}, {100, 40, 1280, 680}, {1200, 600}}, // the origin does not matter
    };
    for (const Case& c : cases)
        EXPECT_EQ(kelvoran::ui::capped_size(c.current, c.available, 80), c.expected)
            << c.current.width() << "x" << c.current.height();
    EXPECT_EQ(kelvoran::ui::capped_size({1100, 650}, {0, 0, 1280, 680}, 200), QSize(1080, 480));
}

TEST(WindowCap, ShrinksAWindowToItsScreen)
{
    QWidget window;
    window.resize(20000, 20000);
    ASSERT_NE(window.screen(), nullptr);
    const QRect available = window.screen()->availableGeometry();
    ASSERT_GT(available.width(), 400);
    kelvoran::ui::cap_window_to_available(&window);
    EXPECT_EQ(window.size(), QSize(available.width() - 80, available.height() - 80));
    kelvoran::ui::cap_window_to_available(nullptr);
}

} // namespace

TEST(TabSizing, OnlyTheCurrentPageSetsTheMinimumWidth)
{
    QTabWidget tabs;
    auto* narrow = new QWidget;
    auto* wide = new QWidget;
    auto* row = new QHBoxLayout(wide);
    for (int i = 0; i < 12; ++i) {
        auto* button = new QPushButton(QStringLiteral("A long button %1").arg(i));
        row->addWidget(button);
    }
    tabs.addTab(narrow, QStringLiteral("Narrow"));
    tabs.addTab(wide, QStringLiteral("Wide"));
    const int wide_minimum = wide->minimumSizeHint().width();
    ASSERT_GT(wide_minimum, 800);
    EXPECT_GE(tabs.minimumSizeHint().width(), wide_minimum);

    kelvoran::ui::size_tabs_by_current_page(&tabs);
    EXPECT_LT(tabs.minimumSizeHint().width(), 400);
    tabs.setCurrentIndex(1);
    EXPECT_GE(tabs.minimumSizeHint().width(), wide_minimum);
    tabs.setCurrentIndex(0);
    EXPECT_LT(tabs.minimumSizeHint().width(), 400);
}

namespace {

// Counts the paints it gets.
class PaintCount : public QWidget
{
public:
    using QWidget::QWidget;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

// A tab widget of the given kind, shown, whose page holds a label above a widget that counts its
// paints; a corner widget when asked.
struct TabPage
{
    explicit TabPage(std::unique_ptr<QTabWidget> made, bool corner = false)
        : tabs(std::move(made))
    {
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        label = new QLabel(QStringLiteral("Scale: 1:100"));
        counted = new PaintCount;
        counted->setMinimumSize(200, 150);
        column->addWidget(label);
        column->addWidget(counted, 1);
        tabs->addTab(page, QStringLiteral("Measure"));
        tabs->addTab(new QWidget, QStringLiteral("Budget"));
        if (corner)
            tabs->setCornerWidget(new QPushButton(QStringLiteral("+")), Qt::TopRightCorner);
        tabs->resize(400, 300);
        tabs->show();
    }

    // The events of the turns the window needs to settle.
    static void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    std::unique_ptr<QTabWidget> tabs;
    QLabel* label = nullptr;
    PaintCount* counted = nullptr;
};

} // namespace

// A label given a longer text sends a layout request up through its page to the tab widget:
// QTabWidget repaints all of itself for it, the steady one only the label.
TEST(SteadyTabWidget, ALabelsNewTextRepaintsNotTheRestOfItsPage)
{
    struct Case
    {
        const char* kind;
        std::function<std::unique_ptr<QTabWidget>()> make;
        bool rest_repainted;
    };
    const std::vector<Case> cases = {
        {"QTabWidget", [] { return std::make_unique<QTabWidget>(); }, true},
        {"SteadyTabWidget", [] { return std::make_unique<kelvoran::ui::SteadyTabWidget>(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        TabPage shown(c.make());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown.tabs.get()));
        TabPage::settle();
        ASSERT_GT(shown.counted->paints, 0);
        shown.counted->paints = 0;
        shown.label->setText(QStringLiteral("Scale: 1:100 (page 2 of 40)"));
        TabPage::settle();
        EXPECT_EQ(shown.counted->paints > 0, c.rest_repainted);
        EXPECT_EQ(shown.label->text(), QStringLiteral("Scale: 1:100 (page 2 of 40)"));
    }
}

// What moves the tab bar, the pages or a corner widget is laid out as QTabWidget lays it out: a
// longer tab text, a corner widget come later, a new size, a tab bar hidden and shown again.
TEST(SteadyTabWidget, PlacesTheTabBarPagesAndCornersAsQTabWidget)
{
    const std::vector<std::pair<const char*, std::function<void(QTabWidget&)>>> changes = {
        {"longer tab text", [](QTabWidget& t) { t.setTabText(1, QStringLiteral("Budget (out of date, 4 rows)")); }},
        {"corner widget", [](QTabWidget& t) { t.setCornerWidget(new QPushButton(QStringLiteral("Close"))); }},
        {"new size", [](QTabWidget& t) { t.resize(520, 260); }},
        {"tab bar hidden", [](QTabWidget& t) { t.tabBar()->hide(); }},
        {"tab bar shown again", [](QTabWidget& t) {
             t.tabBar()->hide();
             TabPage::settle();
             t.tabBar()->show();
         }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        TabPage plain(std::make_unique<QTabWidget>(), true);
        TabPage steady(std::make_unique<kelvoran::ui::SteadyTabWidget>(), true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(plain.tabs.get()));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(steady.tabs.get()));
        TabPage::settle();
        change(*plain.tabs);
        change(*steady.tabs);
        TabPage::settle();
        EXPECT_EQ(steady.tabs->tabBar()->geometry(), plain.tabs->tabBar()->geometry());
        EXPECT_EQ(steady.tabs->currentWidget()->parentWidget()->geometry(),
                  plain.tabs->currentWidget()->parentWidget()->geometry());
        EXPECT_EQ(steady.tabs->currentWidget()->geometry(), plain.tabs->currentWidget()->geometry());
        for (const Qt::Corner corner : {Qt::TopLeftCorner, Qt::TopRightCorner}) {
            const QWidget* mine = steady.tabs->cornerWidget(corner);
            const QWidget* theirs = plain.tabs->cornerWidget(corner);
            ASSERT_EQ(mine == nullptr, theirs == nullptr);
            if (mine != nullptr) {
                EXPECT_EQ(mine->geometry(), theirs->geometry());
            }
        }
    }
}
