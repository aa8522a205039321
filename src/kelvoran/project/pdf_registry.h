#pragma once
// The registry of a project's PDFs: one entry per PDF key (the open document, the scale, the
// rotation, the display name and the bytes) and the order the PDFs are shown in. Every part of an
// entry may be absent on its own: a PDF may have bytes and no open document (MuPDF refused them,
// or they are not opened yet), and a scale or rotation may be stored for a key whose PDF did not
// load. The project file and the undo history keep exactly the parts that are present, so an
// absent part and a part holding its default are told apart.
//
// The rules of adding, deleting and renaming PDFs are in pdf_state.h.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>

namespace kelvoran {

class PdfDocument;

// Closes a document where PdfDocument is complete, so that the registry's readers need not see the
// MuPDF wrapper.
struct PdfDocumentDelete
{
    void operator()(PdfDocument* document) const noexcept;
};
using PdfDocumentHandle = std::unique_ptr<PdfDocument, PdfDocumentDelete>;

// Open documents by PDF key; the documents belong to the caller.
using DocumentsByKey = std::map<QString, const PdfDocument*>;

struct PdfEntry
{
    PdfDocumentHandle document;
    // Scene units per metre; 0.0 means not set.
    std::optional<double> scale;
    // User rotation in degrees: 0, 90, 180 or 270.
    std::optional<int> rotation;
    std::optional<QString> display_name;
    std::optional<QByteArray> bytes;

    bool empty() const { return !document && !scale && !rotation && !display_name && !bytes; }
};

class PdfState
{
public:
    QStringList order;

    // Every key with any part present, in key order.
    const std::map<QString, PdfEntry>& entries() const { return entries_; }
    // The entry of a key; nullptr when the key has no part at all.
    const PdfEntry* find(const QString& key) const;
    PdfEntry* find(const QString& key);
    // The entry of a key, made when absent. An entry left with no part is dropped by the next
    // erase of that key's parts; callers that only read use find().
    PdfEntry& entry(const QString& key);
    // Drops every part of the key (not its place in the order).
    void erase(const QString& key);
    void clear();

    // --- Documents
    bool has_document(const QString& key) const;
    PdfDocument* document(const QString& key);
    const PdfDocument* document(const QString& key) const;
    PdfDocument& set_document(const QString& key, PdfDocument document);
    void close_document(const QString& key);
    bool has_documents() const;
    std::size_t document_count() const;

    // --- Scales (scale_for in pdf_state.h is the lookup every reader of a scale uses).
    std::optional<double> stored_scale(const QString& key) const;
    void set_scale(const QString& key, double scale);
    void erase_scale(const QString& key);
    // Copies made on demand, const so that a write through them, which would change nothing,
    // does not compile: scales change through set_scale, erase_scale and set_scales.
    const std::map<QString, double> scales() const;
    // Replaces every stored scale.
    void set_scales(const std::map<QString, double>& scales);

    // --- Rotations: rotation_of gives the stored value, 0 for a key without one.
    int rotation_of(const QString& key) const;
    std::optional<int> stored_rotation(const QString& key) const;
    void set_rotation(const QString& key, int degrees);
    const std::map<QString, int> rotations() const;
    void set_rotations(const std::map<QString, int>& rotations);

    // --- Display names: empty for a key without one.
    QString display_name(const QString& key) const;
    void set_display_name(const QString& key, const QString& name);
    void erase_display_name(const QString& key);
    const std::map<QString, QString> display_names() const;

    // --- Bytes
    bool has_bytes(const QString& key) const;
    // nullptr when the key has no bytes stored.
    const QByteArray* bytes_of(const QString& key) const;
    void set_bytes(const QString& key, QByteArray bytes);
    void erase_bytes(const QString& key);

private:
    // Drops the entry of key when it has no part left.
    void prune(const QString& key);

    // Every key's value of one part, for the keys that have it.
    template <typename Value> std::map<QString, Value> parts(std::optional<Value> PdfEntry::*part) const
    {
        std::map<QString, Value> out;
        for (const auto& [key, entry] : entries_) {
            if (entry.*part)
                out.emplace_hint(out.end(), key, *(entry.*part));
        }
        return out;
    }

    // One part replaced for every key: taken from values, dropped where values has none.
    template <typename Value>
    void replace_part(std::optional<Value> PdfEntry::*part, const std::map<QString, Value>& values)
    {
        for (auto it = entries_.begin(); it != entries_.end();) {
            (it->second.*part).reset();
            it = it->second.empty() ? entries_.erase(it) : std::next(it);
        }
        for (const auto& [key, value] : values)
            entry(key).*part = value;
    }

    std::map<QString, PdfEntry> entries_;
};

} // namespace kelvoran
