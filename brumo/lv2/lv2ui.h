// The X11 UI of the LV2 binding: the UI descriptor, its callbacks, and the
// UI object (`LV2UI`, the UI handle) that links a host's UI to an instance.
//
// The UI is no separate program: it needs the host's instance-access
// feature and drives the instance's own client and editor. Each
// `instantiateUI` makes one `LV2UI`, which `cleanupUI` frees. The instance
// knows its current UI; destroying the instance closes the editor and
// detaches the UI, so a host that cleans the UI up after the instance (or
// never opened it) stays safe, and the editor never outlives the
// instance. Opening
// makes the client's editor once and opens it as a child of the host's
// window; closing closes the window and keeps the editor for the next
// opening. Parameter values reach the editor through the parameters'
// listeners, not through port events.
//
// Threads: `instantiateUI`, `cleanupUI`, `port_event` and `idle` come from
// the host's UI thread. The editor's edits (begin, value, end, resize
// requests) arrive on the editor's event thread; they are only queued there
// and handed to the host (write function, touch, resize) from the host's UI
// thread, at its next `idle` call (`ui:idleInterface`). A host that offers
// no idle interface gets them at its next `port_event` or `cleanupUI` call
// instead, which are its UI thread too. `graphicsMutex` serialises editor
// creation, opening, closing and the size report; the editor's threads never
// take it. The queue's own lock is held only to append or to take the queue,
// never across a host call or a window operation, so closing the editor
// (which joins its threads) cannot wait on a host callback or the reverse.
#pragma once

#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>

#include <cstdint>

#include "brumo/client/client.h"
#include "brumo/core/sync.h"
#include "brumo/core/vec.h"

namespace brumo {

/// One editor edit waiting for the host's UI thread.
struct LV2UIEdit {
    enum Kind : uint8_t { touchBegin, value, touchEnd, resize };
    Kind kind = value;
    int32_t index = 0;  // parameter (port) index; the width for resize
    float normalized = 0.0f;
    int32_t height = 0;  // resize only
};

class LV2Client;

/// One host UI of an instance. Made by `instantiateUI`, freed by `cleanupUI`.
class LV2UI {
public:
    /// Queued edits past this many are dropped (values only; begin and end
    /// notices are always kept so the host sees matched brackets).
    static constexpr size_t kMaxQueuedEdits = 1 << 14;

    LV2UI() noexcept;
    ~LV2UI();
    LV2UI(const LV2UI&) = delete;
    LV2UI& operator=(const LV2UI&) = delete;

    /// Host UI thread: records the host's write function, controller and
    /// features; answers the parent window (null when none is given).
    void *readFeatures(LV2UI_Write_Function write, LV2UI_Controller controller,
                       const LV2_Feature* const* features) noexcept;

    /// Editor event thread: queue one edit.
    void queue(LV2UIEdit edit) noexcept;
    /// Whether a resize request can reach the host at all.
    bool canResize() const noexcept { return resizeFeature != nullptr && resizeFeature->ui_resize != nullptr; }

    /// Host UI thread: hands every queued edit to the host, in order.
    void deliver() noexcept;
    /// Host UI thread: drops what is queued (the UI is going away).
    void discard() noexcept;

    // Replaced at every instantiateUI and kept after cleanupUI.
    LV2UI_Write_Function writeFunction = nullptr;
    LV2UI_Controller controller = nullptr;
    const LV2UI_Touch* touchFeature = nullptr;
    const LV2UI_Resize* resizeFeature = nullptr;

    /// The instance; null once it is destroyed or has a newer UI.
    LV2Client* instance = nullptr;
    bool isOpen = false;  // this UI's window is open (guarded by the instance's graphicsMutex)

private:
    UncheckedMutex queueMutex;
    Vec<LV2UIEdit> pending;     // guarded by queueMutex
    Vec<LV2UIEdit> delivering;  // UI thread only
};

/// Host main thread, before an instance is destroyed: closes its editor
/// and detaches its UI (whose later `cleanupUI` then only frees it).
void lv2DestroyingInstance(LV2Client* instance);

/// What the exported `lv2ui_descriptor` answers: the one X11 UI when the
/// plug-in has an editor, else null for every index. `makeClient` makes the
/// temporary client that tells.
const LV2UI_Descriptor* lv2UIDescriptorAt(uint32_t index, ClientMaker makeClient);

}  // namespace brumo
