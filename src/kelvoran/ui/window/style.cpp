#include "kelvoran/ui/window/style.h"

namespace kelvoran::ui {

QString app_stylesheet()
{
    // Rules later in the text win over earlier ones of the same weight, so each state follows the
    // plain look it changes. The "subcalc" property belongs to the sub-component calculation
    // switch, whose owner re-polishes it after changing the property. The disabled rules come last:
    // a control whose operation is not there yet must look dimmed whatever else matches it, and
    // they touch no enabled control. A ticked indicator is a blue core in a white frame of the same
    // outer size as an empty one: filled blue alone vanished on the blue of a ticked check box.
    return QStringLiteral(R"(QWidget {
    background-color: #2b2f38;
    color: #f2f4f8;
    font-size: 10pt;
}
QCheckBox {
    spacing: 6px;
    padding: 2px 6px;
    border: 1px solid transparent;
    border-radius: 6px;
}
QCheckBox:hover {
    background-color: #3a4148;
    border: 1px solid #555;
}
QCheckBox:checked {
    background-color: #1f6feb;
    border: 1px solid #58a6ff;
    color: #ffffff;
}
QRadioButton {
    spacing: 6px;
}
QListView::item:selected, QTreeView::item:selected {
    background: transparent;
    color: #f2f4f8;
}
QCheckBox::indicator, QRadioButton::indicator, QListView::indicator, QTreeView::indicator {
    width: 16px;
    height: 16px;
    border: 1px solid #777;
    border-radius: 3px;
    background-color: #f7f7f7;
    subcontrol-position: center;
}
QCheckBox::indicator, QRadioButton::indicator {
    subcontrol-position: left center;
}
QCheckBox::indicator:checked, QRadioButton::indicator:checked, QListView::indicator:checked,
QTreeView::indicator:checked {
    background-color: #1f6feb;
    border: 4px solid #ffffff;
    width: 10px;
    height: 10px;
}
QPushButton {
    background-color: #3a4148;
    border: 1px solid #555;
    border-radius: 6px;
    padding: 4px 8px;
    color: #ffffff;
}
QPushButton:hover {
    background-color: #4a5159;
}
QPushButton[subcalc="on"] {
    background-color: #27ae60;
    color: white;
}
QPushButton[subcalc="off"] {
    background-color: #c0392b;
    color: white;
}
QTabBar::tab {
    background: #ffffff;
    color: #111111;
    padding: 6px 12px;
    border: 1px solid #cccccc;
    border-top-left-radius: 6px;
    border-top-right-radius: 6px;
    margin-right: 2px;
}
QTabBar::tab:selected {
    background: #e8e8e8;
    color: #000000;
    border: 1px solid #aaaaaa;
}
QTabBar::tab:hover {
    background: #f2f2f2;
}
QLineEdit, QComboBox, QTableView, QPlainTextEdit {
    background-color: #1f2328;
    color: #ffffff;
    border: 1px solid #555;
    border-radius: 4px;
}
QComboBox {
    padding: 1px 6px 1px 4px;
}
QAbstractItemView {
    outline: 0;
}
QTableView::item:selected {
    background-color: #0078d7;
    color: #ffffff;
}
QHeaderView::section {
    background-color: #383c42;
    color: #eeeeee;
    border: 1px solid #444;
}
QGraphicsView {
    background-color: #1a1c20;
}
QStatusBar {
    background-color: #2f3338;
    color: #dddddd;
}
QWidget:disabled {
    color: #7d8590;
}
QPushButton:disabled {
    background-color: #2f343a;
    color: #7d8590;
    border: 1px solid #454b53;
}
QCheckBox::indicator:disabled, QRadioButton::indicator:disabled, QListView::indicator:disabled,
QTreeView::indicator:disabled {
    background-color: #5c6269;
    border: 1px solid #4a5058;
}
QLineEdit:disabled, QComboBox:disabled, QTableView:disabled, QPlainTextEdit:disabled {
    background-color: #262a30;
    color: #7d8590;
    border: 1px solid #3d4249;
}
)");
}

} // namespace kelvoran::ui
