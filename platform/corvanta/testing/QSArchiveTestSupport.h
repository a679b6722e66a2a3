#pragma once

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

// Files to import, written as they stand.
inline void QSTestWriteFile(const std::filesystem::path& path, const std::string& contents)
{
    std::ofstream(path, std::ios::binary) << contents;
}

// A zip of (name, contents) pairs written with libzip directly; with a password, every entry
// encrypted with it (AES-256).
inline void QSTestWriteZip(const std::filesystem::path& path,
    const std::vector<std::pair<std::string, std::string>>& entries, const char* password = nullptr)
{
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, contents] : entries) {
        void* copy = malloc(contents.size());
        memcpy(copy, contents.data(), contents.size());
        zip_source_t* source = zip_source_buffer(archive, copy, contents.size(), 1);
        const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0);
        if (password) {
            ASSERT_EQ(zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, password), 0);
        }
    }
    ASSERT_EQ(zip_close(archive), 0);
}
