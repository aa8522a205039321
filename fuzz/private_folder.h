#pragma once
// A folder of this process's own for what a harness must write (a home folder, an input file), made
// once under $TMPDIR (or /tmp) and removed when the process ends normally, so neither a long fuzz
// run nor the test build's runs leave folders behind. A crash keeps it, beside its input.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace morvalen_fuzz {

inline const std::string& private_folder()
{
    struct Folder
    {
        std::string path;
        Folder()
        {
            const char* tmp = std::getenv("TMPDIR");
            std::string pattern =
                std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/morvalen-fuzz-XXXXXX";
            if (mkdtemp(pattern.data()) == nullptr) {
                std::perror("mkdtemp");
                std::abort();
            }
            path = pattern;
        }
        ~Folder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Folder folder;
    return folder.path;
}

} // namespace morvalen_fuzz
