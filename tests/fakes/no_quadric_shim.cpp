// Loaded ahead of GLU into the program under test: GLU that cannot make a
// quadric, as when memory runs out.
extern "C" void* gluNewQuadric()
{
    return nullptr;
}
