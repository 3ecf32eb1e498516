// A loadable library built like the deliverables that uses the canvas, the
// fill primitives, mipmaps and the font with its compiled-in data, so that
// the link check proves the drawing code brings in no global constructor
// and no library beyond the allowed ones.
#include "brumo/canvas/canvas.h"
#include "brumo/core/nogc.h"
#include "brumo/graphics/draw.h"
#include "brumo/graphics/font.h"
#include "effect/editor/editor_font.h"
#include "brumo/graphics/mipmap.h"

extern "C" __attribute__((visibility("default"))) int brumo_graphics_link_probe_entry(int size) {
    using namespace brumo;
    OwnedImage<RGBA>* image = mallocNew<OwnedImage<RGBA>>();
    image->size(size, size, 0, 3, 16);
    ImageRef<RGBA> view = image->toRef();
    Canvas* canvas = mallocNew<Canvas>();
    canvas->initialize(view);
    canvas->fillCircle(float(size) / 2, float(size) / 2, float(size) / 3);
    aaFillRectFloat(view, 1.5f, 1.5f, 4.5f, 4.5f, RGBA{255, 0, 0, 255});
    const velto::FontBytes bytes = velto::editorFontBytes();
    Font* font = mallocNew<Font>(bytes.data, bytes.length);
    fillText(view, *font, "Probe", 12, 0, RGBA{255, 255, 255, 255}, 2, 12);
    Mipmap<RGBA>* mip = mallocNew<Mipmap<RGBA>>();
    mip->size(3, size, size);
    mip->generateMipmaps(Mipmap<RGBA>::Quality::box);
    const int result = view.row(size / 2)[size / 2].a + int(mip->linearSample(1, 3, 3)[3]);
    destroyAndFree(mip);
    destroyAndFree(font);
    destroyAndFree(canvas);
    destroyAndFree(image);
    return result;
}
