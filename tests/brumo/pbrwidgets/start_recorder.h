// A program starter for link openers under test: it starts nothing and
// keeps each argument list it was handed, in order, answering success.
// Hand it to an opener with setStarter(&Recorder::start, &recorder).
#pragma once

#include <string>
#include <vector>

namespace pbrtest {

struct Recorder {
    std::vector<std::vector<std::string>> runs;
    static bool start(void* self, char* const* argv) {
        std::vector<std::string> args;
        for (char* const* a = argv; *a != nullptr; ++a) args.push_back(*a);
        static_cast<Recorder*>(self)->runs.push_back(args);
        return true;
    }
};

}  // namespace pbrtest
