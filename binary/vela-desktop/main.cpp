// The desktop application's entry.
#include <vela_engine/extension/desktop_main.hpp>

int main()
{
    vela_engine::extension::run_desktop_application();
}
