// The built front end, embedded in the executable and served read-only from memory.
#pragma once
#include <cstddef>
#include <string_view>

namespace hv {

struct EmbeddedFile {
    const char* path;  // relative to the tree's root, e.g. "index.html", "assets/index-abc.js"
    const char* data;
    size_t size;
    const char* mime;
};

extern const EmbeddedFile kEmbeddedFiles[];
extern const size_t kEmbeddedFileCount;

// The file for a request path ("/" and "" mean index.html; a leading "/" and any query or
// fragment are ignored); null when the tree has no such file.
const EmbeddedFile* FindAsset(std::string_view requestPath);

}  // namespace hv
