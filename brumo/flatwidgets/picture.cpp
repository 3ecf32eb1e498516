#include "brumo/flatwidgets/picture.h"

#include <cstring>

#include "brumo/core/nogc.h"
#include "brumo/core/thread.h"
#include "brumo/flatwidgets/filmstrip.h"
#include "vimora/image.h"
#include "vimora/memory.h"

namespace brumo {

bool decodeWidgetPicture(const void* bytes, size_t length, OwnedImage<RGBA>& out) noexcept {
    vimora::Image image;
    if (!image.loadFromMemory(bytes, length, kWidgetPictureLoadFlags) || image.type != vimora::rgba8 ||
        image.pitch <= 0) {
        vimora::freeMemory(image.allocation);
        return false;
    }
    out.adoptBlock(image.width, image.height, reinterpret_cast<RGBA*>(image.data), image.pitch, image.allocation,
                   vimora::freeMemory);
    return true;
}

int32_t decodeWidgetPictures(const EmbeddedFile* files, OwnedImage<RGBA>* const* outs, int32_t count,
                             ThreadPool& pool) noexcept {
    if (count <= 0) return -1;
    struct Job {
        EmbeddedFile file;
        int32_t index;
        bool ok;
    };
    Job* jobs = static_cast<Job*>(malloc(sizeof(Job) * size_t(count)));
    if (jobs == nullptr) onOutOfMemory();
    for (int32_t i = 0; i < count; ++i) jobs[i] = Job{files[i], i, false};
    // Largest first: the workers take the jobs in order, so the long
    // decodes start at once and the short ones fill in around them.
    for (int32_t i = 1; i < count; ++i)
        for (int32_t k = i; k > 0 && jobs[k - 1].file.length < jobs[k].file.length; --k) {
            const Job t = jobs[k];
            jobs[k] = jobs[k - 1];
            jobs[k - 1] = t;
        }
    pool.parallelFor(count, [&](int32_t k, int32_t) {
        Job& job = jobs[k];
        job.ok = job.file.length != 0 && decodeWidgetPicture(job.file.data, job.file.length, *outs[job.index]);
    });
    int32_t failed = -1;
    for (int32_t k = 0; k < count; ++k)
        if (!jobs[k].ok && (failed < 0 || jobs[k].index < failed)) failed = jobs[k].index;
    free(jobs);
    return failed;
}

bool scalePictureTo(const OwnedImage<RGBA>& source, OwnedImage<RGBA>& scaled, int32_t width, int32_t height,
                    bool alphaWeighted) noexcept {
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    if (scaled.data != nullptr && scaled.width == width && scaled.height == height) return false;
    // Every pixel is written below, at once: a dense block.
    if (!scaled.trySizeForOverwrite(width, height, true)) {
        scaled.release();  // no memory: nothing is shown until a later try
        return false;
    }
    if (!resizePicture(source.toRef(), scaled.toRef(), alphaWeighted)) {
        // Out of memory: a transparent picture rather than stale heap bytes.
        const ImageRef<RGBA> r = scaled.toRef();
        for (int32_t y = 0; y < r.height; ++y) memset(static_cast<void*>(r.row(y)), 0, size_t(r.width) * sizeof(RGBA));
    }
    return true;
}

}  // namespace brumo
