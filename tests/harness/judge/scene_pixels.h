// Which colours on screen the scene can draw, and which only a wrong scene
// can: what tells a canvas not drawn yet from one drawn wrong.
#pragma once

#include "screen/image.h"

#include <string>

namespace harness {

// Screen pixels the scene can produce: the black clear, or the sphere's
// shading, in which blue is always clearly the strongest channel. Anything
// else (white, a toolkit's grey background) means the canvas is not what
// shows.
bool isScenePixel(const Rgb& pixel);

// A pixel that no frame of the program shows on the way to the scene's:
// neither the scene's, nor the black, white or grey of a canvas or frame
// not yet drawn, nor a decoration's. Only a wrong scene draws it, where
// nothing else draws in the window (no compositing manager blends it).
bool isWrongScenePixel(const Rgb& pixel);

// "at (x, y): r,g,b" for the first such pixel in reading order, or empty.
std::string firstWrongScenePixel(const Image& image);

} // namespace harness
