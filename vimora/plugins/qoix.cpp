// QOIX container loader. Its codec is not part of this build yet: every
// stream is refused with the decoder's failure message.
#include "vimora/image.h"
#include "vimora/plugin.h"

namespace vimora {

void loadQOIX(Image* image, const IOStream*, void*, int, int flags, void*) {
    image->fail(loadFlagsContradict(flags) ? kErrInvalidFlags : kErrDecodingFailed);
}

}  // namespace vimora
