// The out-of-line functions of toml++ (its parser, formatters and node types), built once for the whole program;
// every other source sees their declarations only.
#define TOML_IMPLEMENTATION
#include <toml++/toml.h>
