#include <cstdio>

int main()
{
    std::printf("vela-desktop %s\n", VELA_VERSION);
    return 0;
}
