// Feeds arbitrary bytes to the project reader on a state object, as a file chosen in the Open dialog
// would reach it: the UTF-8 and JSON checks, the viewer branch, the restore with its remaps, legacy
// repairs and the retry without phase data. A file that opened must also survive being written by
// the project writer and opened again, since that is what the next save and open do with it. The
// JSON reading is held to nlohmann's on every input, and the reading of large files (long strings
// lifted out of the text, the records' lists parsed in pieces) to the plain one: the same bytes are
// read once more with both split at the smallest sizes, and must read, and open, alike.

#include "private_folder.h"

#include "kelvoran/base/json_io.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_reader.h"
#include "kelvoran/project/project_state.h"

#include <QByteArray>
#include <QDir>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Every per-user file the reader may touch (the error log, the logger's file) goes to a folder of
// this run's own, never to the real home folder.
bool use_private_home()
{
    const char* home = morvalen_fuzz::private_folder().c_str();
    setenv("HOME", home, 1);
    setenv("MORVALEN_APP_DIR", home, 1);
    return true;
}

kelvoran::OpenOptions fuzz_options()
{
    kelvoran::OpenOptions options;
    options.take_lock = false;
    options.write_price_book = false;
    options.error_log_path = QStringLiteral("/dev/null");
    // Viewer files are read as far as their conversion, which stays with its own module.
    return options;
}

// The fast JSON reading must accept exactly what nlohmann accepts and give the same values.
void same_reading_as_nlohmann(std::string_view text)
{
    std::optional<std::string> reference;
    try {
        reference = kelvoran::dump_json(kelvoran::parse_json_with_nlohmann(text));
    } catch (const kelvoran::JsonError&) {
    }
    std::optional<std::string> fast;
    try {
        fast = kelvoran::dump_json(kelvoran::parse_json(text));
    } catch (const kelvoran::JsonError&) {
    }
    if (reference != fast) {
        std::fprintf(stderr, "parse_json differs from nlohmann: %s\nvs\n%s\n",
                     reference ? reference->substr(0, 2000).c_str() : "(refused)",
                     fast ? fast->substr(0, 2000).c_str() : "(refused)");
        std::abort();
    }
}

std::string opened_text(const kelvoran::ProjectOpenResult& result, kelvoran::ProjectState& state)
{
    // A refusal's text names the parser's complaint, in each parser's own words.
    if (!result.opened())
        return "(not opened) " + std::to_string(static_cast<int>(result.status));
    try {
        return kelvoran::project_file_text(kelvoran::collect_project_data(state));
    } catch (const kelvoran::ProjectSaveError&) {
        return "(not written)";
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool home_ready = use_private_home();
    (void)home_ready;
    using namespace kelvoran;

    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    same_reading_as_nlohmann(std::string_view(reinterpret_cast<const char*>(data), size));
    const OpenOptions options = fuzz_options();
    auto state = std::make_unique<ProjectState>();
    ProjectFileRead read = read_project_bytes(bytes, QStringLiteral("/fuzz/input.morv"));

    constexpr ProjectTextSplit kSmallest{1, 1};
    const ProjectFileRead split =
        read_project_bytes(bytes, QStringLiteral("/fuzz/input.morv"), {}, false, kSmallest);
    if (split.ok != read.ok || (read.ok && dump_json(split.payload) != dump_json(read.payload))) {
        std::fprintf(stderr, "the split reading differs: %s / %s\n", qPrintable(read.error),
                     qPrintable(split.error));
        std::abort();
    }
    ProjectFileRead kept = read_project_bytes(bytes, QStringLiteral("/fuzz/input.morv"), {}, true, kSmallest);
    auto kept_state = std::make_unique<ProjectState>();
    const ProjectOpenResult kept_result = open_project_read(*kept_state, std::move(kept), options);

    const ProjectOpenResult result = open_project_read(*state, std::move(read), options);
    if (opened_text(result, *state) != opened_text(kept_result, *kept_state)) {
        std::fprintf(stderr, "the open of the split reading differs\n");
        std::abort();
    }
    if (!result.opened())
        return 0;

    // What the writer makes of an opened project must open again at the first attempt.
    std::string text;
    try {
        text = project_file_text(collect_project_data(*state));
    } catch (const ProjectSaveError&) {
        return 0;
    }
    auto again = std::make_unique<ProjectState>();
    const QByteArray written(text.data(), static_cast<qsizetype>(text.size()));
    const ProjectOpenResult reopened =
        open_project_read(*again, read_project_bytes(written, QStringLiteral("/fuzz/again.morv")), options);
    if (reopened.status != OpenStatus::Opened) {
        std::fprintf(stderr, "written project did not reopen: %s\n%s\n", qPrintable(reopened.box.text),
                     text.substr(0, 2000).c_str());
        std::abort();
    }
    return 0;
}
