// Entry point. The program takes no arguments, but GTK acts on some of its
// own (--display, --class, --gtk-module...) if it sees them, so the toolkit
// is given the program name alone.
#include "session_bus.h"

#include <wx/init.h>

int main(int, char** argv)
{
    StartNoSessionBusOfOurOwn();
    int argc = 1;
    char* toolkitArgs[] = {argv[0], nullptr};
    return wxEntry(argc, toolkitArgs);
}
