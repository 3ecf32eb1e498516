// Test helper: writes an RGBA view as a PNG under ./png-output/ (the test's
// working directory, i.e. its build folder) so that a person can look at
// what was drawn. Returns the path written, or an empty string when the
// file could not be written.
#pragma once

#include <string>

#include "brumo/graphics/image.h"

std::string savePNG(const brumo::ImageRef<brumo::RGBA>& view, const std::string& name);
