// Assertions about what the scene should look like, shared by the tests
// that watch the real program.
#pragma once

#include "app_session.h"
#include "image.h"

#include <chrono>

namespace support {

// The outline radius, as a share of half the canvas side, of a unit sphere
// seen from sqrt(12) away through a 90-degree frustum.
double outlineShare();

// Every pixel of the client area comes from the scene, and the sphere sits
// in the middle with the size the fixed camera gives it, stretched along
// the longer side.
void expectSceneFillsImage(const Image& image);

// The process ends within `within` with exit code 0.
void expectCleanExit(AppSession& app, std::chrono::milliseconds within = std::chrono::seconds(20));

} // namespace support
