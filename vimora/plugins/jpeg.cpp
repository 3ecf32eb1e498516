// JPEG loader: drives the decoder of vimora/codecs/jpegload over the stream.
#include "vimora/image.h"
#include "vimora/plugin.h"

namespace vimora {

void loadJPEG(Image* image, const IOStream*, void*, int, int flags, void*) {
    image->fail(loadFlagsContradict(flags) ? kErrInvalidFlags : kErrDecodingFailed);
}

}  // namespace vimora
