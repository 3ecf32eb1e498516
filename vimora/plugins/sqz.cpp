// SQZ loader. Its codec is not part of this build yet: every stream is
// refused with the loader's failure message.
#include "vimora/image.h"
#include "vimora/plugin.h"

namespace vimora {

void loadSQZ(Image* image, const IOStream*, void*, int, int, void*) { image->fail(kErrIO); }

}  // namespace vimora
