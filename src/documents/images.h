// Checking that a picked file is a picture the documents can print.
#pragma once
#include <string>

namespace hv::documents {

// True when the file is an image the renderer can read (PNG, JPEG and the other formats
// gdk-pixbuf knows) of at most 40 million pixels.
bool IsReadableImage(const std::string& path);

}  // namespace hv::documents
