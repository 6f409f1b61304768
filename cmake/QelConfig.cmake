# The deployment this build talks to. Fixed at build time; nothing reads them at run time.
set(QEL_API_BASE "http://127.0.0.1:8787" CACHE STRING "Base address of the Qel service")
set(QEL_SUPABASE_URL "http://127.0.0.1:8787" CACHE STRING "Base address of the authentication service")
set(QEL_SUPABASE_ANON_KEY "sb_publishable_qelLocalStandInOnlyKey000000000" CACHE STRING
    "Publishable key of the authentication service")

function(qel_require_safe_origin name value)
    if(value MATCHES "^https://[^/?#]+$")
        return()
    endif()
    if(value MATCHES "^http://(127\\.[0-9]+\\.[0-9]+\\.[0-9]+|localhost|\\[::1\\])(:[0-9]+)?$")
        return()
    endif()
    message(FATAL_ERROR "${name} must be an https:// origin or a loopback http:// origin without a path: '${value}'")
endfunction()

qel_require_safe_origin(QEL_API_BASE "${QEL_API_BASE}")
qel_require_safe_origin(QEL_SUPABASE_URL "${QEL_SUPABASE_URL}")
if(QEL_SUPABASE_ANON_KEY STREQUAL "")
    message(WARNING "QEL_SUPABASE_ANON_KEY is empty: sign-in will refuse to start")
endif()
