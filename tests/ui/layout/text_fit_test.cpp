// Every caption the window shows fits its widget, at the two screen sizes the program is used on
// most: the real window offscreen with a take-off open, drawn at 1600 x 1000 and at 1280 x 800 on
// each main tab in both unit systems, every visible button, check box, label, combo box (closed and
// opened) and tab caption measured with its own font.

#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"

#include "ui/event_wait.h"
#include "ui/measuring/takeoff_page.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>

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
            w.items.clear();
            w.measurements.clear();
            return;
        }
        const int first = static_cast<int>(w.items.size());
        w.items.push_back(item("Outer wall 300", "Wall", "m2"));
        w.items.push_back(item("Main roof", "Roof", "m2"));
        w.items.push_back(item("Sockets", "Count", "pcs"));
        w.items.push_back(item("Footing concrete", "Volume", "m3"));
        w.measurements.push_back(measurement(10, first, "Wall", {{100, 1300}, {900, 1300}}));
        w.measurements.push_back(measurement(11, first + 1, "Roof", takeoff_page::square(1000, 100, 300)));
        w.measurements.push_back(measurement(12, first + 2, "Count", {{1100, 600}}));
        w.measurements.push_back(measurement(13, first + 3, "Volume", takeoff_page::square(1000, 500, 200)));
        w._next_measurement_id = 14;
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
    ASSERT_TRUE(w.items.empty());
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
        const Item& item = w.items[static_cast<std::size_t>(index)];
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

} // namespace
} // namespace kelvoran::ui
