/*
 * Serves interface files compiled into the program and labels each with a content type.
 * serve_embedded scans the table from embedded_files() for an exact path match,
 * Brotli-decompresses that entry into a buffer of its recorded size and aborts if decoding fails
 * or the length differs. It then hands the decoded bytes to content_type_for, where a recognised
 * image signature wins over the name and otherwise the text after the last dot decides.
 */
#include "shell/embedded_files.hpp"

#include <brotli/decode.h>

namespace borvane {

std::string content_type_for(std::string_view path, std::string_view bytes) {
    auto starts = [&](std::string_view magic) { return bytes.substr(0, magic.size()) == magic; };
    if (starts("\x89PNG\r\n\x1a\n")) return "image/png";
    // The explicit length is required because the signature holds zero bytes; a plain literal
    // would end at the first one and match anything.
    if (starts(std::string_view("\x00\x00\x01\x00", 4))) return "image/vnd.microsoft.icon";
    if (starts("\xff\xd8\xff")) return "image/jpeg";
    if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
    // The size check comes first because substr(8, 4) throws when 8 is past the end.
    if (bytes.size() >= 12 && starts("RIFF") && bytes.substr(8, 4) == "WEBP") return "image/webp";

    // The extension keeps its dot and starts at the last one, so "/fake.png.js" gives ".js"; a
    // path with no dot gives an empty extension and falls through to application/octet-stream.
    auto ext =
        path.substr(std::min(path.size(), path.rfind('.') == std::string_view::npos ? path.size() : path.rfind('.')));
    if (ext == ".html") return "text/html";
    if (ext == ".js") return "text/javascript";
    if (ext == ".css") return "text/css";
    if (ext == ".ico") return "image/vnd.microsoft.icon";
    if (ext == ".png") return "image/png";
    if (ext == ".svg") return "image/svg+xml";
    if (ext == ".json") return "application/json";
    return "application/octet-stream";
}

std::optional<ServedFile> serve_embedded(std::string_view path) {
    for (const auto& f : embedded_files()) {
        if (path != f.path) continue;
        std::string out(f.size, '\0');
        std::size_t size = f.size;
        if (BrotliDecoderDecompress(f.compressed_size, f.compressed, &size, reinterpret_cast<uint8_t*>(out.data())) !=
                BROTLI_DECODER_RESULT_SUCCESS ||
            size != f.size) {
            // The table is built with the program: a broken entry is a broken build.
            std::abort();
        }
        auto type = content_type_for(path, out);
        return ServedFile{std::move(out), std::move(type)};
    }
    return std::nullopt;
}

}  // namespace borvane
