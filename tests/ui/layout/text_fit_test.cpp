// Every caption the window shows fits its widget, at the two screen sizes the program is used on
// most: the real window offscreen with a take-off open, drawn at 1600 x 1000 and at 1280 x 800 on
// each main tab in both unit systems, every visible button, check box, label, combo box (closed and
// opened) and tab caption measured with its own font.

#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/prompt_seam.h"
#include "kelvoran/ui/window/tool_controller.h"

#include "kelvoran/base/config.h"
#include "kelvoran/base/json_io.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/widgets/display_text_views.h"
#include "ui/event_wait.h"
#include "ui/measuring/takeoff_page.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <memory>

namespace kelvoran::ui {
namespace {

// The text as drawn: a mnemonic's "&" is not shown, "&&" shows one.
QString shown_text(const QString& text)
{
    QString out = text;
    out.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    out.remove(QLatin1Char('&'));
    out.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return out;
}

int widest_line(const QFontMetrics& fm, const QString& text)
{
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(line));
    return widest;
}

QString describe(const QWidget* w, const QString& text, int needs, int has)
{
    return QStringLiteral("%1 %2 \"%3\" needs %4 px, has %5")
        .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), text)
        .arg(needs)
        .arg(has);
}

// The room a button leaves for its caption, by the style that draws it (style sheets included).
int button_text_room(const QAbstractButton* button)
{
    if (const auto* push = qobject_cast<const QPushButton*>(button)) {
        QStyleOptionButton option;
        option.initFrom(push);
        option.text = push->text();
        option.icon = push->icon();
        option.iconSize = push->iconSize();
        option.features = push->menu() != nullptr ? QStyleOptionButton::HasMenu : QStyleOptionButton::None;
        if (push->isFlat())
            option.features |= QStyleOptionButton::Flat;
        int room = push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push).width();
        if (!push->icon().isNull())
            room -= push->iconSize().width() + 4;
        if (push->menu() != nullptr)
            room -= push->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, push);
        return room;
    }
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    // The caption runs from after the indicator to the contents' end, and is clipped at the button's
    // own edge: an indicator the style moves to the middle pushes it out.
    const auto inside = [button](const QRect& contents) {
        return std::min(contents.right(), button->width() - 1) - contents.left() + 1;
    };
    if (qobject_cast<const QCheckBox*>(button) != nullptr)
        return inside(button->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, button));
    if (qobject_cast<const QRadioButton*>(button) != nullptr)
        return inside(button->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, button));
    return button->contentsRect().width();
}

// The light pixels of a widget's inner rows drawn at the given width: the dark theme draws every
// enabled caption near white, lighter than any of its backgrounds, and the frame's top and bottom
// edges are left out, so that widening it adds light pixels only where a caption was clipped.
int caption_pixels(QWidget* widget, int width)
{
    const QRect kept = widget->geometry();
    widget->resize(width, kept.height());
    const QImage image = widget->grab().toImage();
    widget->setGeometry(kept);
    int light = 0;
    for (int y = 3; y < image.height() - 3; ++y) {
        for (int x = 0; x < image.width(); ++x)
            light += QColor(image.pixel(x, y)).lightness() > 200 ? 1 : 0;
    }
    return light;
}

// Whether the caption as drawn loses pixels to the widget's width: the same widget drawn wider
// shows more of it. This holds whatever the style's size hints claim.
bool drawn_cut(QWidget* widget)
{
    const int wider = widget->width() + 200;
    return caption_pixels(widget, wider) > caption_pixels(widget, widget->width()) + 2;
}

// Every caption of the window's visible widgets that is shown cut, and every captioned widget its
// layout squeezed below the least width it asks for: a squeeze cuts the caption in whatever font a
// screen has, not only in this one.
QStringList cut_texts(QWidget& window)
{
    QStringList cut;
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        // Combo boxes may be narrower than their longest entry (their popup shows it, as checked
        // below); captions are what a squeeze cuts.
        QString caption;
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            caption = shown_text(button->text());
        else if (const auto* label = qobject_cast<const QLabel*>(widget); label && !label->wordWrap())
            caption = label->text();
        if (caption.isEmpty() || !widget->isVisible())
            continue;
        const int asks = widget->minimumSizeHint().width();
        if (widget->width() < asks)
            cut << describe(widget, caption + QStringLiteral(" (squeezed)"), asks, widget->width());
        else if (drawn_cut(const_cast<QWidget*>(widget)))
            cut << describe(widget, caption + QStringLiteral(" (drawn cut)"), asks, widget->width());
    }
    for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        const QString text = shown_text(button->text());
        if (!button->isVisible() || text.isEmpty())
            continue;
        const int needs = widest_line(button->fontMetrics(), text);
        const int has = button_text_room(button);
        if (needs > has)
            cut << describe(button, text, needs, has);
    }
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        const bool rich = label->textFormat() == Qt::RichText ||
                          (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        QString text = label->text();
        if (rich) {
            QTextDocument document;
            document.setHtml(text);
            text = document.toPlainText();
        }
        const int room = label->contentsRect().width() - 2 * label->margin() - std::max(0, label->indent());
        const QFontMetrics fm = label->fontMetrics();
        if (label->wordWrap()) {
            // A wrapped label may break between words, never inside one, and must be tall enough.
            for (const QString& word :
                 text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
                if (fm.horizontalAdvance(word) > room)
                    cut << describe(label, word, fm.horizontalAdvance(word), room);
            }
            if (label->heightForWidth(label->width()) > label->height() + 1)
                cut << describe(label, text, label->heightForWidth(label->width()), label->height()) +
                           QStringLiteral(" (height)");
            continue;
        }
        const int needs = widest_line(fm, text);
        if (needs > room)
            cut << describe(label, text, needs, room);
    }
    for (QComboBox* combo : window.findChildren<QComboBox*>()) {
        if (!combo->isVisible() || combo->count() == 0)
            continue;
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        // The closed box draws its entry in its edit field, clipped there.
        const int room =
            combo->style()
                ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo)
                .width();
        // A box sized to its entries shows each of them whole: it is never narrower than its hint.
        if (combo->sizeAdjustPolicy() == QComboBox::AdjustToContents &&
            combo->width() < combo->sizeHint().width()) {
            cut << describe(combo, combo->currentText() + QStringLiteral(" (narrower than its entries)"),
                            combo->sizeHint().width(), combo->width());
            continue;
        }
        const int shown = combo->fontMetrics().horizontalAdvance(combo->currentText());
        if (drawn_cut(combo)) {
            cut << describe(combo, combo->currentText() + QStringLiteral(" (drawn cut)"), shown, room);
            continue;
        }
        if (shown > room) {
            cut << describe(combo, combo->currentText(), shown, room);
            continue;
        }
        // An entry longer than the closed box must show whole in the popup, as the user opens it.
        int widest = 0;
        QString longest;
        for (int i = 0; i < combo->count(); ++i) {
            const int width = combo->view()->fontMetrics().horizontalAdvance(combo->itemText(i));
            if (width > widest) {
                widest = width;
                longest = combo->itemText(i);
            }
        }
        if (widest <= room)
            continue;
        combo->showPopup();
        const int popup = combo->view()->viewport()->width();
        combo->hidePopup();
        if (widest > popup)
            cut << describe(combo, longest, widest, popup) + QStringLiteral(" (popup)");
    }
    for (const QTabBar* bar : window.findChildren<QTabBar*>()) {
        if (!bar->isVisible())
            continue;
        for (int i = 0; i < bar->count(); ++i) {
            if (!bar->isTabVisible(i))
                continue;
            const QString text = shown_text(bar->tabText(i));
            // The caption is elided when the tab is narrower than its size hint for the text.
            const int needs = bar->fontMetrics().horizontalAdvance(text);
            const int has =
                bar->tabRect(i).width() - 2 * bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace) / 2;
            if (needs > has)
                cut << describe(bar, text, needs, has);
            // A bar too narrow for its tabs scrolls them: a tab that reaches past its edge is cut.
            else if (bar->tabRect(i).left() < 0 || bar->tabRect(i).right() >= bar->width())
                cut << describe(bar, text + QStringLiteral(" (scrolled out)"), bar->tabRect(i).right(),
                                bar->width());
        }
    }
    return cut;
}

// The take-off page with an item of each kind a new user draws first, so that the item panels, the
// tree and the builder show what they show in use.
class TextFitTest : public takeoff_page::TakeoffPageTest
{
protected:
    void add_to_takeoff(KelvoranQt& w) override
    {
        if (empty_takeoff) {
            // A drawing with its scale and nothing measured yet: what a new user starts from.
            w.takeoff_section().items.clear();
            w.takeoff_section().measurements.clear();
            return;
        }
        const int first = static_cast<int>(w.takeoff_section().items.size());
        w.takeoff_section().items.push_back(item("Outer wall 300", "Wall", "m2"));
        w.takeoff_section().items.push_back(item("Main roof", "Roof", "m2"));
        w.takeoff_section().items.push_back(item("Sockets", "Count", "pcs"));
        w.takeoff_section().items.push_back(item("Footing concrete", "Volume", "m3"));
        w.takeoff_section().measurements.push_back(
            measurement(10, first, "Wall", {{100, 1300}, {900, 1300}}));
        w.takeoff_section().measurements.push_back(
            measurement(11, first + 1, "Roof", takeoff_page::square(1000, 100, 300)));
        w.takeoff_section().measurements.push_back(measurement(12, first + 2, "Count", {{1100, 600}}));
        w.takeoff_section().measurements.push_back(
            measurement(13, first + 3, "Volume", takeoff_page::square(1000, 500, 200)));
        w.takeoff_section()._next_measurement_id = 14;
    }

    bool empty_takeoff = false;

    // Shows each main tab in turn and gathers what is cut on it.
    static QStringList cut_on_every_tab(KelvoranQt& w)
    {
        QStringList cut;
        for (int tab = 0; tab < w.tabs->count(); ++tab) {
            if (!w.tabs->isTabVisible(tab))
                continue;
            w.tabs->setCurrentIndex(tab);
            // The layouts asked for by changed texts run before the window is painted, as the event
            // loop runs them before a screen shows the window.
            // A nested row asks its parent row again, one level per pass.
            for (int pass = 0; pass < 4; ++pass)
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            // The grab lays out and paints the window as a screen would show it.
            const QPixmap shot = w.grab();
            if (shot.isNull())
                cut << QStringLiteral("no picture of tab %1").arg(tab);
            if (qEnvironmentVariableIsSet("FIT_SHOTS"))
                shot.save(QStringLiteral("/tmp/uxw_shots/test_%1_%2.png").arg(w.width()).arg(tab));
            for (const QString& line : cut_texts(w))
                cut << w.tabs->tabText(tab) + QStringLiteral(": ") + line;
        }
        return cut;
    }
};

class TextFitOnAFreshPage : public TextFitTest
{
protected:
    TextFitOnAFreshPage() { empty_takeoff = true; }
};

TEST_F(TextFitOnAFreshPage, EveryCaptionOfEveryTabShowsWholeAtBothScreenSizes)
{
    KelvoranQt& w = open_page();
    ASSERT_TRUE(w.takeoff_section().items.empty());
    for (const QSize size : {QSize(1600, 1000), QSize(1280, 800)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        w.showNormal();
        w.resize(size);
        kelvoran::testing::wait_until([&] { return w.size() == size; });
        ASSERT_EQ(w.size(), size);
        const QStringList cut = cut_on_every_tab(w);
        EXPECT_TRUE(cut.isEmpty()) << cut.join(QStringLiteral("\n")).toStdString();
    }
}

TEST_F(TextFitTest, EveryCaptionOfEveryTabShowsWholeAtBothScreenSizes)
{
    KelvoranQt& w = open_page();
    ASSERT_TRUE(tool_controller::_activate_item_index(w, 0));
    for (const QSize size : {QSize(1600, 1000), QSize(1280, 800)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        w.showNormal();
        w.resize(size);
        kelvoran::testing::wait_until([&] { return w.size() == size; });
        ASSERT_EQ(w.size(), size);
        for (const char* system : {"metric", "imperial"}) {
            SCOPED_TRACE(system);
            tool_controller::set_unit_system(w, QString::fromLatin1(system));
            const QStringList cut = cut_on_every_tab(w);
            EXPECT_TRUE(cut.isEmpty()) << cut.join(QStringLiteral("\n")).toStdString();
        }
    }
}

// The builder's wall block, heading included, shows for a Wall item only.
TEST_F(TextFitTest, TheWallParametersShowOnlyForAWallItem)
{
    KelvoranQt& w = open_page();
    w.resize(1600, 1000);
    w.tabs->setCurrentWidget(w.tab_constructions);
    QComboBox* items = w.construction_project_item_combo;
    ASSERT_NE(items, nullptr);
    QLabel* heading = nullptr;
    for (QLabel* label : w.construction_builder_wall_params->findChildren<QLabel*>()) {
        if (label->text() == QLatin1String("Wall parameters"))
            heading = label;
    }
    ASSERT_NE(heading, nullptr);
    int checked = 0;
    for (int entry = 0; entry < items->count(); ++entry) {
        const int index = items->itemData(entry).toInt();
        if (index < 0)
            continue;
        const Item& item = w.takeoff_section().items[static_cast<std::size_t>(index)];
        SCOPED_TRACE(item.name.toStdString());
        items->setCurrentIndex(entry);
        const bool wall = item.typ == QLatin1String("Wall");
        kelvoran::testing::wait_until(
            [&] { return w.construction_builder_wall_params->isVisible() == wall; });
        ASSERT_EQ(w.construction_builder_wall_params->isVisible(), wall);
        EXPECT_EQ(heading->isVisible(), wall);
        // No caption of the form stays behind without its block.
        for (const QLabel* label : w.tab_constructions->findChildren<QLabel*>()) {
            if (label != heading && label->isVisible()) {
                EXPECT_NE(label->text(), QStringLiteral("Wall parameters"));
            }
        }
        ++checked;
    }
    EXPECT_GE(checked, 5);
}

// The window on a screen of a given size, started by the test below in a program of its own: the
// offscreen screen gets its size from a file named when the program starts, once.
constexpr const char* kFitScreenVariable = "MORVALEN_FIT_SCREEN";

// Why a user cannot reach the enabled button where it is, or nothing: each widget it sits in cuts
// it, unless that widget is the view of a scroll area showing the scroll bar that brings it in.
// A row of commands never needs scrolling sideways; a table's cells may.
QString unreachable(const QAbstractButton* button)
{
    QRect shown = button->rect();
    const QWidget* at = button;
    while (!at->isWindow()) {
        const QWidget* parent = at->parentWidget();
        shown.translate(at->pos());
        const QRect inside = shown & parent->rect();
        if (inside != shown) {
            const auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
            const bool view = area != nullptr && area->viewport() == parent;
            const QRect room = parent->rect();
            const bool cut_across = shown.left() < room.left() || shown.right() > room.right();
            const bool cut_down = shown.top() < room.top() || shown.bottom() > room.bottom();
            const bool scrolls_down = view && area->verticalScrollBar()->isVisible();
            const bool scrolls_across = view && qobject_cast<const QAbstractItemView*>(area) != nullptr &&
                                        area->horizontalScrollBar()->isVisible();
            if ((cut_down && !scrolls_down) || (cut_across && !scrolls_across)) {
                return QStringLiteral("%1 %2 \"%3\" at %4,%5 %6x%7 is cut by %8 %9 (%10x%11)")
                    .arg(QString::fromLatin1(button->metaObject()->className()), button->objectName(),
                         shown_text(button->text()))
                    .arg(shown.x())
                    .arg(shown.y())
                    .arg(shown.width())
                    .arg(shown.height())
                    .arg(QString::fromLatin1(parent->metaObject()->className()), parent->objectName())
                    .arg(parent->width())
                    .arg(parent->height());
            }
            // Scrolled to, it shows in the view.
            shown = room;
        }
        at = parent;
    }
    return {};
}

// What of a window is off its screen or out of reach: its frame past the screen's free area, and
// every enabled button outside the part of the window it sits in that the user sees.
QStringList out_of_reach(QWidget& window)
{
    QStringList out;
    const QRect free = window.screen()->availableGeometry();
    const QRect frame = window.frameGeometry();
    if (!free.contains(frame)) {
        out << QStringLiteral("%1 \"%2\": frame %3,%4 %5x%6 is not inside the screen's %7x%8")
                   .arg(QString::fromLatin1(window.metaObject()->className()), window.windowTitle())
                   .arg(frame.x())
                   .arg(frame.y())
                   .arg(frame.width())
                   .arg(frame.height())
                   .arg(free.width())
                   .arg(free.height());
    }
    for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        // A button of no size is not one the user is offered (a table's corner button).
        if (button->window() != &window || !button->isVisible() || !button->isEnabled() ||
            button->size().isEmpty())
            continue;
        if (const QString why = unreachable(button); !why.isEmpty())
            out << why;
    }
    return out;
}

// Lays out what changed, as the event loop does before a screen shows it.
void settle()
{
    for (int pass = 0; pass < 4; ++pass) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

class TextFitOnThisScreen : public TextFitTest
{
protected:
    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet(kFitScreenVariable))
            GTEST_SKIP() << "run by TextFitOnScreens on a screen of each size";
        TextFitTest::SetUp();
    }

    // Every dialog or box that opens modally while `open` runs is checked as it shows, then closed.
    QStringList dialogs_opened_by(const std::function<void()>& open, const QString& what)
    {
        QStringList out;
        QTimer watch;
        watch.setInterval(50);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || !modal->isVisible())
                return;
            settle();
            for (const QString& line : out_of_reach(*modal))
                out << what + QStringLiteral(" > ") + modal->windowTitle() + QStringLiteral(": ") + line;
            ++dialogs;
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        });
        watch.start();
        open();
        settle();
        watch.stop();
        return out;
    }

    QStringList problems_on_every_tab_and_dialog(KelvoranQt& w, bool whole_texts);

    int dialogs = 0;
};

// Every tab shown in turn and every dialog its "..." buttons and the File menu open, checked as
// they show: what is off the screen or out of reach, and with `whole_texts` what is cut.
QStringList TextFitOnThisScreen::problems_on_every_tab_and_dialog(KelvoranQt& w, bool whole_texts)
{
    // File dialogs open for real, so that they are checked too.
    const PromptSeam real = dialog_prompt_seam();
    w.prompts.open_file_name = real.open_file_name;
    w.prompts.open_file_names = real.open_file_names;
    w.prompts.save_file_name = real.save_file_name;
    w.prompts.run_dialog = real.run_dialog;
    QStringList problems;
    for (int tab = 0; tab < w.tabs->count(); ++tab) {
        if (!w.tabs->isTabVisible(tab))
            continue;
        w.tabs->setCurrentIndex(tab);
        settle();
        const QString name = w.tabs->tabText(tab);
        for (const QString& line : out_of_reach(w))
            problems << name + QStringLiteral(": ") + line;
        if (whole_texts) {
            for (const QString& line : cut_texts(w))
                problems << name + QStringLiteral(": ") + line;
        }
        // The buttons that open a dialog, by the mark their caption carries.
        QList<QPointer<QAbstractButton>> openers;
        for (QAbstractButton* button : w.tabs->currentWidget()->findChildren<QAbstractButton*>()) {
            if (button->isVisible() && button->isEnabled() && button->text().endsWith(QStringLiteral("...")))
                openers << button;
        }
        for (const QPointer<QAbstractButton>& button : openers) {
            if (button.isNull() || !button->isVisible() || !button->isEnabled())
                continue;
            const QString what = name + QStringLiteral(" > ") + shown_text(button->text());
            problems << dialogs_opened_by([&] { button->click(); }, what);
        }
    }
    for (QAction* action : w.file_menu->actions()) {
        if (action->isEnabled() && action->text().endsWith(QStringLiteral("...")))
            problems << dialogs_opened_by([action] { action->trigger(); },
                                          QStringLiteral("File > ") + shown_text(action->text()));
    }
    return problems;
}

TEST_F(TextFitOnThisScreen, EveryTabAndDialogOfTheWindowStaysOnTheScreenWithItsButtonsInReach)
{
    KelvoranQt& w = open_page();
    // The window as the program opens it on this screen, not resized by the test.
    settle();
    const QSize screen = w.screen()->availableGeometry().size();
    SCOPED_TRACE(QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height()).toStdString());
    ASSERT_EQ(QString::fromLocal8Bit(qgetenv(kFitScreenVariable)),
              QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height()));
    const QStringList problems = problems_on_every_tab_and_dialog(w, true);
    EXPECT_GT(dialogs, 3);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QStringLiteral("\n")).toStdString();
}

// Names of 1,000 characters, in Hebrew and Latin words by turns, for the items, the project and a
// contact: the window and its dialogs still fit the screen, and the whole name is in the tooltip.
class TextFitWithLongNames : public TextFitOnThisScreen
{
protected:
    static QString long_name(const QString& start)
    {
        QString name = start;
        const QString words[] = {QStringLiteral(" \u05e7\u05d9\u05e8 \u05d7\u05d9\u05e6\u05d5\u05e0\u05d9"),
                                 QStringLiteral(" north elevation")};
        for (int i = 0; name.size() < 1000; ++i)
            name += words[i % 2];
        return name.left(1000);
    }

    void add_to_takeoff(KelvoranQt& w) override
    {
        TextFitOnThisScreen::add_to_takeoff(w);
        for (Item& item : w.takeoff_section().items)
            item.name = long_name(item.name);
        w.lists_section().project_info["project_name"] = to_utf8(long_name(QStringLiteral("Harbour House")));
        // A contact of the same length, in the contacts file the window reads as it opens.
        Json contact = Json::object();
        for (const char* key : {"company", "first_name", "last_name", "notes"})
            contact[key] = to_utf8(long_name(QString::fromLatin1(key)));
        contact["email"] = "estimator@example.com";
        contact["phone"] = "+372 555 0100";
        const Json file =
            Json::object({{"contacts", Json::array({Json::object({{"name", "Masonry work"},
                                                                  {"contacts", Json::array({contact})}})})}});
        write_json_file(contacts_file(), file);
    }
};

TEST_F(TextFitWithLongNames, EveryTabAndDialogStaysOnTheScreenAndTheTooltipHoldsTheName)
{
    KelvoranQt& w = open_page();
    settle();
    const QSize screen = w.screen()->availableGeometry().size();
    SCOPED_TRACE(QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height()).toStdString());
    ASSERT_EQ(w.takeoff_section().items.back().name.size(), 1000);
    const QStringList problems = problems_on_every_tab_and_dialog(w, false);
    EXPECT_GT(dialogs, 3);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QStringLiteral("\n")).toStdString();

    // The Used Items tree shows the names cut, the whole of each in its tooltip.
    int named = 0;
    for (QTreeWidgetItemIterator it(w.items_list); *it != nullptr; ++it) {
        const QString whole = (*it)->text(0);
        if (whole.size() < 1000)
            continue;
        ++named;
        const QModelIndex index = w.items_list->model()->index(w.items_list->indexFromItem(*it).row(), 0,
                                                               w.items_list->indexFromItem(*it).parent());
        EXPECT_EQ(DisplayTextDelegate::cut_text_tooltip(index), whole);
    }
    EXPECT_GE(named, 4);
}

// Each screen size in a program of its own, since the offscreen screen takes its size once.
TEST(TextFitOnScreens, EveryTabAndDialogStaysOnScreensOfBothSizes)
{
    for (const QSize size : {QSize(1280, 800), QSize(1600, 1000)}) {
        const QString name = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        SCOPED_TRACE(name.toStdString());
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString config = dir.filePath(QStringLiteral("screen.json"));
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            QStringLiteral(R"({"windowFrameMargins": true, "screens": [{"name": "screen", "x": 0, "y": 0,
            "width": %1, "height": %2, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                .arg(size.width())
                .arg(size.height())
                .toUtf8());
        file.close();
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                           QStringLiteral("offscreen:configfile=") + config);
        environment.insert(QString::fromLatin1(kFitScreenVariable), name);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=TextFitOnThisScreen.*:TextFitWithLongNames.*")});
        ASSERT_TRUE(child.waitForFinished(500000));
        const QString output = QString::fromLocal8Bit(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 2 tests"))) << output.toStdString();
    }
}

} // namespace
} // namespace kelvoran::ui
