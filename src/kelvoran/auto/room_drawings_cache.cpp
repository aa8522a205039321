#include "kelvoran/auto/room_drawings_cache.h"

namespace kelvoran {

RoomDrawingsCache::Drawings RoomDrawingsCache::find(const QString& pdf_key, int page_index)
{
    const auto it = entries_.find({pdf_key, page_index});
    if (it == entries_.end())
        return nullptr;
    order_.splice(order_.begin(), order_, it->second);
    return it->second->drawings;
}

void RoomDrawingsCache::store(const QString& pdf_key, int page_index, Drawings drawings)
{
    if (!drawings)
        return;
    const Key key{pdf_key, page_index};
    if (const auto it = entries_.find(key); it != entries_.end())
        erase(it->second);
    std::size_t items = 0;
    for (const PdfDrawing& d : *drawings)
        items += d.items.size() + 1;
    order_.push_front({key, std::move(drawings), items});
    entries_[key] = order_.begin();
    items_held_ += items;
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
    entries_.erase(it->key);
    order_.erase(it);
}

} // namespace kelvoran
