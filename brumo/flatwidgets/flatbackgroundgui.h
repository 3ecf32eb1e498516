// The background root: an editor's root element whose background is one
// picture compiled into the library, stretched over the whole UI.
//
// `FlatBackgroundGUI<"file.jpg">` holds the embedded file decoded to 8-bit
// RGBA as a picture shared with every other editor of the process (see
// picture.h): taken at construction, given back when the editor closes and
// taken again when it opens. It keeps a copy at the UI's size, resampled
// (four plain channels, filter 11) the first time a frame draws at a new
// size: once per size change, never per frame; closing frees the copy.
// Drawing is an opaque copy of the dirty rectangles. An editor class
// derives from it and adds its widgets as children; its own reflow lays
// them out.
//
// A picture that is missing or does not decode is a build mistake; rather
// than end the host's process, the editor then opens with a black
// background.
//
// Threads: construction on the host's thread; onDrawRaw on a pool worker
// during the frame.
#pragma once

#include "brumo/flatwidgets/embeddedfiles.h"
#include "brumo/flatwidgets/picture.h"
#include "brumo/graphics/blend.h"
#include "brumo/graphics/image.h"
#include "brumo/gui/graphics.h"

namespace brumo {

// Decodes the named embedded picture into `out`; false when it is missing
// or does not decode (out then stays empty).
bool loadEmbeddedBackground(const char* name, OwnedImage<RGBA>& out) noexcept;

// The background's draw: scales `background` into `scaled` when the size
// changed, then copies the dirty rectangles into the layer.
void drawStretchedBackground(const OwnedImage<RGBA>& background, OwnedImage<RGBA>& scaled, int32_t width,
                             int32_t height, ImageRef<RGBA> rawMap, const Box* dirtyRects, size_t count) noexcept;

template <EmbeddedFileName fileName>
class FlatBackgroundGUI : public GUIGraphics {
public:
    explicit FlatBackgroundGUI(SizeConstraints constraints) noexcept
        : GUIGraphics(constraints, drawsRaw | animated), _picture(sharedPicture(fileName.text, getEmbeddedFile(fileName.text))),
          background(_picture != nullptr ? _picture->image : _none) {
        takeBackground();
    }
    ~FlatBackgroundGUI() override { giveBackBackground(); }

    void reflow() override {}

    void acquireArtwork() noexcept override {
        GUIGraphics::acquireArtwork();
        takeBackground();
    }
    void releaseArtwork() noexcept override {
        giveBackBackground();
        GUIGraphics::releaseArtwork();
    }
    void releaseCaches() noexcept override { scaledBackground.release(); }

    void onDrawRaw(ImageRef<RGBA> rawMap, const Box* dirtyRects, size_t count) override {
        drawStretchedBackground(background, scaledBackground, bounds.width(), bounds.height(), rawMap, dirtyRects,
                                count);
    }

private:
    SharedPicture* _picture;  // null only when the process has too many pictures
    OwnedImage<RGBA> _none;   // stays empty
    bool _held = false;

    void takeBackground() noexcept {
        if (_held || _picture == nullptr) return;
        SharedPicture* list[1] = {_picture};
        PictureAcquisition a = startAcquiringPictures(list, 1, nullptr);
        finishAcquiringPictures(a, list, 1);
        _held = true;
    }
    void giveBackBackground() noexcept {
        if (!_held) return;
        SharedPicture* list[1] = {_picture};
        releasePictures(list, 1);
        _held = false;
    }

public:
    // The decoded picture (shared; empty while the editor is closed).
    const OwnedImage<RGBA>& background;
    OwnedImage<RGBA> scaledBackground;  // the picture at the UI's size
};

}  // namespace brumo
