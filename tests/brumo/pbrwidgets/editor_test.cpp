// The PBR controls together in one editor, lit by the toolkit's own
// compositor and written as PNG files for a person to look at: the
// composited frame and the depth map as grey. What a picture must show is
// pinned by the per-widget tests; here only that the lit frame is opaque
// and that the widgets stand out from the panel.
#include <gtest/gtest.h>

#include "brumo/graphics/pngout.h"
#include "pbr_editor.h"

using namespace brumo;
using namespace pbrtest;

TEST_F(PBRWidgets, WholeEditorLitAndWritten) {
    gain.setFromHost(0.7);
    level.setFromHost(0.6);
    on.setFromHost(1.0);
    for (int i = 0; i < 4; ++i) editor->animate(1.0, double(i));
    editor->frame();
    const ImageRef<RGBA> win = editor->windowBuffer();
    EXPECT_FALSE(savePNG(win, "pbr-editor").empty());

    OwnedImage<RGBA> depth;
    depth.size(PBREditor::kWidth, PBREditor::kHeight);
    for (int32_t y = 0; y < PBREditor::kHeight; ++y)
        for (int32_t x = 0; x < PBREditor::kWidth; ++x) {
            const uint8_t v = uint8_t(editor->depth(x, y) >> 8);
            depth.toRef().row(y)[x] = RGBA{v, v, v, 255};
        }
    EXPECT_FALSE(savePNG(depth.toRef(), "pbr-editor-depth").empty());

    int32_t opaque = 0;
    for (int32_t y = 0; y < win.height; ++y)
        for (int32_t x = 0; x < win.width; ++x) opaque += win.row(y)[x].a == 255;
    EXPECT_EQ(opaque, win.width * win.height);
    // The knob's centre, the slider's handle and the lit switch differ from
    // the bare panel far from them.
    const RGBA panel = win.row(130)[230];
    EXPECT_FALSE(win.row(40)[40] == panel);
    EXPECT_FALSE(win.row(10 + 30)[90 + 5] == panel);
    EXPECT_FALSE(win.row(25)[160] == panel);
}
