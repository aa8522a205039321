#pragma once
// The vector drawings of the pages Auto Rooms has scanned, kept so that a second run on a page does
// not read its drawings again. Bounded both in pages and in path items held, the least recently used
// page going first (the page just stored always stays); a PDF's pages go with the PDF, and all of
// them when a project is opened.

#include "kelvoran/pdf/pdf_engine.h"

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
    void store(const QString& pdf_key, int page_index, Drawings drawings);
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
        std::size_t items = 0;
    };
    using Order = std::list<Entry>;
    void erase(Order::iterator it);

    Limits limits_;
    Order order_;
    std::map<Key, Order::iterator> entries_;
    std::size_t items_held_ = 0;
};

} // namespace kelvoran
