// The editor's background at 1200 x 632: cream enamel faceplate with the
// printed legends, dark meter panel and bottom strip, the valve window.
#pragma once

#include "tools/artwork/raster.h"

namespace velto::artwork {

Canvas drawBackground(const Font& font);

}  // namespace velto::artwork
