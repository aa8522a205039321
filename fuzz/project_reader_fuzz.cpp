// Feeds arbitrary bytes to the project reader on a state object, as a file chosen in the Open dialog
// would reach it: the UTF-8 and JSON checks, the viewer branch, the restore with its remaps, legacy
// repairs and the retry without phase data. A file that opened must also survive being written by
// the project writer and opened again, since that is what the next save and open do with it. The
// JSON reading is held to nlohmann's on every input.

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
    char pattern[] = "/tmp/morvalen-fuzz-XXXXXX";
    const char* home = mkdtemp(pattern);
    if (!home) {
        std::perror("mkdtemp");
        std::abort();
    }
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
    const ProjectOpenResult result = open_project_read(*state, std::move(read), options);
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
