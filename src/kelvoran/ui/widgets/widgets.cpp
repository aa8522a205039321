/*
 * Handles focus selection, wheel filtering, a wrapping layout and the sizing of windows, combo
 * boxes and tabs. In the layout, heightForWidth and setGeometry both run do_layout, so the height
 * reported to Qt and the positions given to the items follow the same wrapping. The layout owns
 * its items from addItem until takeAt hands them out. The tab widget compares its parts with the
 * rectangles the style gives and skips QTabWidget's handling only when they agree.
 */
#include "kelvoran/ui/widgets/widgets.h"

#include "kelvoran/ui/widgets/application_filter.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace kelvoran::ui {

namespace {

const char* const kWheelGuardName = "_combo_box_wheel_guard";

} // namespace

void SelectAllLineEdit::focusInEvent(QFocusEvent* event)
{
    // The base class runs first because its own focus handling can set the cursor and selection,
    // which would replace one made earlier.
    QLineEdit::focusInEvent(event);
    selectAll();
}

void SelectAllDoubleSpinBox::focusInEvent(QFocusEvent* event)
{
    QDoubleSpinBox::focusInEvent(event);
    // The zero timeout runs from the event loop, after the current event is done. With this as
    // context, a spin box destroyed in the meantime gets no call.
    QTimer::singleShot(0, this, &QDoubleSpinBox::selectAll);
}

ComboBoxWheelGuard::ComboBoxWheelGuard(QObject* parent)
    : QObject(parent)
{
}

bool ComboBoxWheelGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel) {
        if (const auto* combo = qobject_cast<QComboBox*>(watched)) {
            // An open list scrolls as usual: the wheel is held back only while the view is absent
            // or hidden.
            const QAbstractItemView* view = combo->view();
            if (!view || !view->isVisible()) {
                event->ignore();
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

ComboBoxWheelGuard* install_combo_box_wheel_guard(QCoreApplication* application)
{
    return application_filter<ComboBoxWheelGuard>(application, kWheelGuardName);
}

// --- FlowLayout ------------------------------------------------------------------------------

FlowLayout::FlowLayout(QWidget* parent, int margin, int spacing)
    : QLayout(parent)
{
    setContentsMargins(margin, margin, margin, margin);
    setSpacing(spacing);
}

FlowLayout::~FlowLayout()
{
    // QLayout does not delete its items, so this class must. takeAt returns null once the list is
    // empty, which ends the loop; deleting an item leaves its widget alone.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    items_.append(item);
    invalidate();
}

int FlowLayout::count() const
{
    return static_cast<int>(items_.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    // Qt walks a layout by raising the index until it gets null, so an index past the end must be
    // answered, not asserted on.
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= items_.size())
        return nullptr;
    // From here the caller owns the item.
    QLayoutItem* item = items_.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    // The height of 0 does no harm, since do_layout reads only the left, top and right edges of
    // the area.
    return do_layout(QRect(0, 0, width, 0), false);
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    do_layout(rect, true);
}

QSize FlowLayout::sizeHint() const
{
    return minimumSize();
}

QSize FlowLayout::minimumSize() const
{
    // The widest and the tallest item may be different ones: 60 x 30 and 80 x 20 with margins of 4
    // give 88 x 38. Further rows are accounted for by heightForWidth alone.
    QSize size(0, 0);
    for (const QLayoutItem* item : items_)
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

int FlowLayout::do_layout(const QRect& rect, bool place) const
{
    const QMargins margins = contentsMargins();
    const QRect area = rect.marginsRemoved(margins);
    const int gap = spacing();
    // x and y are the top left corner of the next item. With no margins, a gap of 4 and a width of
    // 100, three items of 40 x 20 land at x 0 and 44, then at x 0, y 24, because 88 + 40 passes
    // the right edge; the height returned is 44.
    int x = area.x();
    int y = area.y();
    int row_height = 0;
    for (QLayoutItem* item : items_) {
        const QSize hint = item->sizeHint();
        int next_x = x + hint.width() + gap;
        // An item fits only when it leaves the last pixel column free; the first item of a row
        // stays on it however wide it is.
        if (x + hint.width() > area.right() && row_height > 0) {
            x = area.x();
            y += row_height + gap;
            next_x = x + hint.width() + gap;
            row_height = 0;
        }
        if (place)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x = next_x;
        row_height = std::max(row_height, hint.height());
    }
    // Subtracting rect.y() makes the result a height, not a position; the top margin is already in
    // y. An empty layout needs just its two margins.
    return y + row_height - rect.y() + margins.bottom();
}

// --- Rows and windows ------------------------------------------------------------------------

QWidget* add_wrapped_row(QLayout* parent_layout, const QList<QWidget*>& widgets, int spacing)
{
    // Created without a parent: when parent_layout is null, the caller has to place or delete it.
    auto* container = new QWidget;
    auto* flow = new FlowLayout(container, 0, spacing);
    for (QWidget* widget : widgets) {
        if (!widget)
            continue;
        widget->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        flow->addWidget(widget);
    }
    if (parent_layout)
        parent_layout->addWidget(container);
    return container;
}

void fit_combo_to_entries(QComboBox* combo)
{
    if (combo == nullptr)
        return;
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    if (QAbstractItemView* popup = combo->view()) {
        popup->setTextElideMode(Qt::ElideNone);
        // Measured in the popup's font over the entries present at this call; a longest text of
        // 210 pixels gives a minimum of 250.
        int widest = 0;
        for (int i = 0; i < combo->count(); ++i)
            widest = std::max(widest, popup->fontMetrics().horizontalAdvance(combo->itemText(i)));
        // Room for the popup's own margins and a scroll bar.
        popup->setMinimumWidth(widest + 40);
    }
}

QSize capped_size(QSize current, QRect available, int margin)
{
    // The floor applies to the limit, not to the window. With 1280 x 720 available and a margin of
    // 80, 1400 x 900 becomes 1200 x 640, while a window 200 wide stays 200.
    const int width = std::min(current.width(), std::max(320, available.width() - margin));
    const int height = std::min(current.height(), std::max(240, available.height() - margin));
    return {width, height};
}

void cap_window_to_available(QWidget* window, int margin)
{
    if (!window)
        return;
    QScreen* screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QSize size = capped_size(window->size(), screen->availableGeometry(), margin);
    if (size != window->size())
        window->resize(size);
}

} // namespace kelvoran::ui

namespace kelvoran::ui {

void size_tabs_by_current_page(QTabWidget* tabs)
{
    if (tabs == nullptr)
        return;
    auto apply = [tabs](int current) {
        for (int i = 0; i < tabs->count(); ++i) {
            QWidget* page = tabs->widget(i);
            if (page == nullptr)
                continue;
            // An Ignored policy makes the stack count that page's size hint as nothing, leaving
            // the current page to decide.
            const QSizePolicy::Policy policy = i == current ? QSizePolicy::Preferred : QSizePolicy::Ignored;
            page->setSizePolicy(policy, policy);
        }
    };
    // currentChanged reports later switches only, so the page already showing is set up here.
    apply(tabs->currentIndex());
    QObject::connect(tabs, &QTabWidget::currentChanged, tabs, apply);
}

bool SteadyTabWidget::event(QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest && isVisible() && placed_as_laid_out()) {
        // The rest of what QTabWidget does for it: the size hint may have changed with a page's.
        updateGeometry();
        // Calls QWidget directly to pass over QTabWidget's own handling of the request.
        return QWidget::event(event);
    }
    return QTabWidget::event(event);
}

bool SteadyTabWidget::placed_as_laid_out() const
{
    // The pages sit in the tab widget's own stack, the parent of every page.
    const QWidget* page = currentWidget();
    const QWidget* stack = page != nullptr ? page->parentWidget() : nullptr;
    // Without a current page in the expected stack nothing can be compared; false sends the
    // request down QTabWidget's full path.
    if (stack == nullptr || qobject_cast<const QStackedWidget*>(stack) == nullptr || stack->parentWidget() != this)
        return false;
    QStyleOptionTabWidgetFrame option;
    initStyleOption(&option);
    const QStyle* const look = style();
    const auto placed = [&](QStyle::SubElement element, const QWidget* widget) {
        // A part that is missing or hidden takes no place, so it cannot be out of place.
        return widget == nullptr || widget->isHidden() ||
               look->subElementRect(element, &option, this) == widget->geometry();
    };
    return placed(QStyle::SE_TabWidgetTabBar, tabBar()) && placed(QStyle::SE_TabWidgetTabContents, stack) &&
           placed(QStyle::SE_TabWidgetLeftCorner, cornerWidget(Qt::TopLeftCorner)) &&
           placed(QStyle::SE_TabWidgetRightCorner, cornerWidget(Qt::TopRightCorner));
}

} // namespace kelvoran::ui
