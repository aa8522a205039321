// Reads the files a fuzz target keeps through its harness, as libFuzzer does when it is handed files
// instead of a folder to fill, but built with the program's own compiler and without libFuzzer:
//
//   fuzz_corpus <target> <file or folder>...
//
// Folders are read whole, their files in name order. Every harness of targets.cmake is linked in,
// its entry point renamed after its target (the build defines LLVMFuzzerTestOneInput so for each
// harness), and fuzz_targets.inc names them. A harness that aborts or crashes on a file ends the
// program, with the file's name on the error output just before, so the test that runs it fails.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#define MORVALEN_FUZZ_TARGET(name) extern "C" int morvalen_fuzz_##name(const std::uint8_t*, std::size_t);
#include "fuzz_targets.inc"
#undef MORVALEN_FUZZ_TARGET

namespace {

struct Target
{
    const char* name;
    int (*test_one_input)(const std::uint8_t*, std::size_t);
};

constexpr Target kTargets[] = {
#define MORVALEN_FUZZ_TARGET(name) {#name, &morvalen_fuzz_##name},
#include "fuzz_targets.inc"
#undef MORVALEN_FUZZ_TARGET
};

namespace fs = std::filesystem;

bool collect(const fs::path& path, std::vector<fs::path>& files)
{
    std::error_code error;
    if (fs::is_regular_file(path, error)) {
        files.push_back(path);
        return true;
    }
    if (!fs::is_directory(path, error)) {
        std::fprintf(stderr, "no such file or folder: %s\n", path.c_str());
        return false;
    }
    std::vector<fs::path> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path, error)) {
        if (entry.is_regular_file(error))
            found.push_back(entry.path());
    }
    if (error) {
        std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(), error.message().c_str());
        return false;
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
    return true;
}

// The input gets a heap block of exactly its size, so the sanitizer build sees a read past its end.
bool read_file(const fs::path& path, std::unique_ptr<std::uint8_t[]>& bytes, std::size_t& size)
{
    std::ifstream in(path, std::ios::binary);
    std::error_code error;
    const std::uintmax_t length = fs::file_size(path, error);
    if (!in || error)
        return false;
    size = static_cast<std::size_t>(length);
    bytes.reset(new std::uint8_t[size]);
    return static_cast<bool>(
        in.read(reinterpret_cast<char*>(bytes.get()), static_cast<std::streamsize>(size)));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <target> <file or folder>...\ntargets:", argv[0]);
        for (const Target& target : kTargets)
            std::fprintf(stderr, " %s", target.name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    const std::string_view wanted = argv[1];
    const auto target = std::find_if(std::begin(kTargets), std::end(kTargets),
                                     [&](const Target& t) { return wanted == t.name; });
    if (target == std::end(kTargets)) {
        std::fprintf(stderr, "unknown fuzz target: %s\n", argv[1]);
        return 2;
    }
    std::vector<fs::path> files;
    for (int i = 2; i < argc; ++i) {
        if (!collect(argv[i], files))
            return 1;
    }
    // A run over no file would pass whatever the harness does.
    if (files.empty()) {
        std::fprintf(stderr, "no files to run through %s\n", target->name);
        return 1;
    }
    for (const fs::path& file : files) {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t size = 0;
        if (!read_file(file, bytes, size)) {
            std::fprintf(stderr, "cannot read %s\n", file.c_str());
            return 1;
        }
        std::fprintf(stderr, "Running: %s\n", file.c_str());
        std::fflush(stderr);
        // libFuzzer takes 0, and -1 for an input not to be added to the corpus; nothing else.
        const int result = target->test_one_input(bytes.get(), size);
        if (result != 0 && result != -1) {
            std::fprintf(stderr, "%s returned %d on %s\n", target->name, result, file.c_str());
            return 1;
        }
    }
    std::printf("%zu files read by %s\n", files.size(), target->name);
    return 0;
}
