// Test helper: switches LC_NUMERIC to a locale whose decimal separator is a
// comma (German), compiling it into a temporary directory with localedef
// when the machine has no such locale installed. Restores "C" when done.
#pragma once

#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace testsupport {

class CommaLocale {
public:
    CommaLocale() {
        if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) {
            active = true;
            return;
        }
        // The locale sources ship with the "locales" package; compiling one
        // takes about a second.
        std::string dir = std::string(P_tmpdir) + "/velto-locale-" + std::to_string(getpid());
        std::string command =
            "mkdir -p " + dir + " && localedef -i de_DE -f UTF-8 " + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
        made = dir;
        if (std::system(command.c_str()) == 0) {
            setenv("LOCPATH", dir.c_str(), 1);
            active = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
        }
    }
    ~CommaLocale() {
        std::setlocale(LC_NUMERIC, "C");
        if (!made.empty()) std::system(("rm -rf " + made).c_str());
    }
    bool active = false;
    std::string made;
};

}  // namespace testsupport
