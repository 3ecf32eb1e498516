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

// A picture compiled into the library, decoded once for the whole process
// and shared by every editor that shows it. The entry (and so the address
// of its image) lasts as long as the process; its pixels exist while at
// least one user holds it: the first acquire decodes them, the last release
// frees them. The entries, their use counts and every decode and free run
// under one process-wide mutex, so editors of several hosts' threads may
// open and close at once; holders only read the pixels.
struct SharedPicture {
    const char* name = nullptr;  // embedded file name
    EmbeddedFile file{};         // its bytes
    OwnedImage<RGBA> image;      // empty while nobody holds it or when it does not decode
    int32_t users = 0;
};

// The process's entry for an embedded picture (made at the first ask, with
// `file`, the bytes getEmbeddedFile gives for the name). Null only when the
// process holds too many different shared pictures.
SharedPicture* sharedPicture(const char* name, EmbeddedFile file) noexcept;

// One use of each of list[0 .. count) (null entries skipped). Pictures not
// held yet are decoded, several at once on `pool` (on the calling thread
// when pool is null), while the caller goes on: finishAcquiringPictures
// waits for them and must follow before anything reads the pictures, on
// the same thread, before any other shared-picture call of that thread.
// A picture that does not decode stays empty; its use counts all the same.
struct PictureAcquisition {
    void* jobs = nullptr;
    int32_t count = 0;
    ThreadPool* pool = nullptr;
};
PictureAcquisition startAcquiringPictures(SharedPicture* const* list, int32_t count, ThreadPool* pool) noexcept;
// Answers the index (in the list given) of the first picture that is empty
// after decoding, or -1.
int32_t finishAcquiringPictures(PictureAcquisition& acquisition, SharedPicture* const* list,
                                int32_t count) noexcept;

// Gives back one use of each; a picture nobody holds any more is freed.
void releasePictures(SharedPicture* const* list, int32_t count) noexcept;

// Pictures of the process whose pixels exist now.
int32_t sharedPicturesHeld() noexcept;

// Makes `scaled` a width x height copy of `source` (rows copied when the
// sizes agree, else resampled with filter 11; see resizePicture in
// filmstrip.h), unless `scaled` already has that size. Answers whether it
// did the work.
bool scalePictureTo(const OwnedImage<RGBA>& source, OwnedImage<RGBA>& scaled, int32_t width, int32_t height,
                    bool alphaWeighted) noexcept;

}  // namespace brumo
