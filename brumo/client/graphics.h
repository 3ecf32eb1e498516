// IGraphics: the editor as the client and the bindings see it.
//
// The GUI toolkit implements it (its root graphics object); the client makes
// one lazily at the first editor opening and owns it until the client dies.
// openUI and closeUI run on the host's main/UI thread; the size queries run
// on that thread too. The audio thread never calls into this interface: it
// only borrows the editor object through Client::graphicsAvailable.
#pragma once

#include <cstdint>

namespace brumo {

class IClient;

// Window system the editor opens with. 1 and 2 name window systems these
// deliverables do not offer.
enum class GraphicsBackend : int32_t {
    autodetect = 0,
    x11 = 3,
};

class IGraphics {
public:
    // Destroyed through the client with destroyAndFree; the virtual
    // destructor lets it run the whole chain of the toolkit's object.
    virtual ~IGraphics() = default;
    // Called by destroyAndFree before the destructor chain, the object still
    // whole: the toolkit's editor closes its window there (see nogc.h).
    virtual void beforeDestruction() {}

    // Opens the editor window inside the host's parent window and returns
    // the native window handle (null when it could not be opened). With a
    // window open already, its handle; null when that window is gone (the
    // host destroyed its parent): the caller then closes it.
    virtual void* openUI(void* parentInfo, void* controlInfo, IClient* client, GraphicsBackend backend) = 0;
    virtual void closeUI() = 0;

    // Sizes in window pixels.
    virtual void getGUISize(int32_t* width, int32_t* height) = 0;
    virtual void getDesiredGUISize(int32_t* width, int32_t* height) = 0;
    virtual bool isResizeable() = 0;
    virtual bool isResizeableHorizontally() = 0;
    virtual bool isResizeableVertically() = 0;
    // In/out: the largest valid size not above the given one.
    virtual void getMaxSmallerValidSize(int32_t* width, int32_t* height) = 0;
    // In/out: the nearest valid size.
    virtual void getNearestValidSize(int32_t* width, int32_t* height) = 0;
    // The host sets the window's size; true when the request was accepted.
    // An open window takes the size a moment later, on its own thread, or
    // refuses it then (getGUISize tells which); without a window the size
    // is taken at once.
    virtual bool nativeWindowResize(int32_t width, int32_t height) = 0;
    virtual bool isAspectRatioPreserved() = 0;
    // Width part and height part of the preserved aspect ratio.
    virtual void getPreservedAspectRatio(int32_t* widthPart, int32_t* heightPart) = 0;
};

}  // namespace brumo
