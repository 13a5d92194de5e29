#include "documents/images.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace hv::documents {

bool IsReadableImage(const std::string& path) {
    // Larger pictures would take gigabytes to decode for every document printed.
    constexpr long long kMaxPixels = 40'000'000;
    int w = 0, h = 0;
    return gdk_pixbuf_get_file_info(path.c_str(), &w, &h) != nullptr && w > 0 && h > 0 &&
           static_cast<long long>(w) * h <= kMaxPixels;
}

}  // namespace hv::documents
