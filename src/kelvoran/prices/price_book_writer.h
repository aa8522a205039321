#pragma once
// The writes of a window's active price book, off the thread that edits it: a cell edit hands the
// book over and goes on, and one worker writes book after book, in the order given, each atomically
// (a full disk or a crash mid-write leaves the previous file). A book given while another write of
// the same file still waits replaces the waiting one: the file only ever needs the newest.
//
// Whatever else touches a book file (reading it back, a write of its own, a rename, opening a
// project that writes its book, closing) calls finish() first, so that no two writes of one file
// overlap and the last edit is on disk before anything reads or replaces it. Destroying the writer
// finishes too.

#include "kelvoran/base/background_file_writer.h"
#include "kelvoran/base/json_io.h"

#include <QString>

#include <functional>
#include <memory>

namespace kelvoran {

class PriceBookWriter : public BackgroundFileWriter
{
public:
    using BackgroundFileWriter::BackgroundFileWriter;

    // Queues the book file content for path (write_price_book's rules: folders made, atomic).
    void submit(const QString& path, Json data);
    // The same with content the caller keeps a share of (the window's record of what it wrote).
    void submit(const QString& path, std::shared_ptr<const Json> data);

    // Called on the writer's own thread (the one that made it) after a write failed, with the path
    // and the reason; the books after it are still written.
    std::function<void(const QString& path, const QString& reason)> failed;
};

} // namespace kelvoran
