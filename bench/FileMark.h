#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace bench
{
//! What tells a file apart from its replacement: a save renames a new file over it.
struct SFileMark
{
    std::uintmax_t size = 0;
    ino_t inode = 0;
    std::int64_t modified = 0;

    static SFileMark of(const std::string& path)
    {
        struct stat st = {};
        if (::stat(path.c_str(), &st) != 0) return {};
        return {std::uintmax_t(st.st_size), st.st_ino,
                std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }
    bool operator==(const SFileMark& o) const
    {
        return size == o.size && inode == o.inode && modified == o.modified;
    }
};

}  // namespace bench
