/*
 * Keeps one map of PDF entries whose parts come and go independently. Reads go through find and
 * leave the map as it is, while setters go through entry, which makes a missing entry. The
 * functions that remove a single part reset it and then call prune, so an entry with no part left
 * leaves the map. The public order list is separate state: of the functions here only clear
 * touches it, so callers keep it in step with the keys.
 */
#include "kelvoran/project/pdf_registry.h"

#include "kelvoran/pdf/pdf_engine.h"

#include <utility>

namespace kelvoran {

void PdfDocumentDelete::operator()(PdfDocument* document) const noexcept
{
    delete document;
}

const PdfEntry* PdfState::find(const QString& key) const
{
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
}

PdfEntry* PdfState::find(const QString& key)
{
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
}

PdfEntry& PdfState::entry(const QString& key)
{
    return entries_[key];
}

void PdfState::erase(const QString& key)
{
    entries_.erase(key);
}

void PdfState::clear()
{
    entries_.clear();
    order.clear();
}

void PdfState::prune(const QString& key)
{
    // Erasing here invalidates pointers to the entry, so callers prune as their last step and do
    // not use their found pointer afterwards.
    const auto it = entries_.find(key);
    if (it != entries_.end() && it->second.empty())
        entries_.erase(it);
}

bool PdfState::has_document(const QString& key) const
{
    return document(key) != nullptr;
}

PdfDocument* PdfState::document(const QString& key)
{
    PdfEntry* found = find(key);
    // The pointer is borrowed from the registry and dangles once the key's document is closed,
    // replaced or erased.
    return found != nullptr && found->document ? &*found->document : nullptr;
}

const PdfDocument* PdfState::document(const QString& key) const
{
    const PdfEntry* found = find(key);
    return found != nullptr && found->document ? &*found->document : nullptr;
}

PdfDocument& PdfState::set_document(const QString& key, PdfDocument document)
{
    PdfEntry& target = entry(key);
    // The previous document is closed before the new one is allocated, so pointers to it end here.
    target.document.reset();
    target.document.reset(new PdfDocument(std::move(document)));
    return *target.document;
}

void PdfState::close_document(const QString& key)
{
    // An entry holding a document and a scale survives with its scale; one holding only the
    // document disappears.
    if (PdfEntry* found = find(key)) {
        found->document.reset();
        prune(key);
    }
}

bool PdfState::has_documents() const
{
    for (const auto& [key, entry] : entries_) {
        if (entry.document)
            return true;
    }
    return false;
}

std::size_t PdfState::document_count() const
{
    std::size_t count = 0;
    // The map's size would be too high, since an entry may hold only a scale or bytes.
    for (const auto& [key, entry] : entries_)
        count += entry.document ? 1 : 0;
    return count;
}

std::optional<double> PdfState::stored_scale(const QString& key) const
{
    const PdfEntry* found = find(key);
    return found != nullptr ? found->scale : std::nullopt;
}

void PdfState::set_scale(const QString& key, double scale)
{
    entry(key).scale = scale;
}

void PdfState::erase_scale(const QString& key)
{
    if (PdfEntry* found = find(key)) {
        found->scale.reset();
        prune(key);
    }
}

const std::map<QString, double> PdfState::scales() const
{
    return parts(&PdfEntry::scale);
}

void PdfState::set_scales(const std::map<QString, double>& scales)
{
    // With a holding only a scale, b a scale and bytes, and new values for c alone, a is dropped,
    // b keeps its bytes and c is created.
    replace_part(&PdfEntry::scale, scales);
}

int PdfState::rotation_of(const QString& key) const
{
    // This merges a missing rotation with a stored 0; stored_rotation tells them apart.
    return stored_rotation(key).value_or(0);
}

std::optional<int> PdfState::stored_rotation(const QString& key) const
{
    const PdfEntry* found = find(key);
    return found != nullptr ? found->rotation : std::nullopt;
}

void PdfState::set_rotation(const QString& key, int degrees)
{
    // The value is stored as given, and a stored 0 still counts as a present part that keeps the
    // entry alive.
    entry(key).rotation = degrees;
}

const std::map<QString, int> PdfState::rotations() const
{
    return parts(&PdfEntry::rotation);
}

void PdfState::set_rotations(const std::map<QString, int>& rotations)
{
    replace_part(&PdfEntry::rotation, rotations);
}

QString PdfState::display_name(const QString& key) const
{
    const PdfEntry* found = find(key);
    return found != nullptr && found->display_name ? *found->display_name : QString();
}

void PdfState::set_display_name(const QString& key, const QString& name)
{
    entry(key).display_name = name;
}

void PdfState::erase_display_name(const QString& key)
{
    if (PdfEntry* found = find(key)) {
        found->display_name.reset();
        prune(key);
    }
}

const std::map<QString, QString> PdfState::display_names() const
{
    return parts(&PdfEntry::display_name);
}

bool PdfState::has_bytes(const QString& key) const
{
    return bytes_of(key) != nullptr;
}

const QByteArray* PdfState::bytes_of(const QString& key) const
{
    const PdfEntry* found = find(key);
    return found != nullptr && found->bytes ? &*found->bytes : nullptr;
}

void PdfState::set_bytes(const QString& key, QByteArray bytes)
{
    // An empty array is still a present part, so has_bytes then returns true.
    entry(key).bytes = std::move(bytes);
}

void PdfState::erase_bytes(const QString& key)
{
    if (PdfEntry* found = find(key)) {
        found->bytes.reset();
        prune(key);
    }
}

} // namespace kelvoran
