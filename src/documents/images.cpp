#include "documents/images.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace hv::documents {

bool IsReadableImage(const std::string& path) {
    int w = 0, h = 0;
    return gdk_pixbuf_get_file_info(path.c_str(), &w, &h) != nullptr && w > 0 && h > 0;
}

}  // namespace hv::documents
