// What the elements of one editor share.
//
// Every editor has one `UIContext`, made by its root `GUIGraphics` and
// handed to every element: the focused, dragged and hovered element, the two
// dirty-area lists (PBR layer, Raw layer), the root, the hit tests' sort
// scratch, sixteen user pointers and an optional profiler (never set in
// these builds). Elements reach the rest of the editor through
// `IUIContext`: sizes, resize and screenshot requests, the worker pool,
// lookup by identifier, focus release. The context also holds the editor's
// one picture resizer (`globalImageResizer`). The context does not own the
// elements it points to; it outlives every window opened in between.
//
// Threads: the dirty lists lock themselves and may be fed from any thread
// (the audio thread included). Everything else is used only on the window's
// threads under the window's event mutex, or before a window exists.
#pragma once

#include <cstdint>

#include "brumo/core/thread.h"
#include "brumo/core/vec.h"
#include "brumo/graphics/resizer.h"
#include "brumo/gui/boxlist.h"
#include "brumo/gui/profiler.h"

namespace brumo {

class UIElement;
class GUIGraphics;

class IUIContext {
public:
    virtual ~IUIContext() = default;
    virtual float getUIScale() = 0;
    virtual float getUserScale() = 0;
    virtual void getDefaultUISizeInPixels(int32_t* width, int32_t* height) = 0;
    virtual int32_t getDefaultUIWidth() = 0;
    virtual int32_t getDefaultUIHeight() = 0;
    // The valid UI size in use.
    virtual void getUISizeInPixelsUser(int32_t* width, int32_t* height) = 0;
    // The window size.
    virtual void getUISizeInPixelsLogical(int32_t* width, int32_t* height) = 0;
    virtual void getUISizeInPixelsPhysical(int32_t* width, int32_t* height) = 0;
    // Resizes the editor to a size the caller already made valid; false when
    // the host or the window refused.
    virtual bool requestUIResize(int32_t width, int32_t height) = 0;
    // The next frame hands its picture to the root's onScreenshot.
    virtual void requestUIScreenshot() = 0;
    virtual void getUINearestValidSize(int32_t* width, int32_t* height) = 0;
    virtual bool isUIResizable() = 0;
    // The editor's one picture resizer (any thread; it keeps no state).
    virtual ImageResizer* globalImageResizer() = 0;
    virtual ThreadPool* globalThreadPool() = 0;
    virtual IProfiler* profiler() = 0;
    // index 0 to 15.
    virtual void setUserPointer(int32_t index, void* pointer) = 0;
    virtual void* getUserPointer(int32_t index) = 0;
    virtual UIElement* getRootElement() = 0;
    // Null for null; the root for "__ROOT__"; else the first element of the
    // tree (depth first) with that id.
    virtual UIElement* getElementById(const char* id) = 0;
    // Clears the focus, then calls the old focused element's onFocusExit.
    virtual void looseFocus() = 0;
};

class UIContext final : public IUIContext {
public:
    static constexpr int32_t numUserPointers = 16;

    // The root's constructor makes the context; root may be null in tests
    // of elements alone (the size queries then answer 0, the pool null).
    explicit UIContext(GUIGraphics* root) noexcept;
    ~UIContext() override;
    UIContext(const UIContext&) = delete;
    UIContext& operator=(const UIContext&) = delete;

    float getUIScale() override { return 1.0f; }
    float getUserScale() override { return 1.0f; }
    void getDefaultUISizeInPixels(int32_t* width, int32_t* height) override;
    int32_t getDefaultUIWidth() override;
    int32_t getDefaultUIHeight() override;
    void getUISizeInPixelsUser(int32_t* width, int32_t* height) override;
    void getUISizeInPixelsLogical(int32_t* width, int32_t* height) override;
    void getUISizeInPixelsPhysical(int32_t* width, int32_t* height) override;
    bool requestUIResize(int32_t width, int32_t height) override;
    void requestUIScreenshot() override;
    void getUINearestValidSize(int32_t* width, int32_t* height) override;
    bool isUIResizable() override;
    ImageResizer* globalImageResizer() override { return &imageResizer; }
    ThreadPool* globalThreadPool() override;
    IProfiler* profiler() override { return _profiler; }
    void setUserPointer(int32_t index, void* pointer) override { userPointers[index] = pointer; }
    void* getUserPointer(int32_t index) override { return userPointers[index]; }
    UIElement* getRootElement() override;
    UIElement* getElementById(const char* id) override;
    void looseFocus() override;

    UIElement* focused = nullptr;
    UIElement* dragged = nullptr;
    UIElement* hovered = nullptr;
    DirtyRectList pbrDirtyList;
    DirtyRectList rawDirtyList;
    GUIGraphics* root = nullptr;
    // When root is null (elements tested alone), the element that stands
    // for it in getRootElement and getElementById.
    UIElement* rootElement = nullptr;
    ImageResizer imageResizer;
    Vec<UIElement*> sortBuffer;
    void* userPointers[numUserPointers] = {};

private:
    IProfiler* _profiler = nullptr;  // owned; never set in these builds
};

}  // namespace brumo
