// The application object: builds the one window and hands over to the
// toolkit's event loop.
#pragma once

#include <wx/app.h>

class TestApp : public wxApp {
public:
    bool OnInit() override;

    // The layout direction the toolkit would work out itself. The program
    // selects no UI locale, so the toolkit's answer is always that of its
    // "C" locale, left to right, whatever the environment's language; it
    // builds its whole language database to find that out.
    wxLayoutDirection GetLayoutDirection() const override { return wxLayout_LeftToRight; }
};
