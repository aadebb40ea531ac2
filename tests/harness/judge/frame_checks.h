// What a person sees of the program's frame on a display with a stacking
// window manager, directly or through a viewer of a remote screen, judged
// against the oracle's image: shared by the desktops', roads' and remote
// cases.
#pragma once

#include "judge/oracle.h"
#include "program/app_session.h"
#include "screen/image.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace harness {

// What the person sees of the program's client area through a viewer (VNC,
// RDP) whose window `screen` shows the remote screen at one to one.
std::function<Image()> throughViewer(XClient& nearX, XWindow screen, AppSession& app);

// The frame where the program asks for it: 600 x 600 at (100, 100)
// outside, decorated.
bool isAsAsked(const OuterFrame& frame);
// Waits until the frame is as asked, as a stacking window manager leaves
// it, and prints it; `name` goes before what it prints.
void expectFrameAsAsked(AppSession& app, const std::string& name = "");

// A close from the window manager ends the process with 0: the time it
// took to end is printed, for what the person waits on after the close
// (ssh, say, returns only once its forwarded connections have closed).
void expectClosesWithZero(AppSession& app,
                          std::chrono::milliseconds exitPoll = std::chrono::milliseconds(1));

// The program on a display with a stacking window manager, as a person
// sees it there: the frame as asked, the oracle's image at the canvas's
// size, then at a size given through the window manager,
// and a close from the window manager that ends it with 0. `seen` gives
// what the person sees of the client area (the screen where empty),
// `exitPoll` how often the end is looked for after the close.
void expectDrawsAndCloses(AppSession& app, Oracle& oracle, std::function<Image()> seen = {},
                          std::chrono::milliseconds exitPoll = std::chrono::milliseconds(1));

} // namespace harness
