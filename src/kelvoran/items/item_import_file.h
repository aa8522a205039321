#pragma once
// Reading the item list of another project file without opening the project: the file is read in
// pieces and only the top-level `items` value is kept and parsed. The rest of the document (the
// measurements, the embedded PDFs' Base64 texts, everything else) is checked for UTF-8 and for a
// well-formed structure as it streams past, but never parsed, decoded or held, so a project of
// hundreds of megabytes is read in little more memory than its item list. The file is only read:
// neither the project lock nor the file itself is touched, so the open project or one another user
// holds can be read too.

#include "kelvoran/base/json_io.h"

#include <QByteArray>
#include <QString>

#include <cstddef>

namespace kelvoran::item_import {

struct ImportFileRead
{
    // False when the file cannot be read, is not UTF-8, not JSON or nested too deeply.
    bool ok = false;
    QString error;
    // The document's `items` value (the last one when the key repeats); null when the document is
    // no map or has no such key.
    Json items;
    // The document's top level is a map.
    bool is_object = false;
};

// Deeper documents are refused, as the project reader refuses them.
inline constexpr int MAX_IMPORT_JSON_DEPTH = 512;

ImportFileRead read_import_items_file(const QString& path, std::size_t piece_bytes = 4u << 20);
// The same on bytes in memory (fed through the same piecewise reading).
ImportFileRead read_import_items_bytes(const QByteArray& bytes, std::size_t piece_bytes = 4u << 20);

} // namespace kelvoran::item_import
