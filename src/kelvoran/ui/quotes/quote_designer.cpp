/*
 * Lets the user order quote blocks in a list and place them as rectangles on a page, then stores
 * the result in the quote settings. The blocks are read from the settings at opening and kept in a
 * map under integer keys, which the list rows carry. After an edit, addition, deletion or reorder
 * the rectangles are rebuilt in list order, so that rectangle i belongs to row i, and the
 * confirmed layout is read back through that pairing. Dragging on the page changes the rectangles
 * alone, and the settings are written once the dialog has closed.
 */
#include "kelvoran/ui/quotes/quote_designer.h"

#include "kelvoran/quotes/quote_layout.h"
#include "kelvoran/quotes/quote_state.h"
#include "kelvoran/ui/quotes/quote_tab.h"
#include "kelvoran/ui/window/main_window.h"

#include <QAbstractItemModel>
#include <QBrush>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPen>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace kelvoran::ui {

using namespace kelvoran::quotes;

namespace {

// Side of the drawn handle in item units. The corner that reacts to a press is 12 units wide, so
// it reaches 2 units past the drawn square.
constexpr double kHandleSize = 10.0;
// The text is wrapped inside the rectangle, never narrower than this.
double text_wrap_width(double width)
{
    // The 12 units are the 6 the text is set in from the left and the same again on the right: a
    // 170-wide block wraps at 158, while a 48-wide one would give 36 and gets 40.
    return std::max(40.0, width - 12.0);
}

} // namespace

// The rectangle starts at the local origin and its place on the page is held by pos(), so place is
// read from pos() and size from rect(). Text and handle are child items: they move with the block
// and are deleted with it.
QuoteDesignerBlockItem::QuoteDesignerBlockItem(double x, double y, double width, double height, const QString& text,
                                               bool is_table)
    : QGraphicsRectItem(0.0, 0.0, width, height)
{
    setPos(x, y);
    setFlag(QGraphicsItem::ItemIsMovable, true);
    setFlag(QGraphicsItem::ItemIsSelectable, true);
    setAcceptHoverEvents(true);
    setBrush(QColor(is_table ? "#eef2ff" : "#f8fafc"));
    setPen(QPen(QColor(is_table ? "#6366f1" : "#3b82f6")));

    _text = new QGraphicsTextItem(text, this);
    _text->setDefaultTextColor(QColor("#111827"));
    _text->setTextWidth(text_wrap_width(width));
    _text->setPos(6.0, 5.0);
    // The text is part of the block: presses on it move or resize the block.
    _text->setAcceptedMouseButtons(Qt::NoButton);

    _handle = new QGraphicsRectItem(0.0, 0.0, kHandleSize, kHandleSize, this);
    _handle->setBrush(QColor("#2563eb"));
    _handle->setPen(QPen(Qt::white));
    _handle->setAcceptedMouseButtons(Qt::NoButton);
    _update_handle();
}

void QuoteDesignerBlockItem::_update_handle()
{
    const QRectF r = rect();
    // Must run after each setRect, since children do not follow the parent's size: for a 200 by 50
    // block the handle goes to 190, 40.
    _handle->setPos(r.right() - kHandleSize, r.bottom() - kHandleSize);
}

bool QuoteDesignerBlockItem::_is_resize_pos(const QPointF& pos) const
{
    const QRectF r = rect();
    // Both axes must match, so the rest of the right and bottom edges still moves the block. For a
    // 200 by 50 block the corner begins at 188, 38.
    return pos.x() >= r.right() - _resize_margin && pos.y() >= r.bottom() - _resize_margin;
}

void QuoteDesignerBlockItem::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    setCursor(_is_resize_pos(event->pos()) ? Qt::SizeFDiagCursor : Qt::SizeAllCursor);
    QGraphicsRectItem::hoverMoveEvent(event);
}

void QuoteDesignerBlockItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && _is_resize_pos(event->pos())) {
        _resizing = true;
        // Start point and start size are kept so that each move works out the size from the
        // beginning of the drag. Adding up single steps would drift once the pointer has gone
        // below the minimum size and come back.
        _press_scene_pos = event->scenePos();
        _press_rect = rect();
        // Consumed: a resize neither selects nor moves the block.
        event->accept();
        return;
    }
    // Any other press drops what an earlier resize may have left, then leaves selecting and moving
    // to the base class.
    _resizing = false;
    _press_scene_pos.reset();
    _press_rect.reset();
    QGraphicsRectItem::mousePressEvent(event);
}

void QuoteDesignerBlockItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (_resizing && _press_scene_pos && _press_rect) {
        const QPointF moved = event->scenePos() - *_press_scene_pos;
        // A 200-wide block dragged 150 to the left would be 50 wide and stops at the 70 minimum.
        const double width = std::max(_min_w, _press_rect->width() + moved.x());
        const double height = std::max(_min_h, _press_rect->height() + moved.y());
        // Leaves pos() alone, so the top-left corner stays in place while the block grows or
        // shrinks.
        setRect(0.0, 0.0, width, height);
        _text->setTextWidth(text_wrap_width(width));
        _update_handle();
        event->accept();
        return;
    }
    QGraphicsRectItem::mouseMoveEvent(event);
}

void QuoteDesignerBlockItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    // The new size is already in rect(), so the release just ends the drag. The base class did not
    // get the press that began it and does not get this release either.
    if (_resizing) {
        _resizing = false;
        _press_scene_pos.reset();
        _press_rect.reset();
        event->accept();
        return;
    }
    QGraphicsRectItem::mouseReleaseEvent(event);
}

namespace quote_controller {

namespace {

// Largest x and y for a block's top-left corner, which keeps at least 20 units of page to its
// right and below it.
constexpr int kMaxX = kDesignPageWidth - 20;
constexpr int kMaxY = kDesignPageHeight - 20;
// Sizes read from a file stay within whole-number reach; no real block comes near this.
constexpr double kMaxSize = 1'000'000.0;

// A block that is not an object gets an empty type, which matches none of the types tested here
// and makes layout_from_canvas drop it.
QString type_of(const Json& block)
{
    return block.is_object() ? text_of(member(block, "type")) : QString();
}

bool is_table(const Json& block)
{
    return type_of(block) == QLatin1String("table");
}

// A stored number as a whole number within [low, high]; the fallback when it cannot be read.
int whole(const Json& block, std::string_view key, double fallback, double low, double high)
{
    // The fraction is cut before clamping, and clamping comes before the cast so the result fits
    // an int. With limits 0 and 400, 48.9 gives 48 and -5 gives 0.
    const double value = _as_float(member(block, key), fallback);
    return static_cast<int>(std::clamp(std::trunc(value), low, high));
}

int whole(double value, double low, double high)
{
    // std::clamp would hand a NaN straight on to the cast, whose result is then undefined.
    if (!std::isfinite(value))
        return static_cast<int>(low);
    return static_cast<int>(std::clamp(std::trunc(value), low, high));
}

// The list rows hold a key into the dialog's own block store, so a reorder by dragging carries
// the whole block along.
constexpr int kBlockKeyRole = Qt::UserRole;

// One run of the dialog. The list and scene pointers are null until exec creates them, so the
// other methods may run only after that.
class Designer
{
public:
    explicit Designer(KelvoranQt& win) : win(win) {}

    int exec();

private:
    // The map's operator[] adds an empty entry for an unknown key, so the item must come from
    // make_row and its block must not have been erased yet.
    Json& block_of(const QListWidgetItem* item) { return blocks[item->data(kBlockKeyRole).toInt()]; }
    QListWidgetItem* make_row(Json block);
    void rebuild_canvas();
    void edit_row(QListWidgetItem* item);
    void add_block(Json block);
    void delete_current();
    Json layout_from_canvas();

    KelvoranQt& win;
    // Declared after win, because members are initialised in order and the dialog takes win as its
    // parent.
    QDialog dialog{&win};
    QListWidget* list = nullptr;
    QGraphicsScene* scene = nullptr;
    // References into a std::map stay valid when other entries are added or erased, so a block can
    // be held by reference while it is edited.
    std::map<int, Json> blocks;
    int next_key = 0;
    // In row order. The scene owns the items until rebuild_canvas takes them out.
    std::vector<QuoteDesignerBlockItem*> rects;
};

// The label is made before the block is moved into the map. The item belongs to no list yet; the
// caller inserts it, and the list owns it from then on.
QListWidgetItem* Designer::make_row(Json block)
{
    auto* item = new QListWidgetItem(_block_label(block));
    item->setData(kBlockKeyRole, next_key);
    // An item without the drop flag cannot be dropped onto, so a dragged row lands between rows
    // and does not replace one.
    item->setFlags((item->flags() | Qt::ItemIsDragEnabled) & ~Qt::ItemIsDropEnabled);
    blocks[next_key++] = std::move(block);
    return item;
}

void Designer::rebuild_canvas()
{
    for (QuoteDesignerBlockItem* r : rects) {
        // removeItem hands ownership back to the caller, which is why the delete follows.
        scene->removeItem(r);
        delete r;
    }
    rects.clear();
    // Default y for a block that has none stored: after a block at y 40 with height 60 the next
    // one goes to 118, 18 units below it. The default is held to kMaxY like a stored value.
    int cursor = 40;
    for (int row = 0; row < list->count(); ++row) {
        const Json& block = block_of(list->item(row));
        const auto [default_w, default_h] = _block_default_size(block);
        // These lower limits are below those of a resize by mouse: a stored width of 50 is shown
        // as 50, and the first resize brings it to at least 70.
        const int width = whole(block, "width", default_w, 40.0, kMaxSize);
        const int height = whole(block, "height", default_h, 28.0, kMaxSize);
        const int x = whole(block, "x", 48.0, 0.0, kMaxX);
        const int y = whole(block, "y", cursor, 0.0, kMaxY);
        auto* rect = new QuoteDesignerBlockItem(x, y, width, height, _block_preview_text(block), is_table(block));
        scene->addItem(rect);
        rects.push_back(rect);
        cursor = y + height + 18;
    }
}

// Holds the stored block by reference but changes it only after OK, so Cancel leaves it as it was.
// The item is null when Edit is pressed with no current row.
void Designer::edit_row(QListWidgetItem* item)
{
    if (item == nullptr)
        return;
    Json& block = block_of(item);
    const QString type = type_of(block);
    QDialog editor(&dialog);
    editor.setObjectName(QStringLiteral("quote_block_editor"));
    editor.setWindowTitle(_block_label(block));
    auto* layout = new QVBoxLayout(&editor);
    auto* form = new QFormLayout;
    auto* align = new QComboBox(&editor);
    align->setObjectName(QStringLiteral("quote_block_align"));
    align->addItem(QStringLiteral("Left"), QStringLiteral("left"));
    align->addItem(QStringLiteral("Center"), QStringLiteral("center"));
    align->addItem(QStringLiteral("Right"), QStringLiteral("right"));
    // findData gives -1 for an alignment that is not in the box, and max turns that into index 0,
    // Left.
    align->setCurrentIndex(std::max(0, align->findData(_align_css(block))));
    form->addRow(QStringLiteral("Align:"), align);

    QSpinBox* logo_width = nullptr;
    QSpinBox* logo_x = nullptr;
    if (type == QLatin1String("logo")) {
        logo_width = new QSpinBox(&editor);
        logo_width->setObjectName(QStringLiteral("quote_block_logo_width"));
        logo_width->setRange(60, 400);
        // Held to the same range as the spin box: a stored 500 opens as 400, and OK then stores
        // 400.
        logo_width->setValue(whole(block, "width", 170.0, 60.0, 400.0));
        form->addRow(QStringLiteral("Logo width:"), logo_width);
        logo_x = new QSpinBox(&editor);
        logo_x->setObjectName(QStringLiteral("quote_block_logo_x"));
        logo_x->setRange(0, 100);
        logo_x->setSuffix(QStringLiteral("%"));
        logo_x->setValue(whole(block, "x_pct", 50.0, 0.0, 100.0));
        form->addRow(QStringLiteral("Logo X:"), logo_x);
    }
    layout->addLayout(form);

    // These stay null for types without such a field, and after OK that tells which keys to write,
    // so a block does not gain the keys of another type.
    QPlainTextEdit* text = nullptr;
    QPlainTextEdit* left = nullptr;
    QPlainTextEdit* right = nullptr;
    if (type == QLatin1String("free_text")) {
        text = new QPlainTextEdit(text_of(member(block, "text")), &editor);
        text->setObjectName(QStringLiteral("quote_block_text"));
        text->setMinimumHeight(120);
        layout->addWidget(text);
    } else if (type == QLatin1String("two_col_text")) {
        auto* sides = new QHBoxLayout;
        const auto side = [&](const char* label, const char* key, const char* name) {
            auto* column = new QVBoxLayout;
            column->addWidget(new QLabel(QString::fromUtf8(label), &editor));
            auto* edit = new QPlainTextEdit(text_of(member(block, key)), &editor);
            edit->setObjectName(QString::fromUtf8(name));
            edit->setMinimumHeight(90);
            column->addWidget(edit);
            sides->addLayout(column);
            return edit;
        };
        left = side("Left text", "left_text", "quote_block_left_text");
        right = side("Right text", "right_text", "quote_block_right_text");
        layout->addLayout(sides);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &editor);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &editor, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &editor, &QDialog::reject);
    layout->addWidget(buttons);
    if (win.prompts.run_dialog(editor) != QDialog::Accepted)
        return;

    const QString chosen = align->currentData().toString();
    block["align"] = to_utf8(chosen.isEmpty() ? QStringLiteral("left") : chosen);
    if (logo_width != nullptr) {
        block["width"] = logo_width->value();
        block["x_pct"] = logo_x->value();
    }
    if (text != nullptr)
        block["text"] = to_utf8(text->toPlainText());
    // Both sides are created together, so one check covers the pair.
    if (left != nullptr) {
        block["left_text"] = to_utf8(left->toPlainText());
        block["right_text"] = to_utf8(right->toPlainText());
    }
    // The row holds its own copy of the label, made when the row was, so it has to be set again.
    item->setText(_block_label(block));
    rebuild_canvas();
}

void Designer::add_block(Json block)
{
    const int current = list->currentRow();
    // With row 2 current the new block becomes row 3; with no current row it goes to the end.
    const int at = current < 0 ? list->count() : current + 1;
    QListWidgetItem* item = make_row(std::move(block));
    list->insertItem(at, item);
    list->setCurrentItem(item);
    edit_row(item);
    // edit_row redraws only after OK. After a Cancel the new row is still in the list and needs
    // its rectangle, or rows and rectangles would no longer match.
    rebuild_canvas();
}

void Designer::delete_current()
{
    QListWidgetItem* item = list->currentItem();
    if (item == nullptr)
        return;
    if (is_table(block_of(item))) {
        win.prompts.information(&dialog, QStringLiteral("Quote designer"),
                                QStringLiteral("Quote table block cannot be deleted."));
        return;
    }
    // The key is read from the item before the item goes. takeItem only detaches it from the list,
    // so it has to be deleted here.
    blocks.erase(item->data(kBlockKeyRole).toInt());
    delete list->takeItem(list->row(item));
    rebuild_canvas();
}

// Works on a copy of each stored block, so keys the page knows nothing of are carried over and
// only place and size are replaced.
Json Designer::layout_from_canvas()
{
    Json layout = Json::array();
    bool has_table = false;
    for (int row = 0; row < list->count(); ++row) {
        Json block = block_of(list->item(row));
        if (static_cast<std::size_t>(row) < rects.size()) {
            const QuoteDesignerBlockItem* r = rects[static_cast<std::size_t>(row)];
            // A block can be dragged off the page, but its stored corner cannot leave it: a scene
            // x of -12.7 is stored as 0.
            block["x"] = whole(r->pos().x(), 0.0, kMaxX);
            block["y"] = whole(r->pos().y(), 0.0, kMaxY);
            block["width"] = whole(r->rect().width(), 0.0, kMaxSize);
            block["height"] = whole(r->rect().height(), 0.0, kMaxSize);
        }
        // A skipped block still uses up its row number, so the blocks after it keep their own
        // rectangles.
        if (type_of(block).isEmpty())
            continue;
        has_table = has_table || is_table(block);
        layout.push_back(std::move(block));
    }
    // A stored layout thus has a table block even when none of the rows was one. It is added last,
    // without place or size.
    if (!has_table)
        layout.push_back(Json{{"type", "table"}, {"align", "left"}});
    return layout;
}

int Designer::exec()
{
    // A copy that is not changed afterwards: it fills the rows and is what a Cancel writes back.
    const Json opened = _quote_blocks(_settings(win));

    dialog.setObjectName(QStringLiteral("quote_designer_dialog"));
    dialog.setWindowTitle(QStringLiteral("Quote designer"));
    dialog.resize(1180, 760);
    auto* outer = new QVBoxLayout(&dialog);
    auto* body = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("Drag blocks to change the quote layout:"), &dialog));
    list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("quote_designer_blocks"));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setDragDropMode(QAbstractItemView::InternalMove);
    list->setDefaultDropAction(Qt::MoveAction);
    left->addWidget(list, 1);
    auto* row_buttons = new QHBoxLayout;
    const auto button = [&](const char* text, auto action) {
        auto* b = new QPushButton(QString::fromUtf8(text), &dialog);
        // Push buttons in a dialog are auto-default, so Enter could otherwise add or delete a
        // block.
        b->setAutoDefault(false);
        QObject::connect(b, &QPushButton::clicked, &dialog, action);
        row_buttons->addWidget(b);
    };
    button("Add text", [this] {
        add_block(Json{{"type", "free_text"}, {"align", "left"}, {"text", "New text"}});
    });
    button("Add left/right", [this] {
        add_block(Json{{"type", "two_col_text"}, {"align", "left"}, {"left_text", "Left text"},
                       {"right_text", "Right text"}});
    });
    button("Edit", [this] { edit_row(list->currentItem()); });
    button("Delete", [this] { delete_current(); });
    left->addLayout(row_buttons);
    body->addLayout(left, 0);

    scene = new QGraphicsScene(&dialog);
    constexpr double margin = 24.0;
    scene->setSceneRect(-margin, -margin, kDesignPageWidth + 2 * margin, kDesignPageHeight + 2 * margin);
    QGraphicsRectItem* page = scene->addRect(0.0, 0.0, kDesignPageWidth, kDesignPageHeight,
                                             QPen(QColor("#c7ccd3")), QBrush(Qt::white));
    // Blocks have the default z value 0, so the page stays beneath them.
    page->setZValue(-1.0);
    auto* view = new QGraphicsView(scene, &dialog);
    view->setObjectName(QStringLiteral("quote_designer_view"));
    view->setRenderHint(QPainter::Antialiasing, true);
    body->addWidget(view, 1);
    // The page opens at its top, where the first blocks stand, once the view has its size.
    QTimer::singleShot(0, view, [view, margin] {
        view->ensureVisible(QRectF(-margin, -margin, 1.0, 1.0), 0, 0);
    });
    outer->addLayout(body, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    outer->addWidget(buttons);

    for (const Json& block : opened)
        list->addItem(make_row(block));
    rebuild_canvas();
    // Connected after the first fill. Adding and removing rows does not emit rowsMoved, so
    // add_block and delete_current redraw by themselves.
    QObject::connect(list->model(), &QAbstractItemModel::rowsMoved, &dialog, [this] { rebuild_canvas(); });
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog,
                     [this](QListWidgetItem* item) { edit_row(item); });

    const int result = win.prompts.run_dialog(dialog);
    // Only the quote settings in memory change; the project file gets them with its next save.
    Json& settings = _settings(win);
    // The dialog is a member, so after it closes its list and rectangles still exist and can be
    // read here.
    settings["quote_blocks"] = result == QDialog::Accepted ? layout_from_canvas() : opened;
    return result;
}

} // namespace

// The result of exec is not needed, since exec has stored the outcome by the time it returns.
void open_quote_designer(KelvoranQt& win)
{
    Designer designer(win);
    designer.exec();
}

} // namespace quote_controller

} // namespace kelvoran::ui
