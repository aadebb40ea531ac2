// The application object: builds the one window and hands over to the
// toolkit's event loop.
#pragma once

#include <wx/app.h>

class TestApp : public wxApp {
public:
    bool OnInit() override;
};
