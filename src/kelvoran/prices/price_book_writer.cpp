/*
 * Turns each submitted book into a queued write_price_book job that shares ownership of the
 * content, so the data outlives the call.
 */
#include "kelvoran/prices/price_book_writer.h"

#include "kelvoran/prices/price_book.h"

#include <utility>

namespace kelvoran {

void PriceBookWriter::submit(const QString& path, Json data)
{
    submit(path, std::make_shared<const Json>(std::move(data)));
}

void PriceBookWriter::submit(const QString& path, std::shared_ptr<const Json> data)
{
    BackgroundFileWriter::submit(
        path, [path, data = std::move(data)] { write_price_book(path, *data); },
        [this, path](const QString& failure) {
            // Success, an empty text, is not reported.
            if (!failure.isEmpty() && failed)
                failed(path, failure);
        });
}

} // namespace kelvoran
