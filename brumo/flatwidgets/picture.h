// Pictures of the image-based widgets: decoding compiled-in artwork into an
// owned RGBA image, and keeping a copy of a picture at a widget's size.
//
// A scaled copy is made once per size change: asking again for the size it
// already has does no work, so moving a widget or redrawing it never
// resamples.
//
// Threads: no state of their own; one image is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "brumo/flatwidgets/embeddedfiles.h"
#include "brumo/graphics/image.h"

namespace brumo {

class ThreadPool;

// Load flags of the widgets' artwork: 8-bit RGBA, straight alpha, rows
// top-down without gaps.
constexpr int kWidgetPictureLoadFlags = 0x21A0C00;

// Decodes an encoded picture (JPEG, PNG, QOI...) held in memory and adopts the
// decoded pixels into `out` without a copy. False when the bytes do not
// decode as 8-bit RGBA; `out` is then unchanged.
bool decodeWidgetPicture(const void* bytes, size_t length, OwnedImage<RGBA>& out) noexcept;

// Decodes `count` encoded pictures, files[i] into *outs[i], on the workers
// of `pool`, several at once, the largest files first. Answers the index of
// the first picture that is empty or does not decode (its image is then
// unchanged), or -1 when all decoded. Returns when every picture is done.
int32_t decodeWidgetPictures(const EmbeddedFile* files, OwnedImage<RGBA>* const* outs, int32_t count,
                             ThreadPool& pool) noexcept;

// Makes `scaled` a width x height copy of `source` (rows copied when the
// sizes agree, else resampled with filter 11; see resizePicture in
// filmstrip.h), unless `scaled` already has that size. Answers whether it
// did the work.
bool scalePictureTo(const OwnedImage<RGBA>& source, OwnedImage<RGBA>& scaled, int32_t width, int32_t height,
                    bool alphaWeighted) noexcept;

}  // namespace brumo
