# Run by `cmake --install`: rewrites the installed configuration documents so that the data folder and the database
# lie in the user's folder instead of below the prefix. Fails the installation when a document does not hold the line
# it rewrites, rather than installing a copy that would write into the prefix.
set(config_dir "${vela_installed_config_dir}")
if(NOT IS_ABSOLUTE "${config_dir}")
    set(config_dir "${CMAKE_INSTALL_PREFIX}/${config_dir}")
endif()
set(config_dir "$ENV{DESTDIR}${config_dir}")

foreach(name IN ITEMS config.dev.toml config.prod.toml)
    set(document "${config_dir}/${name}")
    file(READ "${document}" text)
    set(checkout_database [[database = "data/vela.db"]])
    set(user_database [[database = "$XDG_DATA_HOME/vela/vela.db"]])
    string(FIND "${text}" "${checkout_database}" at)
    string(FIND "${text}" "${user_database}" done)
    if(at EQUAL -1 AND NOT done EQUAL -1)
        # An installation over an earlier one, which kept the rewritten document.
        continue()
    endif()
    if(at EQUAL -1)
        message(FATAL_ERROR "${document} names no `${checkout_database}` to move into the user's folder")
    endif()
    string(REPLACE "${checkout_database}" "${user_database}" text "${text}")
    string(APPEND text "\n# What the application writes lies in the user's own folder, not in the installation.\n"
        "[dirs]\ndata = \"$XDG_DATA_HOME/vela\"\n")
    file(WRITE "${document}" "${text}")
endforeach()
