/*
 * Keeps pages in a list ordered by use, most recent at the front, with a map from key to list node
 * for lookup. Finding or storing a page brings it to the front, and shrink drops pages from the
 * back while a limit is exceeded. Map, list and running item total must change together, so single
 * pages leave through erase.
 */
#include "kelvoran/auto/room_drawings_cache.h"

namespace kelvoran {

namespace {

// A line weighs its characters plus one, so empty lines count too: lines of 5 and 0 characters
// give 7.
std::size_t text_items(const PdfPageText* text)
{
    std::size_t items = 0;
    if (text != nullptr) {
        for (const PdfTextBlock& block : text->blocks) {
            for (const PdfTextLine& line : block.lines)
                items += line.chars.size() + 1;
        }
    }
    return items;
}

} // namespace

RoomDrawingsCache::Drawings RoomDrawingsCache::find(const QString& pdf_key, int page_index)
{
    const auto it = entries_.find({pdf_key, page_index});
    if (it == entries_.end())
        return nullptr;
    // splice relinks the node without copying it, so the iterator held in the map stays valid.
    order_.splice(order_.begin(), order_, it->second);
    return it->second->drawings;
}

void RoomDrawingsCache::store(const QString& pdf_key, int page_index, Drawings drawings)
{
    if (!drawings)
        return;
    const Key key{pdf_key, page_index};
    Text text;
    if (const auto it = entries_.find(key); it != entries_.end()) {
        // Taken out before erase destroys the node; otherwise new drawings would cost the page its
        // text.
        text = it->second->text;
        erase(it->second);
    }
    std::size_t items = text_items(text.get());
    for (const PdfDrawing& d : *drawings)
        items += d.items.size() + 1;
    order_.push_front({key, std::move(drawings), std::move(text), items});
    entries_[key] = order_.begin();
    items_held_ += items;
    shrink();
}

RoomDrawingsCache::Text RoomDrawingsCache::find_text(const QString& pdf_key, int page_index)
{
    // Held drawings always make an entry, and find counts the use.
    if (!find(pdf_key, page_index))
        return nullptr;
    return entries_.at({pdf_key, page_index})->text;
}

void RoomDrawingsCache::store_text(const QString& pdf_key, int page_index, Text text)
{
    if (!text || !find(pdf_key, page_index))
        return;
    // find has just moved this entry to the front, so the shrink below cannot drop it.
    Entry& entry = *entries_.at({pdf_key, page_index});
    const std::size_t old_items = text_items(entry.text.get());
    const std::size_t new_items = text_items(text.get());
    entry.text = std::move(text);
    entry.items = entry.items - old_items + new_items;
    items_held_ = items_held_ - old_items + new_items;
    shrink();
}

void RoomDrawingsCache::shrink()
{
    // The front page survives even when it alone exceeds max_items.
    while (order_.size() > 1 && (order_.size() > limits_.max_pages || items_held_ > limits_.max_items))
        erase(std::prev(order_.end()));
}

void RoomDrawingsCache::drop_pdf(const QString& pdf_key)
{
    for (auto it = order_.begin(); it != order_.end();) {
        const auto next = std::next(it);
        if (it->key.first == pdf_key)
            erase(it);
        it = next;
    }
}

void RoomDrawingsCache::clear()
{
    order_.clear();
    entries_.clear();
    items_held_ = 0;
}

void RoomDrawingsCache::erase(Order::iterator it)
{
    items_held_ -= it->items;
    // The key lives in the list node, so the map entry has to go before the node does.
    entries_.erase(it->key);
    order_.erase(it);
}

} // namespace kelvoran
