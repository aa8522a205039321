#pragma once
// The vector drawings of the pages Auto Rooms has scanned, and beside them the page's text, kept so
// that a second run on a page reads neither again. Bounded both in pages and in path items held, the least
// recently used page going first (the page just stored always stays); a PDF's pages go with the PDF, and all
// of them when a project is opened.

#include "kelvoran/pdf/pdf_drawing.h"
#include "kelvoran/pdf/pdf_text.h"

#include <QString>

#include <list>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace kelvoran {

class RoomDrawingsCache
{
public:
    using Drawings = std::shared_ptr<const std::vector<PdfDrawing>>;
    using Text = std::shared_ptr<const PdfPageText>;
    struct Limits
    {
        std::size_t max_pages = 8;
        std::size_t max_items = 6000000;
    };

    RoomDrawingsCache() = default;
    explicit RoomDrawingsCache(Limits limits)
        : limits_(limits)
    {
    }

    // The page's drawings when held (counting as a use), else null.
    Drawings find(const QString& pdf_key, int page_index);
    // Stores the page's drawings; text already held for the page stays with them.
    void store(const QString& pdf_key, int page_index, Drawings drawings);
    // The page's text when held (counting as a use), else null.
    Text find_text(const QString& pdf_key, int page_index);
    // The text lives and goes with the page's drawings: nothing is kept for a page whose drawings
    // are not held. Its characters count against the item bound.
    void store_text(const QString& pdf_key, int page_index, Text text);
    void drop_pdf(const QString& pdf_key);
    void clear();

    std::size_t page_count() const noexcept { return entries_.size(); }
    std::size_t item_count() const noexcept { return items_held_; }

private:
    using Key = std::pair<QString, int>;
    struct Entry
    {
        Key key;
        Drawings drawings;
        Text text;
        std::size_t items = 0;
    };
    using Order = std::list<Entry>;
    void erase(Order::iterator it);
    void shrink();

    Limits limits_;
    Order order_;
    std::map<Key, Order::iterator> entries_;
    std::size_t items_held_ = 0;
};

} // namespace kelvoran
