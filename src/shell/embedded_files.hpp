// The interface files compiled into the program, Brotli-compressed.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace borvane {

struct EmbeddedFile {
    const char* path;                 // absolute, beginning with "/"
    const unsigned char* compressed;  // Brotli stream
    std::size_t compressed_size;
    std::size_t size;  // uncompressed
};

std::span<const EmbeddedFile> embedded_files();

struct ServedFile {
    std::string bytes;
    std::string content_type;
};

// The file at `path` decompressed, with its content type; nullopt when the
// table has no such path.
std::optional<ServedFile> serve_embedded(std::string_view path);

// Content type from the leading bytes where they identify an image format,
// else from the path's extension.
std::string content_type_for(std::string_view path, std::string_view bytes);

}  // namespace borvane
