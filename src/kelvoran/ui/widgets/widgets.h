#pragma once

#include <QTabWidget>
// Small widget building blocks shared by the dialogs and panels: inputs that select their text on
// focus, the application-wide guard against wheel-scrolling closed combo boxes, a wrapping flow
// layout for button rows, and the size cap that keeps dialogs on the screen.

#include <QDoubleSpinBox>
#include <QLayout>
#include <QLineEdit>
#include <QList>
#include <QObject>
#include <QRect>
#include <QSize>

class QComboBox;
class QCoreApplication;

namespace kelvoran::ui {

// Selects all its text when it gets the focus, so typing replaces the value.
class SelectAllLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

protected:
    void focusInEvent(QFocusEvent* event) override;
};

// Selects all its text once the focus event and the mouse press that brought it are handled; an
// immediate selection would be undone by that press placing the cursor.
class SelectAllDoubleSpinBox : public QDoubleSpinBox
{
    Q_OBJECT
public:
    using QDoubleSpinBox::QDoubleSpinBox;

protected:
    void focusInEvent(QFocusEvent* event) override;
};

// Swallows wheel events aimed at a combo box whose list is closed, so scrolling a form never
// changes a selection by accident. The event stays unaccepted, so Qt passes the wheel on to the
// parents and a surrounding scroll area still scrolls.
class ComboBoxWheelGuard : public QObject
{
    Q_OBJECT
public:
    explicit ComboBoxWheelGuard(QObject* parent = nullptr);
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Installs one guard as an application event filter, as a child of the application named
// "_combo_box_wheel_guard"; later calls find it and do nothing. Returns the guard (nullptr without
// an application).
ComboBoxWheelGuard* install_combo_box_wheel_guard(QCoreApplication* application);

// Lays items left to right at their size hints and wraps onto further rows when the width runs
// out. Items are never stretched or shrunk; one spacing serves between items and between rows.
class FlowLayout : public QLayout
{
    Q_OBJECT
public:
    explicit FlowLayout(QWidget* parent = nullptr, int margin = 0, int spacing = 4);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;

private:
    // Places the items in rect (or only measures, when place is false) and returns the height
    // they need inside it.
    int do_layout(const QRect& rect, bool place) const;

    QList<QLayoutItem*> items_;
};

// A container widget holding the widgets in a FlowLayout (no margins, the given spacing), added
// to parent_layout and returned. Each widget gets the size policy Maximum x Fixed.
QWidget* add_wrapped_row(QLayout* parent_layout, const QList<QWidget*>& widgets, int spacing = 4);

// A combo box as wide as its longest entry (entries added later widen it) up to its maximum width,
// and a popup never narrower than that entry, so that every entry can be read whole.
void fit_combo_to_entries(QComboBox* combo);

// The size a window of size current may keep on a screen with that available area: never larger
// than it is, and no larger than the available area less margin, though not below 320 x 240.
QSize capped_size(QSize current, QRect available, int margin = 80);

// Shrinks the window to capped_size on its own screen (the primary screen when it has none).
void cap_window_to_available(QWidget* window, int margin = 80);

} // namespace kelvoran::ui

namespace kelvoran::ui {

// A tab widget is as wide as its widest page, shown or not, so one toolbar-heavy page would keep the
// whole window from getting narrow. This makes only the current page count for the size; pages
// added later are handled too.
void size_tabs_by_current_page(QTabWidget* tabs);

// A tab widget that lays its tab bar and pages out again on a layout request as QTabWidget does,
// but repaints itself only when that moves them. QTabWidget repaints its whole area on every
// layout request, and a label or button anywhere in a page that changes its text or style sends
// one up to it: the window's tab widget then repainted all of the page, plan included, for each
// label set while a project was taken over.
class SteadyTabWidget : public QTabWidget
{
    Q_OBJECT
public:
    using QTabWidget::QTabWidget;

protected:
    bool event(QEvent* event) override;

private:
    // Whether the tab bar, the pages and the corner widgets already stand where the layout would
    // place them.
    bool placed_as_laid_out() const;
};

} // namespace kelvoran::ui
