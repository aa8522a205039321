#pragma once
// "Formula builder help": for one tool at a time, a painted diagram of its geometry with the names
// of the formula values at the parts they stand for, the tool's help text and its calculation
// examples. Opened by the "Help" button of the formula builder; nothing of it is stored.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QWidget>

QT_BEGIN_NAMESPACE
class QComboBox;
class QLabel;
class QPainter;
class QPlainTextEdit;
class QPointF;
class QRectF;
QT_END_NAMESPACE

namespace kelvoran::ui {

class KelvoranQt;

// The tool the help starts on: "Earthworks" while an earthwork is edited (edit_mode, any case),
// else the builder's tool when it has help of its own, else "Area".
QString formula_help_start_tool(const QString& edit_mode, const QString& builder_tool);
// The same read from the window's construction tab.
QString _formula_help_tool_from_window(const KelvoranQt& win);

// The examples of a tool under their heading, one line each; empty for a tool without examples.
QString _formula_help_examples_text(const QString& tool);

// The diagram of one help tool; a tool without help of its own is drawn as "Area".
class FormulaHelpDiagram : public QWidget
{
public:
    explicit FormulaHelpDiagram(const QString& tool, QWidget* parent = nullptr);

    void set_tool(const QString& tool);
    const QString& tool() const { return tool_; }

    // The title and the labels of the last paint, in the order they were drawn.
    const QString& painted_title() const { return painted_title_; }
    const QStringList& painted_labels() const { return painted_labels_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _label(QPainter& p, const QString& text, const QPointF& centre, double width = 120,
                double height = 22);
    void _title(QPainter& p, const QString& text);
    void _draw_prism(QPainter& p, const QRectF& front, const QPointF& offset, const QColor& colour);
    void _paint_area_like(QPainter& p, bool roof);
    void _paint_linear(QPainter& p);
    void _paint_wall(QPainter& p, bool facade);
    void _paint_volume(QPainter& p);
    void _paint_count_or_cutout(QPainter& p, bool cutout);
    void _paint_earthworks(QPainter& p);

    QString tool_;
    QString painted_title_;
    QStringList painted_labels_;
};

class FormulaHelpDialog : public QDialog
{
public:
    FormulaHelpDialog(QWidget* parent, const QString& start_tool);

    // The picked tool's diagram, help text and examples; empty text means "Area".
    void show_tool(const QString& tool);

    QComboBox* tool_combo = nullptr;
    FormulaHelpDiagram* diagram = nullptr;
    QLabel* help_label = nullptr;
    QPlainTextEdit* examples_box = nullptr;
};

// Builds the help over the window and runs it modally.
void show_formula_builder_help(KelvoranQt& win);

namespace formula_help {
// Binds (and enables) the buttons that wait for the help.
void connect_controls(KelvoranQt& win);
} // namespace formula_help

} // namespace kelvoran::ui
