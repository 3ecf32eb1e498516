// Key-to-character table of the text entry (see window.h).
#include "brumo/window/window.h"

namespace brumo {

char getCharFromKey(Key key) noexcept {
    const int32_t k = int32_t(key);
    if (key == Key::space) return ' ';
    if (k >= int32_t(Key::num0) && k <= int32_t(Key::num9)) return char('0' + (k - int32_t(Key::num0)));
    if (k >= int32_t(Key::lowerA) && k <= int32_t(Key::lowerZ)) return char('a' + (k - int32_t(Key::lowerA)));
    if (k >= int32_t(Key::upperA) && k <= int32_t(Key::upperZ)) return char('A' + (k - int32_t(Key::upperA)));
    // The text box reads 9 (the tab code, not 8) as "erase the last character".
    if (key == Key::backspaceKey) return 9;
    if (key == Key::deleteKey) return 127;
    return 0;
}

}  // namespace brumo
