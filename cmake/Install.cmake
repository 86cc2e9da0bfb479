# What `cmake --install` writes: the application in <prefix>/bin and, in <prefix>/share/vela, the files it reads at
# run time in the checkout's own layout (vela_notebook::resources_in): the configuration, the page's own files (public), the Typst helper script, the
# script helper and the npm packages the application loads (grammars, the SQL engine's library, the Typst compiler,
# the stylesheets). The application finds that folder beside its own, so the installed copy needs no checkout.
include(GNUInstallDirs)

set(VELA_RESOURCE_INSTALL_DIR "${CMAKE_INSTALL_DATADIR}/vela")
set(vela_npm_install_dir "${VELA_RESOURCE_INSTALL_DIR}/third_party/npm/node_modules")

install(TARGETS vela-desktop RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(TARGETS vela-javascript-helper RUNTIME DESTINATION "${VELA_RESOURCE_INSTALL_DIR}/bin")
install(DIRECTORY "${CMAKE_SOURCE_DIR}/config/" DESTINATION "${VELA_RESOURCE_INSTALL_DIR}/config")
install(DIRECTORY "${CMAKE_SOURCE_DIR}/public/" DESTINATION "${VELA_RESOURCE_INSTALL_DIR}/public")
install(FILES "${CMAKE_SOURCE_DIR}/platform/typst/helper/typst-helper.mjs"
    DESTINATION "${VELA_RESOURCE_INSTALL_DIR}/platform/typst/helper")

install(DIRECTORY "${PROJECT_NPM_MODULES_DIR}/tm-grammars" DESTINATION "${vela_npm_install_dir}")
# Beside the grammars, what the highlighter works out of their patterns, written ahead by the build.
install(DIRECTORY "${HIGHLIGHT_SHIPPED_PATTERNS_DIR}/" DESTINATION "${vela_npm_install_dir}/tm-grammars/patterns"
    PATTERN ".written" EXCLUDE)
install(DIRECTORY "${PROJECT_NPM_MODULES_DIR}/@duckdb/node-bindings-linux-x64"
    DESTINATION "${vela_npm_install_dir}/@duckdb" USE_SOURCE_PERMISSIONS)
install(DIRECTORY "${PROJECT_NPM_MODULES_DIR}/@myriaddreamin/typst-ts-node-compiler"
    "${PROJECT_NPM_MODULES_DIR}/@myriaddreamin/typst-ts-node-compiler-linux-x64-gnu"
    DESTINATION "${vela_npm_install_dir}/@myriaddreamin" USE_SOURCE_PERMISSIONS)
install(FILES "${PROJECT_NPM_MODULES_DIR}/bulma/css/bulma.min.css" DESTINATION "${vela_npm_install_dir}/bulma/css")
# The formulas' stylesheet and its font; the typesetting script itself is compiled into the program.
install(FILES "${PROJECT_NPM_MODULES_DIR}/temml/dist/Temml-Local.css" "${PROJECT_NPM_MODULES_DIR}/temml/dist/Temml.woff2"
    DESTINATION "${vela_npm_install_dir}/temml/dist")

# The installed configuration names the user's own folder for what the application writes (settings, database,
# installation secret, environment files): `$XDG_DATA_HOME/vela`, by default ~/.local/share/vela. The prefix stays
# read-only to its users; the checkout keeps its data/ folder beside the configuration.
install(CODE "set(vela_installed_config_dir \"${VELA_RESOURCE_INSTALL_DIR}/config\")")
install(SCRIPT "${CMAKE_CURRENT_LIST_DIR}/InstallUserFolders.cmake")

# The desktop entry and the application's icon, where the desktop looks for them.
install(FILES "${CMAKE_SOURCE_DIR}/share/applications/vela.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${CMAKE_SOURCE_DIR}/share/icons/vela.svg"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
