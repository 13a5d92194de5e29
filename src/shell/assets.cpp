/*
 * Normalises a request path, then scans the embedded table for an exact, case-sensitive match.
 */
#include "shell/assets.h"

namespace hv {

const EmbeddedFile* FindAsset(std::string_view p) {
    // Cut before the emptiness test, so "/?v=1" becomes "/", then "", then index.html.
    if (auto q = p.find_first_of("?#"); q != std::string_view::npos) p = p.substr(0, q);
    while (!p.empty() && p.front() == '/') p.remove_prefix(1);
    if (p.empty()) p = "index.html";
    for (size_t i = 0; i < kEmbeddedFileCount; ++i)
        if (p == kEmbeddedFiles[i].path) return &kEmbeddedFiles[i];
    return nullptr;
}

}  // namespace hv
