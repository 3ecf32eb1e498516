// Pictures shared by the process's editors; see picture.h.
#include <cstdlib>
#include <cstring>

#include "brumo/core/nogc.h"
#include "brumo/core/sync.h"
#include "brumo/core/thread.h"
#include "brumo/flatwidgets/picture.h"

namespace brumo {

namespace {

constexpr int32_t kMaxSharedPictures = 64;

struct SharedPictureTable {
    SharedPicture entries[kMaxSharedPictures];
    int32_t count = 0;
};

// Made at the first ask and kept for the process; the mutex is created by
// its first user (nothing runs when the library loads).
UncheckedMutex gSharedPicturesMutex;
SharedPictureTable* gSharedPictures = nullptr;  // guarded by the mutex

struct DecodeJob {
    SharedPicture* picture;
};

}  // namespace

SharedPicture* sharedPicture(const char* name, EmbeddedFile file) noexcept {
    if (name == nullptr) return nullptr;
    gSharedPicturesMutex.lazyThreadSafeInitialization();
    MutexLock lock(gSharedPicturesMutex);
    if (gSharedPictures == nullptr) gSharedPictures = mallocNew<SharedPictureTable>();
    SharedPictureTable& t = *gSharedPictures;
    for (int32_t i = 0; i < t.count; ++i)
        if (strcmp(t.entries[i].name, name) == 0) return &t.entries[i];
    if (t.count == kMaxSharedPictures) return nullptr;
    SharedPicture& e = t.entries[t.count++];
    e.name = name;
    e.file = file;
    return &e;
}

PictureAcquisition startAcquiringPictures(SharedPicture* const* list, int32_t count, ThreadPool* pool) noexcept {
    PictureAcquisition a;
    gSharedPicturesMutex.lazyThreadSafeInitialization();
    // Held until finishAcquiringPictures: nobody frees or decodes a picture
    // of this list meanwhile (the mutex is recursive: the caller's own
    // thread may still ask for entries).
    gSharedPicturesMutex.lock();
    if (count <= 0) return a;
    auto* jobs = static_cast<DecodeJob*>(mallocOrDie(sizeof(DecodeJob) * size_t(count)));
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        SharedPicture* p = list[i];
        if (p == nullptr) continue;
        if (p->users++ == 0) jobs[n++] = DecodeJob{p};
    }
    // Largest first: the workers take the jobs in order, so the long decodes
    // start at once and the short ones fill in around them.
    for (int32_t i = 1; i < n; ++i)
        for (int32_t k = i; k > 0; --k) {
            if (jobs[k - 1].picture->file.length >= jobs[k].picture->file.length) break;
            const DecodeJob t = jobs[k];
            jobs[k] = jobs[k - 1];
            jobs[k - 1] = t;
        }
    a.jobs = jobs;
    a.count = n;
    a.pool = pool;
    if (pool != nullptr && n > 1) {
        // The task lives in the job block itself: it must outlive this call.
        struct Runner {
            static void run(void* context, int32_t index, int32_t) {
                SharedPicture* p = static_cast<DecodeJob*>(context)[index].picture;
                const EmbeddedFile f = p->file;
                if (f.data == nullptr || f.length == 0 || !decodeWidgetPicture(f.data, f.length, p->image))
                    p->image.release();
            }
        };
        pool->parallelForAsync(n, ThreadPoolTask{jobs, &Runner::run});
    } else {
        for (int32_t k = 0; k < n; ++k) {
            SharedPicture* p = jobs[k].picture;
            const EmbeddedFile f = p->file;
            if (f.data == nullptr || f.length == 0 || !decodeWidgetPicture(f.data, f.length, p->image))
                p->image.release();
        }
        a.pool = nullptr;
    }
    return a;
}

int32_t finishAcquiringPictures(PictureAcquisition& a, SharedPicture* const* list, int32_t count) noexcept {
    if (a.pool != nullptr) a.pool->waitForCompletion();
    free(a.jobs);
    a = PictureAcquisition();
    int32_t failed = -1;
    for (int32_t i = 0; i < count && failed < 0; ++i)
        if (list[i] != nullptr && list[i]->image.data == nullptr) failed = i;
    gSharedPicturesMutex.unlock();
    return failed;
}

void releasePictures(SharedPicture* const* list, int32_t count) noexcept {
    gSharedPicturesMutex.lazyThreadSafeInitialization();
    MutexLock lock(gSharedPicturesMutex);
    for (int32_t i = 0; i < count; ++i) {
        SharedPicture* p = list[i];
        if (p == nullptr || p->users <= 0) continue;
        if (--p->users == 0) p->image.release();
    }
}

int32_t sharedPicturesHeld() noexcept {
    gSharedPicturesMutex.lazyThreadSafeInitialization();
    MutexLock lock(gSharedPicturesMutex);
    int32_t n = 0;
    if (gSharedPictures != nullptr)
        for (int32_t i = 0; i < gSharedPictures->count; ++i) n += gSharedPictures->entries[i].image.data != nullptr;
    return n;
}

}  // namespace brumo
